#pragma once
// The process-wide lock of reserved loads and conditional stores: guest code that needs an
// atomic read-modify-write beyond one word takes it.
#include <mutex>

namespace rex::thread {

class global_critical_region {
 public:
  static std::recursive_mutex& mutex();
  // std::unique_lock over the lock: `auto lock = global_critical_region::Acquire();`
  [[nodiscard]] static std::unique_lock<std::recursive_mutex> Acquire() {
    return std::unique_lock<std::recursive_mutex>(mutex());
  }
  // Lockable, so std::lock_guard<global_critical_region> works too.
  void lock() { mutex().lock(); }
  void unlock() { mutex().unlock(); }
  bool try_lock() { return mutex().try_lock(); }
};

}  // namespace rex::thread
