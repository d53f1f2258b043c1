#include "rex/kernel/object.h"

namespace rex::kernel {

bool WaitableObject::Wait(std::optional<uint32_t> timeout_ms) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return IsSignaledLocked(); };
  if (!timeout_ms) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(*timeout_ms), ready)) {
    return false;
  }
  OnAcquireLocked();
  return true;
}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signaled_ = true;
  }
  if (manual_reset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signaled_ = false;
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
  std::shared_ptr<Object> keep;  // released outside the lock: a destructor may take handles
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return false;
  keep = std::move(it->second);
  objects_.erase(it);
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
