// Start-up of the rendering layer to the first presented frame on the gl plug-in: the graphics
// system and window, the built title image, DrawInit (device, slot table, the twenty shaders,
// the two render textures) and one empty frame, finished on the GPU. It must stay under 300 ms
// on Mesa's software GL; compiled programs are cached only if it does not.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/render2d/render2d.h"

namespace {

void StartToFirstFrame(benchmark::State& state) {
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<quarn::test::GuestEnv>();
    quarn::test::LoadBuiltImage(*env);
    state.ResumeTiming();
    rex::gpu::SetGlWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("quarn bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
    rex::gpu::GraphicsOptions o;
    o.plugin = "gl";
    o.window = [window] { return window; };
    o.pace_presents = false;
    o.overlays = false;
    auto gfx = rex::gpu::Install(std::move(o));
    env->Call(DrawInit, 1u);
    env->Call(DrawFrameBegin, 1u);
    env->Call(DrawFrameEnd);
    if (gfx->plugin_name() == std::string("gl")) glFinish();
    state.PauseTiming();
    gfx.reset();
    SDL_DestroyWindow(window);
    env.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
