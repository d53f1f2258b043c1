// Screen capture: the capture rectangle, the thumbnail read back, the slot copy and the two
// softening effects against reference pictures worked out here from the frame they started on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/log_capture.h"
#include "tests/title/render2d/draw_fixture.h"

namespace quarn::test {
namespace {

constexpr int kW = 1280, kH = 720;

// A picture of 0xRRGGBB words, or the capture texture's 2048 x 1024.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  Picture(int w, int h, uint32_t fill = 0) : w(w), h(h), px(size_t(w) * h, fill) {}
  uint32_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

int Channel(uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); }

// The linear filter at texel position (u, v), texel centres on halves; past the texture's
// edges it clamps (the reference leaves out the pixels that wrap on the device).
uint32_t Bilinear(const Picture& t, double u, double v) {
  double x = u - 0.5, y = v - 0.5;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  auto texel = [&](int xi, int yi) { return t.at(std::clamp(xi, 0, t.w - 1), std::clamp(yi, 0, t.h - 1)); };
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    double c = (1 - fy) * ((1 - fx) * Channel(texel(x0, y0), k) + fx * Channel(texel(x0 + 1, y0), k)) +
               fy * ((1 - fx) * Channel(texel(x0, y0 + 1), k) + fx * Channel(texel(x0 + 1, y0 + 1), k));
    out |= uint32_t(std::lround(c)) << (8 * k);
  }
  return out;
}

// What DrawCaptureScaled (sw, sh, dw, dh) leaves in `frame` from the capture texture.
void DrawScaled(const Picture& capture, Picture& frame, int sw, int sh, int dw, int dh) {
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) frame.at(x, y) = Bilinear(capture, (x + 0.5) * sw / dw, (y + 0.5) * sh / dh);
}
void Resolve(const Picture& frame, Picture& capture, int w, int h) {
  for (int y = 0; y < std::min(h, kH); ++y)
    for (int x = 0; x < std::min(w, kW); ++x) capture.at(x, y) = frame.at(x, y);
}
// One shrink to w x h and enlargement of the frame, as both effects do it.
Picture ShrinkAndEnlarge(const Picture& screen, int w, int h) {
  Picture capture(2048, 1024), frame = screen;
  Resolve(screen, capture, kW, kH);
  DrawScaled(capture, frame, kW, kH, w, h);
  Resolve(frame, capture, (w + 7) & ~7, (h + 7) & ~7);
  DrawScaled(capture, frame, w, h, kW, kH);
  return frame;
}

class CaptureTest : public DrawTest {
 protected:
  // Stripes of many colours crossed by half-transparent bands: detail at every scale.
  void DrawPattern() {
    env.Call(DrawFrameBegin, 1u);
    for (uint32_t k = 0; k < kW / 5; ++k) {
      uint32_t rgb = (k * 37 % 256) << 16 | (k * 91 % 256) << 8 | (k * 13 % 256);
      env.Call(DrawFillRect, 5 * k, 0u, 5u, uint32_t(kH), rgb, 255u, 1u);
    }
    for (uint32_t m = 0; m < kH / 9; ++m)
      env.Call(DrawFillRect, 0u, 9 * m, uint32_t(kW), 4u, 0xFFFFFFu * (m % 2), 128u, 1u);
  }
  Picture Frame() {
    Picture p(kW, kH);
    p.px = Screen();
    return p;
  }
  // The largest channel difference from the reference, leaving out a border of `margin` pixels.
  int MaxDifference(const Picture& got, const Picture& want, int margin) {
    int worst = 0;
    for (int y = margin; y < kH - margin; ++y)
      for (int x = margin; x < kW - margin; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(Channel(got.at(x, y), k) - Channel(want.at(x, y), k)));
    return worst;
  }
  // Texel (x, y) of a texture as 0xRRGGBB, and its alpha, through the texture's own lock.
  std::pair<uint32_t, uint32_t> Texel(uint32_t texture, int x, int y) {
    uint32_t out = env.heap().Alloc(8, true);
    env.Call(D3DTexture_LockRect, texture, 0u, out, 0u, 0u);
    const uint8_t* p = rex::GuestHost(base, env.Read32(out + 4) + uint32_t(y) * env.Read32(out) + 4 * uint32_t(x));
    std::pair<uint32_t, uint32_t> t{uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], p[0]};
    env.Call(D3DTexture_UnlockRect, texture, 0u);
    return t;
  }
  uint32_t Capture() { return env.Read32(gDrawCaptureTexture); }
};

TEST_F(CaptureTest, RectangleCapturesRoundUpToMultiplesOfEight) {
  struct Case {
    int32_t w, h, got_w, got_h;
  };
  for (const Case& c : {Case{100, 50, 104, 56}, Case{640, 360, 640, 360}, Case{1, 1, 8, 8}, Case{0, 0, 0, 0},
                        Case{-5, 9, 0, 0}, Case{0x7FFFFFFF, 0x7FFFFFFF, kW, kH}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    env.Call(D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget, 0xFF000000u, 0.0f, 0u);
    env.Call(DrawCaptureScreen);
    env.Call(D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget, 0xFF00FF00u, 0.0f, 0u);
    env.Call(DrawCaptureRect, uint32_t(c.w), uint32_t(c.h));
    for (auto [x, y, inside] : {std::tuple{c.got_w - 1, c.got_h - 1, true}, {c.got_w, 0, false}, {0, c.got_h, false}}) {
      if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
      EXPECT_EQ(Texel(Capture(), x, y).first, inside ? 0x00FF00u : 0u) << x << "," << y;
    }
  }
}

TEST_F(CaptureTest, ThumbnailIsTheShrunkCaptureAndTheFrameIsPutBack) {
  DrawPattern();
  Picture screen = Frame();
  env.Call(DrawCaptureScreen);
  env.Call(DrawMakeThumbnail);
  EXPECT_TRUE(Frame().px == screen.px) << "the top-left 160 x 90 shows what it showed before";

  // 160 x 90 texels in rows of 640 bytes, nothing written past them.
  constexpr uint32_t kBytes = 160 * 90 * 4;
  uint32_t dest = env.heap().Alloc(kBytes + 64, false);
  std::memset(rex::GuestHost(base, dest), 0xCD, kBytes + 64);
  env.Call(DrawReadThumbnail, dest);
  Picture capture(2048, 1024), want(kW, kH);
  Resolve(screen, capture, kW, kH);
  DrawScaled(capture, want, kW, kH, 160, 90);
  int worst = 0;
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 160; ++x) {
      const uint8_t* p = rex::GuestHost(base, dest + uint32_t(y) * 640 + 4 * uint32_t(x));
      uint32_t got = uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(Channel(got, k) - Channel(want.at(x, y), k)));
    }
  }
  EXPECT_LE(worst, 3);
  const uint8_t* tail = rex::GuestHost(base, dest + kBytes);
  EXPECT_TRUE(std::all_of(tail, tail + 64, [](uint8_t b) { return b == 0xCD; }));
}

TEST_F(CaptureTest, EffectsMatchTheirReferencePictures) {
  struct Case {
    const char* name;
    PPCFunc* effect;
    uint32_t n;
    int passes, w, h;  // shrink size of each pass
    int margin;        // the left and top pixels that sample across the texture's edge on the device
  };
  for (const Case& c : {Case{"effect A, 3", DrawCaptureEffectA, 3, 1, 426, 240, 3},
                        Case{"effect A, 25 as 20", DrawCaptureEffectA, 25, 1, 64, 36, 11},
                        Case{"blur, 2", DrawCaptureBlur, 2, 2, 640, 360, 4}}) {
    SCOPED_TRACE(c.name);
    DrawPattern();
    Picture want = Frame();
    for (int i = 0; i < c.passes; ++i) want = ShrinkAndEnlarge(want, c.w, c.h);
    gfx->draw_log()->Clear();
    env.Call(c.effect, c.n);
    EXPECT_LE(MaxDifference(Frame(), want, c.margin), 3);
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draws.size(), 2u * c.passes);
    EXPECT_EQ(draws[0]->vertices[3].x, float(c.w) - 0.5f);
    EXPECT_EQ(draws[0]->vertices[3].y, float(c.h) - 0.5f);
    EXPECT_EQ(draws[1]->vertices[3].tex[0][0], float(c.w) / 2048.0f);
    EXPECT_EQ(draws[1]->state.textures[0], Capture());
    EXPECT_EQ(draws[1]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4));
  }
  // The pass counts: at most 20; none for 0.
  for (auto [n, resolves] : {std::pair{30u, 40u}, {0u, 0u}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawCaptureBlur, n);
    EXPECT_EQ(gfx->draw_log()->Count("D3DDevice_Resolve"), resolves) << n;
  }
  LogCapture log("render2d");
  gfx->draw_log()->Clear();
  env.Call(DrawCaptureEffectA, 0u);
  EXPECT_EQ(gfx->draw_log()->Count("D3DDevice_Resolve"), 0u);
  EXPECT_TRUE(log.Contains("strength of 0"));
}

TEST_F(CaptureTest, SlotFromCaptureIsOpaqueAndRefusesSlotsTooSmall) {
  env.Call(DrawFrameBegin, 1u);  // cleared to black of alpha 0
  env.Call(DrawFillRect, 1000u, 600u, 280u, 120u, 0x123456u, 255u, 1u);
  env.Call(DrawCaptureScreen);
  env.Call(DrawSlotCreate, 9u, 1280u, 720u, 32u);
  Fill(9, 0, 0, 0, 0, 0x01020304);
  env.Call(DrawSlotFromCapture, 9u);
  EXPECT_EQ(int32_t(Slot(9).image_width), 1280);
  EXPECT_EQ(int32_t(Slot(9).image_height), 720);
  uint32_t texture = Slot(9).texture;
  EXPECT_EQ(Texel(texture, 1279, 719), (std::pair<uint32_t, uint32_t>{0x123456u, 255u}));
  EXPECT_EQ(Texel(texture, 0, 0), (std::pair<uint32_t, uint32_t>{0u, 255u})) << "alpha 255 over a clear of alpha 0";
  EXPECT_EQ(Texel(texture, 1280, 0), (std::pair<uint32_t, uint32_t>{0x020304u, 1u})) << "beyond 1280 x 720 untouched";

  LogCapture log("render2d");
  struct Case {
    int32_t w, h, bits;
  };
  for (const Case& c : {Case{1280, 720, 8}, Case{1024, 720, 32}, Case{1280, 512, 32}}) {
    env.Call(DrawSlotCreate, 10u, uint32_t(c.w), uint32_t(c.h), uint32_t(c.bits));
    env.Call(DrawSlotFromCapture, 10u);
    EXPECT_EQ(int32_t(Slot(10).image_width), c.w) << c.w << " x " << c.h << " at " << c.bits;
    env.Call(DrawSlotRelease, 10u);
  }
  EXPECT_TRUE(log.Contains("slot 10 (1024 x 1024, kind 1) cannot hold"));
  EXPECT_TRUE(log.Contains("slot 10 (2048 x 1024, kind 2) cannot hold"));
  EXPECT_TRUE(log.Contains("slot 10 (2048 x 512, kind 1) cannot hold"));
  // A record that claims a texture it does not have.
  auto& fake = Slot(12);
  fake.kind = kDrawSlot32;
  fake.alloc_width = 2048;
  fake.alloc_height = 1024;
  env.Call(DrawSlotFromCapture, 12u);
  EXPECT_TRUE(log.Contains("slot 12 cannot be locked"));
  EXPECT_EQ(int32_t(fake.image_width), 0);
  fake.kind = 0u;

  LogCapture empty("render2d");
  env.Call(DrawSlotFromCapture, 11u);  // empty: left alone
  EXPECT_EQ(uint32_t(Slot(11).kind), 0u);
  EXPECT_FALSE(empty.Contains("DrawSlotFromCapture"));
}

}  // namespace
}  // namespace quarn::test
