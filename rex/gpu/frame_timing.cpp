/*
 * Turns the time stamps and CPU times of presents into running statistics, then into a summary and
 * one line of text. Add feeds two interval accumulators and two short ranked lists, so memory
 * stays constant however long the run. Summary copies them out unchanged and leaves the
 * repeated-frame and memory fields at zero for its caller. Presents must be added in order, since
 * an interval is measured from the previous one.
 */
#include "rex/gpu/frame_timing.h"

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rex::gpu {
namespace {

// Keeps `list` (`count` in use) the worst `kWorstFrames` by `key`, worst first; a tie keeps the
// earlier frame.
template <typename Key>
void KeepWorst(std::array<FrameCost, kWorstFrames>& list, size_t& count, const FrameCost& frame, Key key) {
  // Walks up past smaller keys: with five kept as 9, 8, 5, 4, 3, a 7 lands at index 2 and the 3
  // drops off.
  size_t at = count;
  while (at > 0 && key(list[at - 1]) < key(frame)) --at;
  if (at >= kWorstFrames) return;
  if (count < kWorstFrames) ++count;
  for (size_t i = count - 1; i > at; --i) list[i] = list[i - 1];
  list[at] = frame;
}

}  // namespace

void FrameTimings::Intervals::Add(std::chrono::steady_clock::time_point t, bool first) {
  // The first time only sets the starting point, so N presents give N - 1 intervals.
  if (!first) {
    double interval = std::chrono::duration<double, std::milli>(t - last).count();
    ++count;
    // The deviation is taken before the mean moves and multiplied by the one after, so this order
    // matters: 16 then 18 gives mean 17, m2 2 and sd 1.41.
    double delta = interval - mean;
    mean += delta / double(count);
    m2 += delta * (interval - mean);
    worst = std::max(worst, interval);
  }
  last = t;
}

void FrameTimings::Intervals::Write(double* mean_ms, double* sd_ms, double* worst_ms) const {
  // Without an interval the outputs keep the caller's values, here the summary's zeros.
  if (count == 0) return;
  *mean_ms = mean;
  *sd_ms = count > 1 ? std::sqrt(m2 / double(count - 1)) : 0.0;
  *worst_ms = worst;
}

void FrameTimings::Add(std::chrono::steady_clock::time_point waited, std::chrono::steady_clock::time_point swapped,
                       double title_cpu_ms, double wait_cpu_ms) {
  // Saved first, because the next line overwrites it and the frame's interval would come out as 0.
  auto last_wait = waited_.last;
  waited_.Add(waited, frames_ == 0);
  swapped_.Add(swapped, frames_ == 0);
  // A negative time leaves out the wait's CPU too, so both means divide by the same count.
  if (title_cpu_ms >= 0) {
    ++cpu_frames_;
    cpu_sum_ += title_cpu_ms;
    cpu_worst_ = std::max(cpu_worst_, title_cpu_ms);
    wait_sum_ += wait_cpu_ms;
  }
  ++frames_;
  // A later frame with a negative CPU time would still be ranked, as 0 ms.
  if (frames_ > 1) {
    FrameCost frame{frames_, std::max(title_cpu_ms, 0.0),
                    std::chrono::duration<double, std::milli>(waited - last_wait).count()};
    KeepWorst(heaviest_, heaviest_count_, frame, [](const FrameCost& f) { return f.title_cpu_ms; });
    KeepWorst(longest_, longest_count_, frame, [](const FrameCost& f) { return f.interval_ms; });
  }
}

FrameTimingSummary FrameTimings::Summary(uint64_t missed_deadlines) const {
  FrameTimingSummary s;
  s.frames = frames_;
  s.missed_deadlines = missed_deadlines;
  waited_.Write(&s.interval_mean_ms, &s.interval_sd_ms, &s.interval_worst_ms);
  swapped_.Write(&s.swap_interval_mean_ms, &s.swap_interval_sd_ms, &s.swap_interval_worst_ms);
  if (cpu_frames_ > 0) {
    s.title_cpu_mean_ms = cpu_sum_ / double(cpu_frames_);
    s.title_cpu_worst_ms = cpu_worst_;
    s.wait_cpu_mean_ms = wait_sum_ / double(cpu_frames_);
  }
  s.heaviest.assign(heaviest_.begin(), heaviest_.begin() + ptrdiff_t(heaviest_count_));
  s.longest.assign(longest_.begin(), longest_.begin() + ptrdiff_t(longest_count_));
  return s;
}

namespace {
double Mib(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

std::string FrameList(const std::vector<FrameCost>& frames, bool interval_first) {
  std::string out;
  for (const FrameCost& f : frames) {
    // The value the list is ranked by is printed first.
    double a = interval_first ? f.interval_ms : f.title_cpu_ms, b = interval_first ? f.title_cpu_ms : f.interval_ms;
    out += fmt::format("{}#{} {:.3f} / {:.3f} ms", out.empty() ? "" : ", ", f.frame, a, b);
  }
  return out.empty() ? "none" : out;
}
}  // namespace

std::string FormatFrameStats(const FrameTimingSummary& s) {
  // A mean of 20 ms gives 50 fps; with fewer than two presents it stays 0.
  double fps = s.interval_mean_ms > 0 ? 1000.0 / s.interval_mean_ms : 0.0;
  return fmt::format(
      "frame stats: {} frames presented, interval mean {:.3f} ms ({:.2f} fps), sd {:.3f} ms, worst {:.3f} ms, "
      "{} missed deadlines; swap returns: interval mean {:.3f} ms, sd {:.3f} ms, worst {:.3f} ms; title CPU per "
      "frame mean {:.3f} ms, worst {:.3f} ms; present wait CPU per frame mean {:.3f} ms; {} frames repeated without "
      "drawing; guest heap in use {:.1f} MiB, physical {:.1f} MiB; resident {:.1f} MiB; heaviest frames (title CPU "
      "/ interval): {}; longest intervals (interval / title CPU): {}",
      s.frames, s.interval_mean_ms, fps, s.interval_sd_ms, s.interval_worst_ms, s.missed_deadlines,
      s.swap_interval_mean_ms, s.swap_interval_sd_ms, s.swap_interval_worst_ms, s.title_cpu_mean_ms,
      s.title_cpu_worst_ms, s.wait_cpu_mean_ms, s.repeated_frames, Mib(s.heap_in_use_bytes),
      Mib(s.physical_in_use_bytes), Mib(s.resident_bytes), FrameList(s.heaviest, false), FrameList(s.longest, true));
}

uint64_t ResidentBytes() {
  // statm: total and resident pages.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long total = 0, resident = 0;
  int n = std::fscanf(f, "%llu %llu", &total, &resident);
  std::fclose(f);
  // The counts are in pages: 500 resident pages of 4,096 bytes are 2,048,000 bytes.
  return n == 2 ? uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

double ThreadCpuMs() {
  timespec ts{};
  // The clock belongs to the calling thread, so only differences between readings on one thread
  // mean anything.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace rex::gpu
