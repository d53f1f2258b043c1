#pragma once
// Kernel objects and the handle table that guest code sees them through.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace rex::kernel {

enum class ObjectType : uint8_t { kEvent, kSemaphore, kThread, kFile, kEnumerator, kDecompressor, kListener, kOther };

class Object {
 public:
  virtual ~Object() = default;
  virtual ObjectType type() const = 0;
};

// An object a thread can wait on. Derived classes say when they are signalled and what a
// satisfied wait takes (an auto-reset event resets, a semaphore counts down).
class WaitableObject : public Object {
 public:
  // Waits until signalled; `timeout_ms` empty = for ever. True when the wait was satisfied.
  bool Wait(std::optional<uint32_t> timeout_ms);
  // Wakes every waiter so it can look again; call after a change that may signal.
  void NotifyAll() { cv_.notify_all(); }

 protected:
  // Both run with mutex_ held.
  virtual bool IsSignaledLocked() const = 0;
  virtual void OnAcquireLocked() {}
  std::mutex mutex_;
  std::condition_variable cv_;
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

}  // namespace rex::kernel
