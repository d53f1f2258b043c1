// The frame loop's device: made at start-up, each frame cleared to black and presented once.
#include <algorithm>

#include "rex/gpu/d3d.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/null_graphics.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/render2d/render2d.h"

namespace quarn::test {
namespace {

// Runs the shell's device start-up and frame functions against a null graphics system that records
// device calls with their arguments, so order and parameters can be asserted without drawing.
// SetUp installs that system after the base fixture and TearDown drops it before the base is torn
// down. DrawInit stores the device in gDrawDevice, GameFrame then adds entries to the draw log,
// and the tests read them by name through DeviceCalls or straight from the log.
class PresentTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    gfx = InstallNullGraphics(/*draw_log=*/true);
  }
  void TearDown() override {
    gfx.reset();
    ShellTest::TearDown();
  }
  std::vector<std::string> DeviceCalls() {
    std::vector<std::string> names;
    for (const auto& e : gfx->draw_log()->entries()) names.push_back(e.call);
    return names;
  }
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

TEST_F(PresentTest, EachFrameClearsAndPresentsOnce) {
  env.Call(DrawInit, 1u);
  uint32_t device = Word(gDrawDevice);
  ASSERT_NE(device, 0u);
  ASSERT_NE(gfx->device(), nullptr);
  EXPECT_EQ(gfx->device()->config().width, 1280u);
  EXPECT_EQ(gfx->device()->config().height, 720u);
  EXPECT_EQ(gfx->device()->config().presentation_interval, 1u);

  env.Call(GameInputInit);
  for (int frame = 0; frame < 3; ++frame) {
    // Emptied at the start of each round, so the front entry, the last three and the present count
    // belong to this frame alone.
    gfx->draw_log()->Clear();
    env.Call(GameFrame);
    auto calls = DeviceCalls();
    // Keeps end() - 3 in range and the clear at the front apart from the three closing calls.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "D3DDevice_Clear");
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"D3DDevice_SetTexture", "D3DDevice_SetTexture", "D3DDevice_Present"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "D3DDevice_Present"), 1);
    const auto& clear = gfx->draw_log()->entries().front();
    ASSERT_GE(clear.args.size(), 5u);
    EXPECT_EQ(clear.args[0], device);
    EXPECT_EQ(clear.args[3], 15u);
    EXPECT_EQ(clear.args[4], 0u);  // black, alpha 0
    ASSERT_EQ(clear.floats.size(), 1u);
    EXPECT_EQ(clear.floats[0], 0.0f);
  }
  // Clearing the draw log leaves this count alone: three GameFrame calls give 3.
  EXPECT_EQ(gfx->frame_stats().frames, 3u);
}

TEST_F(PresentTest, NoDeviceStillEndsTheFrame) {
  gfx.reset();  // no graphics family: the device cannot be made
  LogCapture log("render2d");
  env.Call(DrawInit, 1u);
  EXPECT_EQ(Word(gDrawDevice), 0u);
  EXPECT_TRUE(log.Contains("no graphics device"));
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawFrameEnd);  // waits for the frame's time instead of presenting
}

}  // namespace
}  // namespace quarn::test
