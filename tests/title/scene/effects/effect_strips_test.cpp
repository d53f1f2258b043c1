// Strip wipes: which screen columns or rows each handler opens at a progress, drawn as runs, and
// the pictures that they leave out.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;
using Runs = std::vector<std::pair<int, int>>;  // (first screen column or row, count)

constexpr uint32_t kPic = 40, kPic2 = 41;
constexpr float o = render2d::kPixelOffset;

class EffectStripsTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    Picture(kPic, 1280, 720, 0xFF0000, 0x00FF00, 0, 0);
  }
  bool Rows(uint32_t handler) {
    return handler == kSceneEffectRowStrips || handler == kSceneEffectRowStripsFromBottom ||
           handler == kSceneEffectRowStripsFromEdges || handler == kSceneEffectRowStripsFromCentre;
  }
  // The runs drawn, read back from the quads' corners.
  Runs Drawn(bool rows) {
    Runs out;
    for (const auto* d : Draws()) {
      float a = rows ? d->vertices[0].y : d->vertices[0].x, b = rows ? d->vertices[1].y : d->vertices[2].x;
      out.emplace_back(int(a + o), int(b - a));
    }
    return out;
  }
  Runs Wipe(uint32_t handler, int32_t n) {
    SetSlot(0, handler, kPic, {{kSlotProgress, n}});
    DrawSlot(0);
    return Drawn(Rows(handler));
  }
};

TEST_F(EffectStripsTest, StripsOpenAPlaceAFrameStaggeredBySixteen) {
  struct Case {
    uint32_t handler;
    int32_t n;
    Runs runs;
  };
  const Case cases[] = {
      {kSceneEffectColumnStrips, 1, {{0, 1}}},
      {kSceneEffectColumnStrips, 2, {{0, 2}, {16, 1}}},
      {kSceneEffectColumnStrips, 3, {{0, 3}, {16, 2}, {32, 1}}},
      {kSceneEffectColumnStripsFromRight, 1, {{1279, 1}}},
      {kSceneEffectColumnStripsFromRight, 2, {{1263, 1}, {1278, 2}}},
      {kSceneEffectRowStrips, 1, {{0, 1}}},
      {kSceneEffectRowStripsFromBottom, 1, {{719, 1}}},
      {kSceneEffectColumnStripsFromEdges, 1, {{0, 1}, {1279, 1}}},
      {kSceneEffectColumnStripsFromCentre, 1, {{639, 2}}},
      {kSceneEffectRowStripsFromEdges, 1, {{0, 1}, {719, 1}}},
      // Strip 0's first rows (367, 366) lie in the half the mirror overwrites.
      {kSceneEffectRowStripsFromCentre, 1, {}},
      {kSceneEffectRowStripsFromCentre, 2, {{351, 1}, {368, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.handler << " at " << c.n);
    EXPECT_EQ(Wipe(c.handler, c.n), c.runs);
  }
}

TEST_F(EffectStripsTest, RowsBesideTheCentreLineOpenWithTheSecondHalfOfStripZero) {
  // The row halves count 368 places, so the mirror overwrites rows 360-367: the eight rows each
  // side of the centre open one by one from progress 9 (rows 359 and 360) to 16 (352 and 367).
  auto shown = [](const Runs& runs, int row) {
    for (auto [a, n] : runs) {
      if (row >= a && row < a + n) return true;
    }
    return false;
  };
  for (int32_t n = 8; n <= 16; ++n) {
    SCOPED_TRACE(n);
    Runs runs = Wipe(kSceneEffectRowStripsFromCentre, n);
    for (int row = 352; row < 360; ++row) {
      bool open = n >= 368 - row;  // row 359 at 9 ... row 352 at 16
      EXPECT_EQ(shown(runs, row), open) << row;
      EXPECT_EQ(shown(runs, 719 - row), open) << 719 - row;
    }
  }
}

TEST_F(EffectStripsTest, EachWipeShowsAllFromItsLastStep) {
  struct Case {
    uint32_t handler;
    int32_t n;
  };
  const Case cases[] = {
      {kSceneEffectColumnStrips, 95},
      {kSceneEffectColumnStripsFromRight, 95},
      {kSceneEffectRowStrips, 60},
      {kSceneEffectRowStripsFromBottom, 60},
      {kSceneEffectColumnStripsFromEdges, 55},
      {kSceneEffectColumnStripsFromCentre, 55},
      {kSceneEffectRowStripsFromEdges, 37},
      {kSceneEffectRowStripsFromCentre, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    const Runs all{{0, Rows(c.handler) ? 720 : 1280}};
    EXPECT_NE(Wipe(c.handler, c.n - 1), all);
    EXPECT_EQ(Wipe(c.handler, c.n), all);
    EXPECT_EQ(Wipe(c.handler, 1000), all);
  }
  EXPECT_EQ(Rgb(1279, 719), 0xFF0000u);
}

TEST_F(EffectStripsTest, HalfWayAcrossTheScreen) {
  // Progress 48: strip j shows its first 48 - j columns; strips from 48 on are shut.
  Wipe(kSceneEffectColumnStrips, 48);
  struct Probe {
    int x;
    uint32_t rgb;
  };
  for (Probe p : {Probe{0, 0x00FF00},
                  {560, 0xFF0000},
                  {572, 0xFF0000},
                  {573, 0},
                  {640, 0xFF0000},
                  {647, 0xFF0000},
                  {648, 0},
                  {752, 0xFF0000},
                  {753, 0},
                  {768, 0},
                  {1279, 0}}) {
    EXPECT_EQ(Rgb(p.x, 5), p.rgb) << p.x;
  }
}

TEST_F(EffectStripsTest, TheMaskStaysOnTheScreenWhileTheViewMovesThePicture) {
  // The picture at screen column 100: strip 7 opens column 112, which shows texel column 12
  // (the green marker); columns 96 and 97 are open too, but the picture does not reach them.
  SetSlot(0, kSceneEffectColumnStrips, kPic, {{kSlotX, -100}, {kSlotProgress, 8}});
  DrawSlot(0);
  EXPECT_EQ(Drawn(false), (Runs{{112, 1}}));
  EXPECT_EQ(Draws()[0]->vertices[0].tex[0][0], 12.0f / 2048);
  EXPECT_EQ(Rgb(112, 5), 0x00FF00u);
  EXPECT_EQ(Rgb(111, 5), 0u);
  EXPECT_EQ(Rgb(113, 5), 0u);
}

TEST_F(EffectStripsTest, SecondPictureThroughTheSameMaskFromTheScreensEdge) {
  // The second picture above the first starts a row above the screen: that row is never open.
  Picture(kPic2, 1280, 720, 0x0000FF);
  SetVar(kVarSlotTexture + 1, kPic2);
  SetVar(kVarSelectorA, 0x112);
  SetSlot(0, kSceneEffectRowStrips, kPic, {{kSlotY, -100}, {kSlotProgress, 60}});
  DrawSlot(0);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(Drawn(true), (Runs{{100, 620}, {0, 99}}));
  EXPECT_EQ(draws[1]->state.textures[0], Texture(kPic2));
  EXPECT_EQ(draws[1]->vertices[0].tex[0][1], 622.0f / 1024) << "texel row 621 belongs to row -1";
}

TEST_F(EffectStripsTest, StretchedPicturesAndProgressZeroDrawNothing) {
  SetSlot(0, kSceneEffectColumnStrips, kPic, {{kSlotViewMode, 2}, {kSlotZoom, 2000}, {kSlotProgress, 100}});
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  Params().src_x = 4321;
  SetWord(0, kSlotViewMode, 0);
  SetWord(0, kSlotProgress, 0);
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(int32_t(Params().src_x), 4321) << "no set-up at progress 0";
}

}  // namespace
}  // namespace quarn::test
