#pragma once
// Guest memory with the kernel running: guest threads can be created, waited on and stopped.
// Test bodies run on guest threads as host closures behind one registered entry point.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "rex/kernel/clock.h"
#include "rex/kernel/kernel.h"
#include "rex/kernel/kernel_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

// The body of a test thread; its result is the thread's exit code.
using ThreadBody = std::function<uint32_t(PPCContext& ctx, uint8_t* base)>;

class KernelTest : public GuestTest {
 protected:
  KernelTest();
  ~KernelTest() override;

  // CreateThread on the fixture's context with `body` as the thread's work; the handle.
  uint32_t StartThread(ThreadBody body, bool suspended = false, uint32_t stack_size = 0, uint32_t* thread_id = nullptr);
  // The guest address of an entry that runs `body` with the thread parameter as its index:
  // for tests that call CreateThread themselves.
  static uint32_t BodyEntry();
  static uint32_t AddBody(ThreadBody body);

  // WaitForSingleObject from the fixture's (host) thread.
  uint32_t Wait(uint32_t handle, uint32_t ms = rex::kernel::kInfinite);
  // Waits (a few seconds at most) until the thread rests: in a wait, a sleep or a suspension.
  // From then on it cannot move until something wakes it, so what it has not done yet it
  // will not do on its own.
  bool WaitUntilBlocked(uint32_t handle);
  // A guest address that holds no function.
  static constexpr uint32_t kNoFunction = 0x82440000;

  rex::kernel::KernelState kernel{env.memory()};
};

}  // namespace quarn::test
