// The type-1 pass: the streak set-up, the streaks' motion and drawing, the framed pictures it
// builds itself and its timeline.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

// Drives the type-1 pass with streak records placed by hand and checks both the draws and the
// guest memory it leaves behind. Each call of the pass moves the streaks one step whatever the
// frame number, while the frame number alone decides which pictures are drawn and whether streaks
// appear. The lanes must be set up before a pass, which parking the streaks takes care of. The
// framed pictures are built as vertices in the scene's work buffer and depend on the size of
// texture slot 34.
class StreakTest : public PassTest {
 protected:
  SceneStreakRecord& S(uint32_t i) { return rex::GuestRef<SceneStreakRecord>(base, gSceneStreaks + 20 * i); }
  SceneStreakLanes& Lanes() { return rex::GuestRef<SceneStreakLanes>(base, gSceneStreakLanes); }
  // Every streak parked out of sight and still; streak 0 in lane 16 at its middle position.
  void Park() {
    env.Call(SceneType1ParticlesInit);
    // Distance 1900 lies outside the visible range of 301 to 1699, and speed 0 keeps a streak
    // there. The fields are position, distance, lane, speed and image.
    for (uint32_t i = 0; i < kSceneStreaks; ++i) S(i) = SceneStreakRecord{0, 1900, 0, 0, 0};
    S(0) = SceneStreakRecord{500, 1000, 16, 0, 2};
  }
  std::vector<Drawn> Streaks(const std::vector<Drawn>& calls) {
    std::vector<Drawn> out;
    for (const auto& c : Named(calls, "DrawSlotRectScaled")) {
      // Argument 2 is the top texel row, and 651 tells streaks apart from other scaled draws.
      if (c.args[2] == 651) out.push_back(c);
    }
    return out;
  }
};

TEST_F(StreakTest, InitDrawsEachStreakInOrderAndScalesTheLanesByEntrySixteen) {
  Seed(21);
  env.Call(SceneType1ParticlesInit);
  Seed(21);
  for (uint32_t i = 0; i < kSceneStreaks; ++i) {
    SCOPED_TRACE(i);
    // The five values of a streak are drawn together before the next streak's, so both the field
    // order and the loop order matter.
    EXPECT_EQ(S(i).position, Random(1000));
    EXPECT_EQ(S(i).distance, Random(2000));
    EXPECT_EQ(S(i).lane, Random(18));
    EXPECT_EQ(S(i).speed, Random(24) + 10);
    EXPECT_EQ(S(i).image, Random(4));
  }
  // The unit lane takes each table's whole range.
  const auto& l = Lanes();
  EXPECT_EQ(l.rise[16], 1334);
  // The base of -637 carries the rise and a 400-pixel shift, and the drawing test below relies on
  // the same number for a streak's centre.
  EXPECT_EQ(l.base_y[16], 297 - 1334 + 400);
  EXPECT_EQ(l.width[16], 48);
  EXPECT_EQ(l.height[16], 352);
  EXPECT_EQ(l.spread[16], 875);
  EXPECT_EQ(l.base_x[16], 191);
  // Deeper lanes, by the image's depth table, are wider, taller and travel further.
  for (uint32_t a = 0; a < kSceneStreakLaneCount; ++a) {
    for (uint32_t b = 0; b < kSceneStreakLaneCount; ++b) {
      int32_t da = int32_t(env.Read32(gSceneLaneDepthTable + 4 * a)),
              db = int32_t(env.Read32(gSceneLaneDepthTable + 4 * b));
      if (da > db) {
        // Width may tie where height and rise may not: its whole range is only 48 pixels, so two
        // depths can round to the same whole number.
        EXPECT_GE(l.width[a], l.width[b]);
        EXPECT_GT(l.height[a], l.height[b]);
        EXPECT_GT(l.rise[a], l.rise[b]);
      }
    }
  }
}

TEST_F(StreakTest, AStreakThatRunsOutStartsAgainWithNewRandomValues) {
  env.Call(DrawSlotCreate, 34u, 1280u, 720u, 32u);
  Park();
  // 5 - 10 falls below 0 and restarts the streak, while the next one lands exactly on 0 and keeps
  // its values.
  S(0) = SceneStreakRecord{1, 5, 2, 10, 3};
  S(1) = SceneStreakRecord{7, 10, 4, 10, 1};  // reaches 0 and stays
  Seed(8);
  Pass(SceneEntryPassType1, 200, 100);
  // Only streak 0 restarts in that call, so the replayed sequence begins with its position. The
  // distance is set to 2000 without a draw, and taking one here would shift the lane, speed and
  // image.
  Seed(8);
  EXPECT_EQ(S(0).position, Random(1000));
  EXPECT_EQ(S(0).distance, 2000);
  EXPECT_EQ(S(0).lane, Random(18));
  EXPECT_EQ(S(0).speed, Random(24) + 10);
  EXPECT_EQ(S(0).image, Random(4));
  EXPECT_EQ(S(1).distance, 0);
  EXPECT_EQ(S(1).position, 7);
  // Each call is one step, whether or not the streak is drawn.
  S(2) = SceneStreakRecord{0, 1000, 0, 33, 0};
  // The same frame twice, and one too early to draw streaks, still gives two steps of 33.
  Pass(SceneEntryPassType1, 0, 100);
  Pass(SceneEntryPassType1, 0, 100);
  EXPECT_EQ(S(2).distance, 1000 - 66);
}

TEST_F(StreakTest, StreaksFadeInAndOutAtTheEndsOfTheirLane) {
  Park();
  struct Case {
    int32_t d, alpha;  // -1: not drawn
  };
  // With opacity 200 each unit of distance is worth one step of opacity over the 200 units at
  // either end: 301 gives 1 and 400 gives 100. The limits 300 and 1700 themselves draw nothing.
  for (const Case& c : {Case{300, -1}, Case{301, 1}, Case{400, 100}, Case{500, 200}, Case{1000, 200}, Case{1500, 200},
                        Case{1600, 100}, Case{1699, 1}, Case{1700, -1}}) {
    S(0).distance = c.d;
    auto drawn = Streaks(Pass(SceneEntryPassType1, 200, 200));
    if (c.alpha < 0) {
      EXPECT_TRUE(drawn.empty()) << c.d;
      continue;
    }
    ASSERT_EQ(drawn.size(), 1u) << c.d;
    // Lane 16 at position 500: centre x 875 x 500 / 1000 + 191, centre y from the lane's rise.
    int32_t cx = 628, cy = (c.d - 500) * 1334 / 1000 - 637;
    // Image 2 starts 2 * 48 = 96 texels to the right of the first.
    EXPECT_EQ(drawn[0], Scaled(kTa, {1301 + 96, 651, 46, 350}, cx - 24, cy - 176, cx + 24, cy + 176, c.alpha)) << c.d;
  }
}

TEST_F(StreakTest, TimelineOfThePictures) {
  env.Call(DrawSlotCreate, 34u, 1280u, 720u, 32u);
  Park();
  S(0).distance = 1900;  // no streak in sight
  const T full{0, 0, 1280, 720};
  const uint32_t work = env.Read32(gSceneVertexWork);
  // Both strips name the same work address, so the first picture has to be drawn before the second
  // one's vertices replace it.
  const std::vector<Drawn> framed = {{"DrawBindSlot", {kTa}},
                                     {"DrawStrip", {0, int32_t(work), 2, 1}},
                                     {"DrawBindSlot", {kTb}},
                                     {"DrawStrip", {0, int32_t(work), 2, 1}}};
  auto with = [&](std::vector<Drawn> a, std::vector<Drawn> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(Pass(SceneEntryPassType1, 0, 160), framed);
  EXPECT_EQ(Pass(SceneEntryPassType1, 32, 160), framed);
  // The first picture fades in over the framed ones from 33, at 160 * (f - 32) >> 4, which is 10
  // here. At 48 it is fully in and the framed pictures are dropped.
  EXPECT_EQ(Pass(SceneEntryPassType1, 33, 160), with(framed, {Rect(kTa, full, 0, 0, 10)}));
  EXPECT_EQ(Pass(SceneEntryPassType1, 40, 160), with(framed, {Rect(kTa, full, 0, 0, 160 * 8 >> 4)}));
  EXPECT_EQ(Pass(SceneEntryPassType1, 48, 160), (std::vector<Drawn>{Rect(kTa, full, 0, 0, 160)}));
  EXPECT_EQ(Pass(SceneEntryPassType1, 64, 160), (std::vector<Drawn>{Rect(kTa, full, 0, 0, 160)}));
  // The second picture comes in through the mask, its level climbing from 8 at frame 65 to 262 at
  // 95, and replaces the first from 96.
  EXPECT_EQ(Pass(SceneEntryPassType1, 65, 160),
            (std::vector<Drawn>{Rect(kTa, full, 0, 0, 160), Shaded(kTb, full, 0, 0, 160, 8)}));
  EXPECT_EQ(Pass(SceneEntryPassType1, 95, 160),
            (std::vector<Drawn>{Rect(kTa, full, 0, 0, 160), Shaded(kTb, full, 0, 0, 160, 262)}));
  EXPECT_EQ(Pass(SceneEntryPassType1, 96, 160), (std::vector<Drawn>{Rect(kTb, full, 0, 0, 160)}));
  // Streaks come last, from frame 33 on.
  S(0).distance = 1000;
  auto calls = Pass(SceneEntryPassType1, 40, 160);
  // Four calls for the framed pictures, one for the fading picture and one for the streak.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5].args[2], 651);
  EXPECT_EQ(Pass(SceneEntryPassType1, 32, 160).size(), 4u);
}

TEST_F(StreakTest, FramedRectanglesTakeTheirCoordinatesFromSlotThirtyFour) {
  // 1000 x 500 differs from the 1280 x 720 of the pictures, so dividing by any size but that of
  // slot 34 would fail the coordinate checks.
  env.Call(DrawSlotCreate, 34u, 1000u, 500u, 32u);
  Park();
  const uint32_t work = env.Read32(gSceneVertexWork);
  const auto& s34 = Slot(34);
  struct Case {
    int32_t f, alpha;
    uint32_t top_byte;
  };
  // Opacity rises over 16 frames, 160 * 10 / 16 = 100, and is full by frame 20. Anything above 255
  // is held there, as 1000 * 15 / 16 = 937 is, and -1 also ends up as 255.
  for (const Case& c : {Case{10, 160, 100}, Case{15, 1000, 255}, Case{20, 160, 160}, Case{40, -1, 255}}) {
    Pass(SceneEntryPassType1, c.f, c.alpha);
    // The second rectangle is left in the buffer, in strip order.
    const auto& r = rex::GuestRef<SceneStreakFrame>(base, gSceneStreakFrames + 32);
    // Strip order is top left, bottom left, top right, bottom right.
    const int32_t xs[4] = {r.left, r.left, r.right, r.right}, ys[4] = {r.top, r.bottom, r.top, r.bottom};
    const int32_t us[4] = {r.u0, r.u0, r.u1, r.u1}, vs[4] = {r.v0, r.v1, r.v0, r.v1};
    for (uint32_t i = 0; i < 4; ++i) {
      const auto& v = rex::GuestRef<DrawVertex>(base, work + 36 * i);
      SCOPED_TRACE(testing::Message() << "f " << c.f << " corner " << i);
      EXPECT_EQ(float(v.x), float(xs[i]));
      EXPECT_EQ(float(v.y), float(ys[i]));
      EXPECT_EQ(float(v.z), rex::GuestReadF32(base, gDrawVertexDepth));
      EXPECT_EQ(float(v.w), rex::GuestReadF32(base, gDrawVertexW));
      EXPECT_EQ(uint32_t(v.colour), c.top_byte << 24 | 0xFFFFFF);
      EXPECT_FLOAT_EQ(float(v.tu0), float(us[i]) / float(s34.alloc_width_f));
      EXPECT_FLOAT_EQ(float(v.tv0), float(vs[i]) / float(s34.alloc_height_f));
    }
  }
}

TEST_F(StreakTest, FramedPicturesWaitForSlotThirtyFourToHaveASize) {
  LogCapture log("scene");
  Park();
  // The streak goes from 1000 to 960 over the four cases, which stays inside the range of full
  // opacity, so it is drawn each time.
  S(0).speed = 10;
  const uint32_t work = env.Read32(gSceneVertexWork);
  const T full{0, 0, 1280, 720};
  const std::vector<Drawn> framed = {{"DrawBindSlot", {kTa}},
                                     {"DrawStrip", {0, int32_t(work), 2, 1}},
                                     {"DrawBindSlot", {kTb}},
                                     {"DrawStrip", {0, int32_t(work), 2, 1}}};
  struct Case {
    float w, h;  // slot 34's allocated size
    bool drawn;
  };
  // Width and height both divide texture coordinates, so one of them being 0 is enough to leave
  // the framed pictures out.
  for (const Case& c : {Case{0, 0, false}, Case{1024, 0, false}, Case{0, 512, false}, Case{1024, 512, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Slot(34).alloc_width_f = c.w;
    Slot(34).alloc_height_f = c.h;
    int32_t before = S(0).distance;
    auto calls = Pass(SceneEntryPassType1, 40, 160);
    EXPECT_EQ(S(0).distance, before - S(0).speed) << "the streaks move";
    ASSERT_EQ(calls.size(), c.drawn ? 6u : 2u);
    // The last two draws are the fading picture and the streak; what comes before them must be the
    // four framed calls or nothing.
    EXPECT_EQ(std::vector<Drawn>(calls.begin(), calls.end() - 2), c.drawn ? framed : std::vector<Drawn>{});
    EXPECT_EQ(calls[calls.size() - 2], Rect(kTa, full, 0, 0, 160 * 8 >> 4));
    EXPECT_EQ(calls.back().args[2], 651) << "the streak is drawn";
  }
  // Three calls met a slot without a size, yet one line is logged.
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_TRUE(log.Contains("texture slot 34 has no size"));
}

TEST_F(StreakTest, FramedPicturesShowOnTheScreen) {
  // Slot 34 is created as well because its size scales the texture coordinates, though its own
  // texels are not what the test looks for.
  for (uint32_t s : {uint32_t(kTa), uint32_t(kTb), 34u}) env.Call(DrawSlotCreate, s, 1280u, 720u, 32u);
  Fill(kTa, 0, 0, 1280, 720, 0xFFC02020);
  Fill(kTb, 0, 0, 1280, 720, 0xFF2020C0);
  Park();
  env.Call(DrawFrameBegin, 1u);
  // Frame 20 is past the opacity ramp and before 33, when the full-screen picture and the streaks
  // begin, so the framed pictures show their own colours.
  Pass(SceneEntryPassType1, 20, 255);
  const auto& a = rex::GuestRef<SceneStreakFrame>(base, gSceneStreakFrames);
  const auto& b = rex::GuestRef<SceneStreakFrame>(base, gSceneStreakFrames + 32);
  EXPECT_EQ(Rgb((a.left + a.right) / 2, (a.top + a.bottom) / 2), 0xC02020u);
  EXPECT_EQ(Rgb((b.left + b.right) / 2, (b.top + b.bottom) / 2), 0x2020C0u);
  EXPECT_EQ(Rgb(4, 4), 0x000000u);
}

}  // namespace
}  // namespace quarn::test
