// The sample game on the offscreen GL plug-in. The heaviest frame: the title's CPU time for one
// GameFrame at the choice (main window, choice window and backdrop), presents unpaced, so no
// wait is counted; goal under 0.5 ms. And start-up to the first presented frame: the services,
// GameInit (sound start-up and its loads included) and one frame finished on the GPU; goal
// under 300 ms.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

#include "rex/video/movie_libraries.h"
#include "tests/e2e/sample/sample_game.h"

namespace {

using quarn::test::SampleGame;

void SampleHeaviestFrame(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open();
  // To the choice: the logo, the title card and three pages, passed with presses (on a page,
  // one completes its text, one goes on once it shows whole).
  const uint32_t parts[] = {quarn::test::kSampleLogo, quarn::test::kSampleTitle, quarn::test::kSamplePage1,
                            quarn::test::kSamplePage2, quarn::test::kSamplePage3};
  for (uint32_t part : parts) {
    if (!game.RunTo(part)) {
      state.SkipWithError("the sample never reached a part before the choice");
      return;
    }
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    if (part >= quarn::test::kSamplePage1) {
      game.RunToRevealed();
      game.Tap(SDL_CONTROLLER_BUTTON_A);
    }
  }
  if (!game.RunTo(quarn::test::kSampleChoice)) {
    state.SkipWithError("the sample never reached the choice");
    return;
  }
  for (auto _ : state) game.Frame();
}
// The CPU column is the title thread's CPU time per frame.
BENCHMARK(SampleHeaviestFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

void SampleStartToFirstFrame(benchmark::State& state) {
  // The program opens FFmpeg's libraries beside the title's start-up, long before its movie.
  rex::video::MovieLibrariesOpen();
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
}
BENCHMARK(SampleStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
