// A frame that uploads a full-screen picture: a 1280 x 720 RGB picture into a 32-bit slot
// (DrawSlotUpload), drawn once, the frame presented unpaced; two pictures take turns, so every
// row changes every frame. The CPU column is the title
// thread's; goal 1.5 ms on the null plug-in, 5 ms on the gl plug-in. The AfterCapture case times
// two frames that end with the screen's capture, as the scene's do: one that only draws the
// picture, then one that uploads the next picture over the one the first frame's capture was
// drawn from. The FirstIntoSlot cases time a picture's first upload into a slot created 30 frames
// before (the frames of its read and decompression), as the game's first loads are: the slot's
// pages and the plug-in's store are fresh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "rex/core/guest.h"
#include "tests/support/draw_session.h"
#include "title/render2d/render2d.h"

namespace {

constexpr uint32_t kSlot = 7, kWidth = 1280, kHeight = 720, kPitch = 3 * kWidth;

struct Session : quarn::test::DrawSession {
  explicit Session(const char* plugin) : DrawSession(plugin) {
    env.Call(DrawSlotCreate, kSlot, kWidth, kHeight, 32u);
    for (uint32_t k = 0; k < 2; ++k) {
      pictures[k] = env.heap().Alloc(kPitch * kHeight);
      uint8_t* p = rex::GuestHost(env.base(), pictures[k]);
      for (uint32_t i = 0; i < kPitch * kHeight; ++i) p[i] = uint8_t(i * (7 + k) + (i >> 11));
    }
  }
  void Frame(bool upload = true, bool capture = false, uint32_t slot = kSlot) {
    env.Call(DrawFrameBegin, 1u);
    if (upload) env.Call(DrawSlotUpload, pictures[frames++ % 2], slot, kWidth, kHeight, kPitch, 0u, 24u);
    env.Call(DrawSlotRect, slot, 0u, 0u, int32_t(kWidth), int32_t(kHeight), 0, 0, 0xFFFFFFu, 255, 1u);
    if (capture) env.Call(DrawCaptureScreen);
    env.Call(DrawFrameEnd);
  }

  uint32_t pictures[2] = {};
  uint64_t frames = 0;
};

void BM_PictureUploadFrameNull(benchmark::State& state) {
  Session s("null");
  for (auto _ : state) s.Frame();
}

// Each iteration creates a slot of its own, so its pages are fresh; only the upload frame is timed.
void FirstIntoSlot(benchmark::State& state, const char* plugin) {
  Session s(plugin);
  if (s.gfx->plugin_name() != std::string(plugin)) {
    state.SkipWithError("no GL context under the offscreen driver");
    return;
  }
  uint32_t slot = 20;
  for (auto _ : state) {
    state.PauseTiming();
    s.env.Call(DrawSlotCreate, slot, kWidth, kHeight, 32u);
    for (int i = 0; i < 30; ++i) {
      s.env.Call(DrawFrameBegin, 1u);
      s.env.Call(DrawFrameEnd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the unpaced frames' 0.5 s, in part
    state.ResumeTiming();
    s.Frame(true, false, slot++);
  }
}

void BM_PictureUploadFirstIntoSlotNull(benchmark::State& state) { FirstIntoSlot(state, "null"); }
void BM_PictureUploadFirstIntoSlotGl(benchmark::State& state) { FirstIntoSlot(state, "gl"); }

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void GlFrames(benchmark::State& state, bool capture) {
  Session s("gl");
  if (s.gfx->plugin_name() != std::string("gl")) {
    state.SkipWithError("no GL context under the offscreen driver");
    return;
  }
  double cpu_start = ProcessCpuMs();
  for (auto _ : state) {
    if (capture) s.Frame(false, true);
    s.Frame(true, capture);
  }
  // Every thread's CPU (llvmpipe rasterises on its own threads), the redraws included.
  state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpu_start) / double(state.iterations());
}

void BM_PictureUploadFrameGl(benchmark::State& state) { GlFrames(state, false); }
void BM_PictureUploadAfterCaptureGl(benchmark::State& state) { GlFrames(state, true); }

BENCHMARK(BM_PictureUploadFrameNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureUploadFrameGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureUploadAfterCaptureGl)->Unit(benchmark::kMillisecond);
// 24 slots of 2048 x 1024: 192 MiB of the physical heap.
BENCHMARK(BM_PictureUploadFirstIntoSlotNull)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_PictureUploadFirstIntoSlotGl)->Unit(benchmark::kMillisecond)->Iterations(24);

}  // namespace

BENCHMARK_MAIN();
