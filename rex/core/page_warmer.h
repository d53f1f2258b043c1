#pragma once
// Brings fresh host pages in on a thread of its own, so that the thread that writes them first
// does not take their page faults one by one (a fresh 8 MiB texture is 2,048 of them, about
// 4 ms). What the pages hold is left as it is: a page in use meanwhile is never written.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace rex {

class PageWarmer {
 public:
  PageWarmer() = default;
  ~PageWarmer();
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // Queues [p, p + bytes); the pages must stay mapped read-write until Drain returns or the
  // warmer is destroyed. The thread starts with the first range.
  void Warm(void* p, size_t bytes);
  // Waits until every range queued so far is in.
  void Drain();

 private:
  struct Range {
    uint8_t* p;
    size_t bytes;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Range> queue_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

// Faults [p, p + bytes) in for writing without changing a byte of it (the calling thread).
void WarmPages(void* p, size_t bytes);

}  // namespace rex
