#include "rex/kernel/object.h"

#include <atomic>
#include <vector>

namespace rex::kernel {

namespace detail {
namespace {
thread_local const std::atomic<bool>* t_abort_flag = nullptr;
thread_local std::atomic<uint32_t>* t_blocked_count = nullptr;
}  // namespace
std::mutex& DispatcherMutex() {
  static auto* m = new std::mutex;  // outlives every static object that may wait
  return *m;
}
std::condition_variable& DispatcherCondition() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
bool CurrentThreadAbortRequested() { return t_abort_flag && t_abort_flag->load(std::memory_order_acquire); }
void SetCurrentThreadAbortFlag(const std::atomic<bool>* flag) { t_abort_flag = flag; }
void SetCurrentThreadBlockedCount(std::atomic<uint32_t>* count) { t_blocked_count = count; }
BlockedScope::BlockedScope() : count_(t_blocked_count) {
  if (count_) count_->fetch_add(1, std::memory_order_release);
}
BlockedScope::~BlockedScope() {
  if (count_) count_->fetch_sub(1, std::memory_order_release);
}
}  // namespace detail

namespace {
using Clock = std::chrono::steady_clock;

// Waits on the dispatcher condition until `ready` holds, the deadline passes or the calling
// guest thread is asked to stop. Runs with the dispatcher lock held.
template <typename Ready>
WaitStatus DispatcherWait(std::unique_lock<std::mutex>& lock, std::optional<uint32_t> timeout_ms, Ready ready) {
  auto& cv = detail::DispatcherCondition();
  auto done = [&] { return ready() || detail::CurrentThreadAbortRequested(); };
  detail::BlockedScope blocked;
  if (!timeout_ms) {
    cv.wait(lock, done);
  } else {
    auto deadline = Clock::now() + std::chrono::milliseconds(*timeout_ms);
    if (!cv.wait_until(lock, deadline, done)) return WaitStatus::kTimeout;
  }
  // A satisfied wait wins over a stop request that came at the same time.
  return ready() ? WaitStatus::kSignaled : WaitStatus::kAborted;
}
}  // namespace

WaitableObject::WaitableObject() : mutex_(detail::DispatcherMutex()) {}

WaitStatus WaitableObject::WaitFor(std::optional<uint32_t> timeout_ms) {
  std::unique_lock lock(mutex_);
  WaitStatus s = DispatcherWait(lock, timeout_ms, [this] { return IsSignaledLocked(); });
  if (s == WaitStatus::kSignaled) OnAcquireLocked();
  return s;
}

WaitStatus WaitableObject::WaitMultiple(std::span<WaitableObject* const> objects, bool wait_all,
                                        std::optional<uint32_t> timeout_ms, size_t* index) {
  std::unique_lock lock(detail::DispatcherMutex());
  size_t hit = 0;
  auto ready = [&] {
    if (wait_all) {
      for (auto* o : objects) {
        if (!o->IsSignaledLocked()) return false;
      }
      return true;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->IsSignaledLocked()) {
        hit = i;
        return true;
      }
    }
    return false;
  };
  WaitStatus s = DispatcherWait(lock, timeout_ms, ready);
  if (s != WaitStatus::kSignaled) return s;
  if (wait_all) {
    for (auto* o : objects) o->OnAcquireLocked();
    if (index) *index = 0;
  } else {
    objects[hit]->OnAcquireLocked();
    if (index) *index = hit;
  }
  return s;
}

void WaitableObject::NotifyAll() {
  // Taking the lock orders the notification after the change the caller made.
  { std::lock_guard lock(mutex_); }
  detail::DispatcherCondition().notify_all();
}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signaled_ = true;
  }
  // Waiters of other objects share the condition: wake all, each looks at its own object.
  detail::DispatcherCondition().notify_all();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signaled_ = false;
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
  {
    std::lock_guard lock(mutex_);
    if (count <= 0 || int64_t(count_) + count > maximum_) return false;
    if (previous) *previous = count_;
    count_ += count;
  }
  detail::DispatcherCondition().notify_all();
  return true;
}

uint32_t HandleTable::Add(std::shared_ptr<Object> object) {
  std::lock_guard lock(mutex_);
  uint32_t h;
  do {
    h = next_;
    next_ += 4;
    if (next_ >= 0xF0000000u) next_ = 0x100;
  } while (objects_.count(h));
  objects_.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<Object> HandleTable::Lookup(uint32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::Close(uint32_t handle) {
  std::shared_ptr<Object> keep;  // released after the lock: a destructor may take handles
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    keep = std::move(it->second);
    objects_.erase(it);
  }
  return true;
}

size_t HandleTable::size() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace rex::kernel
