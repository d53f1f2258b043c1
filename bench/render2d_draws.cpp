// A busy frame of the title's own draws: 2,000 sprites (DrawSlotRect) and 200 rotated, scaled
// sprites of 64 x 64 (DrawSlotRotated, 16 pieces each) from one slot. On the null plug-in the
// time is the title side and the device layer alone (goal: under 0.5 ms a frame); on the gl
// plug-in (Mesa's llvmpipe under SDL's offscreen driver when there is no display) the frame is
// presented and finished, for frames per second.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <string>

#include "tests/support/draw_session.h"
#include "title/render2d/render2d.h"

namespace {

constexpr int kSprites = 2000, kRotated = 200;
constexpr uint32_t kSlot = 7;

struct Session : quarn::test::DrawSession {
  explicit Session(const char* plugin) : DrawSession(plugin) {
    env.Call(DrawSlotCreate, kSlot, 256u, 256u, 32u);
    env.Call(DrawSlotFill, kSlot, 0u, 0u, 0u, 0u, 200u, 150u, 100u, 192u);
  }
  void Draws() {
    for (int i = 0; i < kSprites; ++i) {
      int32_t x = (i * 37) % 1216, y = (i * 53) % 656;
      env.Call(DrawSlotRect, kSlot, uint32_t(i % 4) * 64, 0u, 64, 64, x, y, 0xFFFFFFu, 192, 1u);
    }
    for (int i = 0; i < kRotated; ++i) {
      int32_t x = (i * 97) % 1216, y = (i * 61) % 656;
      env.Call(DrawSlotRotated, kSlot, 0u, 64u, 64, 64, x, y, 0xFFFFFFu, 255, 1u, i * 331, 200 + i);
    }
  }
};

void BM_DrawsTitleSideNull(benchmark::State& state) {
  Session s("null");
  for (auto _ : state) {
    state.PauseTiming();
    s.env.Call(DrawFrameBegin, 1u);
    state.ResumeTiming();
    s.Draws();
    state.PauseTiming();
    s.env.Call(DrawFrameEnd);
    state.ResumeTiming();
  }
  state.counters["draw_calls"] = kSprites + 4 * kRotated;
}

void BM_DrawsFrameGl(benchmark::State& state) {
  Session s("gl");
  bool gl = s.gfx->plugin_name() == std::string("gl");
  for (auto _ : state) {
    s.env.Call(DrawFrameBegin, 1u);
    s.Draws();
    s.env.Call(DrawFrameEnd);
    if (gl) glFinish();  // count the rasterising, not only the submission
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DrawsTitleSideNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawsFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
