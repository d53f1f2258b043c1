// CPU time of the present wait on the real clock: the pacer's sleep to the deadline and its
// spin, per 60 Hz frame of 1 ms of work (Real time shows the frame's length: 16.67 ms).
#include <benchmark/benchmark.h>

#include <chrono>

#include "rex/gpu/frame_pacer.h"
#include "rex/gpu/frame_timing.h"

namespace {
using rex::gpu::FramePacer;

void PresentWait(benchmark::State& state) {
  FramePacer pacer;
  pacer.Wait(1);
  double wait_cpu_ms = 0;
  for (auto _ : state) {
    auto work_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < work_end) {}
    double before = rex::gpu::ThreadCpuMs();
    pacer.Wait(1);
    wait_cpu_ms += rex::gpu::ThreadCpuMs() - before;
  }
  state.counters["wait_cpu_ms"] = benchmark::Counter(wait_cpu_ms / double(state.iterations()));
  state.counters["missed"] = benchmark::Counter(double(pacer.missed_deadlines()));
}
BENCHMARK(PresentWait)->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace

BENCHMARK_MAIN();
