#pragma once
// Present pacing: one absolute-deadline timeline (60 Hz for a presentation interval of one
// vertical blank). Each present waits for its deadline (sleep, then a short spin) and the next
// deadline is one period after it, not after the present, so a slow frame does not shift every
// later one; a stall longer than a few periods starts a new timeline instead of racing to
// catch up.
#include <chrono>
#include <cstdint>
#include <functional>

namespace rex::gpu {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration kVblank = Duration(16'666'667);
  static constexpr int kMaxLagPeriods = 4;
  static constexpr Duration kSpin = std::chrono::microseconds(1500);

  // `now` and `sleep` default to the real clock; tests hand in a fake one.
  explicit FramePacer(std::function<Clock::time_point()> now = nullptr,
                      std::function<void(Duration)> sleep = nullptr);

  // Waits for the deadline of this present; `interval` in vertical blanks (0: no wait).
  void Wait(uint32_t interval);
  Clock::time_point next_deadline() const { return deadline_; }

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Duration)> sleep_;
  Clock::time_point deadline_{};
  bool started_ = false;
};

}  // namespace rex::gpu
