// The sample game on the offscreen GL plug-in. The heaviest frame: the title's CPU time for one
// GameFrame at the choice (main window, choice window and backdrop), presents unpaced, so no
// wait is counted; goal under 0.5 ms. The logo movie on the null plug-in. And start-up to the
// first presented frame: the services, GameInit (sound start-up and its loads included) and one
// frame finished on the GPU; goal under 300 ms. Resting on a page: the whole process's CPU.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "rex/gpu/shader_cache.h"

#include "tests/e2e/sample/sample_game.h"

namespace {

using quarn::test::SampleGame;

void SampleHeaviestFrame(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open();
  // To the choice: the logo, the title card, the title menu's New game (Yes in its dialog) and
  // three pages, passed with presses (on a page, one completes its text, one goes on once it
  // shows whole).
  using namespace quarn::test;
  auto pass = [&](uint32_t part, uint8_t button = SDL_CONTROLLER_BUTTON_A) {
    if (!game.RunTo(part)) return false;
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(button);
    if (part >= kSamplePage1 && part <= kSamplePage3) {
      game.RunToRevealed();
      game.Tap(SDL_CONTROLLER_BUTTON_A);
    }
    return true;
  };
  bool reached = pass(kSampleLogo) && pass(kSampleTitle) && pass(kSampleTitleMenu) &&
                 pass(kSampleNewGameDialog, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  if (reached) {
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    reached = pass(kSamplePage1) && pass(kSamplePage2) && pass(kSamplePage3);
  }
  if (!reached) {
    state.SkipWithError("the sample never reached a part before the choice");
    return;
  }
  if (!game.RunTo(quarn::test::kSampleChoice)) {
    state.SkipWithError("the sample never reached the choice");
    return;
  }
  for (auto _ : state) game.Frame();
}
// The CPU column is the title thread's CPU time per frame.
BENCHMARK(SampleHeaviestFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

// Resting on the first page (its text shown whole, the pad idle) on the GL plug-in: the whole
// process's CPU per frame, the rasteriser's threads included. At 60 frames a second, 35% of a core
// is 5.8 ms a frame.
void SampleRestingPageGl(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open();
  using namespace quarn::test;
  auto pass = [&](uint32_t part, uint8_t button = SDL_CONTROLLER_BUTTON_A) {
    if (!game.RunTo(part)) return false;
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(button);
    return true;
  };
  bool reached = pass(kSampleLogo) && pass(kSampleTitle) && pass(kSampleTitleMenu) &&
                 pass(kSampleNewGameDialog, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  if (reached) {
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    reached = game.RunTo(kSamplePage1) && game.RunToRevealed();
  }
  if (!reached) {
    state.SkipWithError("the sample never came to rest on its first page");
    return;
  }
  for (int i = 0; i < 60; ++i) game.Frame();
  for (auto _ : state) game.Frame();
}
BENCHMARK(SampleRestingPageGl)->Unit(benchmark::kMicrosecond)->Iterations(540)->MeasureProcessCPUTime();

// The logo movie on the null plug-in: the title thread's CPU per frame while the movie's pictures
// are decoded and sent up, with no rasteriser behind it (goal: every sample scene under 0.25 ms).
void SampleMovieFrameNull(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open("null");
  if (!game.RunTo(quarn::test::kSampleLogo)) {
    state.SkipWithError("the sample never reached the logo movie");
    return;
  }
  for (int i = 0; i < 10; ++i) game.Frame();  // the movie under way
  for (auto _ : state) game.Frame();
}
// Two seconds of movie at 60 frames a second: the timed frames all fall inside it.
BENCHMARK(SampleMovieFrameNull)->Unit(benchmark::kMicrosecond)->Iterations(90);

void SampleStartToFirstFrame(benchmark::State& state) {
  // The program keeps its shader translations between runs (shader_cache_root): one start-up
  // fills the cache untimed, so each timed one starts as every run after the first does.
  namespace fs = std::filesystem;
  fs::path cache = fs::temp_directory_path() / ("quarn-bench-shaders-" + std::to_string(::getpid()));
  rex::gpu::SetShaderCacheRoot(cache);
  {
    auto env = std::make_unique<quarn::test::GuestEnv>();
    quarn::test::LoadBuiltImage(*env);
    auto game = std::make_unique<SampleGame>(*env);
    game->Open();
    game->Frame();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<quarn::test::GuestEnv>();
    quarn::test::LoadBuiltImage(*env);
    state.ResumeTiming();
    auto game = std::make_unique<SampleGame>(*env);
    game->Open();
    game->Frame();
    glFinish();
    state.PauseTiming();
    game.reset();
    env.reset();
    state.ResumeTiming();
  }
  rex::gpu::SetShaderCacheRoot({});
  std::error_code ec;
  fs::remove_all(cache, ec);
}
BENCHMARK(SampleStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
