// The middleware threads and tick, and the worker threads, with real guest threads.
#include <chrono>
#include <thread>

#include "rex/core/service.h"
#include "rex/kernel/kernel.h"
#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/internal.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

using namespace std::chrono_literals;

// Polls `done` for up to five seconds.
bool Eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look after the deadline, in case the condition came true during the final sleep.
  return done();
}

TEST(PmwTick, SleepsToOneMillisecondPastTheNextBoundary) {
  struct Case {
    uint64_t now;
    // The rows fit boundaries every 1000/60 ms. From 1010 the next is 1016.67, so the thread
    // sleeps 7 ms to 1017; at 1017 the next is 1033.33, which gives 17 ms to 1034.
    uint32_t sleep;
  } cases[] = {
      {1000, 17},
      {1010, 7},
      {1016, 1},
      {1017, 17},
      {0, 17},
      {999, 2},
      {0xFFFFFFFFull, 6},        // the next boundary lies past the 32-bit wrap
      {0x100000000ull + 5, 16},  // after a wrap the wrap count carries on
  };
  for (const auto& c : cases) EXPECT_EQ(pmw::TickSleepMs(c.now), c.sleep) << c.now;
}

class PmwClockTest : public PmwTest {
 protected:
  PmwClockTest() {
    // The service is registered by address. `clock` is a member and is already constructed here,
    // so the calls that follow can read it.
    rex::SetService<rex::kernel::Clock>(&clock);
    env.Call(PmwInitLock);
  }
  // Unregistered before the member is destroyed, since the service would otherwise keep a pointer
  // to a dead clock.
  ~PmwClockTest() override { rex::SetService<rex::kernel::Clock>(nullptr); }
  void SetMs(uint64_t ms) { clock.now_ns = ms * 1'000'000; }
  FakeClock clock;
};

TEST_F(PmwClockTest, MillisecondClockCountsTheTickCountsWraps) {
  // 16 ms before the 32-bit tick count wraps. The next reading has 0x10 in its low word, and with
  // one wrap counted the result is 0x100000000 + 0x10.
  SetMs(0xFFFFFFF0);
  EXPECT_EQ(uint64_t(env.Call(PmwGetTimeMs)), 0xFFFFFFF0ull);
  SetMs(0x100000010);  // GetTickCount reads 0x10
  EXPECT_EQ(uint64_t(env.Call(PmwGetTimeMs)), 0x100000010ull);
  EXPECT_EQ(uint32_t(Ref<PmwClock>(gPmwClock).wraps), 1u);
  // 0x20 lies above the last tick count of 0x10, so no second wrap may be counted.
  SetMs(0x100000020);
  EXPECT_EQ(uint64_t(env.Call(PmwGetTimeMs)), 0x100000020ull);
  EXPECT_EQ(uint32_t(Ref<PmwClock>(gPmwClock).wraps), 1u);
}

TEST_F(PmwClockTest, WaitTickReturnsOnTheFakeClock) {
  // At 1016 the tick is 1 ms away. The fake clock stands still during the sleep, so the call may
  // not wait for the clock to reach the boundary.
  SetMs(1016);
  env.Call(PmwWaitTick);  // one millisecond of real sleep
  EXPECT_EQ(uint32_t(Ref<PmwClock>(gPmwClock).last_tick), 1016u);
}

class PmwThreadsTest : public PmwTest {
 protected:
  PmwThreadsTest() {
    CaptureLog();
    env.Call(PmwInitLock);
    env.Call(PmwServerTablesInit);
    auto& p = Ref<PmwThreadParams>(gPmwThreadParams);
    // The first three values are the priorities of threads 2, 4 and 6, the last three their
    // processors; thread 6 gets priority -15 on processor 3.
    const int32_t defaults[6] = {2, 1, -15, 5, 5, 3};
    for (int i = 0; i < 3; ++i) {
      p.priority[i] = defaults[i];
      p.processor[i] = defaults[3 + i];
    }
  }
  // A thread record takes 8 bytes with the handle at byte 4, so thread 6, at index 2, has its
  // handle at byte 20.
  uint32_t Handle(int t) { return rex::GuestRead32(base, gPmwThreads.addr + 8 * t + 4); }
  // The guest threads change these words while the test polls them, so they are loaded atomically.
  uint32_t Word(uint32_t addr) { return pmw::AtomicWord(base, addr).load(); }
};

TEST_F(PmwThreadsTest, ThreadsServeTheirSlotsUntilStopped) {
  std::atomic<int> slot2{0}, slot4{0};
  // The closure counts its call and returns 0, whatever the count, because of the factor 0. It
  // refers to a local variable, so the threads must be stopped before the test returns.
  env.Call(PmwServerAdd, 2, Closure(0, [&](PPCContext&, uint8_t*, uint32_t) { return uint32_t(++slot2 * 0); }), 0u, 0u);
  env.Call(PmwServerAdd, 4, Closure(1, [&](PPCContext&, uint8_t*, uint32_t) { return uint32_t(++slot4 * 0); }), 0u, 0u);
  // Repeating the cycle shows that threads can be created again after a stop. The counters live in
  // guest memory and are set back before each creation, while none of the threads exists.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    rex::GuestWrite32(base, gPmwTickCount, 0);
    rex::GuestWrite32(base, gPmwWakeCount, 0);
    slot2 = slot4 = 0;
    ASSERT_EQ(int32_t(env.Call(PmwCreateThreads)), 0);
    EXPECT_EQ(int32_t(env.Call(PmwSetThreadPriorities)), 0);
    EXPECT_EQ(int32_t(env.Call(GetThreadPriority, Handle(2))), -15);
    // The threads are created suspended, which is why the priorities can be set before any of them
    // has run.
    for (int t = 0; t < 3; ++t) env.Call(ResumeThread, Handle(t));
    ASSERT_TRUE(Eventually([&] { return Word(gPmwTickCount) >= 4 && slot4 >= 3; }));
    EXPECT_EQ(int32_t(env.Call(PmwStopThreads)), 0);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(Handle(t), 0u);
      EXPECT_EQ(rex::GuestRead32(base, gPmwThreadFlags.addr + 8 * t), 0u);
    }
    uint32_t ticks = Word(gPmwTickCount), wakes = Word(gPmwWakeCount);
    // Slot 2 is served once per tick. The two counts can be compared exactly only now, because
    // nothing runs after the stop.
    EXPECT_EQ(uint32_t(slot2), ticks);
    // Thread 6 has nothing to serve: one pass for the start and one per resume by thread 2.
    EXPECT_GE(wakes, 1u);
    // With 4 ticks this allows 1 to 5 passes; the exact number depends on how the threads are
    // scheduled.
    EXPECT_LE(wakes, ticks + 1);
  }
  EXPECT_TRUE(Recorder().log.empty());
}

TEST_F(PmwThreadsTest, StopEndsAThreadThatSleepsInItsTick) {
  ASSERT_EQ(int32_t(env.Call(PmwCreateThreads)), 0);
  env.Call(ResumeThread, Handle(1));
  // `runs` is an array of 32-bit words, so slot 4 stands 16 bytes into it.
  uint32_t runs4 = gPmwServers.addr + offsetof(PmwServerTable, runs) + 4 * 4;
  // Two runs show that thread 4 is in its loop, so the stop meets it at work or asleep in the
  // tick.
  ASSERT_TRUE(Eventually([&] { return Word(runs4) >= 2u; }));
  auto start = std::chrono::steady_clock::now();
  // Threads 2 and 6 were never resumed: stop resumes them so that they see their flags.
  EXPECT_EQ(int32_t(env.Call(PmwStopThreads)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 950ms);  // a lost resume would cost a 1 s wait
  // Thread 2 was resumed by the stop alone and must see its flag before it serves slot 2 even
  // once.
  EXPECT_EQ(uint32_t(Ref<PmwServerTable>(gPmwServers).runs[2]), 0u);
}

TEST_F(PmwThreadsTest, WakeRaisesThreadSixUntilItTakesTheWake) {
  ASSERT_EQ(int32_t(env.Call(PmwCreateThreads)), 0);
  env.Call(ResumeThread, Handle(2));
  // Thread 6 has to finish its first pass before it is woken, or the wake could be mixed up with
  // its start.
  ASSERT_TRUE(Eventually([&] { return Word(gPmwWakeCount) >= 1; }));
  // The call returns after the wake has been taken: the pending word is 0 at once and the priority
  // is back at -15.
  env.Call(PmwWakeServerThread6, 0u);
  EXPECT_EQ(Word(gPmwWakePending), 0u);
  EXPECT_EQ(int32_t(env.Call(GetThreadPriority, Handle(2))), -15);
  EXPECT_EQ(int32_t(env.Call(PmwStopThreads)), 0);
  EXPECT_TRUE(Recorder().log.empty());
}

class PmwWorkerTest : public PmwTest {
 protected:
  PmwWorkerTest() {
    CaptureLog();
    env.Call(PmwWorkerLockInit);
  }
  // The default area is off by one on purpose: 0x201 is rounded up to 0x204. Creation still
  // accepts the 88 bytes, although 3 of them are lost.
  uint32_t NewWorker(uint32_t area = kScratch + 0x201) {
    uint32_t w = env.Call(PmwFsWorkerCreate, area, 88u);
    EXPECT_EQ(w, (area + 3) & ~3u);
    return w;
  }
  PmwWorker& W(uint32_t w) { return Ref<PmwWorker>(w); }
  // A job that counts its runs and keeps its argument. It may run on the worker's thread, hence
  // the atomic members.
  uint32_t Counter() {
    return Closure(0, [this](PPCContext&, uint8_t*, uint32_t arg) {
      ++runs;
      last_arg = arg;
      return 0u;
    });
  }
  std::atomic<int> runs{0};
  std::atomic<uint32_t> last_arg{0};
};

TEST_F(PmwWorkerTest, CreationRefusesSmallAndNullAreas) {
  // 87 bytes are one too few. The null area is given the full 88 so that its address is the reason
  // for the refusal.
  EXPECT_EQ(uint32_t(env.Call(PmwFsWorkerCreate, kScratch, 87u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsWorkerCreate, 0u, 88u)), 0u);
  EXPECT_EQ(Recorder().log, (std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtWorkerSmall)),
                                                      Text(pmw::TextAddr(pmw::kTxtWorkerNull))}));
  uint32_t w = NewWorker();
  EXPECT_EQ(uint32_t(W(w).valid), 1u);
  EXPECT_EQ(uint32_t(W(w).running), 1u);
  EXPECT_EQ(int32_t(W(w).current_processor), -1);
  EXPECT_EQ(int32_t(W(w).ticket), 0);
}

TEST_F(PmwWorkerTest, TicketsCountUpAndWrapToOne) {
  uint32_t w = NewWorker();
  uint32_t job = Counter();
  int32_t t1 = env.Call(PmwWorkerPost, w, job, 0x51u);
  EXPECT_EQ(t1, 1);
  // PmwWorkerWait does not block: it answers 1 once the ticket has finished and 0 before that, so
  // the test polls it.
  ASSERT_TRUE(Eventually([&] { return uint32_t(env.Call(PmwWorkerWait, w, t1)) == 1; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(last_arg, 0x51u);
  // Set by hand to get near the limit, which is possible because no job is pending. The next
  // ticket is 0x7FFFFFFE and the one after it 1, so a ticket is never 0 or negative.
  W(w).ticket = 0x7FFFFFFD;
  int32_t t = env.Call(PmwWorkerPost, w, job, 0u);
  EXPECT_EQ(t, 0x7FFFFFFE);
  // The job must be finished first, as a post while one is pending would return -1 and not the
  // wrapped ticket.
  env.Call(PmwWorkerFinish, w, t);
  EXPECT_EQ(int32_t(env.Call(PmwWorkerPost, w, job, 0u)), 1);
}

TEST_F(PmwWorkerTest, APostWhilePendingIsRefusedAndChangesNothing) {
  uint32_t w = NewWorker();
  std::atomic<bool> release{false}, inside{false};
  uint32_t slow = Closure(1, [&](PPCContext&, uint8_t*, uint32_t) {
    inside = true;
    while (!release) std::this_thread::sleep_for(1ms);
    return 0u;
  });
  int32_t t = env.Call(PmwWorkerPost, w, slow, 0x77u);
  // Waits until the job is really running, so the refusals below meet a worker that is busy for
  // certain.
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  // The refused post must leave the job, argument and ticket of the running one as they were.
  EXPECT_EQ(int32_t(env.Call(PmwWorkerPost, w, Counter(), 0x88u)), -1);
  EXPECT_EQ(uint32_t(W(w).job), slow);
  EXPECT_EQ(uint32_t(W(w).argument), 0x77u);
  EXPECT_EQ(int32_t(W(w).ticket), t);
  EXPECT_EQ(int32_t(env.Call(PmwWorkerPostA, w)), 1);
  EXPECT_EQ(uint32_t(env.Call(PmwWorkerWait, w, t)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwWorkerWait, w, t - 1)), 1u);  // an older ticket has finished
  // The job has to be let go before PmwWorkerFinish, which waits for the running job and would
  // otherwise not return.
  release = true;
  env.Call(PmwWorkerFinish, w, t);
  EXPECT_EQ(uint32_t(W(w).pending), 0u);
  EXPECT_EQ(int32_t(env.Call(PmwWorkerPostA, w)), 0);
  // The refused counting job was not kept for later either.
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(Recorder().log.empty());
}

TEST_F(PmwWorkerTest, ANullJobIsDropped) {
  uint32_t w = NewWorker();
  int32_t t = env.Call(PmwWorkerPost, w, 0u, 5u);
  EXPECT_GT(t, 0);
  ASSERT_TRUE(Eventually([&] { return uint32_t(env.Call(PmwWorkerWait, w, t)) == 1; }));
  EXPECT_EQ(uint32_t(W(w).pending), 0u);
  // The second null job goes through PmwWorkerFinish; the first was left to the worker's own
  // thread.
  t = env.Call(PmwWorkerPost, w, 0u, 5u);
  env.Call(PmwWorkerFinish, w, t);
  EXPECT_EQ(uint32_t(W(w).pending), 0u);
}

TEST_F(PmwWorkerTest, FinishRacingTheWorkerRunsEachJobExactlyOnce) {
  uint32_t w = NewWorker();
  uint32_t job = Counter();
  constexpr int kRuns = 2000;
  // The worker and the finishing thread both try for the job, and either may win. In each round
  // the job must have run exactly once by the time PmwWorkerFinish returns.
  for (int i = 0; i < kRuns; ++i) {
    int32_t t = env.Call(PmwWorkerPost, w, job, uint32_t(i));
    ASSERT_GT(t, 0) << i;
    env.Call(PmwWorkerFinish, w, t);
    ASSERT_EQ(runs, i + 1) << "after finishing job " << i;
    ASSERT_EQ(uint32_t(W(w).pending), 0u);
  }
  // Gives a job that was wrongly taken twice time to show up as an extra run.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, kRuns);
}

TEST_F(PmwWorkerTest, UnusableWorkersAreLoggedAndRefused) {
  uint32_t unset = kScratch + 0x400;  // zero: never set up
  struct Case {
    // Calls without a result to check return 0 from the lambda, so one table can hold them all.
    std::function<int32_t()> call;
    int32_t result;
    pmw::TextId log;
  } cases[] = {
      {[&] { return int32_t(env.Call(PmwWorkerPost, 0u, 0u, 0u)); }, -1, pmw::kTxtWorkerNull},
      {[&] { return int32_t(env.Call(PmwWorkerPost, unset, 0u, 0u)); }, -1, pmw::kTxtWorkerInvalid},
      {[&] { return int32_t(env.Call(PmwWorkerPostA, unset)); }, -1, pmw::kTxtWorkerInvalid},
      {[&] { return int32_t(env.Call(PmwWorkerWait, unset, 1u)); }, 0, pmw::kTxtWorkerInvalid},
      {[&] {
         env.Call(PmwWorkerFinish, 0u, 1u);
         return 0;
       },
       0, pmw::kTxtWorkerNull},
      {[&] {
         env.Call(PmwWorkerSetPriority, unset, 1);
         return 0;
       },
       0, pmw::kTxtWorkerInvalid},
      {[&] {
         env.Call(PmwWorkerSetProcessor, 0u, 1);
         return 0;
       },
       0, pmw::kTxtWorkerNull},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Recorder().Clear();
    EXPECT_EQ(cases[i].call(), cases[i].result) << i;
    EXPECT_EQ(Recorder().log, std::vector<std::string>{Text(pmw::TextAddr(cases[i].log))}) << i;
  }
}

TEST_F(PmwWorkerTest, PriorityAndProcessorRequests) {
  uint32_t w = NewWorker();
  env.Call(PmwWorkerSetPriority, w, 1);
  EXPECT_EQ(int32_t(W(w).priority), 1);
  EXPECT_EQ(int32_t(env.Call(GetThreadPriority, uint32_t(W(w).thread))), 1);
  auto start = std::chrono::steady_clock::now();
  // A new worker already has current_processor -1, so this request changes nothing.
  env.Call(PmwWorkerSetProcessor, w, -1);  // the current processor: nothing to do, no sleep
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8ms);
  EXPECT_EQ(int32_t(W(w).requested_processor), -1);
  // The request is stored at once, but the worker moves itself later, so the word at byte 76 of
  // its record is polled.
  env.Call(PmwWorkerSetProcessor, w, 4);
  EXPECT_EQ(int32_t(W(w).requested_processor), 4);
  EXPECT_TRUE(Eventually([&] { return int32_t(pmw::AtomicWord(base, w + 76).load()) == 4; }));
}

}  // namespace
}  // namespace quarn::test
