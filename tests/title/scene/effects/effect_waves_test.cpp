// The wave lists and the list-A effect: the script's list operations, the mesh the waves bend,
// and the picture drawn over it.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/log_capture.h"
#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;

constexpr uint32_t kPic = 40;
constexpr float o = render2d::kPixelOffset;

class EffectWavesTest : public EffectTest {
 protected:
  struct List {
    const char* name;
    PPCFunc *add, *clear, *set;
    uint32_t records, count;
  };
  const List kLists[2] = {{"A", SceneListAAdd, SceneListAClear, SceneListASet, gSceneListA, gSceneListACount},
                          {"B", SceneListBAdd, SceneListBClear, SceneListBSet, gSceneListB, gSceneListBCount}};
  std::array<int32_t, 5> Record(const List& l, uint32_t n) {
    const auto& r = rex::GuestRef<SceneListRecord>(base, l.records + 20 * n);
    return {r.edges, r.amplitude, r.speed, r.phase, r.step};
  }
  // Mesh point (row, column).
  std::pair<float, float> Point(uint32_t r, uint32_t c) {
    uint32_t p = env.Read32(gSceneListWork) + 8 * (160 * r + c);
    return {rex::GuestReadF32(base, p), rex::GuestReadF32(base, p + 4)};
  }
  int32_t Sin(uint32_t a) { return env.Call(GameSin, a).s32(); }
};

TEST_F(EffectWavesTest, ListOperationsMapOperandsToWords) {
  for (const List& l : kLists) {
    SCOPED_TRACE(l.name);
    env.Call(l.clear);
    env.Call(l.add, 2, 8, 16384, 512, 1024);
    EXPECT_EQ(Record(l, 0), (std::array<int32_t, 5>{2, 8, 512, 16384, 1024})) << "phase third, speed fourth";
    EXPECT_EQ(env.Read32(l.count), 1u);
    env.Call(l.set, 0, -1, -1, -1, 100, -1);
    EXPECT_EQ(Record(l, 0), (std::array<int32_t, 5>{2, 8, 100, 16384, 1024}));
    env.Call(l.set, 0, 0, 3, 7, -5, 0);
    EXPECT_EQ(Record(l, 0), (std::array<int32_t, 5>{0, 3, 100, 7, 0}));
    // A clear keeps the records: a set below 20 still edits an old one.
    env.Call(l.clear);
    EXPECT_EQ(env.Read32(l.count), 0u);
    EXPECT_EQ(Record(l, 0), (std::array<int32_t, 5>{0, 3, 100, 7, 0}));
    env.Call(l.set, 7, 9, -1, -1, -1, -1);
    EXPECT_EQ(Record(l, 7)[0], 9);
    EXPECT_EQ(env.Read32(l.count), 0u);
  }
}

TEST_F(EffectWavesTest, ListsHoldTwentyRecordsAndRefuseTheRest) {
  LogCapture log("scene");
  const uint32_t after_a = gSceneListA.addr + 400, guard = env.Read32(after_a);
  for (const List& l : kLists) {
    SCOPED_TRACE(l.name);
    env.Call(l.clear);
    for (int32_t i = 0; i < 21; ++i) env.Call(l.add, 1, i, 0, 0, 0);
    EXPECT_EQ(env.Read32(l.count), 20u);
    EXPECT_EQ(Record(l, 19)[1], 19);
    env.Call(l.set, 20, 1, 1, 1, 1, 1);
    env.Call(l.set, -1, 1, 1, 1, 1, 1);
    env.Write32(l.count, uint32_t(-3));
    env.Call(l.add, 1, 1, 1, 1, 1);
    EXPECT_EQ(int32_t(env.Read32(l.count)), -3);
  }
  EXPECT_EQ(env.Read32(after_a), guard) << "the data behind list A";
  EXPECT_TRUE(log.Contains("room for 20"));
  EXPECT_TRUE(log.Contains("outside 0-19"));
}

TEST_F(EffectWavesTest, MeshEdgesFollowTheWaves) {
  // No record: the plain rectangle spread over 160 x 90 points.
  env.Call(SceneListAClear);
  env.Call(SceneListADraw);
  EXPECT_EQ(Point(0, 0), (std::pair{0.0f, 0.0f}));
  EXPECT_NEAR(Point(0, 159).first, 1280.0f, 5e-3);
  EXPECT_NEAR(Point(89, 0).second, 720.0f, 5e-3);
  EXPECT_NEAR(Point(45, 80).first, 80 * 1280.0f / 159, 5e-3);
  EXPECT_NEAR(Point(45, 80).second, 45 * 720.0f / 89, 5e-3);

  // The left edge of every row at 10 x (sin 0 - 1); the other edges at rest.
  env.Call(SceneListAAdd, 1, 10, 0, 0, 0);
  env.Call(SceneListADraw);
  for (uint32_t r = 0; r < 90; ++r) {
    EXPECT_EQ(Point(r, 0).first, -10.0f) << r;
    EXPECT_NEAR(Point(r, 159).first, 1280.0f, 5e-3) << r;
  }
  for (uint32_t c = 0; c < 160; ++c) {
    EXPECT_EQ(Point(0, c).second, 0.0f) << c;
    EXPECT_NEAR(Point(89, c).second, 720.0f, 5e-3) << c;
  }

  // One record on the left and top edges: the top's wave goes on over all 160 columns, where the
  // left's stops at row 89; a negative amplitude swings the right and bottom edges inwards.
  env.Call(SceneListAClear);
  env.Call(SceneListAAdd, 1 | 4, 16, 1000, 0, 1024);
  env.Call(SceneListAAdd, 2 | 8, -4, 0, 0, 512);
  env.Call(SceneListADraw);
  for (uint32_t c : {0u, 89u, 90u, 159u}) {
    float wave = float(16 * Sin(1000 + 1024 * (c + 1)) - 16 * 65536) / 65536;
    float in = float(-4 * Sin(512 * (c + 1)) - 4 * 65536) / 65536;
    EXPECT_EQ(Point(0, c).second, wave) << c;
    EXPECT_NEAR(Point(89, c).second, 720.0f + in, 5e-3) << c;
    if (c < 90) {
      EXPECT_EQ(Point(c, 0).first, wave) << c;
      EXPECT_NEAR(Point(c, 159).first, 1280.0f + in, 5e-3) << c;
    }
  }
  EXPECT_EQ(int32_t(Record(kLists[0], 0)[3]), 1000) << "drawing the mesh leaves the phase";
}

TEST_F(EffectWavesTest, EffectAdvancesThePhasesAndDrawsEightyNineStrips) {
  Picture(kPic, 1280, 720, 0xFF0000);
  env.Call(SceneListAClear);
  env.Call(SceneListAAdd, 8, -20, 16384, 300, 0);
  SetSlot(0, kSceneEffectListA, kPic, {{kSlotProgress, 0}});
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(Record(kLists[0], 0)[3], 16384) << "no phase step while the effect is off";

  SetWord(0, kSlotProgress, 300);
  DrawSlot(0);
  EXPECT_EQ(Record(kLists[0], 0)[3], 16684);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 89u);
  for (const auto* d : draws) {
    EXPECT_EQ(d->primitive, rex::gpu::kTriangleStrip);
    ASSERT_EQ(d->vertices.size(), 320u);
    EXPECT_EQ(d->state.textures[0], Texture(kPic));
    EXPECT_EQ(d->state.pixel_shader, PixelShader(1));
  }
  EXPECT_EQ(draws[0]->vertices[0].diffuse, 0xFFFFFFFFu) << "alpha 300 draws as 255";
  // The source rectangle spread over the mesh: row 88's lower right reaches the picture's corner.
  const auto& last = draws[88]->vertices[319];
  EXPECT_NEAR(last.tex[0][0], 1280.0f / 2048, 1e-5);
  EXPECT_NEAR(last.tex[0][1], 720.0f / 1024, 1e-5);
  EXPECT_EQ(draws[0]->vertices[0].tex[0][0], 0.0f);
  EXPECT_EQ(draws[0]->vertices[0].x, -o);
  SetWord(0, kSlotProgress, 100);
  DrawSlot(0);
  EXPECT_EQ(Record(kLists[0], 0)[3], 16984);
  EXPECT_EQ(Draws()[5]->vertices[7].diffuse, 0x64FFFFFFu);
}

TEST_F(EffectWavesTest, TheWaveBendsThePicturesEdge) {
  Picture(kPic, 1280, 720, 0xFF0000);
  SetSlot(0, kSceneEffectListA, kPic, {{kSlotProgress, 255}});
  // No record: the whole screen.
  env.Call(SceneListAClear);
  DrawSlot(0);
  EXPECT_EQ(Rgb(640, 719), 0xFF0000u);
  EXPECT_EQ(Rgb(1279, 0), 0xFF0000u);
  // The bottom edge 40 pixels up at every column (the sine at its top), then a wave along it.
  env.Call(SceneListAAdd, 8, -20, 16384, 0, 0);
  DrawSlot(0);
  for (int x : {0, 640, 1279}) {
    EXPECT_EQ(Rgb(x, 678), 0xFF0000u) << x;
    EXPECT_EQ(Rgb(x, 681), 0u) << x;
  }
  env.Call(SceneListASet, 0, -1, -1, 0, -1, 410);  // about one turn along the 160 columns
  DrawSlot(0);
  int bent = 0;
  for (uint32_t c = 5; c < 160; c += 10) {
    const int x = int(Point(89, c).first), edge = int(Point(89, c).second);
    EXPECT_EQ(Rgb(x, edge - 3), 0xFF0000u) << c;
    if (edge + 3 < 720) {
      EXPECT_EQ(Rgb(x, edge + 3), 0u) << c;
    }
    bent += edge < 700;
  }
  EXPECT_GT(bent, 3) << "the edge rises and falls along the screen";
}

}  // namespace
}  // namespace quarn::test
