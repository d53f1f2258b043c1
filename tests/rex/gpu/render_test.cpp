// Drawing through the gl plug-in on Mesa's software GL under SDL's offscreen driver: what the
// rendering layer's calls put on the back buffer.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "rex/gpu/xgraphics.h"
#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;
using quarn::test::GpuHarness;
using quarn::test::kPassVs;
using quarn::test::kTexturedPs;

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(h.hr_create, kOk);
    ASSERT_NE(h.device, 0u);
    ASSERT_STREQ(h.gfx->plugin_name(), "gl") << "no GL 3.3 core context under the offscreen driver";
    vs = h.VertexShader(kPassVs);
    ps = h.PixelShader(kTexturedPs);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(ps, 0u);
  }
  // A 256 x 256 texture whose texels all hold `argb`.
  uint32_t SolidTexture(uint32_t argb) {
    uint32_t t = h.Texture(256, 256, kFormatLinearARGB);
    h.Fill32(t, 256, 256, [&](uint32_t, uint32_t) { return argb; });
    return t;
  }

  GpuHarness h;
  uint32_t vs = 0, ps = 0;
};

TEST_F(RenderTest, ClearFillsTheTargetWithTheClearColourThroughPresent) {
  for (uint32_t argb : {0x00000000u, 0x80102030u, 0xFFFFFFFFu}) {
    h.Clear(argb);
    h.Present();
    auto img = h.ReadBack();
    uint32_t rgba = (argb << 8) | (argb >> 24);
    for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}, {640, 360}}) {
      EXPECT_EQ(img.at(x, y), rgba) << std::hex << argb << " at " << std::dec << x << "," << y;
    }
  }
}

TEST_F(RenderTest, TexturedQuadCoversExactlyItsPixelsWithTexelsCentred) {
  uint32_t tex = h.Texture(256, 256, kFormatLinearARGB);
  // Every texel different: red = x, green = y.
  h.Fill32(tex, 256, 256, [](uint32_t x, uint32_t y) { return 0xFF000040u | x << 16 | y << 8; });
  h.Clear(0x40000000);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, tex);
  // Texels (16, 8) .. (79, 39) onto pixels (100, 50) .. (163, 81).
  h.Quad(100, 50, 164, 82, 16 / 256.0f, 8 / 256.0f, 80 / 256.0f, 40 / 256.0f, 0xFFFFFFFF);
  auto img = h.ReadBack();
  // The target's alpha (0x40) stays as it was under blend 0x01000706.
  EXPECT_EQ(img.at(100, 50), 0x10084040u);
  EXPECT_EQ(img.at(163, 50), 0x4F084040u);
  EXPECT_EQ(img.at(100, 81), 0x10274040u);
  EXPECT_EQ(img.at(163, 81), 0x4F274040u);
  EXPECT_EQ(img.at(130, 60), 0x2E124040u);
  for (auto [x, y] : {std::pair{99, 50}, {164, 50}, {100, 49}, {100, 82}, {164, 82}, {99, 49}}) {
    EXPECT_EQ(img.at(x, y), 0x00000040u) << "outside the quad at " << x << "," << y;
  }
}

// A draw hands the plug-in the textures bound now: one unbound or released since the last draw
// samples as a sampler that never had one.
TEST_F(RenderTest, AnUnboundOrReleasedTextureIsNotDrawnAgain) {
  auto draw = [&] {
    h.Clear(0xFF000000);
    h.FrameState();
    h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);
    h.UseShaders(vs, ps);
    h.Quad(0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF);
    return h.ReadBack().at(4, 4);
  };
  const uint32_t none = draw();
  const uint32_t red = SolidTexture(0xFFFF0000);
  h.BindTexture(0, red);
  EXPECT_EQ(draw(), 0xFF0000FFu);
  h.BindTexture(0, 0);
  EXPECT_EQ(draw(), none);
  const uint32_t green = SolidTexture(0xFF00FF00);
  h.BindTexture(0, green);
  EXPECT_EQ(draw(), 0x00FF00FFu);
  h.env.Call(D3DResource_Release, green);
  EXPECT_EQ(draw(), none);
}

TEST_F(RenderTest, BlendMixesColourBySourceAlphaAndKeepsTargetAlpha) {
  h.Clear(0x40000000);
  h.FrameState(0x01000706);
  h.UseShaders(vs, ps);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  h.Quad(0, 0, 32, 32, 0, 0, 1, 1, 0x80FFFFFF);
  uint32_t px = h.ReadBack().at(10, 10);
  uint32_t r = px >> 24, a = px & 0xFF;
  EXPECT_NEAR(int(r), 128, 1);
  EXPECT_EQ(a, 0x40u);
}

TEST_F(RenderTest, EightBitTextureSamplesAsItsValue) {
  uint32_t tex = h.Texture(256, 256, kFormatLinear8);
  auto l = h.LockTexture(tex);
  EXPECT_EQ(l.pitch, 256u);
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) rex::GuestWrite8(h.base(), l.bits + y * l.pitch + x, uint8_t(x));
  }
  h.Unlock(tex);
  h.Clear(0);
  h.FrameState();
  h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);  // see every channel as written
  h.UseShaders(vs, ps);
  h.BindTexture(0, tex);
  h.Quad(0, 0, 256, 4, 0, 0, 1, 4 / 256.0f, 0xFFFFFFFF);
  auto img = h.ReadBack();
  for (uint32_t v : {0u, 1u, 77u, 128u, 255u}) EXPECT_EQ(img.at(int(v), 2), v * 0x01010101u) << v;
}

// A texture nothing has written holds zeros wherever it is first used: sampled, resolved into
// in part, or locked after that.
TEST_F(RenderTest, ATextureNeverWrittenHoldsZerosWhereverItIsFirstUsed) {
  h.Clear(0xFF336699);
  h.FrameState();
  h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);
  h.UseShaders(vs, ps);
  h.BindTexture(0, h.Texture(64, 64, kFormatLinearARGB));
  h.Quad(0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF);
  h.BindTexture(0, h.Texture(64, 64, kFormatLinear8));
  h.Quad(8, 0, 16, 8, 0, 0, 1, 1, 0xFFFFFFFF);
  auto img = h.ReadBack();
  EXPECT_EQ(img.at(4, 4), 0u);
  EXPECT_EQ(img.at(12, 4), 0u);
  EXPECT_EQ(img.at(20, 4), 0x336699FFu);

  uint32_t capture = h.Texture(64, 64, kFormatLinearARGB);
  uint32_t rect = h.Alloc(16);
  rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{16, 0, 24, 8};
  ASSERT_EQ(uint32_t(h.env.Call(D3DDevice_Resolve, h.device, 0u, rect, capture, 0u, 0u, 0u, 0u, 0.0f, 0u, 0u)), kOk);
  auto l = h.LockTexture(capture);
  EXPECT_EQ(h.env.Read32(l.bits + 4 * l.pitch + 4 * 4), 0xFF336699u);
  EXPECT_EQ(h.env.Read32(l.bits + 4 * l.pitch + 4 * 8), 0u);
  EXPECT_EQ(h.env.Read32(l.bits + 40 * l.pitch + 4 * 40), 0u);
  h.Unlock(capture);
}

TEST_F(RenderTest, UnlockUploadsWhatChangedAndTheNextDrawShowsIt) {
  uint32_t tex = SolidTexture(0xFFFF0000);
  h.Clear(0xFF000000);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, tex);
  h.Quad(0, 0, 256, 256, 0, 0, 1, 1, 0xFFFFFFFF);
  EXPECT_EQ(h.ReadBack().at(5, 10), 0xFF0000FFu);

  // One texel of row 10 and all of row 200 change; the rest stays.
  auto l = h.LockTexture(tex);
  h.env.Write32(l.bits + 10 * l.pitch + 4 * 5, 0xFF00FF00);
  for (uint32_t x = 0; x < 256; ++x) h.env.Write32(l.bits + 200 * l.pitch + 4 * x, 0xFF0000FF);
  h.Unlock(tex);
  h.Quad(0, 0, 256, 256, 0, 0, 1, 1, 0xFFFFFFFF);
  auto img = h.ReadBack();
  EXPECT_EQ(img.at(5, 10), 0x00FF00FFu);
  EXPECT_EQ(img.at(6, 10), 0xFF0000FFu);
  EXPECT_EQ(img.at(128, 200), 0x0000FFFFu);
  EXPECT_EQ(img.at(128, 100), 0xFF0000FFu);
}

// An unlock sends up the rows its locks covered: a lock of a rectangle, and two locks open at once.
TEST_F(RenderTest, LocksOfPartsSendUpTheRowsTheyCovered) {
  uint32_t tex = SolidTexture(0xFFFF0000);
  auto lock_rect = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    uint32_t out = h.Alloc(8), rect = h.Alloc(16);
    rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{left, top, right, bottom};
    EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_LockRect, tex, 0u, out, rect, 0u)), kOk);
    return GpuHarness::Lock{h.env.Read32(out), h.env.Read32(out + 4)};
  };
  auto a = lock_rect(16, 100, 32, 120);
  h.env.Write32(a.bits + 10 * a.pitch + 4 * 4, 0xFF00FF00);  // (20, 110)
  auto b = lock_rect(0, 200, 256, 201);
  h.env.Write32(b.bits, 0xFF0000FF);  // (0, 200)
  h.Unlock(tex);
  h.Unlock(tex);
  a = lock_rect(0, 30, 1, 31);
  h.env.Write32(a.bits + 4 * 9, 0xFFFFFFFF);  // (9, 30): the row's texels right of the rectangle
  h.Unlock(tex);

  h.Clear(0xFF000000);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, tex);
  h.Quad(0, 0, 256, 256, 0, 0, 1, 1, 0xFFFFFFFF);
  auto img = h.ReadBack();
  EXPECT_EQ(img.at(20, 110), 0x00FF00FFu);
  EXPECT_EQ(img.at(0, 200), 0x0000FFFFu);
  EXPECT_EQ(img.at(9, 30), 0xFFFFFFFFu);
  for (auto [x, y] : {std::pair{21, 110}, {20, 99}, {20, 120}, {1, 200}, {0, 201}, {8, 30}, {5, 10}})
    EXPECT_EQ(img.at(x, y), 0xFF0000FFu) << x << ", " << y;
}

// The plug-in holds an idle texture's texels, so its guest pages go back to the system; its
// next lock reads them back to the bit: an uploaded texture, a resolved one (resolved again
// after its last lock), and one written by both. A texture locked within the idle time keeps
// its pages.
TEST_F(RenderTest, AnIdleTexturesGuestPagesGoOnceAndItsNextLockBringsItsTexelsBack) {
  constexpr uint32_t kBytes = 256 * 256 * 4;
  auto pattern = [](uint32_t x, uint32_t y) { return 0x80000000u | (y << 12) | (x << 2) | 1u; };
  uint32_t uploaded = h.Texture(256, 256, kFormatLinearARGB), both = h.Texture(256, 256, kFormatLinearARGB);
  uint32_t resolved = h.Texture(256, 256, kFormatBackBuffer), busy = h.Texture(256, 256, kFormatLinearARGB);
  for (uint32_t t : {uploaded, both, busy}) h.Fill32(t, 256, 256, pattern);
  h.Clear(0xFF0000FF);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  h.Quad(0, 0, 16, 16, 0, 0, 1, 1, 0xFFFF0000);
  auto resolve = [&](uint32_t t) {
    EXPECT_EQ(uint32_t(h.env.Call(D3DDevice_Resolve, h.device, 0u, 0u, t, 0u, 0u, 0u, 0u, 0.0f, 0u, 0u)), kOk);
  };
  resolve(resolved);
  resolve(both);
  auto texels = [&](uint32_t t) {
    auto l = h.LockTexture(t);
    std::vector<uint8_t> out(rex::GuestHost(h.base(), l.bits), rex::GuestHost(h.base(), l.bits) + kBytes);
    h.Unlock(t);
    return out;
  };
  const auto was_uploaded = texels(uploaded), was_resolved = texels(resolved), was_both = texels(both);
  ASSERT_NE(was_resolved, std::vector<uint8_t>(kBytes, 0));
  ASSERT_NE(was_both, was_uploaded);
  resolve(resolved);

  auto resident = [&](uint32_t t) {
    uint32_t at = h.env.Read32(t + offsetof(GuestTexture, texels));
    std::vector<unsigned char> pages(kBytes / 4096);
    EXPECT_EQ(mincore(rex::GuestHost(h.base(), at), kBytes, pages.data()), 0);
    return size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
  };
  const uint64_t frames = Device::kIdleTexelFrames + Device::kIdleScanFrames;
  for (uint64_t i = 0; i < frames; ++i) {
    if (i + Device::kIdleTexelFrames / 2 == frames) {
      h.LockTexture(busy);
      h.Unlock(busy);
    }
    h.Present();
  }
  EXPECT_EQ(resident(uploaded), 0u);
  EXPECT_EQ(resident(resolved), 0u);
  EXPECT_EQ(resident(both), 0u);
  EXPECT_EQ(resident(busy), kBytes / 4096);
  EXPECT_TRUE(texels(uploaded) == was_uploaded);
  EXPECT_TRUE(texels(resolved) == was_resolved);
  EXPECT_TRUE(texels(both) == was_both);

  // A texture the title came back to keeps its pages: its next load pays no fresh pages.
  for (uint64_t i = 0; i < frames; ++i) h.Present();
  EXPECT_EQ(resident(uploaded), kBytes / 4096);
  EXPECT_EQ(resident(resolved), kBytes / 4096);
  EXPECT_EQ(resident(busy), 0u);
}

// A picture's first upload takes no page faults on the title's thread (neither the guest's pages
// nor the GL plug-in's store), and a texture never written, idle, gives back what came in.
TEST(TexturePagesTest, ANewLargeTexturesPagesComeInOffTheThreadAndGoAgainIfItIsNeverWritten) {
  constexpr uint32_t kWidth = 2048, kHeight = 1024, kBytes = kWidth * kHeight * 4, kPages = kBytes / 4096;
  for (const char* plugin : {"null", "gl"}) {
    SCOPED_TRACE(plugin);
    GpuHarness h(plugin);
    ASSERT_EQ(h.hr_create, kOk);
    ASSERT_STREQ(h.gfx->plugin_name(), plugin);
    h.Present();  // the GL plug-in makes stores ahead once the first frame is out
    uint32_t picture = h.Texture(kWidth, kHeight, kFormatLinearARGB);
    uint32_t never = h.Texture(kWidth, kHeight, kFormatLinearARGB);
    uint32_t small = h.Texture(64, 64, kFormatLinearARGB);  // under the size that is brought in
    auto resident = [&](uint32_t t, uint32_t bytes) {
      uint32_t at = h.env.Read32(t + offsetof(GuestTexture, texels));
      std::vector<unsigned char> pages(bytes / 4096);
      EXPECT_EQ(mincore(rex::GuestHost(h.base(), at), bytes, pages.data()), 0);
      return size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
    };
    h.gfx->device()->WarmTexturesNow();
    EXPECT_EQ(resident(picture, kBytes), kPages);
    EXPECT_EQ(resident(never, kBytes), kPages);
    EXPECT_EQ(resident(small, 64 * 64 * 4), 0u);

    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    auto l = h.LockTexture(picture);
    for (uint32_t y = 0; y < 720; ++y) std::memset(rex::GuestHost(h.base(), l.bits + y * l.pitch), 0x5A, 1280 * 4);
    h.Unlock(picture);
    getrusage(RUSAGE_THREAD, &after);
#ifndef QUARN_SANITIZED  // the sanitizers' shadow memory takes faults of its own
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 64) << "the picture's rows are 1,440 pages; a GL store 2,048";
#endif

    for (uint64_t i = 0; i < Device::kIdleTexelFrames + Device::kIdleScanFrames; ++i) h.Present();
    EXPECT_EQ(resident(never, kBytes), 0u);
    auto zeros = h.LockTexture(never);
    const uint8_t* texels = rex::GuestHost(h.base(), zeros.bits);
    EXPECT_TRUE(std::all_of(texels, texels + kBytes, [](uint8_t b) { return b == 0; }));
    h.Unlock(never);
    // Its store, made ahead and unused, went too: it still draws as zeros, then as what is put in.
    if (std::string(plugin) == "gl") {
      uint32_t vs = h.VertexShader(kPassVs), ps = h.PixelShader(kTexturedPs);
      auto draw = [&] {
        h.Clear(0xFF0000FF);
        h.FrameState();
        h.UseShaders(vs, ps);
        h.BindTexture(0, never);
        h.Quad(0, 0, 64, 64, 0, 0, 1, 1, 0xFFFFFFFF);
        return h.ReadBack();
      };
      EXPECT_EQ(draw().at(10, 10), 0x0000FFFFu);  // the clear colour through clear texels
      h.Fill32(never, kWidth, kHeight, [](uint32_t, uint32_t) { return 0xFF20C040u; });
      EXPECT_EQ(draw().at(10, 10), 0x20C040FFu);
    }
  }
}

TEST_F(RenderTest, ResolveCopiesTheBackBufferIntoATextureThatDrawsAndReadsBack) {
  h.Clear(0xFF0000FF);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  h.Quad(0, 0, 16, 16, 0, 0, 1, 1, 0xFFFF0000);
  uint32_t capture = h.Texture(256, 256, kFormatBackBuffer);
  uint32_t rect = h.Alloc(16);
  rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{0, 0, 64, 64};
  EXPECT_EQ(uint32_t(h.env.Call(D3DDevice_Resolve, h.device, 0u, rect, capture, 0u, 0u, 0u, 0u, 0.0f, 0u, 0u)), kOk);

  // The resolved texels, through a lock and the untiling copy.
  auto l = h.LockTexture(capture);
  uint32_t linear = h.Alloc(64 * 64 * 4);
  h.env.Call(XGUntileSurface, linear, 256u, 0u, l.bits, 256u, 256u, rect, 4u);
  h.Unlock(capture);
  EXPECT_EQ(h.env.Read32(linear), 0xFFFF0000u);                      // red quad
  EXPECT_EQ(h.env.Read32(linear + 20 * 256 + 4 * 20), 0xFF0000FFu);  // blue clear

  // Drawn back elsewhere, 1:1.
  h.Clear(0xFF000000);
  h.BindTexture(0, capture);
  h.Quad(200, 200, 264, 264, 0, 0, 0.25f, 0.25f, 0xFFFFFFFF);
  auto img = h.ReadBack();
  EXPECT_EQ(img.at(200, 200), 0xFF0000FFu);
  EXPECT_EQ(img.at(215, 215), 0xFF0000FFu);
  EXPECT_EQ(img.at(216, 216), 0x0000FFFFu);
  EXPECT_EQ(img.at(263, 263), 0x0000FFFFu);
}

// The resolve's copy is drawn into the texture: it must land at the point, carry the target's
// alpha into the texels, leave the texels around it, and leave the next draw its own state.
TEST_F(RenderTest, ResolveToAPointCopiesOnlyItsRectangleAndTheNextDrawKeepsItsState) {
  uint32_t capture = h.Texture(256, 128, kFormatLinearARGB);
  h.Fill32(capture, 256, 128, [](uint32_t, uint32_t) { return 0x11223344u; });
  h.Clear(0x80FF0000);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  h.Quad(0, 0, 16, 16, 0, 0, 1, 1, 0xFF00FF00);
  uint32_t rect = h.Alloc(16), point = h.Alloc(8);
  rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{8, 8, 40, 24};
  rex::GuestRef<D3DPoint>(h.base(), point) = D3DPoint{100, 50};
  EXPECT_EQ(uint32_t(h.env.Call(D3DDevice_Resolve, h.device, 0u, rect, capture, point, 0u, 0u, 0u, 0.0f, 0u, 0u)), kOk);
  // Drawn after the resolve: into the target only, blended as before it.
  h.Quad(300, 300, 310, 310, 0, 0, 1, 1, 0x800000FF);

  auto l = h.LockTexture(capture);
  auto texel = [&](uint32_t x, uint32_t y) { return h.env.Read32(l.bits + y * l.pitch + 4 * x); };
  const struct {
    uint32_t x, y, argb;
  } cases[] = {
      {100, 50, 0x8000FF00},  // target (8, 8): the quad, over the target's alpha
      {107, 57, 0x8000FF00},  // target (15, 15)
      {108, 58, 0x80FF0000},  // target (16, 16): the clear, its alpha kept
      {131, 65, 0x80FF0000},  // the rectangle's last texel
      {99, 50, 0x11223344},  {132, 50, 0x11223344}, {100, 49, 0x11223344},
      {100, 66, 0x11223344}, {0, 0, 0x11223344},    {255, 127, 0x11223344},
  };
  for (auto c : cases) EXPECT_EQ(texel(c.x, c.y), c.argb) << c.x << ", " << c.y;
  h.Unlock(capture);
  auto img = h.ReadBack();
  EXPECT_EQ(img.at(305, 305), 0x7F008080u);  // half blue over the red clear, its alpha kept
  EXPECT_EQ(img.at(310, 310), 0xFF000080u);
}

TEST_F(RenderTest, FloatConstantSetThroughTheTableChangesTheOutput) {
  uint32_t table = 0;
  uint32_t level_ps = h.PixelShader(R"(
float level;
float4 PsMain(float4 col : COLOR0) : COLOR0 { return float4(level, level * 0.5, 0, 1); }
)",
                                    &table);
  ASSERT_NE(level_ps, 0u);
  uint32_t handle = h.ConstantByName(table, "level");
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(h.ConstantByName(table, "missing"), 0u);
  h.Clear(0);
  h.FrameState();
  h.env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, h.device, 0u);
  h.UseShaders(vs, level_ps);
  for (auto [value, r, g] : {std::tuple{1.0f, 255u, 128u}, {0.25f, 64u, 32u}, {0.0f, 0u, 0u}}) {
    EXPECT_EQ(h.SetFloat(table, handle, value), kOk);
    h.Quad(0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF);
    uint32_t px = h.ReadBack().at(4, 4);
    EXPECT_NEAR(int(px >> 24), int(r), 1) << value;
    EXPECT_NEAR(int((px >> 16) & 0xFF), int(g), 1) << value;
  }
}

TEST_F(RenderTest, NamedSamplerRegisterComesFromTheTableAndSelectsTheStage) {
  uint32_t table = 0;
  uint32_t two = h.PixelShader(R"(
sampler2D first : register(s0);
sampler2D second : register(s2);
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return lerp(tex2D(first, uv), tex2D(second, uv), col.a); }
)",
                               &table);
  ASSERT_NE(two, 0u);
  uint32_t desc = h.Alloc(sizeof(D3DXConstantDesc)), count = h.Alloc(4);
  auto describe = [&](const char* name) {
    h.env.Write32(count, 1);
    uint32_t handle = h.ConstantByName(table, name);
    uint32_t hr = rex::CallIndirect(h.env.ctx(), h.base(),
                                    D3DXMethodAddress(h.base(), table, d3dx_constant_table_slot::kGetConstantDesc),
                                    table, handle, desc, count);
    EXPECT_EQ(hr, kOk) << name;
    auto& d = rex::GuestRef<D3DXConstantDesc>(h.base(), desc);
    return std::pair<uint32_t, uint32_t>(d.register_set, d.register_index);
  };
  EXPECT_EQ(describe("first"), std::pair(3u, 0u));
  EXPECT_EQ(describe("second"), std::pair(3u, 2u));
  EXPECT_EQ(h.env.Read32(count), 1u);

  h.Clear(0xFF000000);
  h.FrameState();
  h.UseShaders(vs, two);
  h.BindTexture(0, SolidTexture(0xFFFF0000));
  h.BindTexture(2, SolidTexture(0xFF00FF00));
  h.Quad(0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF);
  EXPECT_EQ(h.ReadBack().at(4, 4), 0x00FF00FFu);
}

// The look-up by name on every draw compares the guest's bytes in place: it follows a name
// rewritten where it lies and a table pointed at other code, and a name at the very end of
// mapped memory is found as before.
TEST_F(RenderTest, ConstantLookUpsFollowTheNameAndTheTableAsTheyAreNow) {
  uint32_t table = 0;
  ASSERT_NE(h.PixelShader(R"(
sampler2D first : register(s0);
sampler2D second : register(s2);
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return lerp(tex2D(first, uv), tex2D(second, uv), col.a); }
)",
                          &table),
            0u);
  const uint32_t first = h.ConstantByName(table, "first"), second = h.ConstantByName(table, "second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_NE(first, second);
  auto by_name_at = [&](uint32_t t, uint32_t name) {
    using namespace rex::gpu;
    return rex::CallIndirect(h.env.ctx(), h.base(),
                             D3DXMethodAddress(h.base(), t, d3dx_constant_table_slot::kGetConstantByName), t, 0u, name)
        .u32();
  };
  auto put = [&](uint32_t at, const char* bytes, size_t n) { std::memcpy(rex::GuestHost(h.base(), at), bytes, n); };
  const uint32_t name = h.Alloc(16);
  for (auto [text, handle] :
       {std::pair{"second", second}, {"first", first}, {"secon", 0u}, {"firstly", 0u}, {"second", second}, {"", 0u}}) {
    put(name, text, std::strlen(text) + 1);
    EXPECT_EQ(by_name_at(table, name), handle) << text;
  }
  // The last bytes of mapped memory: "first" and its terminator fit, the longest name does not.
  constexpr uint32_t kPage = 0x30000000;
  ASSERT_TRUE(h.env.memory().Commit(kPage, 0x1000, rex::Protect::kReadWrite, "names"));
  put(kPage + 0x1000 - 6, "first", 6);
  EXPECT_EQ(by_name_at(table, kPage + 0x1000 - 6), first);
  put(kPage + 0x1000 - 6, "second", 6);  // no terminator before the end
  EXPECT_EQ(by_name_at(table, kPage + 0x1000 - 6), 0u);
  // Another table's code: its own constants answer, at its own records.
  uint32_t other = 0;
  ASSERT_NE(h.PixelShader(R"(
float level;
sampler2D second : register(s1);
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(second, uv) * level; }
)",
                          &other),
            0u);
  put(name, "second", 7);
  const uint32_t other_second = by_name_at(other, name);
  ASSERT_NE(other_second, 0u);
  EXPECT_NE(other_second, second);
  EXPECT_EQ(by_name_at(table, name), second);
  put(name, "level", 6);
  EXPECT_EQ(by_name_at(table, name), 0u);
  h.env.Write32(table + 4, h.env.Read32(other + 4));  // the first table now names the other's code
  EXPECT_NE(by_name_at(table, name), 0u);
  put(name, "first", 6);
  EXPECT_EQ(by_name_at(table, name), 0u);
  put(name, "second", 7);
  EXPECT_NE(by_name_at(table, name), 0u);
  h.env.Write32(table + 8, 0);  // and holds no constants
  EXPECT_EQ(by_name_at(table, name), 0u);
}

TEST_F(RenderTest, BrokenShaderIsRefusedAndItsNullShaderDrawsNothing) {
  auto c = h.Compile("float4 PsMain( : COLOR0 { return 1; }", "PsMain", "ps_3_0", true);
  EXPECT_EQ(c.hr, kFail);
  ASSERT_NE(c.code, 0u) << "callers that do not test the result still get a buffer";
  ASSERT_NE(c.errors, 0u);
  std::string message(reinterpret_cast<const char*>(rex::GuestHost(h.base(), h.BufferPointer(c.errors))));
  EXPECT_NE(message.find("ERROR"), std::string::npos) << message;
  uint32_t broken = h.env.Call(D3DDevice_CreatePixelShader, h.BufferPointer(c.code));
  EXPECT_EQ(broken, 0u);
  EXPECT_EQ(h.ConstantByName(c.table, "anything"), 0u);

  // Neither the null shader nor a vertex shader's code in the pixel slot draws.
  uint32_t vs_as_ps =
      h.env.Call(D3DDevice_CreatePixelShader, h.BufferPointer(h.Compile(kPassVs, "VsMain", "vs_3_0").code));
  EXPECT_EQ(vs_as_ps, 0u);
  h.Clear(0xFF000000);
  h.FrameState();
  h.UseShaders(vs, broken);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  h.Quad(0, 0, 64, 64, 0, 0, 1, 1, 0xFFFFFFFF);
  EXPECT_EQ(h.ReadBack().at(10, 10), 0x000000FFu);
  EXPECT_FALSE(h.gfx->draw_log()->Last("D3DDevice_DrawVerticesUP")->drawn);

  EXPECT_EQ(h.Compile(kTexturedPs, "PsMain", "xs_3_0").hr, kFail);
  EXPECT_EQ(h.Compile(kTexturedPs, "NoSuchEntry", "ps_3_0").hr, kFail);
}

TEST_F(RenderTest, SamplerFiltersPointAndLinear) {
  // Left half black, right half white; stretched 8 times around the edge.
  uint32_t tex = h.Texture(256, 256, kFormatLinearARGB);
  h.Fill32(tex, 256, 256, [](uint32_t x, uint32_t) { return x < 128 ? 0xFF000000u : 0xFFFFFFFFu; });
  h.Clear(0);
  h.FrameState();
  h.UseShaders(vs, ps);
  h.BindTexture(0, tex);
  auto edge_pixel = [&](uint32_t filter) {
    h.env.Call(D3DDevice_SetSamplerState_MagFilter, h.device, 0u, filter);
    h.env.Call(D3DDevice_SetSamplerState_MinFilter, h.device, 0u, filter);
    // Texels 124 .. 132 over pixels 0 .. 64: pixel 30 samples between texels 127 and 128.
    h.Quad(0, 0, 64, 8, 124 / 256.0f, 0, 132 / 256.0f, 8 / 256.0f, 0xFFFFFFFF);
    return h.ReadBack().at(30, 4) >> 24;
  };
  EXPECT_EQ(edge_pixel(kFilterPoint), 0u);
  uint32_t linear = edge_pixel(kFilterLinear);
  EXPECT_GT(linear, 40u);
  EXPECT_LT(linear, 215u);
}

TEST_F(RenderTest, WithTheViewportTransformOnPositionsAreClipSpace) {
  h.Clear(0xFF000000);
  h.FrameState();
  h.env.Call(D3DDevice_SetRenderState_ViewportEnable, h.device, 1u);
  h.UseShaders(vs, ps);
  h.BindTexture(0, SolidTexture(0xFFFFFFFF));
  // Clip (-1, 1) .. (1, -1), a little more: the whole target.
  h.Quad(-1.01f, 1.01f, 1.01f, -1.01f, 0, 0, 1, 1, 0xFF00FF00, 0.0f);
  auto img = h.ReadBack();
  for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {0, 719}, {640, 360}}) EXPECT_EQ(img.at(x, y), 0x00FF00FFu);
}

}  // namespace
