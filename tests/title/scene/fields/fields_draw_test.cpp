// Point fields A and B and the drifting sprites on the offscreen GL: which points are drawn and
// where their projections land, from the draw log.
#include <functional>
#include <optional>

#include "tests/support/log_capture.h"
#include "tests/title/scene/fields/fields_draw_fixture.h"

namespace quarn::test {
namespace {

using scene::PointFieldAPoint;
using scene::PointFieldBPoint;

// Draws points and drifting sprites offscreen and compares the logged vertices with rectangles,
// texels and colours worked out by hand. The point field tests share one pattern: a loop writes
// the same point, fade, script variables and count, lets the case change one or two of them,
// clears the log and draws set 0 as part 0 or 1. Restoring the defaults comes first, so no case
// inherits another's change. The sheet texture has to exist before a draw, because the expected
// texture and texel size are read from its slot.
constexpr uint32_t kSheet = 32;

class PointDrawTest : public FieldsDrawTest {
 protected:
  void SetUp() override {
    FieldsDrawTest::SetUp();
    env.Call(DrawSlotCreate, kSheet, 512u, 256u, 32u);
  }
  // A set holds 2,000 points of 12 bytes, hence the stride of 24,000; field B's points take 20
  // bytes and its sets 40,000. The reference points into guest memory, so an assignment through it
  // is what the next draw reads.
  PointFieldAPoint& A(uint32_t s, uint32_t i) {
    return rex::GuestRef<PointFieldAPoint>(base, gScenePointFieldAPoints + 24000 * s + 12 * i);
  }
  PointFieldBPoint& B(uint32_t s, uint32_t i) {
    return rex::GuestRef<PointFieldBPoint>(base, gScenePointFieldBPoints + 40000 * s + 20 * i);
  }
  // Fades lie apart from the points, one 32-bit word for each of a set's 2,000 points, so both
  // fields can share this helper by passing their own array.
  void SetFade(uint32_t array, uint32_t s, uint32_t i, int32_t f) { env.Write32(array + 8000 * s + 4 * i, f); }
};

// One streak: the near end (X1, Y1) and far end (X2, Y2) in whole pixels and the near alpha.
struct Streak {
  int x1, y1, x2, y2;
  // May be 256, one above what a colour byte holds: Argb caps it at 255, but the far end's half is
  // taken first and is then 128, not 127.
  uint32_t alpha;
};

// Set 0, one point at (100, 50, 0), fade 256, strength 256, far clip 4000, split 980 (its
// integer depth), drawn as part 1.
TEST_F(PointDrawTest, PointFieldAStreaks) {
  const uint32_t colour = 0x334455;
  struct Case {
    const char* name;
    std::function<void()> change;
    uint32_t part;
    std::optional<Streak> want;
  };
  // The near depth decides the alpha: 1800 - 980 = 820, 820 * 224 / 1200 = 153, plus 32 gives 185.
  // At depth 480 the same sum gives 278, which is capped at 256.
  const Streak plain{672, 376, 671, 375, 185};  // depths 980 and 1020; factor 820 * 224 / 1200 + 32
  const Case cases[] = {
      {"plain", [] {}, 1, plain},
      {"the split depth belongs to part 1", [] {}, 0, std::nullopt},
      {"part 0 holds the deeper points", [&] { SetVar(3122, 979); }, 0, plain},
      {"x on the unplaced-point marker", [&] { A(0, 0).x = 0.0f; }, 1, std::nullopt},
      {"strength 0", [&] { SetVar(3113, 0); }, 1, std::nullopt},
      {"half faded", [&] { SetFade(gScenePointFieldAFade, 0, 0, 128); }, 1, Streak{672, 376, 671, 375, 92}},
      {"depth 1800 and beyond", [&] { SetVar(3116, 900); }, 0, std::nullopt},
      {"near depth 480: factor 256", [&] { SetVar(3116, -500); }, 1, Streak{706, 393, 701, 390, 256}},
      {"far end past the far clip", [&] { SetVar(3119, 1019); }, 1, std::nullopt},
      {"far end on the far clip", [&] { SetVar(3119, 1020); }, 1, plain},
      {"a screen angle of a whole turn turns nothing", [&] { SetVar(3118, 65536); }, 1, plain},
      // A half turn of the (y, z) pair puts the far end nearer and both ends above the centre.
      {"tilted half a turn",
       [&] {
         // Angles count 65536 to the turn, so this is half of one. The streak's first end now lies
         // at depth 1020, where the factor is 780 * 224 / 1200 + 32 = 177. The split has to rise
         // with it, since 1020 is beyond 980 and part 1 would otherwise skip the point.
         SetVar(3114, 32768);
         SetVar(3122, 2000);
       },
       1, Streak{671, 344, 672, 343, 177}},
      {"off screen", [&] { A(0, 0).x = 3000.0f; }, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    A(0, 0) = {100.0f, 50.0f, 0.0f};
    SetFade(gScenePointFieldAFade, 0, 0, 256);
    const int32_t vars[] = {int32_t(colour), 0, 1, 256, 0, 0, 0, 0, 0, 4000, 0, 0, 980};
    // The 13 values fill variables 3110 to 3122, which is set 0's whole block; set 1's begins at
    // 3123.
    for (uint32_t k = 0; k < 13; ++k) SetVar(3110 + k, vars[k]);
    env.Write32(gScenePointFieldACount, 1);
    c.change();
    Clear();
    env.Call(ScenePointFieldADraw, c.part, 0u);
    // Checked before the case's outcome, because the tilt is copied from its variable even when
    // the point itself is not drawn.
    EXPECT_EQ(env.Read32(gScenePointFieldATilt), uint32_t(Var(3114)));
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    if (!c.want) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    ASSERT_EQ(draws.size(), 1u);
    const auto& v = draws[0]->vertices;
    ASSERT_EQ(v.size(), 4u);
    const Streak& w = *c.want;
    const float o = render2d::kPixelOffset;
    // The quad is two pixels wide, far end first. For the plain streak the x values are 670, 672,
    // 671 and 673, each less the pixel offset that the draw subtracts.
    const float xs[] = {w.x2 - 1.0f, w.x2 + 1.0f, w.x1 - 1.0f, w.x1 + 1.0f};
    const float ys[] = {float(w.y2), float(w.y2), float(w.y1), float(w.y1)};
    // The streak fades towards its far end, which gets half the near alpha rounded down: 185 gives
    // 92.
    const uint32_t alphas[] = {w.alpha / 2, w.alpha / 2, w.alpha, w.alpha};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(v[i].x, xs[i] - o) << i;
      EXPECT_EQ(v[i].y, ys[i] - o) << i;
      EXPECT_EQ(v[i].diffuse, Argb(alphas[i], colour)) << i;
    }
    // The 3 x 61 strip: its width along the streak, its height across it.
    EXPECT_EQ(v[0].tex[0][0], 350.0f / 512);
    EXPECT_EQ(v[1].tex[0][1], 255.0f / 256);
    EXPECT_EQ(v[2].tex[0][0], 353.0f / 512);
  }
}

// Set 0, one point at (111, 56, 0), fade 256, strength 256, far clip 4000, split 1000.
TEST_F(PointDrawTest, PointFieldBSprites) {
  struct Case {
    const char* name;
    std::function<void()> change;
    uint32_t part;
    std::optional<LoggedQuad> want;
  };
  const uint32_t t = Texture(kSheet);
  // The cases share one white 64 x 64 cell at (256, 192), stretched to the projected size, so they
  // differ in rectangle and alpha alone.
  auto sprite = [&](int l, int tp, int r, int b, uint32_t alpha) {
    return LoggedQuad{true, l, tp, r, b, 256, 192, 64, 64, t, Argb(alpha, 0xFFFFFF)};
  };
  // The size of 7 is halved to 3 on both sides of the centre, so the square is 6 pixels wide. The
  // alpha fits 800 * 256 / 1200 = 170, with 800 the distance left to depth 1800; at depth 1799 the
  // same sum falls to 0, yet the sprite is still drawn.
  const LoggedQuad plain = sprite(672, 374, 678, 380, 170);  // depth 1000: size 7, factor 170
  const Case cases[] = {
      {"plain", [] {}, 1, plain},
      {"the split depth belongs to part 1", [] {}, 0, std::nullopt},
      {"part 0 holds the deeper points", [&] { SetVar(3146, 999); }, 0, plain},
      {"fade 0", [&] { SetFade(gScenePointFieldBFade, 0, 0, 0); }, 1, std::nullopt},
      {"strength 0", [&] { SetVar(3138, 0); }, 1, std::nullopt},
      {"depth 100: a 72-pixel square", [&] { SetVar(3140, -900); }, 1, sprite(959, 503, 1031, 575, 256)},
      {"depth 1799: 4 pixels, alpha 0", [&] { SetVar(3140, 799); }, 0, sprite(657, 367, 661, 371, 0)},
      {"depth 1800", [&] { SetVar(3140, 800); }, 0, std::nullopt},
      {"past the far clip", [&] { SetVar(3143, 999); }, 1, std::nullopt},
      {"partly off screen", [&] { B(0, 0).x = 2016.0f; }, 1, sprite(1282, 374, 1288, 380, 170)},
      {"more than a size off screen", [&] { B(0, 0).x = 2030.0f; }, 1, std::nullopt},
      {"a screen angle of a whole turn turns nothing", [&] { SetVar(3142, 65536); }, 1, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    B(0, 0) = {111.0f, 56.0f, 0.0f, 3.0f, 3.0f};
    SetFade(gScenePointFieldBFade, 0, 0, 256);
    const int32_t vars[] = {1, 0, 256, 0, 0, 0, 0, 4000, 0, 0, 1000};
    for (uint32_t k = 0; k < 11; ++k) SetVar(3136 + k, vars[k]);
    env.Write32(gScenePointFieldBCount, 1);
    c.change();
    Clear();
    env.Call(ScenePointFieldBDraw, c.part, 0u);
    auto got = Quads(kSheet);
    if (!c.want) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], *c.want);
  }
}

// A count above the 2,000 points of a set is drawn as 2,000, never past the set.
TEST_F(PointDrawTest, CountsAboveTheSetAreBounded) {
  LogCapture log("scene");
  // Set 1's strengths: field A's variables repeat every 13 (3113 + 13) and field B's every 11
  // (3138 + 11).
  SetVar(3126, 256);
  SetVar(3149, 256);
  env.Write32(gScenePointFieldACount + 4, 2001);
  env.Write32(gScenePointFieldBCount + 4, 5000);
  env.Call(ScenePointFieldADraw, 1u, 1u);
  env.Call(ScenePointFieldBDraw, 1u, 1u);
  EXPECT_TRUE(log.Contains("point field A set 1: count 2001 above 2000"));
  EXPECT_TRUE(log.Contains("point field B set 1: count 5000 above 2000"));
}

// Sizes 34 and 35 sit on either side of the limit between the small and the large picture. Set 0
// draws the small sprites, set 1 the large ones and set 2 both, in index order.
TEST_F(PointDrawTest, DriftSpritesBySize) {
  // Has to run before the sprites are placed. The exact quad lists below also rely on no other
  // sprite being drawn after it.
  env.Call(SceneDriftSpritesInit);
  auto put = [&](uint32_t i, int32_t size, int32_t x, int32_t phase) {
    env.Write32(gSceneDriftSize + 4 * i, size);
    env.Write32(gSceneDriftPos + 8 * i, x);
    env.Write32(gSceneDriftPos + 8 * i + 4, 300);
    env.Write32(gSceneDriftPhase + 4 * i, phase);
    env.Write32(gSceneDriftAlpha + 4 * i, 256);
  };
  put(0, 34, 100, 0);
  put(1, 35, 500, 16384);  // sine 1: swayed right by its size, less half of it
  const uint32_t t = Texture(kSheet);
  const LoggedQuad small{true, 84, 283, 118, 317, 405, 214, 22, 22, t, Argb(200, 0xFFFFFF)};
  const LoggedQuad large{true, 518, 283, 553, 318, 454, 199, 49, 49, t, Argb(200, 0xFFFFFF)};
  // The layer's own opacity, combined with the sprite's 256, which leaves it at 200. At 256 the
  // colour byte is capped at 255, and at 0 nothing is drawn.
  SetVar(3183, 200);
  struct Case {
    uint32_t set;
    std::vector<LoggedQuad> want;
  };
  for (const Case& c : {Case{0, {small}}, Case{1, {large}}, Case{2, {small, large}}}) {
    SCOPED_TRACE(c.set);
    Clear();
    env.Call(SceneDriftSpritesDraw, c.set);
    EXPECT_EQ(Quads(kSheet), c.want);
  }
  SetVar(3183, 256);
  Clear();
  env.Call(SceneDriftSpritesDraw, 0u);
  auto full = Quads(kSheet);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].colour, Argb(255, 0xFFFFFF));
  SetVar(3183, 0);
  Clear();
  env.Call(SceneDriftSpritesDraw, 2u);
  EXPECT_TRUE(Calls("D3DDevice_DrawVerticesUP").empty());
}

}  // namespace
}  // namespace quarn::test
