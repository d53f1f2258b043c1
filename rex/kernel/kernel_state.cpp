/*
 * Creates and stops guest threads and hands out their stacks from one fixed guest range.
 * CreateThread first joins threads that have ended, then takes a block, lays out guard page, stack
 * and thread block in it, and starts the host thread. Shutdown refuses new threads, asks the
 * listed ones to stop and waits for OnThreadEnded to wake it. The mutex guards the thread list,
 * the free map and the byte count, and is not recursive, so joins and stop requests happen outside
 * it.
 */
#include "rex/kernel/kernel_state.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>

#include "rex/core/guest.h"
#include "rex/core/log.h"

namespace rex::kernel {

uint32_t NextThreadId();

namespace {
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kGuardSize = kPage;
// The entry call gets a small area above r1, as every caller leaves its callee.
constexpr uint32_t kInitialFrame = 0x100;
// How long a creator waits at most for a thread it made runnable to get going. A title that
// polls a word the new thread sets first then finds it set, instead of sleeping a round.
constexpr std::chrono::milliseconds kStartWait{50};
}  // namespace

// If the range cannot be mapped, the free map stays empty and every later CreateThread returns
// null for want of a stack.
KernelState::KernelState(Memory& memory) : memory_(memory) {
  if (!memory_.Commit(kThreadStackRegionBase, kThreadStackRegionEnd - kThreadStackRegionBase, Protect::kReadWrite,
                      "thread stacks")) {
    log::Get("kernel")->error("cannot map the thread stack range 0x{:08X}-0x{:08X}", kThreadStackRegionBase,
                              kThreadStackRegionEnd - 1);
  } else {
    free_.emplace(kThreadStackRegionBase, kThreadStackRegionEnd - kThreadStackRegionBase);
  }
}

KernelState::~KernelState() {
  if (!shut_down_) Shutdown(std::chrono::seconds(5));
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) {
    if (!t->ended()) {
      log::Get("kernel")->error("guest thread {} ({}) outlives the kernel state", t->id(), t->name());
    }
  }
}

// First fit from the lowest address. The block covers guard page, stack and thread block, and all
// three count as in use. The caller must not hold the mutex.
bool KernelState::AllocStack(uint32_t stack_size, StackBlock* out) {
  uint64_t need = uint64_t(kGuardSize) + stack_size + GuestThread::kThreadBlockSize;
  std::lock_guard lock(mutex_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < need) continue;
    uint32_t start = it->first, size = it->second;
    free_.erase(it);
    // The block is cut from the front, and what is left goes back under its new start address.
    if (size > need) free_.emplace(start + uint32_t(need), size - uint32_t(need));
    in_use_ += need;
    *out = {start, uint32_t(need)};
    memory_.SetProtect(start, kGuardSize, Protect::kNone);
    return true;
  }
  return false;
}

void KernelState::FreeStack(const StackBlock& block) {
  if (!block.size) return;
  // Give the pages back to the host; they read as zero when the range is used again.
  madvise(memory_.Translate(block.base), block.size, MADV_DONTNEED);
  // The guard page becomes writable again before the block enters the free map; later, another
  // thread could already own the range, and its new guard would be undone.
  memory_.SetProtect(block.base, kGuardSize, Protect::kReadWrite);
  std::lock_guard lock(mutex_);
  uint32_t start = block.base, size = block.size;
  // Finds the first free block above this one. Joining it first and the one below second keeps
  // neighbours merged: freeing 0x70005000 (size 0x5000) between free blocks 0x70000000 (0x5000)
  // and 0x7000A000 (0x6000) leaves a single block of 0x10000 bytes.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && start + size == next->first) {
    size += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      free_.erase(prev);
    }
  }
  free_.emplace(start, size);
  in_use_ -= block.size;
}

std::shared_ptr<GuestThread> KernelState::CreateThread(const GuestThread::Options& options) {
  auto log = log::Get("kernel");
  {
    std::vector<std::shared_ptr<GuestThread>> ended;
    {
      std::lock_guard lock(mutex_);
      if (shut_down_) {
        log->warn("thread creation refused: the kernel is shutting down");
        return nullptr;
      }
      ReapLocked(ended);
    }
    // Joined without the mutex, because OnThreadEnded takes it and a thread still on its way there
    // could never finish.
    for (auto& t : ended) t->host_.join();
  }

  // Rounds up to whole pages, so 0x40001 becomes 0x41000 if that is above the minimum. In 64 bits
  // a request of 0xFFFFFFFF gives 0x100000000, which the next test refuses, instead of wrapping to
  // 0.
  uint64_t rounded =
      (uint64_t(std::max(options.stack_size, GuestThread::kMinStackSize)) + kPage - 1) & ~uint64_t(kPage - 1);
  if (rounded > kThreadStackRegionEnd - kThreadStackRegionBase) {
    log->error("thread creation refused: stack of {} bytes", options.stack_size);
    return nullptr;
  }
  uint32_t stack_size = uint32_t(rounded);
  StackBlock block{};
  if (!AllocStack(stack_size, &block)) {
    log->error("thread creation refused: no room for a stack of {} bytes", stack_size);
    return nullptr;
  }

  std::shared_ptr<GuestThread> t(new GuestThread(*this, NextThreadId(), options));
  t->alloc_base_ = block.base;
  t->alloc_size_ = block.size;
  // With a block at 0x70000000 and a stack of 0x40000 bytes, the stack starts at 0x70001000, the
  // thread block at 0x70041000, and r1 at 0x70040F00. The stack grows down towards the guard page.
  t->stack_base_ = block.base + kGuardSize;
  t->stack_size_ = stack_size;
  t->block_ = t->stack_base_ + stack_size;
  auto& tb = GuestRef<GuestThreadBlock>(base(), t->block_);
  tb.self = t->block_;
  tb.thread_id = t->id();
  tb.stack_base = t->stack_base_;
  tb.stack_limit = t->block_;
  t->context_->r1.u64 = t->block_ - kInitialFrame;
  t->context_->r13.u64 = t->block_;
  // Must be settled before Start, so that the host thread finds the suspension already in place.
  t->suspend_count_ = options.suspended ? 1 : 0;
  {
    std::lock_guard lock(t->state_mutex_);
    t->UpdateAttentionLocked();
  }
  try {
    t->Start(t);
  } catch (const std::exception& e) {
    log->error("thread creation failed: {}", e.what());
    FreeStack(block);
    return nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    // Listed only after a successful start, so Shutdown never waits for a thread that has no host
    // thread.
    threads_.push_back(t);
  }
  if (!options.suspended) t->WaitUntilBegun(kStartWait);
  return t;
}

void KernelState::OnThreadEnded(GuestThread*) {
  // The lock keeps the wake-up from falling between Shutdown's test of ended() and its sleep;
  // ended() must already be true by then.
  std::lock_guard lock(mutex_);
  ended_cv_.notify_all();
}

// Only moves the references out, and may reorder the list. The caller holds the mutex and joins
// the threads after releasing it.
void KernelState::ReapLocked(std::vector<std::shared_ptr<GuestThread>>& ended) {
  auto keep = std::partition(threads_.begin(), threads_.end(), [](auto& t) { return !t->ended(); });
  for (auto it = keep; it != threads_.end(); ++it) ended.push_back(std::move(*it));
  threads_.erase(keep, threads_.end());
}

bool KernelState::Shutdown(std::chrono::milliseconds timeout) {
  std::vector<std::shared_ptr<GuestThread>> all;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    all = threads_;
  }
  // Works on a copy of the list, so the mutex is free while threads react and end.
  for (auto& t : all) t->RequestAbort();
  all.clear();

  std::vector<std::shared_ptr<GuestThread>> ended;
  bool all_ended;
  {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    all_ended = ended_cv_.wait_until(lock, deadline, [this] {
      return std::all_of(threads_.begin(), threads_.end(), [](auto& t) { return t->ended(); });
    });
    // Runs after a timeout too: the threads that did end are still joined below, and the list
    // keeps just the ones to report. With no threads the wait succeeds at once.
    ReapLocked(ended);
    if (!all_ended) {
      abandoned_ = true;
      for (auto& t : threads_) {
        log::Get("kernel")->warn("guest thread {} ({}) did not stop; leaving it running", t->id(), t->name());
      }
    }
  }
  for (auto& t : ended) t->host_.join();
  return all_ended;
}

size_t KernelState::live_thread_count() const {
  std::lock_guard lock(mutex_);
  // Ended threads stay listed until the next reap, so the list's size would count too many.
  return size_t(std::count_if(threads_.begin(), threads_.end(), [](auto& t) { return !t->ended(); }));
}

uint64_t KernelState::stack_bytes_in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace rex::kernel
