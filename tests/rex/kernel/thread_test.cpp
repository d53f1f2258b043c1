// Guest threads: creation, suspension, exit, stacks and shutdown.
#include <sys/prctl.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rex/core/call.h"
#include "rex/kernel/thread.h"
#include "rex/xapi/errors.h"
#include "tests/support/kernel_fixture.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;
using rex::kernel::kWaitObject0;
using rex::kernel::kWaitTimeout;

// Polls `cond` for up to a few seconds: for states a host thread reaches on its own time.
template <typename F>
bool Eventually(F cond) {
  // 5000 rounds of at least 1 ms each give a slow host five seconds or more, while a condition
  // that already holds returns without sleeping.
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One more look after the last sleep, so a state reached during that sleep still counts.
  return cond();
}

using ThreadTest = KernelTest;

TEST_F(ThreadTest, CreatedSuspendedRunsOnlyOnceResumed) {
  std::atomic<int> ran{0};
  uint32_t id = 0;
  // The body returns 42, which can only show up as the exit code if the thread ran to its end. The
  // `true` asks for a suspended start.
  uint32_t h = StartThread(
      [&](PPCContext&, uint8_t*) {
        ran = 1;
        return 42u;
      },
      true, 0, &id);
  ASSERT_NE(h, 0u);
  EXPECT_NE(id, 0u);
  // Waiting until the thread is parked gives the two checks below their meaning: without it, `ran`
  // could be 0 merely because the host thread had not got going yet.
  ASSERT_TRUE(WaitUntilBlocked(h));
  EXPECT_EQ(Wait(h, 0), kWaitTimeout);
  EXPECT_EQ(ran.load(), 0);
  // ResumeThread returns the suspend count from before the call, so 1 means that the creation
  // suspend was the only one and the thread is now free to run.
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, h)), 1u);
  EXPECT_EQ(Wait(h), kWaitObject0);
  EXPECT_EQ(ran.load(), 1);
  // The object is looked up while the handle is still open, since the exit code and id are read
  // from the thread itself and not through a guest call.
  auto t = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(h);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->exit_code(), 42u);
  EXPECT_EQ(t->id(), id);
  // A thread that has ended stays signalled.
  EXPECT_EQ(Wait(h, 0), kWaitObject0);
  EXPECT_EQ(uint32_t(env.Call(CloseHandle, h)), 1u);
}

// A creator that polls a word its new thread sets first finds it set without sleeping a round;
// one made suspended is not waited for.
TEST_F(ThreadTest, ARunnableThreadHasBegunWhenCreateThreadReturns) {
  // Both bodies spin on this gate, so the runnable thread cannot finish before `begun()` is looked
  // at; it is opened only after both checks.
  std::atomic<bool> go{false};
  auto body = [&](PPCContext&, uint8_t*) {
    while (!go) std::this_thread::yield();
    return 0u;
  };
  uint32_t runnable = StartThread(body);
  uint32_t suspended = StartThread(body, true);
  ASSERT_NE(runnable, 0u);
  ASSERT_NE(suspended, 0u);
  auto r = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(runnable);
  auto s = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(suspended);
  ASSERT_TRUE(r && s);
  EXPECT_TRUE(r->begun());
  // Once the suspended thread is known to be parked, `begun()` being false says that creation
  // holds it ahead of its body, and not that it was looked at too soon.
  ASSERT_TRUE(WaitUntilBlocked(suspended));
  EXPECT_FALSE(s->begun());
  // The gate opens before the resume, so the second thread passes straight through its loop.
  go = true;
  env.Call(ResumeThread, suspended);
  EXPECT_EQ(Wait(runnable), kWaitObject0);
  EXPECT_EQ(Wait(suspended), kWaitObject0);
  EXPECT_TRUE(s->begun());
  EXPECT_EQ(uint32_t(env.Call(CloseHandle, runnable)), 1u);
  EXPECT_EQ(uint32_t(env.Call(CloseHandle, suspended)), 1u);
}

// Short sleeps and timed waits do not run late by the host's default timer slack (50 us).
TEST_F(ThreadTest, GuestThreadsSleepWithoutTimerSlack) {
  // Starts at a value the check below rejects, so a body that did not run cannot pass.
  std::atomic<long> slack{-1};
  uint32_t h = StartThread([&](PPCContext&, uint8_t*) {
    // Timer slack belongs to the calling host thread, so it has to be read inside the guest body;
    // reading it in the test would give the fixture thread's own value.
    slack = prctl(PR_GET_TIMERSLACK);
    return 0u;
  });
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Wait(h), kWaitObject0);
  // The unit is nanoseconds. 1 is the smallest slack that can be asked for, because setting 0
  // brings back the thread's default.
  EXPECT_EQ(slack.load(), 1);
  EXPECT_EQ(uint32_t(env.Call(CloseHandle, h)), 1u);
}

TEST_F(ThreadTest, ThreadSeesItsOwnStackBlockAndId) {
  // Plain fields are enough here: the guest thread writes them before it ends, and the test reads
  // them only after its wait on that thread has succeeded.
  struct Seen {
    uint32_t r1, r13, id, block_id, block_self;
  } seen{};
  uint32_t id = 0;
  uint32_t h = StartThread(
      [&](PPCContext& c, uint8_t* b) {
        seen.r1 = c.r1.u32;
        seen.r13 = c.r13.u32;
        seen.id = rex::Call(c, b, GetCurrentThreadId);
        // The word at r13 holds the block's own address and the word 4 bytes on holds the thread
        // id. Both are read as guest memory, the way the title's code would reach them.
        seen.block_id = rex::GuestRead32(b, c.r13.u32 + 4);
        seen.block_self = rex::GuestRead32(b, c.r13.u32);
        return 0u;
      },
      false, 0x3000, &id);
  ASSERT_EQ(Wait(h), kWaitObject0);
  auto t = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(h);
  // A small request still gets the smallest stack.
  EXPECT_EQ(t->stack_size(), rex::kernel::GuestThread::kMinStackSize);
  // The stack grows down, so r1 may equal the end address of the stack but must lie above its
  // base. That is why one bound is strict and the other is not.
  EXPECT_GT(seen.r1, t->stack_base());
  EXPECT_LE(seen.r1, t->stack_base() + t->stack_size());
  EXPECT_GE(t->stack_base(), rex::kernel::kThreadStackRegionBase);
  EXPECT_EQ(seen.r13, t->thread_block());
  EXPECT_EQ(seen.block_self, seen.r13);
  EXPECT_EQ(seen.id, id);
  EXPECT_EQ(seen.block_id, id);
  // The fixture's own thread asks the same question and must get another answer, which rules out
  // one id shared by the whole process.
  EXPECT_NE(seen.id, uint32_t(env.Call(GetCurrentThreadId)));
  env.Call(CloseHandle, h);
}

TEST_F(ThreadTest, ExitThreadAndMissingEntryEndTheThreadWithItsCode) {
  // ExitThread does not come back to the body, so the thread's code is the 7 passed to it and not
  // the 99 after it.
  uint32_t h = StartThread([](PPCContext& c, uint8_t* b) {
    rex::Call(c, b, ExitThread, 7u);
    return 99u;  // not reached
  });
  ASSERT_EQ(Wait(h), kWaitObject0);
  EXPECT_EQ(rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(h)->exit_code(), 7u);

  // An entry address with no function ends that thread (logged), not the process.
  rex::GuestStackFrame frame(ctx, 16);
  // The flags are 0, so the thread starts without a resume and meets the missing entry by itself.
  // Creation still succeeds: the bad address shows only when the new thread tries to run it. The
  // frame's slot receives the id.
  uint32_t bad = env.Call(CreateThread, 0u, 0u, kNoFunction, 0u, 0u, frame.addr());
  ASSERT_NE(bad, 0u);
  EXPECT_EQ(Wait(bad, 5000), kWaitObject0);
  env.Call(CloseHandle, h);
  env.Call(CloseHandle, bad);
}

TEST_F(ThreadTest, ResumeOfARunningThreadIsTakenByItsNextSelfSuspend) {
  // The body suspends itself through its real handle, which exists only after StartThread returns,
  // so it has to be passed in through this variable.
  std::atomic<uint32_t> handle{0};
  std::atomic<bool> resumed_early{false};
  // 99 stands for "not written yet"; the value expected later is 0.
  std::atomic<uint32_t> suspend_result{99};
  uint32_t w = StartThread(
      [&](PPCContext& c, uint8_t* b) {
        while (!resumed_early.load()) std::this_thread::yield();
        suspend_result = uint32_t(rex::Call(c, b, SuspendThread, handle.load()));  // returns at once
        return 0u;
      },
      true);
  // Stored before the gate opens, so the body reads its own handle and not 0.
  handle = w;
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, w)), 1u);  // the creation suspend
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, w)), 0u);  // running: left pending
  // Opened only after the second resume, so that resume is certain to land ahead of the
  // SuspendThread call it is meant to cancel.
  resumed_early = true;
  EXPECT_EQ(Wait(w, 10000), kWaitObject0);
  // The self-suspend reports a previous count of 0 and uses up the pending resume instead of
  // parking the thread.
  EXPECT_EQ(suspend_result.load(), 0u);
  // Only one resume is kept: two early resumes do not let two suspends through.
  std::atomic<int> passes{0};
  std::atomic<bool> go{false};
  uint32_t w2 = StartThread(
      [&](PPCContext& c, uint8_t* b) {
        while (!go.load()) std::this_thread::yield();
        // The first turn takes the one pending resume and passes; the second finds none left and
        // parks. `passes` therefore stops at 1 until another resume comes.
        for (int i = 0; i < 2; ++i) {
          rex::Call(c, b, SuspendThread, handle.load());
          passes.fetch_add(1);
        }
        return 0u;
      },
      false);
  handle = w2;
  // The thread was not created suspended and still spins on `go`, so both of these calls find it
  // running with a count of 0.
  env.Call(ResumeThread, w2);
  env.Call(ResumeThread, w2);
  go = true;
  ASSERT_TRUE(Eventually([&] { return passes.load() == 1; }));
  // The first pass is awaited before the block. `passes` is read again afterwards, because a
  // parked thread can no longer raise it and a value of 1 is then final.
  ASSERT_TRUE(WaitUntilBlocked(w2));
  EXPECT_EQ(passes.load(), 1);
  EXPECT_EQ(Wait(w2, 0), kWaitTimeout);
  // This resume meets a thread that is really suspended, so it returns 1 where the early ones had
  // nothing to lower.
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, w2)), 1u);
  EXPECT_EQ(Wait(w2, 10000), kWaitObject0);
  env.Call(CloseHandle, w);
  env.Call(CloseHandle, w2);
}

// The middleware's pattern: a worker suspends itself after each pass and a tick thread resumes
// it once per pass. A resume that lands before the worker's suspend must not leave the worker
// asleep for ever. Run with and without threads that keep every core busy.
class SelfSuspendTest : public KernelTest, public ::testing::WithParamInterface<int> {};

TEST_P(SelfSuspendTest, TenThousandSelfSuspendsAndResumesLoseNoWakeUp) {
  constexpr int kPasses = 10000;
  std::atomic<bool> stop_load{false};
  std::vector<std::thread> load;
  // These are plain host threads that only burn processor time, so the guest threads get preempted
  // at awkward points, such as between the worker's count and its suspend.
  for (int i = 0; i < GetParam(); ++i) {
    load.emplace_back([&] {
      volatile uint64_t x = 0;
      while (!stop_load.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  std::atomic<uint32_t> handle{0};
  std::atomic<int> passes{0};
  // Created suspended so that `handle` is filled in before the first pass reads it.
  uint32_t worker = StartThread(
      [&](PPCContext& c, uint8_t* b) {
        for (int i = 0; i < kPasses; ++i) {
          // Counted before the suspend on purpose: from here on the ticker may resume the worker,
          // even if SuspendThread has not been entered yet. This gap is the race under test.
          passes.fetch_add(1);
          rex::Call(c, b, SuspendThread, handle.load());
        }
        return 0u;
      },
      true);
  handle = worker;
  uint32_t ticker = StartThread([&](PPCContext& c, uint8_t* b) {
    // Resume number i waits for pass number i, so at most one resume is ever outstanding. After
    // resume 1 the ticker holds back until `passes` is 2, which the worker reaches only by getting
    // through its first suspend. One pending resume is thus enough to lose nothing.
    for (int i = 1; i <= kPasses; ++i) {
      while (passes.load() < i) std::this_thread::yield();
      rex::Call(c, b, ResumeThread, handle.load());
    }
    return 0u;
  });
  // Only undoes the creation suspend. The ticker's resumes cannot be spent on it, because they
  // wait for a pass that the worker has yet to make.
  env.Call(ResumeThread, worker);
  // The ticker ends after sending its last resume, and the worker needs that resume to leave its
  // last suspend, hence this order of waits.
  EXPECT_EQ(Wait(ticker, 60000), kWaitObject0);
  EXPECT_EQ(Wait(worker, 60000), kWaitObject0) << "worker stuck after " << passes.load() << " passes";
  EXPECT_EQ(passes.load(), kPasses);
  // The checks above are EXPECTs, not ASSERTs, so that control gets here even on failure:
  // destroying a std::thread that is still joinable would terminate the process.
  stop_load = true;
  for (auto& t : load) t.join();
  env.Call(CloseHandle, worker);
  env.Call(CloseHandle, ticker);
}

// 0 runs the pair without added load, 8 with eight busy host threads.
INSTANTIATE_TEST_SUITE_P(Load, SelfSuspendTest, ::testing::Values(0, 8));

TEST_F(ThreadTest, SuspendingAnotherThreadStopsItAtItsNextKernelCall) {
  std::atomic<uint64_t> count{0};
  std::atomic<bool> stop{false};
  uint32_t h = StartThread([&](PPCContext& c, uint8_t* b) {
    while (!stop.load()) {
      // Raised before the kernel call, so while the thread is held inside Sleep the count stays
      // fixed.
      count.fetch_add(1);
      rex::Call(c, b, Sleep, 0u);
    }
    return 0u;
  });
  ASSERT_TRUE(Eventually([&] { return count.load() > 10; }));
  // The two suspends return the counts before them, 0 and then 1, which leaves the thread
  // suspended twice.
  EXPECT_EQ(uint32_t(env.Call(SuspendThread, h)), 0u);
  EXPECT_EQ(uint32_t(env.Call(SuspendThread, h)), 1u);
  // Held at its next kernel call.
  ASSERT_TRUE(WaitUntilBlocked(h));
  // Taken only once the thread is parked; read earlier, the loop could still add to it after the
  // snapshot.
  uint64_t seen = count.load();
  // Returns 2 and leaves 1, so the thread must stay where it is. The second resume below returns
  // 1, leaves 0 and lets it run on.
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, h)), 2u);
  auto thread = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(h);
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->blocked());  // still suspended once
  EXPECT_EQ(count.load(), seen);
  EXPECT_EQ(uint32_t(env.Call(ResumeThread, h)), 1u);
  EXPECT_TRUE(Eventually([&] { return count.load() > seen; }));
  stop = true;
  EXPECT_EQ(Wait(h, 10000), kWaitObject0);
  env.Call(CloseHandle, h);
}

TEST_F(ThreadTest, PriorityAndProcessorAreRecorded) {
  // Started suspended so that the thread is still alive while its settings are changed and read
  // back.
  uint32_t h = StartThread([](PPCContext&, uint8_t*) { return 0u; }, true);
  EXPECT_EQ(uint32_t(env.Call(GetThreadPriority, h)), 0u);
  EXPECT_EQ(uint32_t(env.Call(SetThreadPriority, h, -15)), 1u);
  EXPECT_EQ(int32_t(env.Call(GetThreadPriority, h)), -15);
  EXPECT_EQ(uint32_t(env.Call(SetThreadPriority, h, 2)), 1u);
  EXPECT_EQ(int32_t(env.Call(GetThreadPriority, h)), 2);
  // A priority of 16 is refused with 0 and an error code, and the earlier value of 2 stays in
  // force.
  EXPECT_EQ(uint32_t(env.Call(SetThreadPriority, h, 16)), 0u);
  EXPECT_EQ(rex::xapi::GetLastErrorValue(), rex::kernel::kErrorInvalidParameter);
  EXPECT_EQ(int32_t(env.Call(GetThreadPriority, h)), 2);

  // The call returns the processor set before: 0 at first, then the 5 given here. The console has
  // six hardware threads, numbered 0 to 5, so 6 is refused and gives 0xFFFFFFFF.
  EXPECT_EQ(uint32_t(env.Call(XSetThreadProcessor, h, 5u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(XSetThreadProcessor, h, 3u)), 5u);
  EXPECT_EQ(uint32_t(env.Call(XSetThreadProcessor, h, 6u)), 0xFFFFFFFFu);
  env.Call(ResumeThread, h);
  EXPECT_EQ(Wait(h), kWaitObject0);
  env.Call(CloseHandle, h);
}

TEST_F(ThreadTest, EndedThreadsGiveBackTheirStacks) {
  // Each round ends and closes its thread before the next begins, so with 1 MiB asked for each
  // time a stack that was kept would show in the total after the loop.
  for (int i = 0; i < 64; ++i) {
    uint32_t h = StartThread([](PPCContext&, uint8_t*) { return 0u; }, false, 0x100000);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(Wait(h), kWaitObject0);
    ASSERT_EQ(uint32_t(env.Call(CloseHandle, h)), 1u);
  }
  EXPECT_EQ(kernel.stack_bytes_in_use(), 0u);
  // A stack that was used before reads as zero for its next thread.
  std::atomic<uint32_t> dirty{0};
  uint32_t a = StartThread([&](PPCContext& c, uint8_t* b) {
    // Writes 0x1000 bytes below the stack pointer, in the unused part of a stack that grows down,
    // so the body's own frames are not touched.
    rex::GuestWrite32(b, c.r1.u32 - 0x1000, 0xDEADBEEF);
    dirty = c.r1.u32 - 0x1000;
    return 0u;
  });
  ASSERT_EQ(Wait(a), kWaitObject0);
  // Starts at 1, so the 0 expected below has to come from guest memory.
  std::atomic<uint32_t> reread{1};
  uint32_t b2 = StartThread([&](PPCContext&, uint8_t* b) {
    // Reads the very address the first thread wrote, not an offset from this thread's own r1.
    reread = rex::GuestRead32(b, dirty.load());
    return 0u;
  });
  ASSERT_EQ(Wait(b2), kWaitObject0);
  EXPECT_EQ(reread.load(), 0u);
  env.Call(CloseHandle, a);
  env.Call(CloseHandle, b2);
}

TEST_F(ThreadTest, ShutdownEndsThreadsThatWaitSleepOrAreSuspended) {
  // A manual-reset event that starts unsignalled and is not set anywhere in this test, so only
  // shutdown can end the wait on it.
  uint32_t ev = env.Call(CreateEventA, 0u, 1u, 0u, 0u);
  constexpr uint32_t kCs = 0x83F00000;
  env.Call(RtlInitializeCriticalSection, kCs);
  env.Call(RtlEnterCriticalSection, kCs);  // held by the fixture's thread for good
  std::atomic<uint32_t> self{0};
  // Every entry blocks in a different way: on an event, in an endless sleep, on a held critical
  // section, and in the creation suspend. The self-suspended thread is added after them.
  std::vector<uint32_t> handles = {
      StartThread([&](PPCContext& c, uint8_t* b) {
        return uint32_t(rex::Call(c, b, WaitForSingleObject, ev, rex::kernel::kInfinite));
      }),
      StartThread([](PPCContext& c, uint8_t* b) { return uint32_t(rex::Call(c, b, Sleep, rex::kernel::kInfinite)); }),
      StartThread([](PPCContext& c, uint8_t* b) { return uint32_t(rex::Call(c, b, RtlEnterCriticalSection, kCs)); }),
      StartThread([](PPCContext&, uint8_t*) { return 0u; }, true),  // never resumed
  };
  // This thread starts running at once, possibly before its handle is known here, so it spins
  // until `self` is filled in.
  uint32_t waiting_on_self = StartThread([&](PPCContext& c, uint8_t* b) {
    while (!self.load()) std::this_thread::yield();
    return uint32_t(rex::Call(c, b, SuspendThread, self.load()));
  });
  self = waiting_on_self;
  handles.push_back(waiting_on_self);
  // Shutdown is called only after all five are parked, so it has to wake real waits and not
  // threads that are still on their way to one.
  for (uint32_t h : handles) ASSERT_TRUE(WaitUntilBlocked(h));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(kernel.Shutdown(5s));
  // Finishing well inside the 5 s limit shows that the threads were woken, not that the limit ran
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  for (uint32_t h : handles) {
    // Handles outlive the shutdown: they can still be waited on, show their threads as ended, and
    // have to be closed.
    EXPECT_EQ(Wait(h, 0), kWaitObject0);
    env.Call(CloseHandle, h);
  }
  EXPECT_EQ(kernel.stack_bytes_in_use(), 0u);
  // No new threads once shut down.
  EXPECT_EQ(StartThread([](PPCContext&, uint8_t*) { return 0u; }), 0u);
  env.Call(RtlLeaveCriticalSection, kCs);
  env.Call(CloseHandle, ev);
}

}  // namespace
}  // namespace quarn::test
