// Events, semaphores, waits, handles, critical sections, atomic words and clocks.
#include <atomic>
#include <thread>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/service.h"
#include "rex/kernel/global_lock.h"
#include "rex/xapi/errors.h"
#include "tests/support/kernel_fixture.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;
using rex::kernel::kInfinite;
using rex::kernel::kWaitFailed;
using rex::kernel::kWaitObject0;
using rex::kernel::kWaitTimeout;

// The tests call guest kernel functions from the test thread through env.Call and from started
// guest threads through rex::Call, then check result codes and guest memory. Where one thread must
// be seen to block, WaitUntilBlocked confirms it before the step that should release it; elsewhere
// a zero or short timeout shows that an object is not signalled. Handle arrays, output words,
// counters and critical section records lie at offsets from this address. Some offsets are used by
// several tests, so each test sets its words before it relies on them.
constexpr uint32_t kScratch = 0x83E00000;  // statics region, free for tests

using SyncTest = KernelTest;

TEST_F(SyncTest, EventWaitResults) {
  struct Case {
    bool manual, initial;
    uint32_t timeout;
    uint32_t first, second;  // two waits in a row
  };
  const Case cases[] = {
      {true, true, 0, kWaitObject0, kWaitObject0},   // manual stays set
      {false, true, 0, kWaitObject0, kWaitTimeout},  // auto resets on the satisfied wait
      {true, false, 0, kWaitTimeout, kWaitTimeout},
      {false, false, 20, kWaitTimeout, kWaitTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    uint32_t h = env.Call(CreateEventA, 0u, uint32_t(c.manual), uint32_t(c.initial), 0u);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Wait(h, c.timeout), c.first);
    EXPECT_EQ(Wait(h, c.timeout), c.second);
    // Set followed by reset must leave the event clear in both modes, whatever state the two waits
    // left it in.
    EXPECT_EQ(uint32_t(env.Call(SetEvent, h)), 1u);
    EXPECT_EQ(uint32_t(env.Call(ResetEvent, h)), 1u);
    EXPECT_EQ(Wait(h, 0), kWaitTimeout);
    EXPECT_EQ(uint32_t(env.Call(CloseHandle, h)), 1u);
  }
}

TEST_F(SyncTest, EventSetReleasesWaitingThreads) {
  // An auto-reset event lets one of two waiters through per Set; a manual one lets both.
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    uint32_t ev = env.Call(CreateEventA, 0u, uint32_t(manual), 0u, 0u);
    std::atomic<int> through{0};
    // The lambda holds a reference to the counter of this round, so both threads must have ended
    // before the round does. The waits near the end of the loop see to that.
    auto waiter = [&, ev](PPCContext& c, uint8_t* b) {
      uint32_t r = rex::Call(c, b, WaitForSingleObject, ev, kInfinite);
      through.fetch_add(1);
      return r;
    };
    uint32_t a = StartThread(waiter), b = StartThread(waiter);
    // Both threads must be inside their wait before the event is set; otherwise the zero count
    // below would only show that they had not got there yet.
    ASSERT_TRUE(WaitUntilBlocked(a));
    ASSERT_TRUE(WaitUntilBlocked(b));
    EXPECT_EQ(through.load(), 0);
    env.Call(SetEvent, ev);
    if (manual) {
      EXPECT_EQ(Wait(a, 5000), kWaitObject0);
      EXPECT_EQ(Wait(b, 5000), kWaitObject0);
      EXPECT_EQ(through.load(), 2);
    } else {
      // One ends; the other is back in its wait on the event the first one reset.
      env.Write32(kScratch + 0x400, a);
      env.Write32(kScratch + 0x404, b);
      // Either thread may win, so this waits for any of the two thread handles and learns from the
      // index which one ended.
      uint32_t index = env.Call(WaitForMultipleObjects, 2u, kScratch + 0x400, 0u, 5000u);
      // A timeout or failure code is not below 2 either, so this also catches a wait that did not
      // succeed.
      ASSERT_LT(index, 2u);
      uint32_t other = index == 0 ? b : a;
      ASSERT_TRUE(WaitUntilBlocked(other));
      EXPECT_EQ(Wait(other, 0), kWaitTimeout);
      EXPECT_EQ(through.load(), 1);
    }
    // In the auto case this lets the remaining thread through. In the manual case both have ended
    // and it changes nothing.
    env.Call(SetEvent, ev);
    // An ended thread stays signalled, so waiting again on one that was already waited for
    // succeeds at once.
    EXPECT_EQ(Wait(a, 5000), kWaitObject0);
    EXPECT_EQ(Wait(b, 5000), kWaitObject0);
    EXPECT_EQ(through.load(), 2);
    for (uint32_t h : {a, b, ev}) env.Call(CloseHandle, h);
  }
}

TEST_F(SyncTest, WaitOnThreadTimesOutUntilItEnds) {
  uint32_t ev = env.Call(CreateEventA, 0u, 1u, 0u, 0u);
  uint32_t t = StartThread(
      [ev](PPCContext& c, uint8_t* b) { return uint32_t(rex::Call(c, b, WaitForSingleObject, ev, kInfinite)); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(t, 50), kWaitTimeout);
  // The bound leaves 5 ms of slack below the 50 asked for. There is no upper bound, so a busy
  // machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  env.Call(SetEvent, ev);
  EXPECT_EQ(Wait(t, 5000), kWaitObject0);
  env.Call(CloseHandle, t);
  env.Call(CloseHandle, ev);
}

TEST_F(SyncTest, WaitForMultipleObjectsAnyAndAll) {
  // e0 is manual and e1 resets itself, which shows what each kind of wait consumes. In the calls
  // below the third argument is 0 for any and 1 for all.
  uint32_t e0 = env.Call(CreateEventA, 0u, 1u, 0u, 0u);
  uint32_t e1 = env.Call(CreateEventA, 0u, 0u, 0u, 0u);
  env.Write32(kScratch, e0);
  env.Write32(kScratch + 4, e1);
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 2u, kScratch, 0u, 0u)), kWaitTimeout);
  env.Call(SetEvent, e1);
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 2u, kScratch, 1u, 0u)), kWaitTimeout);
  // Wait-all took nothing: e1 (auto reset) is still set.
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 2u, kScratch, 0u, 0u)), kWaitObject0 + 1);
  env.Call(SetEvent, e0);
  env.Call(SetEvent, e1);
  // A satisfied wait-all reports the base value, with no index added.
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 2u, kScratch, 1u, 0u)), kWaitObject0);
  EXPECT_EQ(Wait(e1, 0), kWaitTimeout);  // taken by the wait-all
  EXPECT_EQ(Wait(e0, 0), kWaitObject0);  // manual stays
  // A bad handle among them, or a count of 0, fails the whole wait.
  env.Write32(kScratch + 4, 0x1234);
  // e0 is still set and would satisfy this wait at index 0, so the failure shows that the bad
  // handle outweighs a ready one.
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 2u, kScratch, 0u, 0u)), kWaitFailed);
  EXPECT_EQ(uint32_t(env.Call(WaitForMultipleObjects, 0u, kScratch, 0u, 0u)), kWaitFailed);
  env.Call(CloseHandle, e0);
  env.Call(CloseHandle, e1);
}

TEST_F(SyncTest, SemaphoreCountsAndRefusesPastItsMaximum) {
  // Starts at a count of 1 with a maximum of 2.
  uint32_t s = env.Call(CreateSemaphoreA, 0u, 1, 2, 0u);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Wait(s, 0), kWaitObject0);
  EXPECT_EQ(Wait(s, 0), kWaitTimeout);
  // Releasing 2 from 0 just reaches the maximum, and the count before the release, 0, is written
  // to the given address.
  EXPECT_EQ(uint32_t(env.Call(ReleaseSemaphore, s, 2, kScratch)), 1u);
  EXPECT_EQ(env.Read32(kScratch), 0u);
  // A refused release must add nothing, not even the part that would fit: the waits below succeed
  // twice and then time out.
  EXPECT_EQ(uint32_t(env.Call(ReleaseSemaphore, s, 1, 0u)), 0u);  // would be 3 of 2
  EXPECT_EQ(Wait(s, 0), kWaitObject0);
  EXPECT_EQ(Wait(s, 0), kWaitObject0);
  EXPECT_EQ(Wait(s, 0), kWaitTimeout);
  // A starting count above the maximum yields no handle.
  EXPECT_EQ(uint32_t(env.Call(CreateSemaphoreA, 0u, 3, 2, 0u)), 0u);
  env.Call(CloseHandle, s);
}

TEST_F(SyncTest, BadAndClosedHandlesGiveTheConsoleErrorResults) {
  uint32_t closed = env.Call(CreateEventA, 0u, 0u, 0u, 0u);
  ASSERT_EQ(uint32_t(env.Call(CloseHandle, closed)), 1u);
  uint32_t event = env.Call(CreateEventA, 0u, 0u, 0u, 0u);  // not a thread
  struct Case {
    const char* call;
    PPCFunc* f;
    uint32_t failure;
  };
  const Case cases[] = {
      {"WaitForSingleObject", WaitForSingleObject, kWaitFailed},
      {"ResumeThread", ResumeThread, 0xFFFFFFFFu},
      {"SuspendThread", SuspendThread, 0xFFFFFFFFu},
      {"SetThreadPriority", SetThreadPriority, 0},
      {"GetThreadPriority", GetThreadPriority, rex::kernel::kThreadPriorityErrorReturn},
      {"XSetThreadProcessor", XSetThreadProcessor, 0xFFFFFFFFu},
      {"SetEvent", SetEvent, 0},
      {"ResetEvent", ResetEvent, 0},
      {"ReleaseSemaphore", ReleaseSemaphore, 0},
      {"CloseHandle", CloseHandle, 0},
  };
  for (const auto& c : cases) {
    for (uint32_t h : {0u, 0xFFFFFFFFu, 0xDEAD0000u, closed, event}) {
      // The event is a valid target for these four calls, so they are left out for it. Closing it
      // here would also make the close at the end fail. The other calls stay in and must treat a
      // handle of the wrong type as invalid.
      bool typed_ok =
          h == event && (c.f == WaitForSingleObject || c.f == SetEvent || c.f == ResetEvent || c.f == CloseHandle);
      if (typed_ok) continue;
      SCOPED_TRACE(testing::Message() << c.call << " 0x" << std::hex << h);
      // Clears the error first, so that a code left by the previous case cannot pass for this one.
      rex::xapi::SetLastError(0);
      // A valid second argument where one is taken.
      EXPECT_EQ(rex::Call(ctx, base, c.f, h, 1u, 0u).u32(), c.failure);
      EXPECT_EQ(rex::xapi::GetLastErrorValue(), rex::kernel::kErrorInvalidHandle);
    }
  }
  EXPECT_EQ(uint32_t(env.Call(CloseHandle, event)), 1u);
}

TEST_F(SyncTest, CriticalSectionIsRecursiveForItsOwnerAndExcludesOthers) {
  constexpr uint32_t cs = kScratch + 0x100;
  constexpr uint32_t counter = kScratch + 0x200;
  env.Call(RtlInitializeCriticalSection, cs);
  env.Write32(counter, 0);
  // Each round adds two, so the total must be 2 x 8 x 5000 = 80000.
  constexpr int kThreads = 8, kRounds = 5000;
  std::vector<uint32_t> handles;
  for (int i = 0; i < kThreads; ++i) {
    handles.push_back(StartThread([](PPCContext& c, uint8_t* b) {
      for (int r = 0; r < kRounds; ++r) {
        rex::Call(c, b, RtlEnterCriticalSection, cs);
        rex::Call(c, b, RtlEnterCriticalSection, cs);  // again, as owner
        // A plain read-modify-write: only exclusion keeps it exact.
        uint32_t v = rex::GuestRead32(b, counter);
        // Giving up the processor between the read and the write, once in 64 rounds, makes a lost
        // update likely if the section let a second thread in.
        if ((r & 63) == 0) std::this_thread::yield();
        rex::GuestWrite32(b, counter, v + 1);
        rex::Call(c, b, RtlLeaveCriticalSection, cs);
        // Still held after one leave of two enters.
        uint32_t v2 = rex::GuestRead32(b, counter);
        // This second update comes after the first leave, so a section that was freed too early
        // would lose counts here.
        rex::GuestWrite32(b, counter, v2 + 1);
        rex::Call(c, b, RtlLeaveCriticalSection, cs);
      }
      return 0u;
    }));
  }
  for (uint32_t h : handles) {
    EXPECT_EQ(Wait(h, 60000), kWaitObject0);
    env.Call(CloseHandle, h);
  }
  EXPECT_EQ(env.Read32(counter), uint32_t(2 * kThreads * kRounds));
  // With all threads ended the record must be idle again: no owner, no depth and no waiter still
  // counted.
  auto& rec = rex::GuestRef<rex::kernel::GuestCriticalSection>(base, cs);
  EXPECT_EQ(uint32_t(rec.owner), 0u);
  EXPECT_EQ(uint32_t(rec.recursion_count), 0u);
  EXPECT_EQ(uint32_t(rec.waiters), 0u);
}

TEST_F(SyncTest, TryEnterAndLeaveByAnotherThread) {
  constexpr uint32_t cs = kScratch + 0x300;
  env.Call(RtlInitializeCriticalSection, cs);
  EXPECT_EQ(uint32_t(env.Call(RtlTryEnterCriticalSection, cs)), 1u);
  EXPECT_EQ(uint32_t(env.Call(RtlTryEnterCriticalSection, cs)), 1u);  // recursive
  // 9 is neither result of a try, so an unwritten value would show.
  std::atomic<uint32_t> other_try{9};
  uint32_t t = StartThread([&](PPCContext& c, uint8_t* b) {
    other_try = uint32_t(rex::Call(c, b, RtlTryEnterCriticalSection, cs));
    rex::Call(c, b, RtlLeaveCriticalSection, cs);  // not the owner: logged, no effect
    return 0u;
  });
  ASSERT_EQ(Wait(t), kWaitObject0);
  EXPECT_EQ(other_try.load(), 0u);
  auto& rec = rex::GuestRef<rex::kernel::GuestCriticalSection>(base, cs);
  EXPECT_EQ(uint32_t(rec.owner), rex::kernel::CurrentThreadId());
  // The depth counts the enters of the owner. It is still 2, so the other thread's leave took
  // nothing off.
  EXPECT_EQ(uint32_t(rec.recursion_count), 2u);
  env.Call(RtlLeaveCriticalSection, cs);
  // Each successful try needs its own leave; the owner is cleared only by this second one.
  env.Call(RtlLeaveCriticalSection, cs);
  EXPECT_EQ(uint32_t(rec.owner), 0u);
  // A thread blocked in Enter gets the section when it is left.
  env.Call(RtlEnterCriticalSection, cs);
  std::atomic<bool> entered{false};
  uint32_t t2 = StartThread([&](PPCContext& c, uint8_t* b) {
    rex::Call(c, b, RtlEnterCriticalSection, cs);
    entered = true;
    rex::Call(c, b, RtlLeaveCriticalSection, cs);
    return 0u;
  });
  // The thread must be stuck in Enter before the section is left, or its later entry would not
  // prove that a waiter is woken.
  ASSERT_TRUE(WaitUntilBlocked(t2));
  EXPECT_FALSE(entered.load());
  env.Call(RtlLeaveCriticalSection, cs);
  EXPECT_EQ(Wait(t2, 5000), kWaitObject0);
  EXPECT_TRUE(entered.load());
  // A null or unaligned record is refused, not touched.
  env.Call(RtlEnterCriticalSection, 0u);
  // Neither this call nor the one above has its result checked; the test only has to get past
  // them. The try below reports its refusal as 0.
  env.Call(RtlInitializeCriticalSection, cs + 2);
  EXPECT_EQ(uint32_t(env.Call(RtlTryEnterCriticalSection, 0u)), 0u);
  env.Call(CloseHandle, t);
  env.Call(CloseHandle, t2);
}

TEST_F(SyncTest, InterlockedWordOperations) {
  constexpr uint32_t w = kScratch + 0x400;
  env.Write32(w, 5);
  EXPECT_EQ(uint32_t(env.Call(InterlockedExchange, w, 9u)), 5u);
  EXPECT_EQ(env.Read32(w), 9u);
  // The arguments are the address, the new value and the value to compare with. The word holds 9,
  // not 8, so nothing is stored, and the old value comes back either way.
  EXPECT_EQ(uint32_t(env.Call(InterlockedCompareExchange, w, 1u, 8u)), 9u);  // no match
  EXPECT_EQ(env.Read32(w), 9u);
  EXPECT_EQ(uint32_t(env.Call(InterlockedCompareExchange, w, 1u, 9u)), 9u);
  EXPECT_EQ(env.Read32(w), 1u);
  // Increment and decrement return the new value, unlike the exchanges, which return the old one.
  EXPECT_EQ(uint32_t(env.Call(InterlockedIncrement, w)), 2u);
  EXPECT_EQ(uint32_t(env.Call(InterlockedDecrement, w)), 1u);
  EXPECT_EQ(uint32_t(env.Call(InterlockedDecrement, w)), 0u);
  // Going below 0 wraps round to the largest 32-bit value without an error.
  EXPECT_EQ(uint32_t(env.Call(InterlockedDecrement, w)), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(env.Call(InterlockedIncrement, w + 1)), 0u);  // unaligned: refused
  // The refused address overlaps this word, so its unchanged value shows that nothing was written.
  EXPECT_EQ(env.Read32(w), 0xFFFFFFFFu);

  // Under contention every increment and every exchange-to-1 counts once.
  env.Write32(w, 0);
  env.Write32(w + 4, 0);
  std::atomic<int> first_setters{0};
  std::vector<uint32_t> hs;
  for (int i = 0; i < 8; ++i) {
    hs.push_back(StartThread([&](PPCContext& c, uint8_t* b) {
      for (int r = 0; r < 5000; ++r) rex::Call(c, b, InterlockedIncrement, w);
      // Only the first exchange can find the 0; each later one gets back the 1 already stored, so
      // exactly one of the eight threads counts itself.
      if (uint32_t(rex::Call(c, b, InterlockedExchange, w + 4, 1u)) == 0) first_setters.fetch_add(1);
      return 0u;
    }));
  }
  for (uint32_t h : hs) {
    EXPECT_EQ(Wait(h, 60000), kWaitObject0);
    env.Call(CloseHandle, h);
  }
  // Eight threads of 5000 increments each.
  EXPECT_EQ(env.Read32(w), 40000u);
  EXPECT_EQ(first_setters.load(), 1);
}

TEST_F(SyncTest, GlobalCriticalRegionIsOneRecursiveLock) {
  // The attempt needs a thread of its own, because a recursive lock would let its holder in again.
  // Joining before the return makes the result ready to read.
  auto try_from_other_thread = [] {
    bool got = false;
    std::thread other([&] {
      got = rex::thread::global_critical_region::mutex().try_lock();
      if (got) rex::thread::global_critical_region::mutex().unlock();
    });
    other.join();
    return got;
  };
  {
    auto lock = rex::thread::global_critical_region::Acquire();
    rex::thread::global_critical_region region;
    // Both holds end with this block, so the attempt after it succeeds only if each was given
    // back.
    std::lock_guard again(region);  // the same thread may take it again
    EXPECT_FALSE(try_from_other_thread());
  }
  EXPECT_TRUE(try_from_other_thread());
}

TEST_F(SyncTest, ClocksComeFromTheInstalledClock) {
  FakeClock clock;
  // The clock is a local object, so it has to be uninstalled before the test returns. The checks
  // up to that point do not end the test early, which would skip that step.
  rex::SetService<rex::kernel::Clock>(&clock);
  clock.now_ns = 1'500'000'000;
  EXPECT_EQ(uint32_t(env.Call(GetTickCount)), 1500u);
  EXPECT_EQ(uint32_t(env.Call(QueryPerformanceCounter, kScratch)), 1u);
  // 1.5 seconds at 50 million ticks a second.
  EXPECT_EQ(rex::GuestRead64(base, kScratch), 75'000'000u);
  EXPECT_EQ(uint32_t(env.Call(QueryPerformanceFrequency, kScratch)), 1u);
  EXPECT_EQ(rex::GuestRead64(base, kScratch), 50'000'000u);
  // The tick count wraps at 2^32 milliseconds.
  clock.now_ns = (uint64_t(1) << 32) * 1'000'000 + 16'000'000;
  // The clock stands at 2^32 + 16 milliseconds, and the low 32 bits of that are 16.
  EXPECT_EQ(uint32_t(env.Call(GetTickCount)), 16u);
  // A null output address is answered with 0 for failure.
  EXPECT_EQ(uint32_t(env.Call(QueryPerformanceCounter, 0u)), 0u);
  // With no clock installed, the calls below read the host's.
  rex::SetService<rex::kernel::Clock>(nullptr);

  // The host clock never runs backwards.
  EXPECT_EQ(uint32_t(env.Call(QueryPerformanceCounter, kScratch)), 1u);
  uint64_t a = rex::GuestRead64(base, kScratch);
  env.Call(Sleep, 2u);
  env.Call(QueryPerformanceCounter, kScratch);
  // Two milliseconds at 50,000 ticks each, so the counter must have moved by at least 100,000.
  EXPECT_GE(rex::GuestRead64(base, kScratch) - a, 2u * 50'000u);
}

}  // namespace
}  // namespace quarn::test
