/*
 * Counts nanoseconds from the first host reading, and prefers an installed clock service over the
 * host's own.
 */
#include "rex/kernel/clock.h"

#include "rex/core/service.h"

namespace rex::kernel {

uint64_t Clock::NowNs() const {
  // Initialised once, on the first call, which therefore returns about zero.
  static const auto start = std::chrono::steady_clock::now();
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

const Clock& CurrentClock() {
  static const Clock host;
  const Clock* c = GetService<Clock>();
  return c ? *c : host;
}

}  // namespace rex::kernel
