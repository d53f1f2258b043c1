// The three middleware threads: two that serve slots 2 and 4 on the 1/60-second tick and a
// low-priority one for slot 6 that runs whenever it is resumed; the tick and the clock.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kCreateSuspended = 4;
constexpr int32_t kPriorityHighest = 2;

// One row for each thread. The row's position is the index t that the flag, id, handle and
// priority helpers below take, so reordering rows moves a thread onto another's words.
struct ThreadSpec {
  uint32_t stack_size;
  PPCFunc* entry;
  TextId create_failed;
};
const ThreadSpec kThreadSpecs[3] = {
    {0x3000, PmwServerThread2, kTxtThread2Create},
    {0x3000, PmwServerThread4, kTxtThread4Create},
    {0x10000, PmwServerThread6, kTxtThread6Create},
};

// Each thread owns 8 bytes here: the stop word first, the exited word 4 bytes after it. The id and
// handle pair in gPmwThreads has the same stride.
uint32_t StopFlag(int t) { return gPmwThreadFlags.addr + 8 * t; }
uint32_t ExitedFlag(int t) { return gPmwThreadFlags.addr + 8 * t + 4; }
uint32_t ThreadId(int t) { return gPmwThreads.addr + 8 * t; }
uint32_t ThreadHandle(int t) { return gPmwThreads.addr + 8 * t + 4; }
int32_t Priority(uint8_t* base, int t) { return rex::GuestRef<PmwThreadParams>(base, gPmwThreadParams).priority[t]; }

bool Stopping(uint8_t* base, int t) { return AtomicWord(base, StopFlag(t)).load() != 0; }
uint32_t Handle(uint8_t* base, int t) { return AtomicWord(base, ThreadHandle(t)).load(); }

// The hook's address is followed by its argument word; a zero address means no hook. Server
// threads 2 and 6 both call it, so a hook can be entered from two threads.
void CallTickHook(PPCContext& ctx, uint8_t* base) {
  uint32_t hook = rex::GuestRead32(base, gPmwTickHook);
  if (hook) rex::CallIndirect(ctx, base, hook, rex::GuestRead32(base, gPmwTickHook.addr + 4));
}

void Exit(PPCContext& ctx, uint8_t* base, int t) {
  AtomicWord(base, ExitedFlag(t)).store(1);
  rex::Return(ctx, 0);
}

}  // namespace

// Sleeps to one millisecond past the next 1/60-second boundary: at least 1 ms, at most 17.
uint32_t TickSleepMs(uint64_t now_ms) {
  int64_t now = int64_t(now_ms);
  // Rounds now down to a whole tick, then takes the start of the next one in ms. For 1000 that is
  // tick 60, next 61000 / 60 = 1016, and a sleep of 17; for 1016 it is still tick 60 and the sleep
  // is 1.
  int64_t next = ((now * 60 / 1000) * 1000 + 1000) / 60;
  uint32_t s = (uint32_t(next) - uint32_t(now)) + 1;
  if (s == 0) s = 1;
  if (s > 17) s = 17;
  return s;
}

}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwServerThread2) {
  while (!Stopping(base, kPmwThread2)) {
    rex::Call(ctx, base, PmwWaitTick);
    // Thread 4 waits on the same tick but leaves this count alone, so it rises once per tick.
    AtomicWord(base, gPmwTickCount).add(1);
    rex::Call(ctx, base, PmwServerRunSlot, 2);
    // Slot 6 gets its turn after slot 2's work, once a tick, if thread 6 has suspended itself by
    // then.
    rex::Call(ctx, base, ResumeThread, Handle(base, kPmwThread6));
    CallTickHook(ctx, base);
  }
  Exit(ctx, base, kPmwThread2);
}

PPC_FUNC(PmwServerThread4) {
  while (!Stopping(base, kPmwThread4)) {
    rex::Call(ctx, base, PmwWaitTick);
    rex::Call(ctx, base, PmwServerRunSlot, 4);
  }
  Exit(ctx, base, kPmwThread4);
}

PPC_FUNC(PmwServerThread6) {
  while (!Stopping(base, kPmwThread6)) {
    AtomicWord(base, gPmwWakeCount).add(1);
    uint32_t r = rex::Call(ctx, base, PmwServerRunSlot, 6);
    AtomicWord pending(base, gPmwWakePending);
    // A nonzero result with no wake pending goes straight round again without suspending.
    if (r == 0 || pending.load() == 1) {
      if (pending.load() == 1) {
        // Clearing the word is the answer PmwWakeServerThread6 polls for; the raised priority is
        // then given back.
        pending.store(0);
        rex::Call(ctx, base, SetThreadPriority, Handle(base, kPmwThread6), Priority(base, 2));
      }
      CallTickHook(ctx, base);
      // The thread stops here until someone resumes it, and then tests its stop flag before
      // running the slot again.
      rex::Call(ctx, base, SuspendThread, Handle(base, kPmwThread6));
    }
  }
  Exit(ctx, base, kPmwThread6);
}

PPC_FUNC(PmwWakeServerThread6) {
  AtomicWord pending(base, gPmwWakePending);
  pending.store(1);
  uint32_t handle = Handle(base, kPmwThread6);
  bool taken = false;
  // Resuming a thread that is not yet suspended has no lasting effect, so one resume could be lost
  // just before thread 6 suspends itself. Raising and resuming repeat until it clears the pending
  // word or the limit is reached.
  for (uint32_t i = 0; i < kWakeRetryLimit; ++i) {
    rex::Call(ctx, base, SetThreadPriority, handle, Priority(base, 1));
    rex::Call(ctx, base, ResumeThread, handle);
    if (pending.load() == 0) {
      taken = true;
      break;
    }
  }
  if (!taken) LogText(ctx, base, kTxtWakeNotTaken);
  // Needed even after a taken wake: the loop may have raised the priority again after thread 6
  // lowered it.
  rex::Call(ctx, base, SetThreadPriority, handle, Priority(base, 2));
}

PPC_FUNC(PmwGetTimeMs) {
  rex::Call(ctx, base, PmwLock);
  // Read under the lock, because a tick fetched earlier but compared later would look like a wrap.
  // With last_tick 0xFFFFFFF0, no wraps yet and a new tick of 0x10, the result is 0x100000010. A
  // wrap is noticed only if this runs at least once per 2^32 ms, about 49.7 days.
  uint32_t t = rex::Call(ctx, base, GetTickCount);
  auto& clock = rex::GuestRef<PmwClock>(base, gPmwClock);
  if (t < clock.last_tick) clock.wraps = clock.wraps + 1;
  clock.last_tick = t;
  uint64_t result = (uint64_t(clock.wraps) << 32) | t;
  rex::Call(ctx, base, PmwUnlock);
  rex::Return64(ctx, result);
}

PPC_FUNC(PmwWaitTick) {
  uint64_t now = rex::Call(ctx, base, PmwGetTimeMs);
  rex::Call(ctx, base, Sleep, TickSleepMs(now));
}

PPC_FUNC(PmwCreateThreads) {
  rex::GuestStackFrame frame(ctx, 8);
  for (int t = 0; t < 3; ++t) {
    const ThreadSpec& desc = kThreadSpecs[t];
    rex::GuestWrite32(base, frame.addr(), 0);
    // Created suspended, so the id and handle are stored before the thread can run.
    uint32_t handle = rex::Call(ctx, base, CreateThread, 0u, desc.stack_size, FuncAddr(base, desc.entry), 0u,
                                kCreateSuspended, frame.addr());
    rex::GuestWrite32(base, ThreadId(t), rex::GuestRead32(base, frame.addr()));
    AtomicWord(base, ThreadHandle(t)).store(handle);
    if (!handle) {
      LogText(ctx, base, desc.create_failed);
      // Threads made before the failure keep their stored handles, so PmwStopThreads can still end
      // them.
      rex::ReturnS(ctx, -1);
      return;
    }
  }
  rex::Return(ctx, 0);
}

// A failure does not end the loop; the result is 0 or minus the number of failures, so two
// failures give -2.
PPC_FUNC(PmwSetThreadPriorities) {
  int32_t result = 0;
  for (int t = 0; t < 3; ++t) {
    uint32_t ok = rex::Call(ctx, base, SetThreadPriority, Handle(base, t), Priority(base, t));
    if (!ok) {
      LogText(ctx, base, kTxtThreadPriority);
      --result;
    }
  }
  rex::ReturnS(ctx, result);
}

// A suspended thread never sees its stop flag: each try raises and resumes it as well.
PPC_FUNC(PmwStopThreads) {
  int32_t result = 0;
  for (int t = 0; t < 3; ++t) {
    uint32_t handle = Handle(base, t);
    if (!handle) continue;
    bool ended = false;
    for (uint32_t i = 0; i < kStopRetryLimit && !ended; ++i) {
      AtomicWord(base, StopFlag(t)).store(1);
      rex::Call(ctx, base, SetThreadPriority, handle, kPriorityHighest);
      rex::Call(ctx, base, ResumeThread, handle);
      // Each try waits up to one second, and any result but a timeout counts as ended.
      uint32_t wait = rex::Call(ctx, base, WaitForSingleObject, handle, 1000u);
      ended = wait != kWaitTimeout;
    }
    if (!ended) {
      LogText(ctx, base, kTxtThreadStop);
      --result;
    }
    // A stop word left at 1 would make the next thread created at this index leave its loop at
    // once.
    AtomicWord(base, StopFlag(t)).store(0);
    AtomicWord(base, ExitedFlag(t)).store(0);
    rex::Call(ctx, base, CloseHandle, handle);
    AtomicWord(base, ThreadHandle(t)).store(0);
    rex::GuestWrite32(base, ThreadId(t), 0);
  }
  rex::ReturnS(ctx, result);
}
