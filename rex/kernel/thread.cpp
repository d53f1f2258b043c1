/*
 * Runs each guest thread on a host thread of its own and lets others suspend, resume or stop it
 * cooperatively. Requests change state under `state_mutex_` and raise `attention_`; the target
 * notices at its next `SafePoint` or where it is blocked. A stop travels as a `GuestThreadAbort`
 * exception up to `Run`, which records the outcome, frees the guest resources and then signals the
 * thread as ended to its waiters.
 */
#include "rex/kernel/thread.h"

#include <sys/prctl.h>

#include <chrono>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/kernel/kernel_state.h"

namespace rex::kernel {
namespace {
// Set for the duration of `Run`; null marks a host thread.
thread_local GuestThread* t_current = nullptr;
thread_local uint32_t t_host_thread_id = 0;
std::atomic<uint32_t> g_next_thread_id{1};
}  // namespace

// Skips 0 when the counter wraps, because critical sections use 0 for "no owner".
uint32_t NextThreadId() {
  uint32_t id;
  do {
    id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
  } while (id == 0);
  return id;
}

uint32_t CurrentThreadId() {
  if (t_current) return t_current->id();
  // A host thread gets its id on its first call and keeps it.
  if (!t_host_thread_id) t_host_thread_id = NextThreadId();
  return t_host_thread_id;
}

GuestThread::GuestThread(KernelState& kernel, uint32_t id, const Options& options)
    : kernel_(kernel),
      id_(id),
      name_(options.name.empty() ? "guest thread" : options.name),
      entry_(options.entry),
      parameter_(options.parameter),
      context_(std::make_unique<PPCContext>()) {}

GuestThread::~GuestThread() {
  // Joined by the kernel state once ended; a thread it gave up on at shutdown runs on alone.
  if (host_.joinable()) host_.detach();
}

GuestThread* GuestThread::Current() { return t_current; }

// Call with `state_mutex_` held after changing the suspend count or the abort flag. It folds both
// into one flag that `SafePoint` can test without the lock.
void GuestThread::UpdateAttentionLocked() {
  attention_.store(suspend_count_ > 0 || abort_.load(std::memory_order_relaxed), std::memory_order_release);
}

// A stop request wins over suspension: the wait ends with false even if the count is still above
// 0.
bool GuestThread::WaitWhileSuspendedLocked(std::unique_lock<std::mutex>& lock) {
  detail::BlockedScope blocked;
  state_cv_.wait(lock, [this] { return suspend_count_ == 0 || abort_.load(std::memory_order_relaxed); });
  return !abort_.load(std::memory_order_relaxed);
}

uint32_t GuestThread::Resume() {
  std::lock_guard lock(state_mutex_);
  if (suspend_count_ > 0) {
    // Suspensions nest: from 2 this returns 2 and the thread stays suspended at 1; the next call
    // returns 1 and wakes it.
    uint32_t previous = suspend_count_--;
    if (suspend_count_ == 0) {
      UpdateAttentionLocked();
      state_cv_.notify_all();
    }
    return previous;
  }
  // A flag, not a count: several early resumes cancel just one later self-suspension.
  if (!ended()) resume_pending_ = true;
  return 0;
}

uint32_t GuestThread::Suspend() {
  bool self = t_current == this;
  std::unique_lock lock(state_mutex_);
  if (self && resume_pending_) {
    resume_pending_ = false;
    return 0;
  }
  // For another thread this merely records the request, so the target may still run guest code
  // when the call returns.
  uint32_t previous = suspend_count_++;
  UpdateAttentionLocked();
  if (self && !WaitWhileSuspendedLocked(lock)) {
    lock.unlock();
    throw GuestThreadAbort("guest thread asked to stop while suspended", 0);
  }
  return previous;
}

uint32_t GuestThread::suspend_count() const {
  std::lock_guard lock(state_mutex_);
  return suspend_count_;
}

void GuestThread::RequestAbort() {
  {
    // Setting the flag under the lock keeps a thread from missing it between testing its condition
    // and going to sleep.
    std::lock_guard lock(state_mutex_);
    abort_.store(true, std::memory_order_release);
    UpdateAttentionLocked();
  }
  // The target may be blocked on either condition variable, suspended or sleeping on this one or
  // waiting on the dispatcher, so both are notified.
  state_cv_.notify_all();
  { std::lock_guard lock(detail::DispatcherMutex()); }
  detail::DispatcherCondition().notify_all();
}

bool GuestThread::begun() const {
  std::lock_guard lock(state_mutex_);
  return begun_;
}

bool GuestThread::WaitUntilBegun(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_mutex_);
  return state_cv_.wait_for(lock, limit, [this] { return begun_; });
}

void GuestThread::SafePoint() {
  GuestThread* t = t_current;
  // The usual case costs one atomic load and no lock.
  if (!t || !t->attention_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(t->state_mutex_);
  if (!t->WaitWhileSuspendedLocked(lock)) {
    lock.unlock();
    throw GuestThreadAbort("guest thread asked to stop", 0);
  }
}

void GuestThread::SleepFor(uint32_t ms) {
  GuestThread* t = t_current;
  if (!t) {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  SafePoint();
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  // Sleeps on the thread's own condition so that `RequestAbort` can cut it short. A suspension
  // during the sleep does not lengthen it; it takes effect at a later safe point.
  std::unique_lock lock(t->state_mutex_);
  detail::BlockedScope blocked;
  bool stop = t->state_cv_.wait_for(lock, std::chrono::milliseconds(ms),
                                    [t] { return t->abort_.load(std::memory_order_relaxed); });
  if (stop) {
    lock.unlock();
    throw GuestThreadAbort("guest thread asked to stop while sleeping", 0);
  }
}

void GuestThread::Start(std::shared_ptr<GuestThread> self) {
  // The captured reference keeps the object alive until `Run` has returned.
  host_ = std::thread([self = std::move(self)] { self->Run(); });
}

void GuestThread::Run() {
  t_current = this;
  // The host's default timer slack (50 us) lets each of the title's short sleeps and timed
  // waits run late by that much; a title that polls with 1 ms sleeps pays it every round.
  prctl(PR_SET_TIMERSLACK, 1UL);
  SetFaultThread(entry_, name_.c_str());
  detail::SetCurrentThreadAbortFlag(&abort_);
  detail::SetCurrentThreadBlockedCount(&blocked_);
  auto log = log::Get("kernel");
  bool started;
  {
    std::unique_lock lock(state_mutex_);
    started = WaitWhileSuspendedLocked(lock);
    // Set even when the thread was stopped before its entry ran, so that `WaitUntilBegun` does not
    // sit out its limit.
    begun_ = true;
  }
  state_cv_.notify_all();
  if (started) {
    log->debug("guest thread {} ({}) starts at 0x{:08X}", id_, name_, entry_);
    try {
      rex::CallIndirect(*context_, kernel_.base(), entry_, parameter_);
      // A plain return from the entry leaves the exit code in r3, where a guest function returns
      // its value.
      exit_code_.store(context_->r3.u32, std::memory_order_release);
    } catch (const GuestThreadExit& e) {
      exit_code_.store(e.code, std::memory_order_release);
    } catch (const GuestThreadAbort& e) {
      // The same exception type also reports fatal guest errors, so the flag tells a requested
      // stop from a failure.
      if (abort_requested()) {
        log->debug("guest thread {} ({}) stopped: {}", id_, name_, e.what());
      } else {
        log->error("guest thread {} ({}) ended: {}", id_, name_, e.what());
        failure_ = e.what();
      }
    } catch (const std::exception& e) {
      log->error("guest thread {} ({}) ended by a host error: {}", id_, name_, e.what());
      failure_ = std::string("host error: ") + e.what();
    }
    log->debug("guest thread {} ({}) ended with code {}", id_, name_, exit_code());
  }
  SetFaultThread(0, nullptr);
  // Registers and stack go before `ended_` is set, so whoever sees the thread ended finds them
  // already released.
  context_.reset();
  kernel_.FreeStack({alloc_base_, alloc_size_});
  {
    std::lock_guard lock(mutex_);  // the dispatcher lock: waiters see the end atomically
    ended_.store(true, std::memory_order_release);
  }
  detail::DispatcherCondition().notify_all();
  // These point into this object, so they are cleared before `Run` gives up its reference.
  detail::SetCurrentThreadAbortFlag(nullptr);
  detail::SetCurrentThreadBlockedCount(nullptr);
  t_current = nullptr;
  kernel_.OnThreadEnded(this);
}

}  // namespace rex::kernel
