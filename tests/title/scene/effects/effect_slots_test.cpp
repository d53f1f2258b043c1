// The effect slots: a slot's variables into the parameter block, the selector words, the view
// modes and the clipping of both rectangles, and a plain slot drawn at its place and clip.
#include <gtest/gtest.h>

#include <array>

#include "tests/support/log_capture.h"
#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;
using Rect8 = std::array<int32_t, 8>;  // src x, y, w, h, dst x, y, w, h

// The tests write a slot's script variables with SetSlot, SetWord and SetVar, draw with DrawSlot,
// then check the parameter block, the recorded draws or single pixels. The block is shared and
// outlives a draw: a later draw in the same test can keep words that an earlier one left. Several
// tests rely on this, so the order of their draws and table rows is part of what they check.
constexpr uint32_t kPic = 40, kPic2 = 41, kPic3 = 42;

class EffectSlotsTest : public EffectTest {
 protected:
  // The words go in Rect8's order, since expected values are matched by position; index 6 is the
  // destination width, which the seam test reads alone.
  Rect8 First() {
    auto& p = Params();
    return {p.src_x, p.src_y, p.src_w, p.src_h, p.dst_x, p.dst_y, p.dst_w, p.dst_h};
  }
  Rect8 Second() {
    auto& p = Params();
    return {p.src2_x, p.src2_y, p.src2_w, p.src2_h, p.dst2_x, p.dst2_y, p.dst2_w, p.dst2_h};
  }
};

TEST_F(EffectSlotsTest, ViewModesGiveTheClippedRectangles) {
  Picture(kPic, 1280, 720, 0x808080);
  struct Case {
    const char* name;
    std::initializer_list<std::pair<uint32_t, int32_t>> words;
    int32_t clip_w;
    Rect8 first;
  };
  // A negative view position moves the picture right or down: x -100 puts it at screen column 100
  // with 1280 - 100 = 1180 columns left. Zoom 2000 halves the source to 640 x 360, and centring
  // that on (640, 360) starts it at (320, 180). Clip width 1000 also bounds the screen: scrolled
  // to column 100, the picture stops at column 1000, so 900 wide.
  const Case cases[] = {
      {"scroll at the origin", {}, 0, {0, 0, 1280, 720, 0, 0, 1280, 720}},
      {"scroll right", {{kSlotX, 100}}, 0, {100, 0, 1180, 720, 0, 0, 1180, 720}},
      {"scroll left", {{kSlotX, -100}}, 0, {0, 0, 1180, 720, 100, 0, 1180, 720}},
      {"scroll down past the top", {{kSlotY, -360}}, 0, {0, 0, 1280, 360, 0, 360, 1280, 360}},
      {"zoom 2000 about the centre",
       {{kSlotViewMode, 2}, {kSlotZoom, 2000}, {kSlotX, 640}, {kSlotY, 360}},
       0,
       {320, 180, 640, 360, 0, 0, 1280, 720}},
      {"zoom 0 is 1000", {{kSlotViewMode, 2}, {kSlotX, 640}, {kSlotY, 360}}, 0, {0, 0, 1280, 720, 0, 0, 1280, 720}},
      {"area",
       {{kSlotViewMode, 1}, {kSlotAreaX, 10}, {kSlotAreaY, 20}, {kSlotAreaW, 300}, {kSlotAreaH, 200}},
       0,
       {10, 20, 300, 200, 0, 0, 1280, 720}},
      {"mode 9 acts as the area",
       {{kSlotViewMode, 9}, {kSlotAreaW, 300}, {kSlotAreaH, 200}},
       0,
       {0, 0, 300, 200, 0, 0, 1280, 720}},
      {"clip width 1000", {}, 1000, {0, 0, 1000, 720, 0, 0, 1000, 720}},
      {"clip width 1000 scrolled", {{kSlotX, -100}}, 1000, {0, 0, 900, 720, 100, 0, 900, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSlot(0, kSceneEffectPlain, kPic, c.words);
    // Written for every case, 0 included, so that no case inherits the clip width of the one
    // before; 0 leaves the picture's own width.
    SetVar(kVarSlotClip, c.clip_w);
    DrawSlot(0);
    EXPECT_EQ(First(), c.first);
    EXPECT_EQ(int32_t(Params().pic_w), c.clip_w ? c.clip_w : 1280);
  }
}

TEST_F(EffectSlotsTest, AViewThatMissesKeepsThePositionAndHasNoSize) {
  Picture(kPic, 1280, 720, 0x808080);
  SetSlot(0, kSceneEffectPlain, kPic, {{kSlotX, -100}, {kSlotY, -50}});
  DrawSlot(0);
  // A view at x 1280 starts just past the picture's last column, so nothing overlaps. The source
  // then holds the raw position and full size, while the destination keeps 100, 50 from the draw
  // before and gets size 0.
  SetWord(0, kSlotX, 1280);
  DrawSlot(0);
  EXPECT_EQ(First(), (Rect8{1280, -50, 1280, 720, 100, 50, 0, 0}));
  for (const auto* d : Draws()) {
    for (const auto& v : d->vertices) EXPECT_EQ(v.x, 100 - render2d::kPixelOffset) << "a stretch onto no width";
  }
  env.Call(DrawFrameBegin, 1u);
  env.Call(SceneDrawEffectSlot, 0u);
  // Pixel (100, 100) lay inside the first draw's picture, so black here shows that the zero-width
  // quad covers nothing.
  EXPECT_EQ(Rgb(100, 100), 0u);
}

TEST_F(EffectSlotsTest, StretchAndKeepLeaveWhatTheBlockHolds) {
  Picture(kPic, 640, 360, 0x808080);
  // The second rectangle's words of an earlier draw stay through a stretch.
  SetVar(kVarSelectorA, 0x112);
  SetSlot(0, kSceneEffectPlain, kPic, {{kSlotY, -100}});
  DrawSlot(0);
  // Saved before the stretch, which must leave these words alone.
  const Rect8 second = Second();
  SetSlot(0, kSceneEffectPlain, kPic,
          {{kSlotViewMode, 3}, {kSlotAreaX, 5}, {kSlotAreaY, 6}, {kSlotAreaW, 7}, {kSlotAreaH, 8}});
  DrawSlot(0);
  EXPECT_EQ(First(), (Rect8{5, 6, 7, 8, 0, 0, 1280, 720}));
  EXPECT_EQ(Second(), second);
  // Mode 4 takes the source words as they stand; placement 5 the second source words.
  Params().src_x = 30;
  Params().src_y = 40;
  Params().src_w = 100;
  Params().src_h = 50;
  Params().src2_x = 1;
  Params().src2_y = 2;
  Params().src2_w = 3;
  Params().src2_h = 4;
  // Only the placement digit differs from 0x112: it goes from 1 to 5.
  SetVar(kVarSelectorA, 0x512);
  SetSlot(0, kSceneEffectPlain, kPic, {{kSlotViewMode, 4}});
  DrawSlot(0);
  EXPECT_EQ(First(), (Rect8{30, 40, 100, 50, 0, 0, 640, 360}));
  // The source position (1, 2) comes back as (1, 3) with the destination at y -1: a one-row shift
  // applied to the second rectangle even when its source is kept.
  EXPECT_EQ(Second(), (Rect8{1, 3, 3, 4, 0, -1, 640, 360}));
}

TEST_F(EffectSlotsTest, SecondPictureBesideTheFirstMeetsItAtTheSeam) {
  Picture(kPic, 1280, 720, 0xFF0000);
  Picture(kPic2, 1280, 720, 0x00FF00);
  // Slot 0 (bits 4-7 = 1) takes slot 1's texture (bits 0-3 = 2) above it (placement 1).
  SetVar(kVarSlotTexture + 1, kPic2);
  SetVar(kVarSelectorA, 0x112);
  SetSlot(0, kSceneEffectPlain, kPic, {{kSlotY, -100}});
  DrawSlot(0);
  EXPECT_EQ(int32_t(Params().texture2), int32_t(kPic2));
  // With the view at y -100 the first picture takes rows 100-719. The second supplies its last 100
  // rows, from 720 - 100 = 620, shifted by one row to source 621 and destination -1.
  EXPECT_EQ(First(), (Rect8{0, 0, 1280, 620, 0, 100, 1280, 620}));
  EXPECT_EQ(Second(), (Rect8{0, 621, 1280, 100, 0, -1, 1280, 100}));
  EXPECT_EQ(Rgb(640, 50), 0x00FF00u);
  EXPECT_EQ(Rgb(640, 100), 0xFF0000u);
  SetWord(0, kSlotViewMode, 8);
  DrawSlot(0);
  // Mode 8 has no shift to row -1, and its source starts 16 rows below 620.
  EXPECT_EQ(Second(), (Rect8{0, 636, 1280, 100, 0, 0, 1280, 100}));

  // Left of it (placement 3): the second picture fills what the first leaves, also when the
  // first misses altogether.
  SetVar(kVarSelectorA, 0x312);
  SetSlot(0, kSceneEffectPlain, kPic, {{kSlotX, -100}});
  DrawSlot(0);
  EXPECT_EQ(First(), (Rect8{0, 0, 1180, 720, 100, 0, 1180, 720}));
  // The row shift applies to y here too, so the columns still meet exactly at 99 and 100.
  EXPECT_EQ(Second(), (Rect8{1180, 1, 100, 720, 0, -1, 100, 720}));
  EXPECT_EQ(Rgb(99, 300), 0x00FF00u);
  EXPECT_EQ(Rgb(100, 300), 0xFF0000u);
  SetWord(0, kSlotX, -1400);
  DrawSlot(0);
  EXPECT_EQ(First()[6], 0);
  // The first picture would start at column 1400, off the screen; the second, 1280 wide, ends
  // there, so it starts at 120 and shows 1280 - 120 = 1160 columns.
  EXPECT_EQ(Second(), (Rect8{0, 1, 1160, 720, 120, -1, 1160, 720}));
  EXPECT_EQ(Rgb(119, 300), 0u);
  EXPECT_EQ(Rgb(120, 300), 0x00FF00u);
}

TEST_F(EffectSlotsTest, SelectorWordsApplyByTargetAndPlacement) {
  Picture(kPic, 100, 50, 0x808080);
  Picture(kPic2, 200, 60, 0x808080);
  Picture(kPic3, 300, 70, 0x808080);
  SetVar(kVarSlotTexture + 1, kPic2);
  SetVar(kVarSlotTexture + 2, kPic3);
  // The low two digits of a selector hold one bit per slot: 1, 2 and 4 mean slots 0, 1 and 2. The
  // lowest digit picks whose texture is second, the next the slot it applies to, and the third is
  // the placement, where 0 switches the selector off.
  struct Case {
    int32_t a, b;
    int32_t selector;
    uint32_t texture2;
    int32_t pic2_w;
  };
  // In order: the second picture of a case with no selector is the one before it left.
  const Case cases[] = {
      {0x112, 0x114, 0x112, kPic2, 200},  // both apply to slot 0: 2580 wins
      {0x012, 0x114, 0x114, kPic3, 300},  // 2580 has no placement
      {0x142, 0x000, 0x000, kPic3, 300},  // 2580 is for slot 2
      {0x012, 0x014, 0x000, kPic3, 300},  // neither has a placement
      {0x211, 0x000, 0x211, kPic, 100},   // the slot's own picture as its second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
    SetVar(kVarSelectorA, c.a);
    SetVar(kVarSelectorB, c.b);
    SetSlot(0, kSceneEffectPlain, kPic, {});
    DrawSlot(0);
    EXPECT_EQ(int32_t(Params().selector), c.selector);
    EXPECT_EQ(int32_t(Params().texture), int32_t(kPic));
    EXPECT_EQ(int32_t(Params().texture2), int32_t(c.texture2));
    EXPECT_EQ(int32_t(Params().pic2_w), c.pic2_w);
  }
}

TEST_F(EffectSlotsTest, OffsetsMoveTheViewAndTheAreaCorner) {
  Picture(kPic, 100, 50, 0x808080);
  SetSlot(3, kSceneEffectPlain, kPic, {{kSlotX, 5}, {kSlotY, 6}, {kSlotAreaX, 7}, {kSlotAreaY, 8}});
  // Offsets take two words per slot, x then y, so slot 3's are at 6 and 7. They are added to x and
  // y and to area_left and area_top, but area_x and area_y stay as written.
  SetVar(kVarSlotOffset + 6, 100);
  SetVar(kVarSlotOffset + 7, 200);
  DrawSlot(3);
  auto& p = Params();
  EXPECT_EQ(int32_t(p.x), 105);
  EXPECT_EQ(int32_t(p.y), 206);
  EXPECT_EQ(int32_t(p.area_x), 7);
  EXPECT_EQ(int32_t(p.area_y), 8);
  EXPECT_EQ(int32_t(p.area_left), 107);
  EXPECT_EQ(int32_t(p.area_top), 208);
  EXPECT_EQ(int32_t(p.texture), int32_t(kPic));
  EXPECT_EQ(int32_t(p.pic_w), 100);
}

TEST_F(EffectSlotsTest, PlainSlotDrawsItsPictureAtItsPlaceAndClip) {
  Picture(kPic, 1280, 720, 0x2040C0, 0xFFFF00, 200, 100);
  SetSlot(2, kSceneEffectPlain, kPic, {{kSlotX, -50}, {kSlotY, -30}});
  // Two words per slot again: slot 2's clip width is at 4.
  SetVar(kVarSlotClip + 4, 1000);
  DrawSlot(2);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->state.textures[0], Texture(kPic));
  EXPECT_EQ(draws[0]->state.pixel_shader, PixelShader(1));
  EXPECT_EQ(draws[0]->vertices[0].diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(Rgb(250, 130), 0xFFFF00u) << "the marker moved by the view";
  // The marker's left edge is 200 + 50 = 250, so column 249 must still be background; the probes
  // below likewise straddle the picture's edges.
  EXPECT_EQ(Rgb(249, 130), 0x2040C0u);
  EXPECT_EQ(Rgb(49, 300), 0u);
  EXPECT_EQ(Rgb(50, 29), 0u);
  EXPECT_EQ(Rgb(50, 30), 0x2040C0u);
  EXPECT_EQ(Rgb(999, 300), 0x2040C0u);
  EXPECT_EQ(Rgb(1000, 300), 0u) << "clipped at the slot's clip width";
}

TEST_F(EffectSlotsTest, BadHandlerOrTextureDrawsNothing) {
  LogCapture log("scene");
  Picture(kPic, 100, 50, 0x808080);
  // The handler count is one past the last valid index, and -1 becomes a huge unsigned value; both
  // use a valid picture, so only the handler can stop the draw.
  SetSlot(0, kSceneEffectHandlerCount, kPic, {});
  DrawSlot(0);
  SetSlot(0, uint32_t(-1), kPic, {});
  DrawSlot(0);
  SetSlot(0, kSceneEffectPlain, 200, {});
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(int32_t(Params().pic_w), 0);
  EXPECT_TRUE(log.Contains("outside 0-21")) << "the handler index";
  EXPECT_TRUE(log.Contains("texture slot 200")) << "the texture variable";
}

}  // namespace
}  // namespace quarn::test
