// The runtime may destroy the graphics family from its own thread while the title's thread,
// which holds the GL context, still lives: nothing may touch GL from the wrong thread then.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;

TEST(GlTeardownTest, DestroyingWhileAnotherThreadHoldsTheContextLeavesItsObjects) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SetGlWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("teardown", 0, 0, 320, 200, SDL_WINDOW_OPENGL);
  quarn::test::GuestEnv env;
  GraphicsOptions o;
  o.window = [window] { return window; };
  o.pace_presents = false;
  o.overlays = false;
  auto gfx = Install(o);
  std::promise<void> created, released;
  std::thread title([&] {
    uint32_t params = env.heap().Alloc(sizeof(D3DPresentParameters), true), out = env.heap().Alloc(4, true);
    env.Call(Direct3D_CreateDevice, 0u, 1u, 0u, 0u, params, out);
    env.Call(D3DDevice_CreateTexture, 64u, 64u, 1u, 1u, 0u, kFormatLinearARGB, 0u, 3u);
    env.Call(D3DDevice_Present, env.Read32(out));
    created.set_value();
    released.get_future().wait();  // the context stays current on this live thread
  });
  created.get_future().wait();
  ASSERT_STREQ(gfx->plugin_name(), "gl");
  gfx.reset();
  released.set_value();
  title.join();
  SDL_DestroyWindow(window);
}

}  // namespace
