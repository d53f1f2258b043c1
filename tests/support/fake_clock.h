#pragma once
// A kernel clock that moves only when told; install it with rex::SetService<rex::kernel::Clock>.
#include <atomic>
#include <cstdint>

#include "rex/kernel/clock.h"

namespace quarn::test {

class FakeClock : public rex::kernel::Clock {
 public:
  uint64_t NowNs() const override { return now_ns.load(); }
  std::atomic<uint64_t> now_ns{0};
};

}  // namespace quarn::test
