/*
 * Holds each paced present back to a deadline on the monotonic clock, then runs the swap and
 * stamps both moments. Present calls Wait, which alone moves the deadline. Nothing here locks, so
 * calls must not overlap across threads.
 */
#include "rex/gpu/frame_pacer.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace rex::gpu {
namespace {

// steady_clock is CLOCK_MONOTONIC on Linux.
void SleepUntilMonotonic(FramePacer::Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  if (ns <= 0) return;
  timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  // The time is absolute, so a retry after a signal does not lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

}  // namespace

FramePacer::FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleep_until,
                       std::function<void()> spin)
    : now_(now ? std::move(now) : [] { return Clock::now(); }),
      sleep_until_(sleep_until ? std::move(sleep_until) : SleepUntilMonotonic),
      spin_(spin ? std::move(spin) : [] { sched_yield(); }) {}

void FramePacer::Wait(uint32_t interval) {
  if (interval == 0) return;
  Duration period = kVblank * interval;
  Clock::time_point now = now_();
  if (!started_) {
    started_ = true;
    deadline_ = now + period;
    return;  // the first present sets the timeline going
  }
  // At interval 1 the limit is about 8.3 ms: 5 ms late keeps the timeline, 9 ms late restarts it.
  if (now > deadline_ + period / 2) {
    ++missed_;
    deadline_ = now + period;
    return;
  }
  if (now < deadline_) {
    if (deadline_ - now > kSpin) sleep_until_(deadline_ - kSpin);
    while (now_() < deadline_) spin_();
  }
  deadline_ += period;
}

FramePacer::PresentTimes FramePacer::Present(uint32_t interval, bool paced, const std::function<void()>& swap) {
  if (paced) Wait(interval);
  PresentTimes t;
  t.waited = now_();
  if (swap) swap();
  t.swapped = now_();
  return t;
}

}  // namespace rex::gpu
