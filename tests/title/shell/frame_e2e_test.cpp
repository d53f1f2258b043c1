// Start-up and frames on software GL through SDL's offscreen window: the frame loop clears and
// presents a black frame every frame, at the present's pace.
#include <SDL2/SDL.h>

#include <memory>

#include "rex/gpu/d3d.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/game_files.h"
#include "tests/support/offscreen_gl.h"
#include "tests/support/temp_dir.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/render2d/render2d.h"
#include "tools/script_asm/script_asm.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

class FrameOnGlTest : public GuestTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(gl.Open({}, "quarn shell test"));
    gfx = gl.gfx.get();
    LoadBuiltImage(env);
    // No game data but a start-up script that ends at once: nothing draws, so every frame
    // stays black.
    files = std::make_unique<GameFiles>(env, dir.path());
    files->Put("script/362.qsc", script_asm::Assemble("start:\n  end\n").file);
  }
  void TearDown() override { files.reset(); }
  uint32_t Pixel(int x, int y) {
    auto rgba = gfx->device()->ReadBackBuffer();
    const uint8_t* p = rgba.data() + (size_t(y) * 1280 + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }

  OffscreenGl gl;
  rex::gpu::GraphicsSystem* gfx = nullptr;
  TempDir dir{"quarn-frames"};
  std::unique_ptr<GameFiles> files;
};

TEST_F(FrameOnGlTest, EveryFrameIsClearedToBlackAndPresented) {
  env.Call(GameInit);
  uint32_t device = env.Read32(gDrawDevice);
  ASSERT_NE(device, 0u);
  ASSERT_STREQ(gfx->plugin_name(), "gl");
  env.Call(GameTimerInit);
  for (int frame = 0; frame < 4; ++frame) {
    // Something left on the back buffer from before the frame must not survive it.
    env.Call(D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget, 0xFFFF0000u, 1.0f, 0u);
    ASSERT_EQ(Pixel(640, 360), 0xFF0000FFu);
    env.Call(GameTimerUpdate);
    env.Call(GameFrame);
    EXPECT_EQ(Pixel(640, 360) >> 8, 0u) << frame;  // black
    EXPECT_EQ(Pixel(0, 719) >> 8, 0u) << frame;
  }
  EXPECT_EQ(gfx->frame_stats().frames, 4u);
}

}  // namespace
}  // namespace quarn::test
