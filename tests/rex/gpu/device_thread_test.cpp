// The device belongs to the thread that created it (the title's main thread, which holds the GL
// context): a call from any other thread stops the process with a line that names the call,
// and tear-down takes the device over once the title's threads have stopped.
#include <gtest/gtest.h>

#include <thread>

#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;

using DeviceThreadDeathTest = ::testing::Test;
TEST_F(DeviceThreadDeathTest, ACallFromAnotherThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  quarn::test::GpuHarness h("null");
  ASSERT_NE(h.device, 0u);
  h.Clear(0xFF000000);  // the owner may
  EXPECT_DEATH(
      {
        std::thread other([&] { h.env.Call(D3DDevice_SetFVF, h.device, quarn::test::kFvfDrawVertex); });
        other.join();
      },
      "graphics device SetFVF called on thread .*the device belongs to thread");
  EXPECT_DEATH(
      {
        std::thread other([&] { h.gfx->device()->ReadBackBuffer(); });
        other.join();
      },
      "graphics device ReadBackBuffer called on thread");
}

TEST(DeviceThreadTest, TearDownTakesTheDeviceOverFromTheStoppedTitleThread) {
  quarn::test::GuestEnv env;
  GraphicsOptions o;
  o.plugin = "null";
  o.pace_presents = false;
  o.overlays = false;
  auto gfx = Install(o);
  uint32_t texture = 0;
  std::thread title([&] {
    uint32_t params = env.heap().Alloc(sizeof(D3DPresentParameters), true), out = env.heap().Alloc(4, true);
    env.Call(Direct3D_CreateDevice, 0u, 1u, 0u, 0u, params, out);
    texture = env.Call(D3DDevice_CreateTexture, 16u, 16u, 1u, 1u, 0u, kFormatLinearARGB, 0u, 3u);
  });
  title.join();
  ASSERT_NE(gfx->device(), nullptr);
  ASSERT_TRUE(gfx->device()->IsTexture(texture));
  // What the movie drawer does as the video family goes, before the graphics.
  gfx->PrepareTeardown();
  EXPECT_EQ(gfx->device()->owner(), std::this_thread::get_id());
  EXPECT_EQ(gfx->device()->Release(texture), 0u);
  EXPECT_FALSE(gfx->device()->IsTexture(texture));
}

}  // namespace
