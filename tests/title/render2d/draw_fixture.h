#pragma once
// The rendering layer on the gl plug-in with the built image and a created device, for the
// tests of the draws: back-buffer read-back, slot access and the draw log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/gpu/d3d.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/offscreen_gl.h"
#include "title/render2d/render2d.h"

namespace quarn::test {

class DrawTest : public GuestTest {
 protected:
  void SetUp() override {
    rex::gpu::GraphicsOptions o;
    o.pace_presents = false;
    o.draw_log = true;
    ASSERT_NO_FATAL_FAILURE(gl.Open(std::move(o), "quarn draw test"));
    gfx = gl.gfx.get();
    LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    device = env.Read32(gDrawDevice);
    ASSERT_NE(device, 0u);
  }

  // The back buffer as 0xRRGGBB words, row 0 at the top.
  std::vector<uint32_t> Screen() {
    auto rgba = gfx->device()->ReadBackBuffer();
    std::vector<uint32_t> out(1280 * 720);
    for (size_t i = 0; i < out.size(); ++i) {
      const uint8_t* p = rgba.data() + 4 * i;
      out[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return out;
  }
  uint32_t Rgb(int x, int y) { return Screen()[size_t(y) * 1280 + x]; }
  DrawTextureSlot& Slot(uint32_t s) { return rex::GuestRef<DrawTextureSlot>(base, env.Read32(gDrawSlots) + 36 * s); }
  // Fills a rectangle of a slot with one ARGB colour (the ninth argument is a stack word).
  void Fill(uint32_t s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t argb) {
    env.Call(DrawSlotFill, s, x, y, w, h, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
  }
  std::vector<const rex::gpu::DrawLogEntry*> Calls(const std::string& name) {
    std::vector<const rex::gpu::DrawLogEntry*> out;
    for (const auto& e : gfx->draw_log()->entries()) {
      if (e.call == name) out.push_back(&e);
    }
    return out;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : gfx->draw_log()->entries()) out.push_back(e.call);
    return out;
  }

  OffscreenGl gl;
  rex::gpu::GraphicsSystem* gfx = nullptr;
  uint32_t device = 0;
};

}  // namespace quarn::test
