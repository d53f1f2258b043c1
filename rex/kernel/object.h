#pragma once
// Kernel objects and the handle table that guest code sees them through.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

namespace rex::kernel {

enum class ObjectType : uint8_t { kEvent, kSemaphore, kThread, kFile, kEnumerator, kDecompressor, kListener, kOther };

class Object {
 public:
  virtual ~Object() = default;
  virtual ObjectType type() const = 0;
};

enum class WaitStatus : uint8_t {
  kSignaled,
  kTimeout,
  kAborted,  // the waiting guest thread was asked to stop
};

// An object a thread can wait on. Derived classes say when they are signalled and what a
// satisfied wait takes (an auto-reset event resets, a semaphore counts down).
//
// Every waitable shares one dispatcher lock and one condition variable, as the console kernel
// does: a wait on several objects at once then needs no lock ordering, and a thread that is
// asked to stop can be woken wherever it waits.
class WaitableObject : public Object {
 public:
  // Waits until signalled; `timeout_ms` empty = for ever. True when the wait was satisfied.
  bool Wait(std::optional<uint32_t> timeout_ms) { return WaitFor(timeout_ms) == WaitStatus::kSignaled; }
  WaitStatus WaitFor(std::optional<uint32_t> timeout_ms);
  // Waits for any one (`wait_all` false; `*index` receives which) or for all of `objects`.
  static WaitStatus WaitMultiple(std::span<WaitableObject* const> objects, bool wait_all,
                                 std::optional<uint32_t> timeout_ms, size_t* index);
  // Wakes every waiter so it can look again; call after a change that may signal.
  void NotifyAll();

 protected:
  // Both run with mutex_ held.
  virtual bool IsSignaledLocked() const = 0;
  virtual void OnAcquireLocked() {}
  // The dispatcher lock (shared by every waitable).
  std::mutex& mutex_;

  WaitableObject();
};

class Event final : public WaitableObject {
 public:
  Event(bool manual_reset, bool initial) : manual_reset_(manual_reset), signaled_(initial) {}
  ObjectType type() const override { return ObjectType::kEvent; }
  void Set();
  void Reset();
  bool manual_reset() const { return manual_reset_; }

 protected:
  bool IsSignaledLocked() const override { return signaled_; }
  void OnAcquireLocked() override {
    if (!manual_reset_) signaled_ = false;
  }

 private:
  bool manual_reset_;
  bool signaled_;
};

class Semaphore final : public WaitableObject {
 public:
  Semaphore(int32_t initial, int32_t maximum) : count_(initial), maximum_(maximum) {}
  ObjectType type() const override { return ObjectType::kSemaphore; }
  // Adds `count`; false (nothing changes) when that would pass the maximum.
  bool Release(int32_t count, int32_t* previous);

 protected:
  bool IsSignaledLocked() const override { return count_ > 0; }
  void OnAcquireLocked() override { --count_; }

 private:
  int32_t count_;
  int32_t maximum_;
};

// Guest handles: small positive numbers, never 0 and never -1 (INVALID_HANDLE_VALUE).
class HandleTable {
 public:
  uint32_t Add(std::shared_ptr<Object> object);
  std::shared_ptr<Object> Lookup(uint32_t handle) const;
  template <typename T>
  std::shared_ptr<T> LookupAs(uint32_t handle) const {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
  }
  // False for a handle that is not open.
  bool Close(uint32_t handle);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<Object>> objects_;
  uint32_t next_ = 0x100;
};

// The process's handle table (one guest process).
HandleTable& Handles();

namespace detail {
// The dispatcher lock and condition variable behind every wait.
std::mutex& DispatcherMutex();
std::condition_variable& DispatcherCondition();
// True when the calling thread is a guest thread that has been asked to stop. Set up by the
// guest thread itself; host threads are never asked.
bool CurrentThreadAbortRequested();
void SetCurrentThreadAbortFlag(const std::atomic<bool>* flag);
// The calling guest thread's count of waits it is blocked in (null on a host thread): a
// BlockedScope spans each wait, so others can tell when a thread has come to rest.
void SetCurrentThreadBlockedCount(std::atomic<uint32_t>* count);
class BlockedScope {
 public:
  BlockedScope();
  ~BlockedScope();
  BlockedScope(const BlockedScope&) = delete;
  BlockedScope& operator=(const BlockedScope&) = delete;

 private:
  std::atomic<uint32_t>* count_;
};
}  // namespace detail

}  // namespace rex::kernel
