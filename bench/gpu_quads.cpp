// Frames per second of the title's heaviest kind of frame: a full-screen quad and 2,000
// textured, blended 64 x 64 quads at 1280 x 720, each its own DrawVerticesUP, then Present.
// The gl plug-in runs on whatever GL the machine has (Mesa's llvmpipe under SDL's offscreen
// driver when there is no display); the null plug-in measures the device layer alone.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <ctime>

#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;
using quarn::test::GpuHarness;

constexpr int kQuads = 2000;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Frame(benchmark::State& state, const char* plugin) {
  if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  GpuHarness h(plugin, /*draw_log=*/false);
  uint32_t vs = h.VertexShader(quarn::test::kPassVs), ps = h.PixelShader(quarn::test::kTexturedPs);
  uint32_t sprite = h.Texture(256, 256, kFormatLinearARGB);
  h.Fill32(sprite, 256, 256, [](uint32_t x, uint32_t y) { return 0x80000000u | x << 16 | y << 8 | 0x7F; });
  uint32_t backdrop = h.Texture(2048, 1024, kFormatLinearARGB);
  h.Fill32(backdrop, 1280, 720, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x & 0xFF) << 8 | (y & 0xFF); });
  bool gl = h.gfx->plugin_name() == std::string("gl");
  double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    h.Clear(0);
    h.FrameState();
    h.UseShaders(vs, ps);
    h.BindTexture(0, backdrop);
    h.Quad(0, 0, 1280, 720, 0, 0, 1280 / 2048.0f, 720 / 1024.0f, 0xFFFFFFFF);
    h.BindTexture(0, sprite);
    for (int i = 0; i < kQuads; ++i) {
      float x = float((i * 37) % 1216), y = float((i * 53) % 656);
      float u = float(i % 4) * 0.25f;
      h.Quad(x, y, x + 64, y + 64, u, 0, u + 0.25f, 0.25f, 0xC0FFFFFF);
    }
    h.Present();
    if (gl) glFinish();  // count the rasterising, not only the submission
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["quads"] = kQuads + 1;
  // CPU time of every thread (llvmpipe rasterises on its own), less sensitive to a busy machine.
  state.counters["all_threads_cpu_ms"] = (ProcessCpuSeconds() - cpu_start) * 1e3 / double(state.iterations());
}

void BM_Frame2000QuadsGl(benchmark::State& state) { Frame(state, "gl"); }
void BM_Frame2000QuadsNull(benchmark::State& state) { Frame(state, "null"); }

BENCHMARK(BM_Frame2000QuadsGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame2000QuadsNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
