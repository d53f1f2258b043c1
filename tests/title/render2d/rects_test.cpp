// Rectangles and sprites: each routine's vertex stream and state in the draw log, the colour
// word, and the pixels they cover on the gl plug-in.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/log_capture.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/render2d/image_data.h"

namespace quarn::test {
namespace {

// Two slots, so that a draw which takes its texture from an earlier bind can be told from one that
// takes it from its slot argument.
constexpr uint32_t kSlot = 3, kOtherSlot = 5;  // both 100 x 50 in 256 x 256 textures

class RectsTest : public DrawTest {
 protected:
  void SetUp() override {
    // The base opens the graphics system, loads the image and runs DrawInit; the slots can be
    // created only after that.
    DrawTest::SetUp();
    env.Call(DrawSlotCreate, kSlot, 100u, 50u, 32u);
    env.Call(DrawSlotCreate, kOtherSlot, 100u, 50u, 32u);
  }
  uint32_t Texture(uint32_t s) { return uint32_t(Slot(s).texture); }
  // Handles are known only at run time, so the cases name an index into the table of 4-byte
  // handles and look the handle up here.
  uint32_t PixelShader(uint32_t pair) { return env.Read32(gDrawPixelShaders + 4 * pair); }
};

struct V {
  float x, y, u, v;  // u, v in texels of a 256 x 256 texture
  uint32_t colour;
};

// Each case holds one call and the four vertices it must log. Vertex order is part of the check:
// DrawSlotRect runs down the left edge and then the right, while DrawSlotRectScaled runs along the
// top and then the bottom.
TEST_F(RectsTest, VertexStreamsAndState) {
  // Subtracted from the positions of the three slot draws. The bound quad and the untextured fills
  // are expected at their plain coordinates.
  const float o = render2d::kPixelOffset;
  // Alpha 128 is 0x80 in the top byte, above the colour 0x102030.
  const uint32_t c = 0x80102030u;
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<V> vertices;
    uint32_t texture, pair, stride;
  };
  const Case cases[] = {
      {"DrawSlotRect",
       [&] { env.Call(DrawSlotRect, kSlot, 8u, 4u, 32u, 16u, 100u, 200u, 0x102030u, 128u, 1u); },
       {{100 - o, 200 - o, 8, 4, c},
        {100 - o, 216 - o, 8, 20, c},
        {132 - o, 200 - o, 40, 4, c},
        {132 - o, 216 - o, 40, 20, c}},
       Texture(kSlot),
       1,
       36},
      {"DrawSlotRectScaled",
       [&] { env.Call(DrawSlotRectScaled, kSlot, 8u, 4u, 32u, 16u, 100u, 200u, 300u, 250u, 0x102030u, 128u, 0u); },
       {{100 - o, 200 - o, 8, 4, c},
        {300 - o, 200 - o, 40, 4, c},
        {100 - o, 250 - o, 8, 20, c},
        {300 - o, 250 - o, 40, 20, c}},
       Texture(kSlot),
       0,
       36},
      {"DrawSlotQuad",
       [&] {
         // After the texel rectangle come four x, y corners, then a colour and alpha for each,
         // then the shader pair. Texels 8, 4 of size 32 x 16 end at 40, 20, and the last alpha,
         // 300, is held at 0xFF.
         env.Call(DrawSlotQuad, kSlot, 8u, 4u, 32u, 16u, 10u, 20u, 30u, 40u, 50u, 60u, 70u, 80u, 0x11u, 1u, 0x22u, 2u,
                  0x33u, 3u, 0x44u, 300u, 6u);
       },
       {{10 - o, 20 - o, 8, 4, 0x01000011u},
        {30 - o, 40 - o, 8, 20, 0x02000022u},
        {50 - o, 60 - o, 40, 4, 0x03000033u},
        {70 - o, 80 - o, 40, 20, 0xFF000044u}},
       Texture(kSlot),
       6,
       36},
      // The bound quad draws with what DrawBindSlotShader bound for another slot, unshifted.
      {"DrawBoundQuad",
       [&] {
         // The bind is logged too, so the log is cleared after it. The quad names kSlot, yet the
         // texture and pair 4 expected below are those left by this bind.
         env.Call(DrawBindSlotShader, kOtherSlot);
         gfx->draw_log()->Clear();
         env.Call(DrawBoundQuad, kSlot, 8u, 4u, 32u, 16u, 100u, 200u, 300u, 250u, 0x102030u, 128u);
       },
       {{100, 200, 8, 4, c}, {300, 200, 40, 4, c}, {100, 250, 8, 20, c}, {300, 250, 40, 20, c}},
       Texture(kOtherSlot),
       4,
       36},
      {"DrawFillRect",
       [&] { env.Call(DrawFillRect, 10u, 20u, 30u, 40u, 0x102030u, 128u, 1u); },
       {{10, 20, 0, 0, c}, {40, 20, 0, 0, c}, {10, 60, 0, 0, c}, {40, 60, 0, 0, c}},
       0,
       5,
       20},
      {"DrawFillRectF",
       [&] { env.Call(DrawFillRectF, 10.25f, 20.5f, 30.0f, 0.125f, 0x102030u, 128u); },
       {{10.25f, 20.5f, 0, 0, c}, {40.25f, 20.5f, 0, 0, c}, {10.25f, 20.625f, 0, 0, c}, {40.25f, 20.625f, 0, 0, c}},
       0,
       5,
       20},
      {"DrawGradientRect",
       [&] { env.Call(DrawGradientRect, 10u, 20u, 30u, 40u, 0x11u, 0x22u, 0x33u, 0x44u, 1u, 2u, 3u, uint32_t(-1)); },
       {{10, 20, 0, 0, 0x01000011u},
        {10, 60, 0, 0, 0x02000022u},
        {40, 20, 0, 0, 0x03000033u},
        {40, 60, 0, 0, 0xFF000044u}},
       0,
       5,
       20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gfx->draw_log()->Clear();
    k.draw();
    // These point at the log's own entries, so they must be used before the next Clear.
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draws.size(), 1u);
    const auto& d = *draws[0];
    EXPECT_EQ(d.primitive, rex::gpu::kTriangleStrip);
    // 20 bytes are x, y, z, w and the colour word; two texture coordinate pairs add 16 to make 36.
    EXPECT_EQ(d.args[4], k.stride);
    EXPECT_EQ(d.state.fvf, k.stride == 36 ? kDrawFvfVertex : kDrawFvfColourVertex);
    // 0 for the untextured draws: they must unbind whatever the previous case left in place.
    EXPECT_EQ(d.state.textures[0], k.texture);
    EXPECT_EQ(d.state.pixel_shader, PixelShader(k.pair));
    ASSERT_EQ(d.vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const auto& got = d.vertices[i];
      const V& want = k.vertices[i];
      // Exact comparison works for the float rectangle as well, because its numbers are binary
      // fractions: 20.5 + 0.125 is exactly 20.625.
      EXPECT_EQ(got.x, want.x) << i;
      EXPECT_EQ(got.y, want.y) << i;
      EXPECT_EQ(got.z, render2d::kVertexDepth) << i;
      EXPECT_EQ(got.w, render2d::kVertexW) << i;
      EXPECT_EQ(got.diffuse, want.colour) << i;
      if (k.stride == 36) {
        EXPECT_EQ(got.tex[0][0], want.u / 256.0f) << i;
        EXPECT_EQ(got.tex[0][1], want.v / 256.0f) << i;
        EXPECT_EQ(got.tex[1][0], 0.0f) << i;
      }
    }
  }
  // The bound quad sets nothing; the untextured draws set pair, texture, format, then draw.
  gfx->draw_log()->Clear();
  env.Call(DrawBoundQuad, kSlot, 0u, 0u, 1u, 1u, 0u, 0u, 1u, 1u, 0u, 0u);
  // The full list of names is compared, so an added state call fails here as surely as a missing
  // one.
  EXPECT_EQ(Names(), std::vector<std::string>{"D3DDevice_DrawVerticesUP"});
  gfx->draw_log()->Clear();
  env.Call(DrawFillRect, 0u, 0u, 1u, 1u, 0u, 0u, 1u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"D3DDevice_SetVertexShader", "D3DDevice_SetPixelShader", "D3DDevice_SetTexture",
                                      "D3DDevice_SetFVF", "D3DDevice_DrawVerticesUP"}));
  auto unbind = Calls("D3DDevice_SetTexture");
  EXPECT_EQ(unbind[0]->args[3], 0x80000000u);
}

TEST_F(RectsTest, ColourWordClampsAlphaAboveOnly) {
  struct Case {
    uint32_t rgb;
    int32_t alpha;
    uint32_t colour;
  };
  for (const Case& c : {Case{0xABCDEF, 300, 0xFFABCDEF}, Case{0xABCDEF, 255, 0xFFABCDEF},
                        Case{0xABCDEF, 128, 0x80ABCDEF}, Case{0xABCDEF, 0, 0x00ABCDEF}, Case{0xABCDEF, -1, 0xFFABCDEF},
                        Case{0xABCDEF, -2, 0xFEABCDEF}, Case{0x7F000001, 0x01, 0x7F000001}}) {
    gfx->draw_log()->Clear();
    // The alpha is signed: 300 is cut to 255, but -2 is not raised to 0 and leaves its low byte,
    // 0xFE, on top. The last case shows that the alpha is ORed in and the colour's own top byte
    // kept: 0x7F with 0x01 stays 0x7F, where adding would give 0x80.
    env.Call(DrawSlotRect, kSlot, 0u, 0u, 4u, 4u, 0u, 0u, c.rgb, uint32_t(c.alpha), 1u);
    env.Call(DrawFillRect, 0u, 0u, 4u, 4u, c.rgb, uint32_t(c.alpha), 1u);
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draws.size(), 2u);
    // One vertex is enough here, as both routines give their four corners a single colour.
    for (const auto* d : draws) EXPECT_EQ(d->vertices[3].diffuse, c.colour) << std::hex << c.rgb << " " << c.alpha;
  }
}

TEST_F(RectsTest, SpritesCoverTheirPixels) {
  // Left half red, right half green, in the image's top-left 32 x 16 texels.
  Fill(kSlot, 0, 0, 16, 16, 0xFFFF0000);
  Fill(kSlot, 16, 0, 16, 16, 0xFF00FF00);
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawSlotRect, kSlot, 0u, 0u, 32u, 16u, 100u, 100u, 0xFFFFFFu, 255u, 1u);
  // A copy of the pixels, so it outlasts the next DrawFrameBegin and can be compared with the
  // second drawing.
  auto rect = Screen();
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawSlotRectScaled, kSlot, 0u, 0u, 32u, 16u, 100u, 100u, 132u, 116u, 0xFFFFFFu, 255u, 1u);
  EXPECT_TRUE(Screen() == rect) << "the same pixels in another vertex order";
  // A 32 x 16 sprite at 100, 100 covers columns 100 to 131 and rows 100 to 115. The first two
  // checks are its opposite corners, the next three lie one pixel outside.
  EXPECT_EQ(rect[100 * 1280 + 100], 0xFF0000u);
  EXPECT_EQ(rect[115 * 1280 + 131], 0x00FF00u);
  EXPECT_EQ(rect[99 * 1280 + 100], 0u);
  EXPECT_EQ(rect[116 * 1280 + 131], 0u);
  EXPECT_EQ(rect[100 * 1280 + 132], 0u);

  // x2 < x1 mirrors the picture; x2 = x1 shows nothing.
  env.Call(DrawFrameBegin, 1u);
  // The left edge now takes the right-hand texels, so green comes first. The reversed corners must
  // still be drawn, not culled.
  env.Call(DrawSlotRectScaled, kSlot, 0u, 0u, 32u, 16u, 132u, 100u, 100u, 116u, 0xFFFFFFu, 255u, 1u);
  EXPECT_EQ(Rgb(100, 100), 0x00FF00u);
  EXPECT_EQ(Rgb(131, 115), 0xFF0000u);
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawSlotRectScaled, kSlot, 0u, 0u, 32u, 16u, 100u, 100u, 100u, 116u, 0xFFFFFFu, 255u, 1u);
  for (int x = 98; x < 103; ++x) EXPECT_EQ(Rgb(x, 108), 0u) << x;

  // The whole screen whatever the texel rectangle.
  env.Call(DrawFrameBegin, 1u);
  // The texel at 4, 4 lies well inside the red 16 x 16 block, so filtering at the screen's corners
  // mixes in nothing but red.
  env.Call(DrawSlotRectScaled, kSlot, 4u, 4u, 1u, 1u, 0u, 0u, 1280u, 720u, 0xFFFFFFu, 255u, 1u);
  for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}}) EXPECT_EQ(Rgb(x, y), 0xFF0000u);
}

TEST_F(RectsTest, FillsAndGradientsCoverTheSamePixels) {
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawFillRect, 50u, 60u, 70u, 80u, 0x336699u, 255u, 1u);
  auto fill = Screen();
  // 50 + 70 and 60 + 80 are the first column and row left out, so the last filled pixel is 119,
  // 139.
  EXPECT_EQ(fill[60 * 1280 + 50], 0x336699u);
  EXPECT_EQ(fill[139 * 1280 + 119], 0x336699u);
  EXPECT_EQ(fill[59 * 1280 + 50], 0u);
  EXPECT_EQ(fill[140 * 1280 + 119], 0u);
  EXPECT_EQ(fill[60 * 1280 + 120], 0u);
  env.Call(DrawFrameBegin, 1u);
  uint32_t c = 0x336699u;
  // With four equal corners the gradient is flat and must match the plain fill pixel for pixel.
  env.Call(DrawGradientRect, 50u, 60u, 70u, 80u, c, c, c, c, 255u, 255u, 255u, 255u);
  EXPECT_TRUE(Screen() == fill);
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawFillRectF, 50.0f, 60.0f, 70.0f, 80.0f, c, 255u);
  EXPECT_TRUE(Screen() == fill);
  // Blended over the target by its alpha.
  env.Call(DrawFillRect, 50u, 60u, 70u, 80u, 0xFFFFFFu, 128u, 1u);
  uint32_t half = Rgb(80, 100);
  // Red goes from 51 to about 153, half the way to 255; the margin of 2 takes in 128/255 being
  // slightly over a half, and rounding.
  EXPECT_NEAR(int(half >> 16), 0x33 + (0xFF - 0x33) / 2, 2);
}

TEST_F(RectsTest, SlotsOutsideTheTableDrawNothing) {
  LogCapture log("render2d");
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRect, 200u, 0u, 0u, 4u, 4u, 0u, 0u, 0u, 255u, 1u);
  // -1 arrives as 0xFFFFFFFF, so an unsigned index at the far end of the range has to be turned
  // away as well as 200 and 300.
  env.Call(DrawSlotRectScaled, uint32_t(-1), 0u, 0u, 4u, 4u, 0u, 0u, 4u, 4u, 0u, 255u, 1u);
  env.Call(DrawSlotQuad, 200u, 0u, 0u, 4u, 4u, 0u, 0u, 0u, 4u, 4u, 0u, 4u, 4u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 1u);
  env.Call(DrawBoundQuad, 300u, 0u, 0u, 4u, 4u, 0u, 0u, 4u, 4u, 0u, 255u);
  EXPECT_EQ(gfx->draw_log()->Count("D3DDevice_DrawVerticesUP"), 0u);
  // Each routine must log under its own name, so one that skipped its draw silently would still
  // fail.
  for (const char* op : {"DrawSlotRect:", "DrawSlotRectScaled:", "DrawSlotQuad:", "DrawBoundQuad:"})
    EXPECT_TRUE(log.Contains(op)) << op;
}

}  // namespace
}  // namespace quarn::test
