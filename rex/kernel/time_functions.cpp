// Sleep and the console's clocks.
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/kernel/clock.h"
#include "rex/kernel/kernel.h"
#include "rex/kernel/thread.h"

using namespace rex::kernel;

// (milliseconds): INFINITE sleeps until the thread is asked to stop.
PPC_FUNC(Sleep) {
  rex::Args a(ctx, base);
  uint32_t ms = a.u32(1);
  if (ms == kInfinite) {
    for (;;) GuestThread::SleepFor(1000);
  }
  GuestThread::SleepFor(ms);
}

// Milliseconds of the monotonic clock, wrapping at 2^32.
PPC_FUNC(GetTickCount) { rex::Return(ctx, CurrentClock().TickCountMs()); }

// (counter out) -> TRUE, or FALSE for a null address
PPC_FUNC(QueryPerformanceCounter) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  GuestThread::SafePoint();
  if (!out) {
    rex::log::Get("kernel")->warn("QueryPerformanceCounter with a null address");
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestWrite64(base, out, CurrentClock().PerformanceCounter());
  rex::Return(ctx, 1);
}

// (frequency out) -> TRUE, or FALSE for a null address
PPC_FUNC(QueryPerformanceFrequency) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  if (!out) {
    rex::log::Get("kernel")->warn("QueryPerformanceFrequency with a null address");
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestWrite64(base, out, Clock::kPerformanceFrequency);
  rex::Return(ctx, 1);
}
