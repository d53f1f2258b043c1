// The gl plug-in does not draw a frame again when its work and everything that work reads are the
// last frame's: the picture must stay what drawing it would give, and any change must be drawn.
#include <gtest/gtest.h>

#include <functional>

#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;
using quarn::test::GpuHarness;
using quarn::test::kPassVs;
using quarn::test::kTexturedPs;

class FrameRepeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.hr_create, kOk);
    ASSERT_STREQ(h.gfx->plugin_name(), "gl") << "no GL 3.3 core context under the offscreen driver";
    vs = h.VertexShader(kPassVs);
    ps = h.PixelShader(kTexturedPs);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(ps, 0u);
  }
  uint32_t SolidTexture(uint32_t argb, uint32_t format = kFormatLinearARGB) {
    uint32_t t = h.Texture(64, 64, format);
    h.Fill32(t, 64, 64, [&](uint32_t, uint32_t) { return argb; });
    return t;
  }
  uint64_t repeated() const { return h.gfx->timing_summary().repeated_frames; }
  // Presents one frame made by `work`; its picture, after the present.
  GpuHarness::Image Frame(const std::function<void()>& work) {
    work();
    h.Present();
    return h.ReadBack();
  }
  void Resolve(uint32_t texture, int32_t right, int32_t bottom) {
    uint32_t rect = h.Alloc(16);
    rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{0, 0, right, bottom};
    ASSERT_EQ(uint32_t(h.env.Call(D3DDevice_Resolve, h.device, 0u, rect, texture, 0u, 0u, 0u, 0u, 0.0f, 0u, 0u)), kOk);
    h.env.heap().Free(rect);
  }

  GpuHarness h;
  uint32_t vs = 0, ps = 0;
};

// The resting frame's shape: a clear, textured quads and a capture nothing reads.
TEST_F(FrameRepeatTest, ARepeatedFrameIsNotDrawnAgainAndKeepsItsPicture) {
  uint32_t red = SolidTexture(0xFFFF0000);
  uint32_t capture = h.Texture(256, 256, kFormatBackBuffer);
  auto work = [&] {
    h.Clear(0xFF0000FF);
    h.FrameState();
    h.UseShaders(vs, ps);
    h.BindTexture(0, red);
    h.Quad(10, 10, 20, 20, 0, 0, 1, 1, 0xFFFFFFFF);
    Resolve(capture, 256, 256);
    h.Quad(30, 30, 40, 40, 0, 0, 1, 1, 0xFF00FF00);
  };
  Frame(work);  // the frame that made the textures: uploads are not in any key
  GpuHarness::Image first = Frame(work);
  const uint64_t before = repeated();
  for (int i = 0; i < 3; ++i) {
    GpuHarness::Image again = Frame(work);
    EXPECT_EQ(again.rgba, first.rgba) << "frame " << i;
  }
  EXPECT_EQ(repeated(), before + 3);
  EXPECT_EQ(first.at(15, 15), 0xFF0000FFu);
  EXPECT_EQ(first.at(35, 35), 0x000000FFu);  // red texels, green vertices
  // The capture holds the frame as it was when resolved.
  auto l = h.LockTexture(capture);
  EXPECT_EQ(h.env.Read32(l.bits + 15 * l.pitch + 4 * 15), 0xFFFF0000u);
  EXPECT_EQ(h.env.Read32(l.bits + 35 * l.pitch + 4 * 35), 0xFF0000FFu);  // drawn after it
  h.Unlock(capture);
}

// Each change between two frames of the same calls is drawn, and the frame after it repeats it.
TEST_F(FrameRepeatTest, AChangeOfTexelsConstantsVerticesOrTexturesIsDrawn) {
  uint32_t table = 0;
  uint32_t level_ps = h.PixelShader(R"(
sampler2D tex;
float level;
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tex, uv) * col * level; }
)",
                                    &table);
  ASSERT_NE(level_ps, 0u);
  uint32_t level = h.ConstantByName(table, "level");
  uint32_t texture = SolidTexture(0xFFFFFFFF);
  uint32_t colour = 0xFFFFFFFF;
  auto work = [&] {
    h.Clear(0xFF000000);
    h.FrameState();
    h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);
    h.UseShaders(vs, level_ps);
    h.BindTexture(0, texture);
    h.Quad(0, 0, 8, 8, 0, 0, 1, 1, colour);
  };
  ASSERT_EQ(h.SetFloat(table, level, 1.0f), kOk);
  Frame(work);
  ASSERT_EQ(Frame(work).at(4, 4), 0xFFFFFFFFu);
  const struct {
    const char* change;
    std::function<void()> make;
    uint32_t rgba;
    bool uploads;  // a frame with uploads is no pattern for the next
  } cases[] = {
      {"texels uploaded", [&] { h.Fill32(texture, 64, 64, [](uint32_t, uint32_t) { return 0xFF00FF00u; }); },
       0x00FF00FFu, true},
      {"a constant set", [&] { ASSERT_EQ(h.SetFloat(table, level, 0.0f), kOk); }, 0x00000000u, false},
      {"a constant set back", [&] { ASSERT_EQ(h.SetFloat(table, level, 1.0f), kOk); }, 0x00FF00FFu, false},
      {"the vertices' colour", [&] { colour = 0xFFFF0000; }, 0x000000FFu, false},
      {"another texture in its place",
       [&] {
         colour = 0xFFFFFFFF;
         h.env.Call(D3DResource_Release, texture);
         texture = SolidTexture(0xFF0000FF);
       },
       0x0000FFFFu, true},
  };
  for (const auto& c : cases) {
    Frame(work);
    const uint64_t before = repeated();
    c.make();
    EXPECT_EQ(Frame(work).at(4, 4), c.rgba) << c.change;
    EXPECT_EQ(repeated(), before) << c.change;
    EXPECT_EQ(Frame(work).at(4, 4), c.rgba) << c.change << ", repeated";
    EXPECT_EQ(repeated(), before + (c.uploads ? 0 : 1)) << c.change;
  }
}

// Frames whose work reads what the last frame left, in the back buffer or in a texture it
// resolved, change with every frame even though their calls are the same.
TEST_F(FrameRepeatTest, FramesThatReadTheLastFramesPictureAreDrawnEachTime) {
  uint32_t white = SolidTexture(0xFFFFFFFF);
  uint32_t capture = h.Texture(256, 256, kFormatBackBuffer);
  // The last capture one pixel to the right, and a new pixel at the start: a streak that grows.
  auto streak = [&] {
    h.Clear(0xFF000000);
    h.FrameState();
    h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);
    h.UseShaders(vs, ps);
    h.BindTexture(0, capture);
    h.Quad(1, 0, 257, 256, 0, 0, 1, 1, 0xFFFFFFFF);
    h.BindTexture(0, white);
    h.Quad(0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFFFF);
    Resolve(capture, 256, 256);
  };
  // No clear: half black over what the last frame left.
  auto fade = [&] {
    h.FrameState();
    h.UseShaders(vs, ps);
    h.BindTexture(0, white);
    h.Quad(300, 0, 310, 10, 0, 0, 1, 1, 0x80000000);
  };
  Frame(streak);
  const uint64_t before = repeated();
  for (int n = 2; n <= 6; ++n) {
    GpuHarness::Image img = Frame(streak);
    EXPECT_EQ(img.at(n - 1, 0), 0xFFFFFFFFu) << "frame " << n;
    EXPECT_EQ(img.at(n, 0), 0x000000FFu) << "frame " << n;
  }
  h.Clear(0xFFFFFFFF);
  uint32_t last = 255;
  for (int n = 1; n <= 4; ++n) {
    uint32_t red = Frame(fade).at(305, 5) >> 24;
    EXPECT_NEAR(int(red), int(last) / 2, 1) << "frame " << n;
    last = red;
  }
  EXPECT_EQ(repeated(), before);
}

// A capture that nothing reads in its own frame: however it is read in a later frame, or
// whatever changes first what drew it, it holds the frame as it was when resolved, and a later
// capture over it wins. Both when the frame draws over the back buffer after the capture and when
// the capture is the frame's last work (the back buffer still holds it).
TEST_F(FrameRepeatTest, ACaptureReadInALaterFrameHoldsItsFrame) {
  uint32_t capture = h.Texture(256, 256, kFormatBackBuffer);
  uint32_t green = SolidTexture(0xFF00FF00);
  uint32_t pair_ps = h.PixelShader(kTexturedPs);
  uint32_t colour_ps = h.PixelShader("float4 PsMain(float4 col : COLOR0) : COLOR0 { return col; }");
  ASSERT_NE(colour_ps, 0u);
  // Red with a green square, captured, then (when `drawn_over`) blue over all of it: the back
  // buffer no longer holds what the capture took.
  bool drawn_over = true;
  auto captured = [&] {
    h.Clear(0xFFFF0000);
    h.FrameState();
    h.UseShaders(vs, pair_ps);
    h.BindTexture(0, green);
    h.Quad(10, 10, 20, 20, 0, 0, 1, 1, 0xFFFFFFFF);
    Resolve(capture, 256, 256);
    if (!drawn_over) return;
    h.UseShaders(vs, colour_ps);
    h.Quad(0, 0, 256, 256, 0, 0, 1, 1, 0xFF0000FF);
  };
  auto texel = [&](int x, int y) {
    auto l = h.LockTexture(capture);
    uint32_t v = h.env.Read32(l.bits + uint32_t(y) * l.pitch + 4 * uint32_t(x));
    h.Unlock(capture);
    return v;
  };
  const struct {
    const char* before_the_read;
    std::function<void()> make;
    uint32_t square, outside;  // A, R, G, B texels at (15, 15) and (30, 30)
  } cases[] = {
      {"nothing", [] {}, 0xFF00FF00, 0xFFFF0000},
      {"the same frame again", [&] { Frame(captured); }, 0xFF00FF00, 0xFFFF0000},
      {"the square's texels uploaded anew",
       [&] { h.Fill32(green, 64, 64, [](uint32_t, uint32_t) { return 0xFFFFFF00u; }); }, 0xFF00FF00, 0xFFFF0000},
      {"the square's texture released",
       [&] {
         h.env.Call(D3DResource_Release, green);
         green = SolidTexture(0xFF00FF00);
       },
       0xFF00FF00, 0xFFFF0000},
      {"the square's shader released",
       [&] {
         h.env.Call(D3DResource_Release, pair_ps);
         pair_ps = h.PixelShader(kTexturedPs);
       },
       0xFF00FF00, 0xFFFF0000},
      {"a frame resolving yellow into the square's texture, then drawing from it",
       [&] {
         Frame([&] {
           h.Clear(0xFFFFFF00);
           Resolve(green, 64, 64);
           h.FrameState();
           h.UseShaders(vs, ps);
           h.BindTexture(0, green);
           h.Quad(0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF);
         });
       },
       0xFF00FF00, 0xFFFF0000},
      {"a frame capturing yellow over a corner",
       [&] {
         Frame([&] {
           h.Clear(0xFFFFFF00);
           Resolve(capture, 16, 16);
         });
       },
       0xFFFFFF00, 0xFFFF0000},
      {"a frame capturing yellow over it all",
       [&] {
         Frame([&] {
           h.Clear(0xFFFFFF00);
           Resolve(capture, 256, 256);
         });
       },
       0xFFFFFF00, 0xFFFFFF00},
      {"the capture's own texels uploaded whole",
       [&] { h.Fill32(capture, 256, 256, [](uint32_t, uint32_t) { return 0xFF123456u; }); }, 0xFF123456, 0xFF123456},
  };
  for (bool over : {true, false}) {
    drawn_over = over;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.before_the_read) + (over ? ", drawn over after the capture" : ", captured last"));
      h.Fill32(green, 64, 64, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
      // The texture holds black before: a frame of black captured and read.
      Frame([&] {
        h.Clear(0xFF000000);
        Resolve(capture, 256, 256);
      });
      texel(0, 0);
      EXPECT_EQ(Frame(captured).at(15, 15), over ? 0x0000FFFFu : 0x00FF00FFu);
      c.make();
      EXPECT_EQ(texel(15, 15), c.square);
      EXPECT_EQ(texel(30, 30), c.outside);
    }
  }
  drawn_over = true;
  // Drawn from in the next frame, before any capture of that frame.
  Frame(captured);
  GpuHarness::Image img = Frame([&] {
    h.Clear(0xFF000000);
    h.FrameState();
    h.UseShaders(vs, ps);
    h.BindTexture(0, capture);
    h.Quad(0, 0, 256, 256, 0, 0, 1, 1, 0xFFFFFFFF);
  });
  EXPECT_EQ(img.at(15, 15), 0x00FF00FFu);
  EXPECT_EQ(img.at(30, 30), 0xFF0000FFu);
}

}  // namespace
