#pragma once
// The kernel's process state: the guest threads and the guest range their stacks come from.
// Handed to the kernel functions as a service (rex::GetService<rex::kernel::KernelState>()).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rex/core/memory.h"
#include "rex/kernel/thread.h"

namespace rex::kernel {

// Guest stacks and thread blocks: above the largest default heap (768 MiB), below the range the
// test fixture keeps for its own stack.
constexpr uint32_t kThreadStackRegionBase = 0x70000000;
constexpr uint32_t kThreadStackRegionEnd = 0x7FE00000;

class KernelState {
 public:
  explicit KernelState(Memory& memory);
  // Shuts down (see Shutdown) if that has not been done.
  ~KernelState();
  KernelState(const KernelState&) = delete;
  KernelState& operator=(const KernelState&) = delete;

  Memory& memory() { return memory_; }
  uint8_t* base() { return memory_.base(); }

  // A new guest thread (its host thread already exists and waits while suspended), or null
  // (logged) when its stack cannot be had.
  std::shared_ptr<GuestThread> CreateThread(const GuestThread::Options& options);

  // Asks every guest thread to stop and waits up to `timeout` for all of them to end. False
  // when some thread did not end (one that loops without calling the kernel): then this
  // object and the guest memory must be left alive, as that thread still uses them.
  bool Shutdown(std::chrono::milliseconds timeout);

  size_t live_thread_count() const;
  // Bytes of the stack range in use (stacks, guards and thread blocks).
  uint64_t stack_bytes_in_use() const;

 private:
  friend class GuestThread;
  struct StackBlock {
    uint32_t base;  // guard page first
    uint32_t size;
  };
  bool AllocStack(uint32_t stack_size, StackBlock* out);
  void FreeStack(const StackBlock& block);
  void OnThreadEnded(GuestThread* thread);
  void ReapLocked(std::vector<std::shared_ptr<GuestThread>>& ended);

  Memory& memory_;
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::vector<std::shared_ptr<GuestThread>> threads_;
  std::map<uint32_t, uint32_t> free_;  // start -> size, coalesced
  uint64_t in_use_ = 0;
  bool shut_down_ = false;
  bool abandoned_ = false;
};

}  // namespace rex::kernel
