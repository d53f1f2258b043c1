// The sample game on the offscreen GL plug-in. The heaviest frame: the title's CPU time for one
// GameFrame at the choice (main window, choice window and backdrop), presents unpaced, so no
// wait is counted; goal under 0.5 ms. The logo movie on the null plug-in. And start-up to the
// first presented frame: the services, GameInit (sound start-up and its loads included) and one
// frame finished on the GPU; goal under 300 ms. Resting on a page: the whole process's CPU and
// resident memory.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "rex/gpu/frame_timing.h"
#include "rex/gpu/shader_cache.h"

#include "tests/e2e/sample/sample_game.h"

namespace {

using quarn::test::SampleGame;

// From the start to the story: the logo, the title card, the title menu's New game (Yes in its
// dialog), each passed with a press once it has shown 30 frames; whether it got there.
bool PassToTheStory(SampleGame& game) {
  using namespace quarn::test;
  auto pass = [&](uint32_t part, uint8_t button = SDL_CONTROLLER_BUTTON_A) {
    if (!game.RunTo(part)) return false;
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(button);
    return true;
  };
  if (!(pass(kSampleLogo) && pass(kSampleTitle) && pass(kSampleTitleMenu) &&
        pass(kSampleNewGameDialog, SDL_CONTROLLER_BUTTON_DPAD_LEFT))) {
    return false;
  }
  for (int i = 0; i < 30; ++i) game.Frame();
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  return true;
}

void SampleHeaviestFrame(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open();
  // To the choice: the story's three pages passed with presses (on a page, one completes its
  // text, one goes on once it shows whole).
  using namespace quarn::test;
  auto page = [&](uint32_t part) {
    if (!game.RunTo(part)) return false;
    for (int i = 0; i < 30; ++i) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    game.RunToRevealed();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    return true;
  };
  if (!(PassToTheStory(game) && page(kSamplePage1) && page(kSamplePage2) && page(kSamplePage3))) {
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
// process's CPU per frame, the rasteriser's threads included (at 60 frames a second, 35% of a core
// is 5.8 ms a frame), and its resident memory after the rest.
void SampleRestingPageGl(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  game.Open();
  bool reached = PassToTheStory(game) && game.RunTo(quarn::test::kSamplePage1) && game.RunToRevealed();
  if (!reached) {
    state.SkipWithError("the sample never came to rest on its first page");
    return;
  }
  for (int i = 0; i < 60; ++i) game.Frame();
  for (auto _ : state) game.Frame();
  // The process's resident memory at the end of the rest (goal: 200 MiB).
  state.counters["resident_mib"] = double(rex::gpu::ResidentBytes()) / 1048576.0;
}
BENCHMARK(SampleRestingPageGl)->Unit(benchmark::kMicrosecond)->Iterations(540)->MeasureProcessCPUTime();

// The logo movie on the null plug-in: the title thread's CPU a frame while the movie's pictures
// come due and are sent up, with no rasteriser behind it (goal: every sample scene under 0.25 ms).
// The script loads the text's sheets while the logo plays, a piece a frame for some 200 frames
// (longer than the movie at 60 a second), with a frame of several milliseconds for each block
// decoded; how many of those fell into the timed frames made the figure swing. So the movie's
// clock is the benchmark's: it stands until the sheets are in, then moves 1/60 s a frame, and
// every other timed frame takes a new picture, as at 60 frames a second on any machine.
// The timed frames are a function of their own, so that callgrind can count them alone
// (--toggle-collect='*TimedMovieFrames*').
[[gnu::noinline]] void TimedMovieFrames(benchmark::State& state, SampleGame& game, double& movie_time) {
  for (auto _ : state) {
    movie_time += 1.0 / 60;
    game.Frame();
  }
}

void SampleMovieFrameNull(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  SampleGame game(env);
  double movie_time = 0;
  game.SetMovieClock([&movie_time] { return movie_time; });
  game.Open("null");
  if (!game.RunTo(quarn::test::kSampleLogo)) {
    state.SkipWithError("the sample never reached the logo movie");
    return;
  }
  constexpr uint32_t kFlagSheetsIn = 12;
  for (quarn::test::FrameBudget b(1500); !game.Flag(kFlagSheetsIn) && b.More();) game.Frame();
  if (!game.Flag(kFlagSheetsIn) || game.Var(quarn::test::kSampleVarPart) != quarn::test::kSampleLogo) {
    state.SkipWithError("the text's sheets never came in during the logo");
    return;
  }
  TimedMovieFrames(state, game, movie_time);
  if (game.Var(quarn::test::kSampleVarPart) != quarn::test::kSampleLogo) {
    state.SkipWithError("the movie ended among the timed frames");
  }
}
// A second and a half of the two-second movie.
BENCHMARK(SampleMovieFrameNull)->Unit(benchmark::kMicrosecond)->Iterations(90);

// The logo's frames while the text's sheets load, from the first frame that shows the logo to the
// one that finds the sheets in: the movie at 60 frames a second of its own clock, then the
// script's wait for the rest of the load. The loads are the same work however the frames fall,
// so the whole is repeatable where a window of it is not: the CPU column, the title thread's for
// all of them, is the figure. How many frames they take follows the file reads (`frames`), and
// their mean (`cpu_us_a_frame`) moves with it.
void SampleLogoSheetsLoadNull(benchmark::State& state) {
  constexpr uint32_t kFlagSheetsIn = 12;
  double frames = 0, cpu_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<quarn::test::GuestEnv>();
    quarn::test::LoadBuiltImage(*env);
    auto game = std::make_unique<SampleGame>(*env);
    double movie_time = 0;
    game->SetMovieClock([&movie_time] { return movie_time; });
    game->Open("null");
    bool reached = game->RunTo(quarn::test::kSampleLogo);
    state.ResumeTiming();
    if (!reached) {
      state.SkipWithError("the sample never reached the logo movie");
      break;
    }
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    int n = 0;
    for (quarn::test::FrameBudget budget(1500); !game->Flag(kFlagSheetsIn) && budget.More(); ++n) {
      movie_time += 1.0 / 60;
      game->Frame();
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    state.PauseTiming();
    bool in = game->Flag(kFlagSheetsIn);
    frames += n;
    cpu_us += double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_nsec - a.tv_nsec) / 1e3;
    game.reset();
    env.reset();
    state.ResumeTiming();
    if (!in) {
      state.SkipWithError("the text's sheets never came in during the logo");
      break;
    }
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
  state.counters["cpu_us_a_frame"] = frames > 0 ? cpu_us / frames : 0;
}
BENCHMARK(SampleLogoSheetsLoadNull)->Unit(benchmark::kMillisecond)->Iterations(3);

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
