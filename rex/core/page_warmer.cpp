#include "rex/core/page_warmer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace rex {

void WarmPages(void* p, size_t bytes) {
  if (bytes == 0) return;
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t begin = uintptr_t(p) & ~(page - 1), end = uintptr_t(p) + bytes;
  // A piece at a time: each call holds the address space's lock, which every other thread's
  // mmap and munmap then waits for.
  constexpr uintptr_t kPiece = uintptr_t(256) << 10;
  uintptr_t at = begin;
  while (at < end && madvise(reinterpret_cast<void*>(at), std::min(kPiece, end - at), MADV_POPULATE_WRITE) == 0) {
    at += kPiece;
  }
  // Kernels before 5.14: a locked add of zero is a write that leaves the word as another thread
  // has it.
  for (; at < end; at += page) {
    auto* word = reinterpret_cast<std::atomic<uint8_t>*>(std::max(at, uintptr_t(p)));
    word->fetch_add(0, std::memory_order_relaxed);
  }
}

PageWarmer::~PageWarmer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PageWarmer::Warm(void* p, size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({static_cast<uint8_t*>(p), bytes});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void PageWarmer::Drain() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void PageWarmer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    Range r = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    WarmPages(r.p, r.bytes);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) done_.notify_all();
  }
  busy_ = false;
  done_.notify_all();
}

}  // namespace rex
