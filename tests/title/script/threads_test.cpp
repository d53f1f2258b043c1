// The thread pool and groups, the frame's run and its display list.
#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

class ThreadsTest : public ScriptTest {
 protected:
  uint32_t Alloc(uint32_t group) { return env.Call(ScriptAllocThread, group).u32(); }
  std::vector<uint32_t> Group(uint32_t g) {
    std::vector<uint32_t> v;
    uint32_t head = gScriptGroups.addr + 2 * kScriptThreadBytes * g, tail = head + kScriptThreadBytes;
    for (uint32_t c = env.Read32(head + 8); c != tail && v.size() <= 40; c = env.Read32(c + 8)) v.push_back(c);
    return v;
  }
  uint32_t GroupFlags(uint32_t g) { return Word(gScriptGroupFlags, g); }
  std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> s;
    for (auto g : {gScriptThreadPool, gScriptGroups, gScriptGroupFlags, gScriptFreeThreads}) {
      const uint8_t* p = rex::GuestHost(base, g.addr);
      s.insert(s.end(), p, p + g.size);
    }
    return s;
  }
  // A thread of group g running `text` of slot 0 (laid there once).
  uint32_t Run(uint32_t g, uint32_t label, int32_t priority = 0) {
    uint32_t t = Alloc(g);
    T(t).script_ptr = env.Call(ScriptLabelAddress, 0u, label).u32();
    T(t).run_priority = priority;
    return t;
  }
};

TEST_F(ThreadsTest, AllocationOrderReuseAndExhaustion) {
  EXPECT_EQ(Alloc(0), Pool(0));
  EXPECT_EQ(Alloc(0), Pool(1));
  EXPECT_EQ(Alloc(3), Pool(2));
  env.Call(ScriptFreeThread, Pool(1));
  EXPECT_EQ(Alloc(5), Pool(1));  // last in, first out
  for (uint32_t i = 3; i < 40; ++i) EXPECT_EQ(Alloc(i % 10), Pool(i));
  auto before = Snapshot();
  LogCapture log("script");
  EXPECT_EQ(Alloc(0), 0u);  // the 41st
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Alloc(10), 0u);  // no group 10
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(log.Lines(), 1u);  // the group is refused aloud; a full pool is no fault
}

TEST_F(ThreadsTest, GroupListsKeepAllocationOrderAndFreedRecordsNameTheirNeighbours) {
  uint32_t a = Alloc(2), b = Alloc(2), c = Alloc(2);
  T(b).display_kind = 7;
  EXPECT_EQ(Group(2), (std::vector<uint32_t>{a, b, c}));
  env.Call(ScriptFreeThread, b);
  EXPECT_EQ(Group(2), (std::vector<uint32_t>{a, c}));
  EXPECT_EQ(T(b).prev.get(), a);
  EXPECT_EQ(T(b).next.get(), c);
  EXPECT_EQ(T(b).display_kind.get(), 0u);
  EXPECT_EQ(T(b).next_free.get(), Pool(3));
  LogCapture log("script");
  env.Call(ScriptFreeThread, b);  // freed already
  env.Call(ScriptFreeThread, Pool(0) + 4);
  env.Call(ScriptFreeThread, 0u);
  EXPECT_EQ(log.Lines(), 3u);
  EXPECT_EQ(Group(2), (std::vector<uint32_t>{a, c}));
  EXPECT_EQ(Alloc(2), b);
}

TEST_F(ThreadsTest, GroupStatesAndTheirBackup) {
  struct Case {
    uint32_t op;
    uint32_t before, after;
  } cases[] = {
      {0, 0x20000000, 0x28000000},
      {1, 0x20000000, 0x60000000},
      {2, 0x60000000, 0x20000000},
      {3, 0x68000000, 0x48000000},
      {4, 0x40000000, 0x60000000},
      {5, 0x20000000, 0x20000000},
      {uint32_t(-1), 0x20000000, 0x20000000},
  };
  for (const auto& c : cases) {
    SetWord(gScriptGroupFlags, c.before, 4);
    env.Call(ScriptSetGroupState, c.op, 4u);
    EXPECT_EQ(GroupFlags(4), c.after) << c.op;
  }
  SetWord(gScriptGroupFlags, 0x12345678, 9);
  env.Call(ScriptSaveGroupFlags);
  env.Call(ScriptInitThreads);  // a reset keeps the saved copy
  EXPECT_EQ(GroupFlags(9), 0x20000000u);
  env.Call(ScriptRestoreGroupFlags);
  EXPECT_EQ(GroupFlags(9), 0x12345678u);
}

TEST_F(ThreadsTest, RunOrderAndWhatTheCollectionFrees) {
  // Each thread appends its display kind as a digit to var 1, then yields.
  Start(Asm("L0:\n  = var[1] = var[1] * 10 + word[33]\n  yield\n  goto L0\n"));
  env.Call(ScriptFreeThread, Pool(0));
  auto make = [&](uint32_t g, uint32_t id, int32_t priority) {
    uint32_t t = Run(g, 0, priority);
    T(t).display_kind = id;
    return t;
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    uint32_t var1;
  } cases[] = {
      {"groups in order, each in allocation order", [&] { make(3, 3, 0), make(1, 1, 0), make(1, 2, 0); }, 123},
      {"higher priority first; equal keys exchanged", [&] { make(0, 1, 5), make(0, 2, 5), make(0, 3, 7); }, 321},
      {"a suspended thread is skipped", [&] { make(0, 1, 0), T(make(0, 2, 0)).flags = 0x40000000; }, 1},
      {"a paused group is skipped", [&] { make(0, 1, 0), make(1, 2, 0), SetWord(gScriptGroupFlags, 0x60000000, 1); },
       1},
      {"a hidden group runs", [&] { make(0, 1, 0), SetWord(gScriptGroupFlags, 0, 0); }, 1},
      {"an ended thread is freed unrun", [&] { make(0, 1, 0), T(make(0, 2, 0)).flags = 0x08000000; }, 1},
      {"end-all empties a paused group",
       [&] { make(0, 1, 0), make(2, 2, 0), SetWord(gScriptGroupFlags, 0x68000000, 2); }, 1},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    SetVar(1, 0);
    c.setup();
    Frames(1);
    EXPECT_EQ(Var(1), c.var1) << c.name;
  }
  // The last case: the request is cleared and the paused bit stays.
  EXPECT_EQ(GroupFlags(2), 0x60000000u);
  EXPECT_TRUE(Group(2).empty());
  // All 40 runnable: 40 entries and the terminator.
  env.Call(ScriptInitThreads);
  for (int i = 0; i < 40; ++i) Run(i % 10, 0);
  env.Call(ScriptCollectRunnableThreads);
  EXPECT_EQ(RunList().size(), 40u);
  EXPECT_EQ(env.Read32(gScriptRunList.addr + 4 * 40), 0u);
}

TEST_F(ThreadsTest, AFreedAndReusedRecordRunsOnceInItsFrame) {
  // A (priority 1) frees B and spawns a child, which takes B's record and counts in var 2.
  // B's entry later in the frame's list must not run the child a second time.
  Start(
      Asm("L0:\n  free var[30]\n  spawn 0, 0, L1\n  yield\nL1:\n  = var[2] += 1\n  yield\n  goto L1\n"
          "L2:\n  = var[3] += 1\n  yield\n"));
  uint32_t a = Pool(0);
  T(a).run_priority = 1;
  uint32_t b = Run(0, 2);
  SetVar(30, b);
  Frames(1);
  EXPECT_EQ(Var(2), 1u);
  EXPECT_EQ(Var(3), 0u);
  EXPECT_EQ(T(a).result.get(), b);  // the child took B's record
}

TEST_F(ThreadsTest, AThreadThatFreesItselfStopsAtOnce) {
  uint32_t t = Start(Asm("L0:\n  free var[30]\n  = var[1] = 1\n  yield\n"));
  SetVar(30, t);
  Frames(2);
  EXPECT_EQ(Var(1), 0u);
  EXPECT_FALSE(Live(t));
}

TEST_F(ThreadsTest, OverwrittenLinksAreNotFollowed) {
  uint32_t t = Start(
      Asm("L0:\n  = mem[var[30], 2] = 0x10\n  = mem[var[30], 1] = var[31]\n  = var[1] += 1\n  yield\n  goto L0\n"));
  uint32_t other = Run(0, 0);
  SetVar(30, t);
  SetVar(31, gScriptFreeThreads.addr);
  SetWord(gScriptFreeThreads, 0xDEAD0000);
  LogCapture log("script");
  Frames(3);
  EXPECT_EQ(Var(1), 6u);                   // both threads run every frame
  env.Call(ScriptCollectRunnableThreads);  // relinks the group
  EXPECT_TRUE(Live(t));
  EXPECT_TRUE(Live(other));
  EXPECT_EQ(Alloc(0), Pool(2));
  EXPECT_GE(log.Lines(), 1u);
}

TEST_F(ThreadsTest, DisplayListByGroupShownBitAndFloor) {
  Start(Asm("L0:\n  yield\n  goto L0\n"));
  env.Call(ScriptInitThreads);
  auto make = [&](uint32_t g, int32_t order, uint32_t flags = kScriptThreadShown) {
    uint32_t t = Run(g, 0);
    T(t).display_order = order;
    T(t).flags = flags;
    return t;
  };
  uint32_t a = make(0, 0), b = make(0, 0), c = make(0, -1);
  uint32_t hidden = make(0, -5, 0);
  uint32_t p = make(1, 3), e = make(1, 2, kScriptThreadShown | kScriptThreadEnded);
  SetWord(gScriptGroupFlags, 0x60000000, 1);  // paused, shown
  uint32_t h = make(2, 1);
  SetWord(gScriptGroupFlags, 0, 2);  // hidden group
  (void)hidden, (void)h;
  env.Call(ScriptCollectDisplayThreads);
  env.Call(ScriptSortDisplayThreads);
  EXPECT_EQ(RunList(), (std::vector<uint32_t>{c, b, a, e, p}));
  Frames(1);  // the paused group keeps its ended thread
  env.Call(ScriptCollectDisplayThreads);
  env.Call(ScriptSortDisplayThreads);
  EXPECT_EQ(RunList(), (std::vector<uint32_t>{c, b, a, e, p}));

  struct Case {
    int32_t floor;
    size_t listed;
  } floors[] = {{0, 5}, {3, 1}, {2, 2}, {-1, 5}, {100, 0}};
  for (const auto& f : floors) {
    SetWord(gScriptDisplayFloor, uint32_t(f.floor));
    env.Call(ScriptCollectDisplayThreads);
    EXPECT_EQ(RunList().size(), f.listed) << f.floor;
  }
}

// The frame's commands are counted across its threads: once they pass the budget, the threads
// not yet run go on next frame, first, where they stand.
TEST_F(ThreadsTest, AFrameOverItsBudgetLeavesTheRestForTheNext) {
  // Each turn runs about 60,000 commands, then counts itself in variable 10 + its number (a
  // free word of its record, word 28).
  ASSERT_NE(StartText("L0:\n  end\nT:\n  = var[0] += 1\n  loop T, 30000\n  = var[10 + word[28]] += 1\n"
                      "  yield\n  goto T\n"),
            0u);
  ClearVars();
  uint32_t threads[3];
  for (uint32_t k = 0; k < 3; ++k) {
    threads[k] = Run(0, 1);
    T(threads[k]).free_words[0] = k;
  }
  auto counts = [&] { return std::vector<uint32_t>{Var(10), Var(11), Var(12)}; };
  LogCapture log("script");
  Frames(1);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_TRUE(log.Contains("past the frame's 100000; 1 threads go on next frame"))
      << ::testing::PrintToString(log.lines());
  Frames(1);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 1}));  // the third first, then the first
  Frames(1);
  EXPECT_EQ(counts(), (std::vector<uint32_t>{3, 2, 1}));  // the second first, then the first again
  for (uint32_t t : threads) EXPECT_TRUE(Live(t));
}

}  // namespace
}  // namespace quarn::test
