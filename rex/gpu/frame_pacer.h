#pragma once
// Present pacing: one absolute-deadline timeline (60 Hz for a presentation interval of one
// vertical blank). Each present waits for its deadline, then swaps, so the frame reaches the
// display on the deadline and the frame's work time is not jitter on the display. The next
// deadline is one period after it, not after the present, so a slightly late frame does not
// shift every later one.
// The wait sleeps to an absolute time and spins only the last fraction of a millisecond, which
// covers the sleep's wake-up lateness without burning a core. A present more than half a
// period late missed its vertical blank: the timeline restarts from it, as the display's would,
// rather than showing the next frame early to catch up; those are counted as missed deadlines.
#include <chrono>
#include <cstdint>
#include <functional>

namespace rex::gpu {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration kVblank = Duration(16'666'667);
  // Lead of the sleep's wake-up before the deadline; the rest is spun.
  static constexpr Duration kSpin = std::chrono::microseconds(250);

  // `now`, `sleep_until` (an absolute time on `now`'s clock) and `spin` (one turn of the spin)
  // default to the real clock, clock_nanosleep with TIMER_ABSTIME and sched_yield; tests hand
  // in a fake clock.
  explicit FramePacer(std::function<Clock::time_point()> now = nullptr,
                      std::function<void(Clock::time_point)> sleep_until = nullptr,
                      std::function<void()> spin = nullptr);

  // Waits for the deadline of this present; `interval` in vertical blanks (0: no wait).
  void Wait(uint32_t interval);

  // One present: the wait (skipped when `paced` is false), then `swap`, which shows the frame.
  struct PresentTimes {
    Clock::time_point waited;   // the wait ended: the pacer's own timeline
    Clock::time_point swapped;  // the swap returned: what the display sees
  };
  PresentTimes Present(uint32_t interval, bool paced, const std::function<void()>& swap);
  Clock::time_point next_deadline() const { return deadline_; }
  // Presents that came more than half a period late and restarted the timeline.
  uint64_t missed_deadlines() const { return missed_; }

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> sleep_until_;
  std::function<void()> spin_;
  Clock::time_point deadline_{};
  bool started_ = false;
  uint64_t missed_ = 0;
};

}  // namespace rex::gpu
