#pragma once
// Guest threads: a host thread with its own register file, a guest stack (r1) and a
// thread block (r13) in guest memory.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"
#include "rex/kernel/object.h"

namespace rex::kernel {

class KernelState;

// The block r13 points at (guest memory, big-endian).
struct GuestThreadBlock {
  be<uint32_t> self;  // guest address of this block
  be<uint32_t> thread_id;
  be<uint32_t> stack_base;   // lowest address of the stack
  be<uint32_t> stack_limit;  // one past the highest
  uint8_t reserved[0xF0];
  uint8_t crt_data[0x100];  // the C runtime's per-thread data
};
static_assert(sizeof(GuestThreadBlock) == 0x200);
constexpr uint32_t kThreadBlockCrtData = 0x100;  // offset of crt_data
static_assert(offsetof(GuestThreadBlock, crt_data) == kThreadBlockCrtData);

// Thrown by ExitThread; the thread's entry catches it.
struct GuestThreadExit {
  uint32_t code;
};

class GuestThread final : public WaitableObject {
 public:
  static constexpr uint32_t kMinStackSize = 64 * 1024;
  static constexpr uint32_t kThreadBlockSize = 0x1000;  // block at r13, page-sized

  struct Options {
    uint32_t entry = 0;       // guest address of the entry function
    uint32_t parameter = 0;   // its one argument (r3)
    uint32_t stack_size = 0;  // rounded up to at least kMinStackSize
    bool suspended = false;   // created suspended: runs once resumed
    std::string name;         // for logs
  };

  ~GuestThread() override;
  ObjectType type() const override { return ObjectType::kThread; }

  uint32_t id() const { return id_; }
  const std::string& name() const { return name_; }
  uint32_t stack_base() const { return stack_base_; }
  uint32_t stack_size() const { return stack_size_; }
  uint32_t thread_block() const { return block_; }

  // The suspend count before the call. Resuming a thread that runs (count 0) leaves one
  // resume pending, which the thread's next suspension of itself takes at once: a resume that
  // arrives just before the thread suspends itself is not lost.
  uint32_t Resume();
  // The suspend count before the call. A thread that suspends itself blocks here until it is
  // resumed; another thread stops at its next kernel call.
  uint32_t Suspend();
  uint32_t suspend_count() const;

  int32_t priority() const { return priority_.load(std::memory_order_relaxed); }
  void set_priority(int32_t p) { priority_.store(p, std::memory_order_relaxed); }
  // Hardware thread (0-5) the title asked for; the host scheduler decides.
  int32_t processor() const { return processor_.load(std::memory_order_relaxed); }
  int32_t set_processor(int32_t p) { return processor_.exchange(p, std::memory_order_relaxed); }

  // True while the thread waits: on an object, a critical section, in a sleep or suspended.
  bool blocked() const { return blocked_.load(std::memory_order_acquire) != 0; }
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // The host thread has left its start: it runs its entry, or ends without running it. A
  // thread made runnable by CreateThread has, by the time the call returns (unless the host
  // does not schedule it for a long while).
  bool begun() const;
  uint32_t exit_code() const { return exit_code_.load(std::memory_order_acquire); }
  // Why the thread died of an error (a call to an address with no function, a fatal trap, a
  // host error); empty when it returned, exited or was asked to stop. Read once ended().
  const std::string& failure() const { return failure_; }

  // Asks the thread to stop: it ends at its next kernel call or wherever it waits.
  void RequestAbort();
  bool abort_requested() const { return abort_.load(std::memory_order_acquire); }

  // The guest thread the caller runs on, or null on a host thread.
  static GuestThread* Current();
  // Called by kernel functions: blocks while the calling guest thread is suspended and ends
  // it (GuestThreadAbort) when it has been asked to stop. Nothing on a host thread.
  static void SafePoint();
  // Sleeps on the calling thread; a guest thread asked to stop wakes and ends.
  static void SleepFor(uint32_t ms);

 private:
  friend class KernelState;
  GuestThread(KernelState& kernel, uint32_t id, const Options& options);
  bool IsSignaledLocked() const override { return ended_.load(std::memory_order_relaxed); }
  void Start(std::shared_ptr<GuestThread> self);
  void Run();
  // With state_mutex_ held: waits while suspended; false when asked to stop.
  bool WaitWhileSuspendedLocked(std::unique_lock<std::mutex>& lock);
  void UpdateAttentionLocked();
  // Until the host thread has left its start (to run its entry, or to end) or `limit` passes;
  // true once it has.
  bool WaitUntilBegun(std::chrono::milliseconds limit);

  KernelState& kernel_;
  const uint32_t id_;
  const std::string name_;
  const uint32_t entry_;
  const uint32_t parameter_;
  uint32_t stack_base_ = 0;
  uint32_t stack_size_ = 0;
  uint32_t block_ = 0;
  uint32_t alloc_base_ = 0;  // the whole stack allocation: guard, stack, thread block
  uint32_t alloc_size_ = 0;
  std::unique_ptr<PPCContext> context_;
  std::thread host_;

  mutable std::mutex state_mutex_;
  std::condition_variable state_cv_;
  uint32_t suspend_count_ = 0;
  bool resume_pending_ = false;
  bool begun_ = false;                  // the host thread has left its start: it runs its entry or has ended
  std::atomic<bool> attention_{false};  // suspended or asked to stop: SafePoint looks closer
  std::atomic<bool> abort_{false};
  std::atomic<uint32_t> blocked_{0};  // waits the thread is in (see detail::BlockedScope)
  std::atomic<bool> ended_{false};
  std::atomic<uint32_t> exit_code_{0};
  std::string failure_;  // written before ended_ is set
  std::atomic<int32_t> priority_{0};
  std::atomic<int32_t> processor_{0};
};

// The thread id of the caller: the guest thread's id, or a stable id of its own for a host
// thread that calls kernel functions.
uint32_t CurrentThreadId();

}  // namespace rex::kernel
