// Thread and control-flow commands: waits, jumps, calls, loops, spawns and the script file loads.
#include <fmt/format.h>

#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

using Vars = std::vector<std::pair<uint32_t, int32_t>>;

class FlowTest : public ScriptTest {
 protected:
  struct Case {
    std::string name;
    std::string text;
    int frames;
    Vars vars;
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      env.Call(ScriptInitThreads);
      ClearVars();
      ASSERT_NE(StartText(c.text), 0u) << c.name;
      Frames(c.frames);
      for (auto [n, v] : c.vars) EXPECT_EQ(int32_t(Var(n)), v) << c.name << ": var " << n;
    }
  }
};

TEST_F(FlowTest, WaitsJumpsAndLoops) {
  const std::string jump = "  = var[1] = 1\n  yield\nL1:\n  = var[1] = 2\n  yield\n";  // var 1 is 2 when it jumped
  RunCases({
      {"waitx takes the low 10 bits: 1,024 waits 0", "L0:\n  waitx 1024\n  = var[1] = 1\n  yield\n", 1, {{1, 1}}},
      {"and 1,025 waits 1", "L0:\n  waitx 1025\n  = var[1] = 1\n  yield\n", 1, {{1, 0}}},
      {"going on in the next turn", "L0:\n  waitx 1025\n  = var[1] = 1\n  yield\n", 2, {{1, 1}}},
      {"a wait of 3 ends with the counter 0", "L0:\n  waitx 3\n  = var[1] = word[6] + 7\n  yield\n", 4, {{1, 7}}},
      {"gotoif 1 jumps for 5", "L0:\n  gotoif 1, 5, L1\n" + jump, 1, {{1, 2}}},
      {"gotoif 1 jumps for -1", "L0:\n  gotoif 1, -1, L1\n" + jump, 1, {{1, 2}}},
      {"gotoif 1 goes on for 0", "L0:\n  gotoif 1, 0, L1\n" + jump, 1, {{1, 1}}},
      {"gotoif 0 jumps for 0", "L0:\n  gotoif 0, 0, L1\n" + jump, 1, {{1, 2}}},
      {"gotoif 0 goes on for 5", "L0:\n  gotoif 0, 5, L1\n" + jump, 1, {{1, 1}}},
      {"gotoifvalue 0 jumps while nothing stored the word", "L0:\n  gotoifvalue 0, L1\n" + jump, 1, {{1, 2}}},
      {"gotoifvalue 3 goes on", "L0:\n  gotoifvalue 3, L1\n" + jump, 1, {{1, 1}}},
      {"gotoifvalue compares the stored word",
       "L0:\n  = mem[" + std::to_string(gScriptCompareWord.addr) + ", 0] = 3\n  gotoifvalue 3, L1\n" + jump,
       1,
       {{1, 2}}},
      // The table is the bytes of "wait 2" (0x00 0x09 0x02 0x00): entry 1 is label 2.
      {"gototable jumps to the label of its entry",
       "L0:\n  gototable 1, T\n  = var[1] = 1\n  yield\nT:\n  wait 2\nL2:\n  = var[1] = 2\n  yield\n",
       1,
       {{1, 2}}},
      {"labeladdr and word 8 jump", "L0:\n  labeladdr L1\n  setwordx 8, word[7]\n" + jump, 1, {{1, 2}}},
      {"a loop of 3 runs its body three times and frees the counter",
       "L0:\nL1:\n  = var[1] += 1\n  loop L1, 3\n  = var[2] = word[10] + 5\n  = var[3] = word[9] + 5\n  yield\n",
       1,
       {{1, 3}, {2, 5}, {3, 5}}},
      {"counts 0 and 1 do not jump",
       "L0:\nL1:\n  = var[1] += 1\n  loopx L1, 0\nL2:\n  = var[2] += 1\n  loopx L2, 1\n  yield\n",
       1,
       {{1, 1}, {2, 1}}},
      // The inner loop takes the outer loop's counter over: the outer count is lost.
      {"loops do not nest",
       "L0:\nL1:\n  = var[1] += 1\nL2:\n  = var[2] += 1\n  loop L2, 2\n  gotoif 1, var[1] >= 2, L3\n"
       "  loop L1, 3\nL3:\n  = var[3] = word[9] + 5\n  yield\n",
       1,
       {{1, 2}, {2, 4}, {3, 5}}},
  });
}

TEST_F(FlowTest, CallsAndReturns) {
  RunCases({
      {"a call returns behind itself",
       "L0:\n  call L1\n  = var[2] = word[11] + 5\n  yield\nL1:\n  = var[1] = 1\n  return\n",
       1,
       {{1, 1}, {2, 5}}},
      // Each entry counts and calls itself: the ninth call is skipped and the return that would
      // have ended it returns from the eighth.
      {"eight deep, the ninth call is skipped",
       "L0:\n  call L1\n  = var[2] = 1\n  yield\nL1:\n  = var[1] += 1\n  call L1\n  = var[3] += 1\n  return\n",
       1,
       {{1, 8}, {2, 1}, {3, 8}}},
  });
  // Across slots: the call takes the slot over, the return restores pointer and slot.
  env.Call(ScriptInitThreads);
  Start(Asm("L0:\nF:\n  = var[5] = word[5]\n  return\n"), 1);
  env.Call(ScriptFreeThread, Pool(0));
  uint32_t t = StartText("L0:\nF:\n  callslot 1, F\n  = var[6] = word[5] + 1\n  = var[7] = 1\n  yield\n");
  Frames(1);
  EXPECT_EQ(Var(5), 1u);  // ran in slot 1
  EXPECT_EQ(Var(6), 1u);  // back in slot 0
  EXPECT_EQ(Var(7), 1u);
  EXPECT_EQ(T(t).call_depth.get(), 0u);
  EXPECT_EQ(T(t).return_slots[0].get(), 0u);
  EXPECT_EQ(T(t).return_addrs[0].get(), Buffer(0) + 20 + 5);  // behind callslot's five bytes
}

TEST_F(FlowTest, ThreadsAndTurns) {
  // The child runs its first turn inside the spawn, its next in the next frame.
  uint32_t t = StartText(
      "L0:\n  spawn 2, 0, L1\n  = var[3] = word[7]\n  = var[1] = var[2]\n  yield\n  goto L2\n"
      "L1:\n  = var[4] = word[7]\n  = var[2] = 7\n  yield\n  = var[5] += 1\n  yield\nL2:\n  yield\n  goto L2\n");
  Frames(1);
  EXPECT_EQ(Var(1), 7u);
  EXPECT_EQ(Var(3), Pool(1));
  EXPECT_EQ(Var(4), t);
  EXPECT_EQ(Var(5), 0u);
  EXPECT_EQ(T(Pool(1)).group_slot.get(), 2u << 16);
  Frames(1);
  EXPECT_EQ(Var(5), 1u);

  // Suspended, the thread keeps its pointer and is skipped; cleared, it suspends itself again.
  env.Call(ScriptInitThreads);
  ClearVars();
  t = StartText("L0:\n  = var[1] += 1\n  self\n  = var[2] = word[7]\n  suspend\n  = var[3] = 1\n  yield\n");
  Frames(3);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(2), t);
  EXPECT_EQ(T(t).flags.get(), kScriptThreadSuspended);
  T(t).flags = 0;
  Frames(1);
  EXPECT_EQ(Var(3), 0u);
  EXPECT_EQ(T(t).flags.get(), kScriptThreadSuspended);

  // yieldmark ends the turn behind itself; spawnx reads its operands as expressions.
  env.Call(ScriptInitThreads);
  ClearVars();
  t = StartText("L0:\n  yieldmark\n  spawnx 1 + 2, 0, L1\n  yield\nL1:\n  = var[8] = word[5]\n  end\n");
  Frames(1);
  EXPECT_EQ(Var(8), 0u);
  Frames(1);
  EXPECT_EQ(Var(8), 3u << 16);
}

TEST_F(FlowTest, SpawnWithEveryThreadInUseIsRefused) {
  for (int i = 0; i < 39; ++i) T(env.Call(ScriptAllocThread, 5u).u32()).flags = kScriptThreadSuspended;
  uint32_t t = StartText(
      "L0:\n  = word[7] = 99\n  spawn 1, 0, L1\n  = var[1] = word[7] + 1\n  yield\nL1:\n"
      "  = var[2] = 1\n  yield\n");
  LogCapture log("script");
  Frames(1);
  EXPECT_EQ(Var(1), 1u);  // result word 0, and the parent went on
  EXPECT_EQ(Var(2), 0u);  // nothing ran
  EXPECT_TRUE(Live(t));
  EXPECT_EQ(log.Lines(), 1u);
}

TEST_F(FlowTest, FreeThread) {
  // The child is in the second frame's run list, behind its parent, which frees it first.
  uint32_t t = StartText(
      "L0:\n  spawn 0, 0, L1\n  yield\n  free word[7]\n  free word[7]\n  = var[1] += 1\n"
      "L2:\n  yield\n  goto L2\nL1:\n  yield\n  = var[2] += 1\n  yield\n");
  LogCapture log("script");
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(2), 0u);
  EXPECT_FALSE(Live(Pool(1)));
  EXPECT_TRUE(Live(t));
  EXPECT_EQ(log.Lines(), 1u);  // the second free of the same record

  // Freeing itself ends the turn at once.
  env.Call(ScriptInitThreads);
  t = StartText("L0:\n  self\n  free word[7]\n  = var[3] = 1\n  yield\n");
  Frames(1);
  EXPECT_EQ(Var(3), 0u);
  EXPECT_FALSE(Live(t));
}

class LoadTest : public FlowTest {
 protected:
  std::string Name(uint32_t file) {
    char n[32];
    std::snprintf(n, sizeof n, "game:\\script\\%03u.qsc", file);
    return n;
  }
  LoaderFake loader;
};

TEST_F(LoadTest, BackgroundLoadBusyFailedFinished) {
  struct Case {
    const char* name;
    std::deque<uint32_t> polls;
    int frames;  // frames until the command goes on (0: it does not)
    size_t starts;
  } cases[] = {
      {"busy twice, then finished", {1, 1, 0}, 4, 1},
      {"finished at the first poll", {0}, 2, 1},
      {"failed, restarted, finished", {2, 1, 0}, 4, 2},
      {"failed four times, the fifth read comes in", {2, 2, 2, 2, 0}, 6, 5},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    SetVar(2323, 0);
    SetVar(1, 0);
    loader.polls = c.polls;
    loader.starts.clear();
    loader.files[Name(7)] = Asm("L0:\n  end\n");
    std::memset(rex::GuestHost(base, Buffer(3)), 0, 64);
    StartText("L0:\n  loadscript 3, 7\n  = var[1] = 1\n  yield\n");
    Frames(c.frames - 1);
    EXPECT_EQ(Var(1), 0u) << c.name;
    EXPECT_EQ(Var(1701), 4u) << c.name;
    EXPECT_TRUE(Flag(1222)) << c.name;
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << c.name;
    EXPECT_EQ(Var(2323), 7u) << c.name;
    EXPECT_EQ(Var(1701), 0u) << c.name;
    EXPECT_FALSE(Flag(1222)) << c.name;
    EXPECT_EQ(Word(gScriptFileIds, 3), 7u) << c.name;
    EXPECT_EQ(Word(gScriptFileLoadState), 0u) << c.name;
    ASSERT_EQ(loader.starts.size(), c.starts) << c.name;
    for (const auto& s : loader.starts) {
      EXPECT_EQ(s.name, Name(7));
      EXPECT_EQ(s.buffer, Buffer(3));
    }
    EXPECT_EQ(env.Read32(Buffer(3)), 0x51534301u) << c.name;  // "QSC" 1: the file is in
  }
}

// Unlike the picture loads' flag 1820, flag 1222 is set again by every run while the file is awaited.
TEST_F(LoadTest, ScriptFileLoadSetsItsFlagOnEveryRun) {
  loader.polls = {1, 1, 0};
  loader.files[Name(7)] = Asm("L0:\n  end\n");
  StartText("L0:\n  loadscript 3, 7\n  = var[1] = 1\n  yield\n");
  for (int i = 0; i < 2; ++i) {
    Frames(1);
    EXPECT_TRUE(Flag(1222)) << i;
    SetFlag(1222, false);
  }
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_FALSE(Flag(1222));
}

TEST_F(LoadTest, FiveFailedReadsShowTheDiscErrorOnceThenWait) {
  loader.polls = {2, 2, 2, 2, 2};
  loader.files[Name(7)] = Asm("L0:\n  end\n");
  uint32_t t = StartText("L0:\n  loadscript 3, 7\n  = var[1] = 1\n  yield\n");
  Frames(7);  // start, five polls, the error
  EXPECT_EQ(loader.starts.size(), 5u);
  EXPECT_EQ(loader.disc_errors, 1);
  EXPECT_EQ(Word(gScriptFileLoadState), 256u);
  Frames(30);
  EXPECT_EQ(loader.disc_errors, 1);
  EXPECT_EQ(loader.starts.size(), 5u);
  EXPECT_EQ(Var(1), 0u);
  EXPECT_EQ(Var(1701), 4u);  // every other load keeps waiting
  EXPECT_TRUE(Flag(1222));
  EXPECT_TRUE(Live(t));
}

TEST_F(LoadTest, OnlyTheOwnerOfTheInterlockLoads) {
  // Another command holds the loader: nothing is evaluated or read.
  SetVar(1701, 1);
  StartText("L0:\n  loadscript 3, var[5] += 1\n  = var[1] = 1\n  yield\n");
  Frames(3);
  EXPECT_EQ(Var(5), 0u);
  EXPECT_TRUE(loader.starts.empty());
  SetVar(1701, 0);
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(5), 2u);  // evaluated on every execution

  // File numbers of 65,535 and up, and negative ones, do nothing.
  for (const char* file : {"65535", "-1", "70000"}) {
    env.Call(ScriptInitThreads);
    SetVar(1, 0);
    StartText(std::string("L0:\n  loadscript 3, ") + file + "\n  = var[1] = 1\n  yield\n");
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << file;
    EXPECT_FALSE(Flag(1222)) << file;
  }
  EXPECT_EQ(loader.starts.size(), 1u);
}

TEST_F(LoadTest, SecondThreadWaitsForTheOwnerAndDoesNotAdoptAnOrphanedRead) {
  loader.files[Name(7)] = Asm("L0:\n  end\n");
  loader.files[Name(8)] = Asm("L0:\n  yield\n");
  // A (the first thread) reads file 7 into slot 3; B, spawned by it, file 8 into slot 4.
  const std::string text =
      "L0:\n  spawn 1, 0, L1\n  loadscript 3, 7\n  = var[1] = 1\nL2:\n  yield\n  goto L2\n"
      "L1:\n  yield\n  loadscript 4, 8\n  = var[2] = 1\n  goto L2\n";
  loader.polls = {1, 0, 1, 0};
  StartText(text);
  Frames(2);
  EXPECT_EQ(loader.starts.size(), 1u);  // B waits while A's read runs
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(2323), 7u);
  ASSERT_EQ(loader.starts.size(), 2u);  // then starts its own
  EXPECT_EQ(loader.starts[1].buffer, Buffer(4));
  Frames(2);
  EXPECT_EQ(Var(2), 1u);
  EXPECT_EQ(Var(2324), 8u);

  // A is freed while its read runs: B waits that read out, then reads its own file.
  env.Call(ScriptInitThreads);
  SetVar(1, 0), SetVar(2, 0), SetVar(2323, 0), SetVar(2324, 0);
  loader.starts.clear();
  loader.polls = {1, 1, 0, 1, 0};
  uint32_t a = StartText(text);
  Frames(2);
  env.Call(ScriptFreeThread, a);
  Frames(2);
  ASSERT_EQ(loader.starts.size(), 2u);
  EXPECT_EQ(loader.starts[1].name, Name(8));
  EXPECT_EQ(Var(2324), 0u);  // the orphaned read was not taken for B's
  Frames(2);
  EXPECT_EQ(Var(2), 1u);
  EXPECT_EQ(Var(2324), 8u);
  EXPECT_EQ(Var(2323), 0u);
  EXPECT_EQ(Var(1701), 0u);
}

// The copy over the running slot carries the new file's length: its reads end there, not at the
// longer old file's end.
TEST_F(LoadTest, ChainLoadCarriesTheNewFilesLength) {
  const std::string running =
      "L0:\n  chainload 9, L1\n  yield\nL1:\n  end\n  .le16 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n";
  auto chained = Asm("L0:\n  end\nL1:\n  = var[4] = 1\n");
  loader.files[Name(9)] = chained;
  LogCapture log("script");
  uint32_t t = StartText(running);
  Frames(3);
  EXPECT_EQ(Var(4), 1u);
  EXPECT_FALSE(Live(t));
  EXPECT_TRUE(log.Contains(fmt::format("past the end of the {}-byte script file", chained.size())))
      << ::testing::PrintToString(log.lines());
}

TEST_F(LoadTest, ChainLoadGoesOnAtTheNewFilesLabel) {
  const std::string running =
      "L0:\n  = var[1] = 1\n  chainload 9, L1\n  = var[2] = 1\n  yield\nL1:\n  = var[3] = 1\n  yield\n";
  loader.files[Name(9)] = Asm("L0:\n  end\nL1:\n  = var[4] = word[5] + 10\n  yield\n");
  uint32_t t = StartText(running);
  Frames(2);
  EXPECT_EQ(Var(4), 10u);  // label 1 of the new file, in slot 0
  EXPECT_EQ(Var(2) + Var(3), 0u);
  EXPECT_EQ(Var(2320), 9u);
  EXPECT_EQ(Word(gScriptFileIds, 0), 9u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1222));
  ASSERT_EQ(loader.starts.size(), 1u);
  EXPECT_EQ(loader.starts[0].buffer, Buffer(8));
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, Buffer(0)), rex::GuestHost(base, Buffer(8)), 204800), 0);
  EXPECT_TRUE(Live(t));

  // A file that fails the header check does not replace the running one.
  env.Call(ScriptInitThreads);
  SetVar(2320, 0);
  std::memset(rex::GuestHost(base, Buffer(8)), 0, 204800);
  loader.files[Name(9)] = {1, 2, 3, 4};
  t = StartText(running);
  std::vector<uint8_t> before(rex::GuestHost(base, Buffer(0)), rex::GuestHost(base, Buffer(0)) + 204800);
  LogCapture log("script");
  Frames(2);
  EXPECT_FALSE(Live(t));
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_TRUE(log.Contains("chain load of script file 9")) << log.lines()[0];
  EXPECT_EQ(std::vector<uint8_t>(rex::GuestHost(base, Buffer(0)), rex::GuestHost(base, Buffer(0)) + 204800), before);
  EXPECT_EQ(Var(2320), 0u);
  EXPECT_EQ(Var(1701), 0u);
}

}  // namespace
}  // namespace quarn::test
