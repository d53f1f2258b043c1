#include "rex/gpu/frame_pacer.h"

#include <thread>

namespace rex::gpu {

FramePacer::FramePacer(std::function<Clock::time_point()> now, std::function<void(Duration)> sleep)
    : now_(now ? std::move(now) : [] { return Clock::now(); }),
      sleep_(sleep ? std::move(sleep) : [](Duration d) { std::this_thread::sleep_for(d); }) {}

void FramePacer::Wait(uint32_t interval) {
  if (interval == 0) return;
  Duration period = kVblank * interval;
  Clock::time_point now = now_();
  if (!started_) {
    started_ = true;
    deadline_ = now + period;
    return;  // the first present sets the timeline going
  }
  if (now > deadline_ + period * kMaxLagPeriods) {
    deadline_ = now + period;  // a long stall: start afresh rather than rush
    return;
  }
  if (now < deadline_) {
    Duration left = deadline_ - now;
    if (left > kSpin) sleep_(left - kSpin);
    while (now_() < deadline_) std::this_thread::yield();
  }
  deadline_ += period;
}

}  // namespace rex::gpu
