#pragma once
// The run's present statistics for --frame_stats: intervals between presents, taken both when
// each present's wait ends (the pacer's timeline) and when its swap returns (what the display
// sees), the deadlines the pacer missed, and the CPU time the title's thread spent on each frame
// without the present wait.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rex::gpu {

// One frame of the run: its number (1 is the first presented frame), the title's CPU time on it
// and the pacer's interval that ended with it.
struct FrameCost {
  uint64_t frame = 0;
  double title_cpu_ms = 0, interval_ms = 0;
};

// How many of the heaviest and the longest frames a summary names.
constexpr size_t kWorstFrames = 5;

struct FrameTimingSummary {
  uint64_t frames = 0;  // presents
  double interval_mean_ms = 0, interval_sd_ms = 0, interval_worst_ms = 0;
  double swap_interval_mean_ms = 0, swap_interval_sd_ms = 0, swap_interval_worst_ms = 0;
  uint64_t missed_deadlines = 0;
  double title_cpu_mean_ms = 0, title_cpu_worst_ms = 0;
  double wait_cpu_mean_ms = 0;   // the pacer's sleep and spin
  uint64_t repeated_frames = 0;  // presents whose frame repeated the last one and was not drawn again
  // Guest memory handed out by the default and the physical heaps, and the process's resident
  // memory, when the summary was taken.
  uint64_t heap_in_use_bytes = 0, physical_in_use_bytes = 0, resident_bytes = 0;
  // The frames with the most title CPU and those with the longest intervals, worst first (the
  // first frame, which holds the start-up, is in neither).
  std::vector<FrameCost> heaviest, longest;
};

class FrameTimings {
 public:
  // One present: when its wait ended and when its swap returned, the CPU time of its frame
  // (negative for the first frame, which holds the start-up) and of its wait.
  void Add(std::chrono::steady_clock::time_point waited, std::chrono::steady_clock::time_point swapped,
           double title_cpu_ms, double wait_cpu_ms);
  FrameTimingSummary Summary(uint64_t missed_deadlines) const;

 private:
  // Running mean and sum of squared deviations of a run of intervals (Welford).
  struct Intervals {
    std::chrono::steady_clock::time_point last{};
    uint64_t count = 0;
    double mean = 0, m2 = 0, worst = 0;
    void Add(std::chrono::steady_clock::time_point t, bool first);
    void Write(double* mean_ms, double* sd_ms, double* worst_ms) const;
  };
  uint64_t frames_ = 0;
  Intervals waited_, swapped_;
  uint64_t cpu_frames_ = 0;
  double cpu_sum_ = 0, cpu_worst_ = 0, wait_sum_ = 0;
  // Worst first; `heaviest_count_` and `longest_count_` entries are in use.
  std::array<FrameCost, kWorstFrames> heaviest_{}, longest_{};
  size_t heaviest_count_ = 0, longest_count_ = 0;
};

// One line: "frame stats: N frames presented, interval mean ... ms (... fps), sd ..., worst ...,
// K missed deadlines; swap returns: interval mean ... ms, sd ..., worst ...; title CPU per frame
// mean ... ms, worst ... ms; present wait CPU per frame mean ... ms; R frames repeated without
// drawing; guest heap in use ... MiB, physical ... MiB; resident ... MiB; heaviest frames
// (title CPU / interval): #F ... / ... ms, ...; longest intervals (interval / title CPU): #F ...
// / ... ms, ...".
std::string FormatFrameStats(const FrameTimingSummary& s);

// The process's resident memory in bytes (0 when it cannot be read).
uint64_t ResidentBytes();

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs();

}  // namespace rex::gpu
