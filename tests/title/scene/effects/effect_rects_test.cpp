// The whole-rectangle handlers: fade by progress, the echo copies, the mask blends and shades
// with the second picture, the rotated grid and the soft box's bands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;

constexpr uint32_t kRed = 40, kGreen = 41;
constexpr float o = render2d::kPixelOffset;

class EffectRectsTest : public EffectTest {
 protected:
  // Slot 0 shows the red picture on the right half of the screen and, through selector 2580,
  // slot 1's green picture left of it.
  void TwoPictures(uint32_t handler) {
    Picture(kRed, 1280, 720, 0xFF0000);
    Picture(kGreen, 1280, 720, 0x00FF00);
    SetVar(kVarSlotTexture + 1, kGreen);
    SetVar(kVarSelectorA, 0x312);
    SetSlot(0, handler, kRed, {{kSlotX, -640}});
  }
  static uint32_t Alpha(const rex::gpu::DrawLogEntry* d) { return d->vertices[0].diffuse >> 24; }
};

bool Near(uint32_t got, uint32_t want) {
  for (int s = 0; s < 24; s += 8) {
    if (std::abs(int(got >> s & 0xFF) - int(want >> s & 0xFF)) > 2) return false;
  }
  return true;
}

TEST_F(EffectRectsTest, FadeDrawsBothPicturesWithProgressAsAlpha) {
  TwoPictures(kSceneEffectFade);
  struct Case {
    int32_t progress;
    uint32_t left, right;
  };
  for (const Case& c : {Case{128, 0x008000, 0x800000}, Case{300, 0x00FF00, 0xFF0000}}) {
    SetWord(0, kSlotProgress, c.progress);
    DrawSlot(0);
    EXPECT_EQ(Draws().size(), 2u) << c.progress;
    EXPECT_PRED2(Near, Rgb(320, 360), c.left) << c.progress;
    EXPECT_PRED2(Near, Rgb(960, 360), c.right) << c.progress;
  }
  // Progress 0 draws nothing and leaves the block as the last draw left it.
  Params().dst_x = 12345;
  SetWord(0, kSlotProgress, 0);
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(int32_t(Params().dst_x), 12345);
  EXPECT_EQ(Rgb(960, 360), 0u);
}

TEST_F(EffectRectsTest, EchoCopiesOnePerStartedSixteen) {
  Picture(kRed, 640, 360, 0xFF0000);
  struct Case {
    uint32_t handler;
    int32_t progress, right;  // right: the area's right edge (0: no source width)
    std::vector<int32_t> rs;  // the copies' growth, in draw order
  };
  const Case cases[] = {
      {kSceneEffectEchoOut, 0, 640, {}},
      {kSceneEffectEchoOut, 16, 640, {16}},
      {kSceneEffectEchoOut, 17, 640, {17, 1}},
      {kSceneEffectEchoOut, 40, 640, {40, 24, 8}},
      {kSceneEffectEchoIn, 40, 640, {-40, -24, -8}},
      {kSceneEffectEchoOut, 17, 0, {17, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.handler << " " << c.progress << " " << c.right);
    // The stretch view with the area words as the source's corners (0, 0)-(right, 360).
    SetSlot(0, c.handler, kRed,
            {{kSlotViewMode, 3}, {kSlotAreaW, c.right}, {kSlotAreaH, 360}, {kSlotProgress, c.progress}});
    DrawSlot(0);
    auto draws = Draws();
    size_t first = c.right ? 1 : 0;
    ASSERT_EQ(draws.size(), first + c.rs.size());
    if (first) {
      EXPECT_EQ(Alpha(draws[0]), 255u);
      EXPECT_EQ(draws[0]->vertices[0].x, -o);
      EXPECT_EQ(draws[0]->vertices[3].x, 1280 - o);
      EXPECT_EQ(draws[0]->vertices[3].tex[0][0], 640.0f / 1024);
    }
    for (size_t i = 0; i < c.rs.size(); ++i) {
      const auto* d = draws[first + i];
      const float r = float(c.rs[i]);
      EXPECT_EQ(Alpha(d), 64u) << i;
      EXPECT_EQ(d->vertices[0].x, -r - o) << i;
      EXPECT_EQ(d->vertices[0].y, -r - o) << i;
      EXPECT_EQ(d->vertices[3].x, 1280 + r - o) << i;
      EXPECT_EQ(d->vertices[3].y, 720 + r - o) << i;
    }
  }
}

TEST_F(EffectRectsTest, EchoSeriesStartsAtItsLargestRadiusUpTo4096) {
  Picture(kRed, 640, 360, 0xFF0000);
  struct Case {
    uint32_t handler;
    int32_t progress, first, last;  // the copies' growth (negative: shrink)
  };
  // A series in phase with the progress, never more than 256 copies, whatever the script sets.
  const Case cases[] = {
      {kSceneEffectEchoOut, 4097, 4081, 1},        {kSceneEffectEchoOut, 4096, 4096, 16},
      {kSceneEffectEchoOut, 4112, 4096, 16},       {kSceneEffectEchoIn, 4113, -4081, -1},
      {kSceneEffectEchoOut, 320000, 4096, 16},     {kSceneEffectEchoOut, INT32_MAX, 4095, 15},
      {kSceneEffectEchoIn, INT32_MAX, -4095, -15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.handler << " " << c.progress);
    SetSlot(0, c.handler, kRed,
            {{kSlotViewMode, 3}, {kSlotAreaW, 640}, {kSlotAreaH, 360}, {kSlotProgress, c.progress}});
    DrawSlot(0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u + 256u);
    EXPECT_EQ(draws[1]->vertices[0].x, -float(c.first) - o);
    EXPECT_EQ(draws[1]->vertices[3].y, 720 + float(c.first) - o);
    EXPECT_EQ(draws[256]->vertices[0].x, -float(c.last) - o);
    EXPECT_EQ(Alpha(draws[256]), 64u);
  }
}

TEST_F(EffectRectsTest, MaskBlendsAndShadesDrawBothPicturesThroughTheirPair) {
  Picture(kMaskTextureSlot, 1280, 720, 0xFFFFFF);  // a white mask shows all at a full level
  struct Case {
    uint32_t handler, pair;
    bool masked;
  };
  const Case cases[] = {
      {kSceneEffectMaskBlendA, 2, true},
      {kSceneEffectMaskBlendB, 3, true},
      {kSceneEffectShadeA, 6, false},
      {kSceneEffectShadeB, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    TwoPictures(c.handler);
    SetWord(0, kSlotProgress, 271);
    DrawSlot(0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->state.textures[0], Texture(kRed));
    EXPECT_EQ(draws[1]->state.textures[0], Texture(kGreen));
    for (const auto* d : draws) {
      EXPECT_EQ(d->state.pixel_shader, PixelShader(c.pair));
      if (c.masked) {
        EXPECT_EQ(d->state.textures[1], Texture(kMaskTextureSlot));
      }
      EXPECT_EQ(d->vertices[0].diffuse, 0xFFFFFFFFu);
    }
    if (c.pair == 2 || c.pair == 6) {
      EXPECT_EQ(Rgb(320, 360), 0x00FF00u);
      EXPECT_EQ(Rgb(960, 360), 0xFF0000u);
    }
    // A zoomed view stretches, through the corner forms of the same draws: zoom 500 shows the
    // whole picture at half size in the middle of the screen.
    SetVar(kVarSelectorA, 0);
    SetWord(0, kSlotViewMode, 2);
    SetWord(0, kSlotZoom, 500);
    SetWord(0, kSlotX, 640);
    SetWord(0, kSlotY, 360);
    DrawSlot(0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->state.pixel_shader, PixelShader(c.pair));
    EXPECT_EQ(draws[0]->vertices[0].x, 320 - o);
    EXPECT_EQ(draws[0]->vertices[0].y, 180 - o);
    EXPECT_EQ(draws[0]->vertices[3].x, 960 - o);
    EXPECT_EQ(draws[0]->vertices[3].y, 540 - o);
    EXPECT_EQ(draws[0]->vertices[3].tex[0][0], 1280.0f / 2048);
    SetWord(0, kSlotProgress, 0);
    DrawSlot(0);
    EXPECT_TRUE(Draws().empty());
  }
}

TEST_F(EffectRectsTest, RotatedGridDrawsTheSlotsOwnPictureWithoutSetUp) {
  TwoPictures(kSceneEffectRotatedGrid);
  SetWord(0, kSlotViewMode, 2);
  SetWord(0, kSlotZoom, 3000);
  SetWord(0, kSlotProgress, 100);
  SetWord(0, kSlotAngle, 1000);
  Params().texture2 = 77;
  DrawSlot(0);
  auto draws = Draws();
  ASSERT_FALSE(draws.empty());
  for (const auto* d : draws) {
    EXPECT_EQ(d->state.textures[0], Texture(kRed));
    EXPECT_EQ(Alpha(d), 100u);
  }
  EXPECT_EQ(int32_t(Params().texture2), 77) << "no set-up ran";
}

TEST_F(EffectRectsTest, SoftBoxBands) {
  Picture(kRed, 1280, 720, 0xFF0000);
  struct Case {
    int32_t progress;
    std::vector<uint32_t> alphas;
  };
  const Case cases[] = {
      {16, {88, 80, 72, 64, 56, 48, 40, 32, 24, 16, 8}},
      {10, {104, 96, 88, 80, 72, 64, 56}},
      {335, {255}},
      {336, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    SetSlot(0, kSceneEffectSoftBox, kRed, {{kSlotProgress, c.progress}});
    DrawSlot(0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), c.alphas.size());
    for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(Alpha(draws[i]), c.alphas[i]) << i;
  }
  // n = 16: band 5 runs from (314, 223) to (325, 224); n = 335: the first band is (0, 0)-(639, 447).
  SetSlot(0, kSceneEffectSoftBox, kRed, {{kSlotProgress, 16}});
  DrawSlot(0);
  const auto* band5 = Draws()[0];
  EXPECT_EQ(band5->vertices[0].x, 314 - o);
  EXPECT_EQ(band5->vertices[0].y, 223 - o);
  EXPECT_EQ(band5->vertices[3].x, 325 - o);
  EXPECT_EQ(band5->vertices[3].y, 224 - o);
  SetWord(0, kSlotProgress, 335);
  DrawSlot(0);
  EXPECT_EQ(Rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(Rgb(638, 446), 0xFF0000u);
  EXPECT_EQ(Rgb(639, 446), 0u);
  EXPECT_EQ(Rgb(638, 447), 0u);

  // A stretched picture is not drawn.
  SetSlot(0, kSceneEffectSoftBox, kRed, {{kSlotProgress, 100}, {kSlotViewMode, 2}, {kSlotZoom, 2000}});
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(EffectRectsTest, SoftBoxSecondPictureOpaqueOnceThenFaint) {
  // Both pictures drawn 1:1: the first over its sixteen bands, the second back over them.
  Picture(kRed, 1280, 720, 0xFF0000);
  Picture(kGreen, 1280, 720, 0x00FF00);
  SetVar(kVarSlotTexture + 1, kGreen);
  SetVar(kVarSelectorA, 0x112);
  SetSlot(0, kSceneEffectSoftBox, kRed, {{kSlotY, -100}, {kSlotProgress, 300}});
  DrawSlot(0);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 32u);
  EXPECT_EQ(Alpha(draws[0]), 255u);
  EXPECT_EQ(Alpha(draws[15]), 8u);
  EXPECT_EQ(draws[16]->state.textures[0], Texture(kGreen));
  EXPECT_EQ(Alpha(draws[16]), 255u);
  for (size_t i = 17; i < 32; ++i) EXPECT_EQ(Alpha(draws[i]), 16u) << i;
  // The second walks the bands back: its first is one larger than the first picture's last.
  EXPECT_EQ(draws[15]->vertices[0].x, 20 - o);
  EXPECT_EQ(draws[16]->vertices[0].x, 19 - o);
  EXPECT_EQ(draws[31]->vertices[0].x, 34 - o);
}

}  // namespace
}  // namespace quarn::test
