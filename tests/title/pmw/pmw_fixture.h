#pragma once
// The middleware's image data laid into guest memory with the kernel running, and guest
// callbacks that record what the library hands them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/kernel_fixture.h"
#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/pmw/pmw.h"

namespace quarn::test {

// What the recording callbacks saw.
struct PmwRecorder {
  std::mutex mutex;
  std::vector<std::string> log;                             // the log routine's messages
  std::vector<std::string> app_errors;                      // the application's error callback
  std::vector<std::string> diag;                            // the diagnostic callback ("<null>" for a null message)
  std::vector<uint32_t> user_words;                         // user words passed to any of the three
  std::vector<std::pair<uint32_t, int32_t>> error_routine;  // (argument, code) of object error routines
  int enter_hooks = 0;
  int leave_hooks = 0;
  void Clear();
};
PmwRecorder& Recorder();

class PmwTest : public KernelTest {
 public:
  // Guest addresses of the recording callbacks.
  static constexpr uint32_t kLogFn = 0x82470000;
  static constexpr uint32_t kAppErrorFn = 0x82470004;
  static constexpr uint32_t kDiagFn = 0x82470008;
  static constexpr uint32_t kEnterHookFn = 0x8247000C;
  static constexpr uint32_t kLeaveHookFn = 0x82470010;
  static constexpr uint32_t kErrorRoutineFn = 0x82470014;
  // A guest function that runs a host closure (by index, set with Closure()).
  static constexpr uint32_t kClosureBase = 0x82471000;
  static constexpr int kClosureCount = 32;

 protected:
  PmwTest();
  ~PmwTest() override;

  // Installs `fn` as closure `index`; its guest address. The closure gets (r3) and gives r3.
  uint32_t Closure(int index, std::function<uint32_t(PPCContext&, uint8_t*, uint32_t)> fn);

  // Routes the library's log to the recorder (the default goes to the host log).
  void CaptureLog();

  std::string Text(uint32_t addr) const { return reinterpret_cast<const char*>(rex::GuestHost(base, addr)); }
  void PutText(uint32_t addr, const std::string& s) {
    std::memcpy(rex::GuestHost(base, addr), s.c_str(), s.size() + 1);
  }
  template <typename T>
  T& Ref(uint32_t addr) {
    return rex::GuestRef<T>(base, addr);
  }

  // Scratch guest memory for buffers and records: statics far from every subsystem's globals.
  static constexpr uint32_t kScratch = 0x83400000;
  static constexpr uint32_t kScratchSize = 0x100000;
};

}  // namespace quarn::test
