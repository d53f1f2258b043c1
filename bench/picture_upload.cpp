// A frame that uploads a full-screen picture: a 1280 x 720 RGB picture into a 32-bit slot
// (DrawSlotUpload), drawn once, the frame presented unpaced; two pictures take turns, so every
// row changes every frame. The CPU column is the title
// thread's; goal 1.5 ms on the null plug-in, 5 ms on the gl plug-in.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "rex/core/guest.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/render2d/render2d.h"

namespace {

constexpr uint32_t kSlot = 7, kWidth = 1280, kHeight = 720, kPitch = 3 * kWidth;

struct Session {
  explicit Session(const char* plugin) {
    if (std::string(plugin) != "null") {
      if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
      rex::gpu::SetGlWindowAttributes();
      if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
      window = SDL_CreateWindow("quarn bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
    }
    quarn::test::LoadBuiltImage(env);
    rex::gpu::GraphicsOptions o;
    o.plugin = plugin;
    if (window) o.window = [w = window] { return w; };
    o.pace_presents = false;
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
    env.Call(DrawInit, 1u);
    env.Call(DrawSlotCreate, kSlot, kWidth, kHeight, 32u);
    for (uint32_t k = 0; k < 2; ++k) {
      pictures[k] = env.heap().Alloc(kPitch * kHeight);
      uint8_t* p = rex::GuestHost(env.base(), pictures[k]);
      for (uint32_t i = 0; i < kPitch * kHeight; ++i) p[i] = uint8_t(i * (7 + k) + (i >> 11));
    }
  }
  ~Session() {
    gfx.reset();
    if (window) SDL_DestroyWindow(window);
  }

  void Frame() {
    env.Call(DrawFrameBegin, 1u);
    env.Call(DrawSlotUpload, pictures[frames++ % 2], kSlot, kWidth, kHeight, kPitch, 0u, 24u);
    env.Call(DrawSlotRect, kSlot, 0u, 0u, int32_t(kWidth), int32_t(kHeight), 0, 0, 0xFFFFFFu, 255, 1u);
    env.Call(DrawFrameEnd);
  }

  quarn::test::GuestEnv env;
  SDL_Window* window = nullptr;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  uint32_t pictures[2] = {};
  uint64_t frames = 0;
};

void BM_PictureUploadFrameNull(benchmark::State& state) {
  Session s("null");
  for (auto _ : state) s.Frame();
}

void BM_PictureUploadFrameGl(benchmark::State& state) {
  Session s("gl");
  if (s.gfx->plugin_name() != std::string("gl")) {
    state.SkipWithError("no GL context under the offscreen driver");
    return;
  }
  for (auto _ : state) s.Frame();
}

BENCHMARK(BM_PictureUploadFrameNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureUploadFrameGl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
