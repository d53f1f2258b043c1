// Worker threads: one job at a time on a thread of its own, posted with a ticket, polled,
// kicked, or completed at once on the caller's thread.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// Tickets run from 1 to this value and then start again at 1, which keeps -1 free for a refused
// post and 0 for a worker that has had no job.
constexpr int32_t kLastTicket = 0x7FFFFFFE;

PmwWorker& Worker(uint8_t* base, uint32_t w) { return rex::GuestRef<PmwWorker>(base, w); }
PmwWorkerLockGlobal& LayerLock(uint8_t* base) { return rex::GuestRef<PmwWorkerLockGlobal>(base, gPmwWorkerLock); }

// The words the worker thread and its callers share outside a common lock.
AtomicWord Pending(uint8_t* base, uint32_t w) { return {base, w + uint32_t(offsetof(PmwWorker, pending))}; }
// Set once by the worker thread when it starts; PmwWorkerCreate polls it before finishing the
// set-up.
AtomicWord Running(uint8_t* base, uint32_t w) { return {base, w + uint32_t(offsetof(PmwWorker, running))}; }
AtomicWord Valid(uint8_t* base, uint32_t w) { return {base, w + uint32_t(offsetof(PmwWorker, valid))}; }
// The last processor the thread moved to successfully, or -1 before the first move. The thread
// compares it with the requested one each time it wakes.
AtomicWord CurrentCpu(uint8_t* base, uint32_t w) {
  return {base, w + uint32_t(offsetof(PmwWorker, current_processor))};
}
AtomicWord RequestedCpu(uint8_t* base, uint32_t w) {
  return {base, w + uint32_t(offsetof(PmwWorker, requested_processor))};
}

// The layer lock is shared by all workers and is taken before a worker's own lock. The worker
// thread itself takes just its own lock, so a caller may hold the layer lock while waiting for a
// job to end.
void EnterLayer(PPCContext& ctx, uint8_t* base) { rex::Call(ctx, base, PmwCsEnter, uint32_t(LayerLock(base).handle)); }
void LeaveLayer(PPCContext& ctx, uint8_t* base) { rex::Call(ctx, base, PmwCsLeave, uint32_t(LayerLock(base).handle)); }
void EnterOwn(PPCContext& ctx, uint8_t* base, uint32_t w) {
  rex::Call(ctx, base, PmwCsEnter, uint32_t(Worker(base, w).lock));
}
void LeaveOwn(PPCContext& ctx, uint8_t* base, uint32_t w) {
  rex::Call(ctx, base, PmwCsLeave, uint32_t(Worker(base, w).lock));
}
void Signal(PPCContext& ctx, uint8_t* base, uint32_t w) {
  rex::Call(ctx, base, SetEvent, uint32_t(Worker(base, w).event));
}

// False (logged) for a null worker or one not yet set up.
bool Usable(PPCContext& ctx, uint8_t* base, uint32_t w) {
  if (!w) {
    LogText(ctx, base, kTxtWorkerNull);
    return false;
  }
  if (Valid(base, w).load() == 0) {
    LogText(ctx, base, kTxtWorkerInvalid);
    return false;
  }
  return true;
}

// Runs the pending job, if any; the caller holds the worker's own lock.
void RunPendingJob(PPCContext& ctx, uint8_t* base, uint32_t w) {
  // The word drops to 0 after the job returns, not when it starts, so a zero seen by a poller
  // means the job is finished. A null job counts as done without a call.
  if (Pending(base, w).load() != 1) return;
  uint32_t job = Worker(base, w).job;
  if (job) rex::CallIndirect(ctx, base, job, uint32_t(Worker(base, w).argument));
  Pending(base, w).store(0);
}

// The kick: a pending job gets its event signalled again. Gives the pending word, or -1.
int32_t Kick(PPCContext& ctx, uint8_t* base, uint32_t w) {
  if (!Usable(ctx, base, w)) return -1;
  uint32_t pending = Pending(base, w).load();
  if (pending) Signal(ctx, base, w);
  return int32_t(pending);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwWorkerLockInit) {
  auto& g = LayerLock(base);
  g.init_count = g.init_count + 1;
  // Later calls just raise the count and keep the first handle.
  if (g.init_count != 1) return;
  uint32_t handle = rex::Call(ctx, base, PmwCsInit, gPmwWorkerLock.addr, 32u);
  g.handle = handle;
  if (!handle) LogText(ctx, base, kTxtWorkerLayerLock);
}

PPC_FUNC(PmwWorkerCreate) {
  rex::Args a(ctx, base);
  uint32_t area = a.u32(1), size = a.u32(2);
  if (!area) {
    LogText(ctx, base, kTxtWorkerNull);
    rex::Return(ctx, 0);
    return;
  }
  if (size < kPmwWorkerAreaMin) {
    LogText(ctx, base, kTxtWorkerSmall);
    rex::Return(ctx, 0);
    return;
  }
  // Aligns up to 4 bytes, so the worker may start past the area's beginning: 0x1001 becomes
  // 0x1004. Callers must use the returned address, not the area's.
  uint32_t w = (area + 3) & ~3u;
  // Clears the valid word too, so Usable refuses the worker until the set-up is complete.
  std::memset(&Worker(base, w), 0, sizeof(PmwWorker));
  // A manual-reset event, initially unsignalled: it stays set until the worker thread resets it,
  // so a signal sent while a job runs is kept.
  uint32_t event = rex::Call(ctx, base, CreateEventA, 0u, 1u, 0u, 0u);
  if (!event) {
    LogText(ctx, base, kTxtWorkerEvent);
    rex::Return(ctx, 0);
    return;
  }
  Worker(base, w).event = event;
  uint32_t lock = rex::Call(ctx, base, PmwCsInit, w + uint32_t(offsetof(PmwWorker, lock_storage)), 32u);
  if (!lock) {
    LogText(ctx, base, kTxtWorkerLock);
    rex::Call(ctx, base, CloseHandle, event);
    rex::Return(ctx, 0);
    return;
  }
  Worker(base, w).lock = lock;
  uint32_t thread;
  {
    rex::GuestStackFrame frame(ctx, 8);
    // Starts running at once, which is why the event and the lock must already be in the record.
    thread = rex::Call(ctx, base, CreateThread, 0u, 0u, FuncAddr(base, PmwWorkerThread), w, 0u, frame.addr());
  }
  if (!thread) {
    LogText(ctx, base, kTxtWorkerThread);
    rex::Call(ctx, base, CloseHandle, event);
    rex::Call(ctx, base, PmwCsDelete, lock);
    rex::Return(ctx, 0);
    return;
  }
  Worker(base, w).thread = thread;
  while (Running(base, w).load() == 0) rex::Call(ctx, base, Sleep, 10u);
  Worker(base, w).priority = int32_t(rex::Call(ctx, base, GetThreadPriority, thread));
  // Equal values mean no move is due, so the thread stays where it is until PmwWorkerSetProcessor
  // asks for another processor.
  CurrentCpu(base, w).store(uint32_t(-1));
  RequestedCpu(base, w).store(uint32_t(-1));
  // Stored last, since this word opens the worker to the other calls.
  Valid(base, w).store(1);
  rex::Return(ctx, w);
}

PPC_FUNC(PmwFsWorkerCreate) {
  rex::Args a(ctx, base);
  uint32_t area = a.u32(1), size = a.u32(2);
  // Needs PmwWorkerLockInit to have run, as the layer handle comes from there.
  EnterLayer(ctx, base);
  uint32_t w = rex::Call(ctx, base, PmwWorkerCreate, area, size);
  LeaveLayer(ctx, base);
  rex::Return(ctx, w);
}

PPC_FUNC(PmwWorkerThread) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  // The creator is waiting for this word; the thread word it has not stored yet.
  Running(base, w).store(1);
  for (;;) {
    uint32_t event = Worker(base, w).event;
    rex::Call(ctx, base, WaitForSingleObject, event, kInfinite);
    // Reset before the shared words are read: a signal that arrives later sets the event again and
    // brings another pass. Resetting after the work could wipe out the signal of a new job.
    rex::Call(ctx, base, ResetEvent, event);
    // Tested ahead of the job, so a stop leaves a pending job unrun.
    if (Worker(base, w).stop != 0) break;
    int32_t requested = int32_t(RequestedCpu(base, w).load());
    if (int32_t(CurrentCpu(base, w).load()) != requested) {
      int32_t r = rex::Call(ctx, base, XSetThreadProcessor, uint32_t(Worker(base, w).thread), requested);
      // Stored only on success, so a failed move is tried again at the next signal.
      if (r != -1) CurrentCpu(base, w).store(uint32_t(requested));
    }
    // Held for the whole job, which lets PmwWorkerPostB wait for a running job by taking the same
    // lock.
    EnterOwn(ctx, base, w);
    RunPendingJob(ctx, base, w);
    LeaveOwn(ctx, base, w);
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwWorkerPost) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1), job = a.u32(2), argument = a.u32(3);
  EnterLayer(ctx, base);
  int32_t result = -1;
  // There is one job slot and no queue: a post while a job is pending gives -1 and leaves that job
  // as it is.
  if (Usable(ctx, base, w) && Pending(base, w).load() == 0) {
    EnterOwn(ctx, base, w);
    auto& worker = Worker(base, w);
    worker.job = job;
    worker.argument = argument;
    Pending(base, w).store(1);
    int32_t ticket = worker.ticket;
    // A fresh worker goes from 0 to 1, and 0x7FFFFFFE goes back to 1.
    ticket = ticket >= kLastTicket || ticket < 0 ? 1 : ticket + 1;
    worker.ticket = ticket;
    result = ticket;
    LeaveOwn(ctx, base, w);
    // Signalled after the own lock is released, so the woken thread need not block on it at once.
    Signal(ctx, base, w);
  }
  LeaveLayer(ctx, base);
  rex::ReturnS(ctx, result);
}

// Gives 1 when a job was pending and has been signalled again, 0 when there was none, and -1 for
// an unusable worker.
PPC_FUNC(PmwWorkerPostA) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  EnterLayer(ctx, base);
  int32_t result = Kick(ctx, base, w);
  LeaveLayer(ctx, base);
  rex::ReturnS(ctx, result);
}

// Does not wait for the job: it gives 1 when the ticket's job is over and 0 when it is still
// pending or the worker is unusable.
PPC_FUNC(PmwWorkerWait) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  int32_t ticket = a.s32(2);
  EnterLayer(ctx, base);
  uint32_t result = 0;
  if (Usable(ctx, base, w)) {
    // A new post needs the earlier job to be finished, so a ticket that is no longer current
    // counts as done: asking for 5 when the worker is at 6 gives 1.
    if (Worker(base, w).ticket != ticket || Pending(base, w).load() == 0) {
      result = 1;
    } else {
      Signal(ctx, base, w);
    }
  }
  LeaveLayer(ctx, base);
  rex::Return(ctx, result);
}

PPC_FUNC(PmwWorkerPostB) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  int32_t ticket = a.s32(2);
  if (!Usable(ctx, base, w)) return;
  if (Worker(base, w).ticket != ticket || Pending(base, w).load() == 0) return;
  Signal(ctx, base, w);
  // Kick's own check: an unusable worker counts as still pending.
  int32_t pending = Kick(ctx, base, w);
  if (pending == 0) return;
  // Waits while the thread is inside the job; whoever takes this lock first runs it.
  EnterOwn(ctx, base, w);
  // Tests the pending word again under the lock, so a job the worker thread finished in the
  // meantime is not run twice.
  RunPendingJob(ctx, base, w);
  LeaveOwn(ctx, base, w);
}

PPC_FUNC(PmwWorkerFinish) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1), ticket = a.u32(2);
  // Held until the job is complete, so posts to other workers wait as well.
  EnterLayer(ctx, base);
  rex::Call(ctx, base, PmwWorkerPostB, w, ticket);
  LeaveLayer(ctx, base);
}

PPC_FUNC(PmwWorkerSetPriority) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  int32_t priority = a.s32(2);
  EnterLayer(ctx, base);
  if (Usable(ctx, base, w) && Worker(base, w).priority != priority) {
    uint32_t thread = Worker(base, w).thread;
    rex::Call(ctx, base, SetThreadPriority, thread, priority);
    // Keeps the priority read back rather than the one asked for, so a change that did not take is
    // tried again next time.
    Worker(base, w).priority = int32_t(rex::Call(ctx, base, GetThreadPriority, thread));
  }
  LeaveLayer(ctx, base);
}

PPC_FUNC(PmwWorkerSetProcessor) {
  rex::Args a(ctx, base);
  uint32_t w = a.u32(1);
  int32_t processor = a.s32(2);
  EnterLayer(ctx, base);
  if (Usable(ctx, base, w) && int32_t(CurrentCpu(base, w).load()) != processor) {
    // The worker thread makes the move itself when it wakes; if it is inside a job, the move comes
    // after that job.
    RequestedCpu(base, w).store(uint32_t(processor));
    Signal(ctx, base, w);
    // Gives the woken thread time to move before the next operation.
    rex::Call(ctx, base, Sleep, 10u);
  }
  LeaveLayer(ctx, base);
}
