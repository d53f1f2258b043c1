#pragma once
// The run's present statistics for --frame_stats: intervals between presents (taken when each
// present's wait ends, i.e. when the frame goes to the display), the deadlines the pacer
// missed, and the CPU time the title's thread spent on each frame without the present wait.
#include <chrono>
#include <cstdint>
#include <string>

namespace rex::gpu {

struct FrameTimingSummary {
  uint64_t frames = 0;  // presents
  double interval_mean_ms = 0, interval_sd_ms = 0, interval_worst_ms = 0;
  uint64_t missed_deadlines = 0;
  double title_cpu_mean_ms = 0, title_cpu_worst_ms = 0;
  double wait_cpu_mean_ms = 0;  // the pacer's sleep and spin
};

class FrameTimings {
 public:
  // One present: when its wait ended, the CPU time of its frame (negative for the first
  // frame, which holds the start-up) and of its wait.
  void Add(std::chrono::steady_clock::time_point presented, double title_cpu_ms, double wait_cpu_ms);
  FrameTimingSummary Summary(uint64_t missed_deadlines) const;

 private:
  uint64_t frames_ = 0;
  std::chrono::steady_clock::time_point last_{};
  // Running mean and sum of squared deviations of the intervals (Welford).
  uint64_t intervals_ = 0;
  double mean_ = 0, m2_ = 0, worst_ = 0;
  uint64_t cpu_frames_ = 0;
  double cpu_sum_ = 0, cpu_worst_ = 0, wait_sum_ = 0;
};

// One line: "frame stats: N frames presented, interval mean ... ms (... fps), sd ..., worst ...,
// K missed deadlines; title CPU per frame mean ... ms, worst ... ms; present wait CPU per
// frame mean ... ms".
std::string FormatFrameStats(const FrameTimingSummary& s);

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs();

}  // namespace rex::gpu
