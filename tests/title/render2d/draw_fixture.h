#pragma once
// The title's draws on the gl plug-in with the draw log, the built image and a device from
// DrawInit: what the draw routines' tests share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

  DrawTextureSlot& Slot(uint32_t s) { return rex::GuestRef<DrawTextureSlot>(base, env.Read32(gDrawSlots) + 36 * s); }
  float F(uint32_t addr) { return rex::GuestReadF32(base, addr); }
  std::vector<const rex::gpu::DrawLogEntry*> Calls(const std::string& name) { return gfx->draw_log()->All(name); }
  // 0xRRGGBB of a back-buffer pixel.
  uint32_t Rgb(int x, int y) {
    auto rgba = gfx->device()->ReadBackBuffer();
    const uint8_t* p = rgba.data() + (size_t(y) * 1280 + x) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  // Fills a rectangle of a slot (the ninth argument, alpha, travels on the stack).
  void Fill(uint32_t s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t r, uint32_t g, uint32_t b) {
    env.Call(DrawSlotFill, s, x, y, w, h, r, g, b, 255u);
  }

  OffscreenGl gl;
  rex::gpu::GraphicsSystem* gfx = nullptr;
  uint32_t device = 0;
};

}  // namespace quarn::test
