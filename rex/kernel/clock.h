#pragma once
// The kernel's time source: GetTickCount and the performance counter read it. A test installs
// its own (rex::SetService<rex::kernel::Clock>) to step time by hand.
#include <chrono>
#include <cstdint>

namespace rex::kernel {

class Clock {
 public:
  // The console's performance-counter rate: title code scales its frame timer by it.
  static constexpr uint64_t kPerformanceFrequency = 50'000'000;

  virtual ~Clock() = default;
  // Monotonic nanoseconds since an arbitrary start.
  virtual uint64_t NowNs() const;

  uint32_t TickCountMs() const { return uint32_t(NowNs() / 1'000'000); }
  uint64_t PerformanceCounter() const { return NowNs() / (1'000'000'000 / kPerformanceFrequency); }
};

// The installed clock, or the host's monotonic clock.
const Clock& CurrentClock();

}  // namespace rex::kernel
