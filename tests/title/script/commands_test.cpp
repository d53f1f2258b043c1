// Flag and input commands, thread words and groups, the evaluation and small commands, and the
// bad values any of the commands can meet.
#include <functional>

#include "tests/title/script/script_fixture.h"
#include "title/shell/globals.h"

namespace quarn::test {
namespace {

using Vars = std::vector<std::pair<uint32_t, int32_t>>;
// Newly pressed A. The script texts spell the same bit out as 0x1000, so the two must agree.
constexpr uint32_t kA = 0x1000;

// Runs short script texts through tables of cases. The static helpers build the setups; as members
// of this class they may call the protected fixture functions through the CommandsTest& they
// receive.
class CommandsTest : public ScriptTest {
 protected:
  // The vars are (variable, signed value) pairs read after exactly the given number of frames, so
  // a case fixes the turn in which something happens as well as the result.
  struct Case {
    std::string name;
    std::string text;
    std::function<void(CommandsTest&)> setup;  // before the first frame
    int frames;
    Vars vars;
  };
  // Threads, variables, flags, buttons and the skip state are reset for each case, or one case's
  // setup would steer the next. A failed ASSERT leaves only this function: the remaining cases are
  // dropped, but the calling test goes on behind the call.
  void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      env.Call(ScriptInitThreads);
      ClearVars();
      // At one bit a flag, 400 bytes are flags 0 to 3199, which is why 3200 serves as a bad value
      // further down.
      std::memset(rex::GuestHost(base, Word(gGameFlags)), 0, 400);
      SetWord(gPadPressedAll, 0);
      SetWord(gSkipActive, 0);
      ASSERT_NE(StartText(c.text), 0u) << c.name;
      if (c.setup) c.setup(*this);
      Frames(c.frames);
      for (auto [n, v] : c.vars) EXPECT_EQ(int32_t(Var(n)), v) << c.name << ": var " << n;
    }
  }
  // The number is captured by value, because the lambda runs inside RunCases after this call has
  // returned.
  static std::function<void(CommandsTest&)> SetFlagFirst(uint32_t n) {
    return [n](CommandsTest& t) { t.SetFlag(n, true); };
  }
  static std::function<void(CommandsTest&)> Skipping() {
    return [](CommandsTest& t) { t.SetWord(gSkipActive, 1); };
  }
  static std::function<void(CommandsTest&)> Pressed(uint32_t buttons) {
    return [buttons](CommandsTest& t) { t.SetWord(gPadPressedAll, buttons); };
  }
};

// var 1 counts the turns that went past the command under test, var 2 those that jumped.
const std::string kCount = "  = var[1] += 1\n  yield\n  goto L0\nL1:\n  = var[2] += 1\n  yield\n  goto L0\n";

// The command under test stands at L0 with kCount behind it, which gives one count a turn. In the
// first case flag 50 is set, so both turns jump to L1 and two frames leave var 1 at 0 and var 2 at
// 2. A command that still waits reaches neither count.
TEST_F(CommandsTest, FlagsAndInput) {
  // A sense is matched against the flag's 0 or 1, so 2 matches neither state and the command
  // neither jumps nor waits. In the cases with sources 7 and 9 the sense has to equal the source
  // number for the jump. The case with four flags sets 60 and 61 and clears 62 and 63 again, so
  // its sum is 1 + 2 = 3.
  RunCases({
      {"gotoflag 1 jumps on a set flag", "L0:\n  gotoflag 1, 50, L1\n" + kCount, SetFlagFirst(50), 2, {{1, 0}, {2, 2}}},
      {"gotoflag 0 goes on past it", "L0:\n  gotoflag 0, 50, L1\n" + kCount, SetFlagFirst(50), 2, {{1, 2}, {2, 0}}},
      {"gotoflagx 0 jumps on a clear flag", "L0:\n  gotoflagx 0, 25 * 2, L1\n" + kCount, nullptr, 1, {{2, 1}}},
      {"a jump not taken needs no label", "L0:\n  gotoflag 1, 50, 99\n" + kCount, nullptr, 1, {{1, 1}}},
      {"a sense of 2 never matches a flag", "L0:\n  gotoflag 2, 50, L1\n" + kCount, SetFlagFirst(50), 1, {{1, 1}}},
      {"waitflag 1 waits while the flag is set", "L0:\n  waitflag 1, 50\n" + kCount, SetFlagFirst(50), 3, {{1, 0}}},
      {"waitflagx 1 goes on past a clear flag", "L0:\n  waitflagx 1, 50\n" + kCount, nullptr, 2, {{1, 2}}},
      {"waitflag 2 never waits", "L0:\n  waitflag 2, 50\n" + kCount, SetFlagFirst(50), 1, {{1, 1}}},
      {"set and clear flags, both forms",
       "L0:\n  setflag 60\n  setflagx 61\n  setflag 62\n  clearflagx 62\n  setflagx 63\n  clearflag 63\n"
       "  = var[1] = flag[60] + 2 * flag[61] + 4 * flag[62] + 8 * flag[63]\n  yield\n",
       nullptr,
       1,
       {{1, 3}}},
      {"copyflag: a set source sets the target, a clear one clears it",
       "L0:\n  copyflag 50, 70\n  setflag 71\n  copyflagx 51, 71\n  = var[1] = flag[70] + 2 * flag[71]\n  yield\n",
       SetFlagFirst(50),
       1,
       {{1, 1}}},
      {"gotoinput 0 jumps while A is not newly pressed",
       "L0:\n  gotoinput 0, 0x1000, 1, L1\n" + kCount,
       nullptr,
       2,
       {{2, 2}}},
      {"and goes on in a frame it is", "L0:\n  gotoinput 0, 0x1000, 1, L1\n" + kCount, Pressed(kA), 1, {{1, 1}}},
      {"gotoinputx with source 7 jumps for sense 7 only",
       "L0:\n  gotoinputx 7, 0, 7, L1\n" + kCount,
       nullptr,
       1,
       {{2, 1}}},
      {"and not for sense 1", "L0:\n  gotoinputx 1, -1, 7, L1\n" + kCount, Pressed(kA), 1, {{1, 1}}},
      {"the constant form takes the same rule", "L0:\n  gotoinput 9, 0, 9, L1\n" + kCount, nullptr, 1, {{2, 1}}},
      {"waitinput waits for the button", "L0:\n  waitinput 0x1000, 1\n" + kCount, nullptr, 3, {{1, 0}}},
      {"and goes on with it", "L0:\n  waitinputx 0x1000, 1\n" + kCount, Pressed(kA | 1), 1, {{1, 1}}},
      {"waitinputx with source 7 never waits", "L0:\n  waitinputx 0, 7\n" + kCount, nullptr, 1, {{1, 1}}},
      {"a timed wait of 0 goes on at once", "L0:\n  waitinputfor 0, 0x1000, 1\n" + kCount, nullptr, 1, {{1, 1}}},
      {"a timed wait of 60 holds 60 turns", "L0:\n  waitinputfor 60, 0x1000, 1\n" + kCount, nullptr, 60, {{1, 0}}},
      {"and goes on in the 61st", "L0:\n  waitinputforx 60, 0x1000, 1\n" + kCount, nullptr, 61, {{1, 1}}},
  });
  // A press on the 10th execution ends the timed wait in that turn, the counter at 0.
  env.Call(ScriptInitThreads);
  // The last table case leaves var 1 at 1, the value expected below, so without this the check
  // could pass on the old value.
  ClearVars();
  // Word 6 is read in the same turn that ends the wait: var 1 becomes 1 only if the counter is
  // already 0 when the next command runs.
  uint32_t t = StartText("L0:\n  waitinputfor 60, 0x1000, 1\n  = var[1] = word[6] + 1\n  yield\n");
  Frames(9);
  // The first turn stores 60 and each later one takes 1 off, so the nth waiting turn leaves 61 -
  // n: 52 after nine.
  EXPECT_EQ(T(t).wait_counter.get(), 52);
  SetWord(gPadPressedAll, kA);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(T(t).wait_counter.get(), 0);
}

// Four separate scripts, each after a fresh ScriptInitThreads: display order, a group that ends
// itself, saving and restoring group flags, and operations that change nothing beside a pause that
// does.
TEST_F(CommandsTest, ThreadWordsAndGroups) {
  // Two shown threads reorder their display in the frame they set their words.
  uint32_t a = StartText(
      "L0:\n  setword 0, 0x20000000\n  setword 32, 5\n  yield\n  setwordx 32, 9\n  setwordx 33, 4\n"
      "L1:\n  yield\n  goto L1\n");
  // The second thread gets no script of its own. It borrows the first one's position before any
  // frame has run, so both execute the same opening commands and start with equal display orders.
  uint32_t b = env.Call(ScriptAllocThread, 0u).u32();
  T(b).script_ptr = T(a).script_ptr;
  // Calls the stages one by one, because the list is wanted as it stands right after sorting. The
  // threads must run first, since the sort uses the words they set in this frame.
  auto display = [&] {
    env.Call(ScriptRunFrame);
    env.Call(ScriptCollectDisplayThreads);
    env.Call(ScriptSortDisplayThreads);
    return RunList();
  };
  EXPECT_EQ(display(), (std::vector<uint32_t>{a, b}));
  // Label 1 is L1, the plain yield loop, so b never reaches the command that sets word 32 to 9.
  // With a at 9 and b at 5, the lower order comes first.
  T(b).script_ptr = env.Call(ScriptLabelAddress, 0u, 1u).u32();  // b stays at order 5
  EXPECT_EQ(display(), (std::vector<uint32_t>{b, a}));
  EXPECT_EQ(T(a).display_order.get(), 9);
  EXPECT_EQ(T(a).display_kind.get(), 4u);

  // Ending its own group does not stop the turn; the group goes at the next collection.
  env.Call(ScriptInitThreads);
  ClearVars();
  uint32_t t = StartText("L0:\n  group 0, 0\n  = var[1] = 1\n  yield\n  = var[2] = 1\n  yield\n");
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_TRUE(Live(t));
  Frames(1);
  EXPECT_EQ(Var(2), 0u);
  EXPECT_FALSE(Live(t));
  // Once its thread is gone, the group is back to shown alone and can be used again; the end mark
  // does not stay behind.
  EXPECT_EQ(Word(gScriptGroupFlags, 0), kScriptThreadShown);

  // Saved flags come back with their end-all and pause bits as they were.
  env.Call(ScriptInitThreads);
  ClearVars();
  StartText(
      "L0:\n  groupx 3, 0\n  group 3, 1\n  groupflags 1\n  groupx 3, 2\n  group 5, 3\n  group 6, 1\n"
      "  groupflags 0\n  = var[1] = 1\n  yield\n");
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  // The value is three bits, 0x40000000, 0x20000000 and 0x08000000, the state group 3 had when
  // groupflags 1 saved it. Groups 5 and 6 were changed after the save, and groupflags 0 takes
  // those changes back.
  EXPECT_EQ(Word(gScriptGroupFlags, 3), 0x68000000u);
  EXPECT_EQ(Word(gScriptGroupFlags, 5), kScriptThreadShown);
  EXPECT_EQ(Word(gScriptGroupFlags, 6), kScriptThreadShown);

  // Group operations 5 and -1 change nothing; a paused group does not run.
  env.Call(ScriptInitThreads);
  ClearVars();
  StartText(
      "L0:\n  groupx 0, 5\n  groupx 0, -1\n  spawn 4, 0, L1\n  group 4, 1\n  yield\n"
      "L2:\n  yield\n  goto L2\nL1:\n  yield\n  = var[2] += 1\n  goto L1\n");
  // Three frames give a running child time to pass its first yield and count, so a 0 in var 2
  // shows that the pause held it.
  Frames(3);
  EXPECT_EQ(Word(gScriptGroupFlags, 0), kScriptThreadShown);
  EXPECT_EQ(Word(gScriptGroupFlags, 4), kScriptThreadShown | kScriptThreadSuspended);
  EXPECT_EQ(Var(2), 0u);
}

TEST_F(CommandsTest, EvaluationAndSmallCommands) {
  // A command that misjudged the length of its operands would lose its place in the script, so the
  // assignment behind the small commands also checks that they were read whole. 1025 is 1024 + 1,
  // and only the 1 is waited. The second expression of waitskippable is evaluated in every held
  // turn, hence 3 in var 2.
  RunCases({
      {"eval2, eval3 and evalbyte run their assignments",
       "L0:\n  eval2 var[1] = 1, var[2] = 2\n  eval3 var[3] = 3, 0, var[4] = 4\n  evalbyte 9, var[5] = 5\n  yield\n",
       nullptr,
       1,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {"evalyield ends the turn behind itself",
       "L0:\n  evalyield 0, var[1] += 1\n  = var[2] += 1\n  yield\n",
       nullptr,
       1,
       {{1, 1}, {2, 0}}},
      {"evalopt 1 reads no expression; 2 reads one",
       "L0:\n  evalopt 1\n  evalopt 2, var[1] = 7\n  skipbyte 1\n  skipbyteb 2\n  nop\n  noeffect\n  = var[2] = 1\n"
       "  yield\n",
       nullptr,
       1,
       {{1, 7}, {2, 1}}},
      {"vibrate 10, 200, 30 sets the motor speeds",
       "L0:\n  vibrate 10, 200, 30\n  yield\n",
       nullptr,
       1,
       {{2301, 200}, {2302, 30}}},
      {"vibratex evaluates its first expression too",
       "L0:\n  vibratex var[1] = 4, 1000, -1\n  yield\n",
       nullptr,
       1,
       {{1, 4}, {2301, 1000}, {2302, -1}}},
      {"waitskippable 1025 waits 1", "L0:\n  waitskippable 1025, 0\n  = var[1] = 1\n  yield\n", nullptr, 1, {{1, 0}}},
      {"and goes on in the next turn", "L0:\n  waitskippable 1025, 0\n  = var[1] = 1\n  yield\n", nullptr, 2, {{1, 1}}},
      {"waitskippable 3 holds three turns",
       "L0:\n  waitskippable 3, var[2] += 1\n  = var[1] = 1\n  yield\n",
       nullptr,
       3,
       {{1, 0}, {2, 3}}},
      {"skipping, it never waits", "L0:\n  waitskippable 3, 0\n  = var[1] = 1\n  yield\n", Skipping(), 1, {{1, 1}}},
  });
  // Word copies: the running thread onto itself changes nothing; another thread's display words
  // from word 47 on; a count of 0 or less copies nothing.
  env.Call(ScriptInitThreads);
  // The first operand is the source and the second the target, 0 being the running thread; word 7
  // holds the child just spawned. Offset 1 and count 2 copy words 48 and 49, which are
  // display_data[14] and [15]. The copies with counts 0 and -4 start at word 47, so if they moved
  // anything, the child's display_data[13] would not be 0.
  uint32_t t = StartText(
      "L0:\n  = word[47] = 5\n  = word[48] = 6\n  = word[49] = 7\n  copywords 0, 0, 0, 3\n"
      "  spawn 0, 0, L1\n  copywords 0, word[7], 1, 2\n  copywords 0, word[7], 0, 0\n"
      "  copywords 0, word[7], 0, -4\n  yield\nL1:\n  yield\n  goto L1\n");
  Frames(1);
  uint32_t child = T(t).result;
  EXPECT_EQ(T(t).display_data[13].get(), 5u);
  EXPECT_EQ(T(t).display_data[15].get(), 7u);
  EXPECT_EQ(T(child).display_data[13].get(), 0u);
  EXPECT_EQ(T(child).display_data[14].get(), 6u);
  EXPECT_EQ(T(child).display_data[15].get(), 7u);
}

// Each case runs in slot 1 beside a thread of slot 0 that counts frames in var 10: the bad
// value ends its own thread with one log line naming the file and offset; the other runs on.
TEST_F(CommandsTest, BadValuesEndTheirThread) {
  // Stands in for the file loader, so the load cases can be checked for having started nothing.
  LoaderFake loader;
  // The pool's address as decimal text for use in script expressions. A record is 79 words, 0 to
  // 78, or 316 bytes: pool + 4 lies inside a record, and pool + 316 * 30 is the start of one that
  // no thread here uses.
  const std::string pool = std::to_string(gScriptThreadPool.addr);
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"spawn into group 10", "L0:\n  spawn 10, 0, L0\n"},
      {"spawnx into group -1", "L0:\n  spawnx -1, 0, L0\n"},
      {"spawn into slot 9", "L0:\n  spawn 1, 9, L0\n"},
      {"spawn at a label the file lacks", "L0:\n  spawn 1, 1, 99\n"},
      {"return at call depth 0", "L0:\n  return\n"},
      {"a call depth word of 9", "L0:\n  = word[11] = 9\n  call L0\n"},
      {"a return slot of 9", "L0:\n  = word[11] = 1\n  = word[20] = 9\n  return\n"},
      {"free of what is no thread record", "L0:\n  free " + pool + " + 4\n"},
      {"free of 0", "L0:\n  free 0\n"},
      {"indexed goto with a negative index", "L0:\n  gototable -1, L0\n"},
      {"indexed goto past the file", "L0:\n  gototable 110000, L0\n"},
      {"goto into slot 9", "L0:\n  gotoslot 9, L0\n"},
      {"gotoslotx into slot -1", "L0:\n  gotoslotx -1, L0\n"},
      {"call into slot 9", "L0:\n  callslotx 9, L0\n"},
      {"thread word 79", "L0:\n  setwordx 79, 1\n"},
      {"thread word 255", "L0:\n  setword 255, 1\n"},
      {"a list link", "L0:\n  setwordx 2, 0\n"},
      {"group 10", "L0:\n  groupx 10, 1\n"},
      {"constant group 10", "L0:\n  group 10, 1\n"},
      {"a copy from no thread", "L0:\n  copywords 16, 0, 0, 1\n"},
      {"a copy to a free record", "L0:\n  copywords 0, " + pool + " + 316 * 30, 0, 1\n"},
      {"a copy past word 78", "L0:\n  copywords 0, 0, 30, 3\n"},
      {"a copy from before word 47", "L0:\n  copywords 0, 0, -1, 2\n"},
      {"flag 3200", "L0:\n  setflag 3200\n"},
      {"flag -1", "L0:\n  waitflagx 1, -1\n"},
      {"a copy to flag 3200", "L0:\n  copyflag 1, 3200\n"},
      {"a jump on flag 5000", "L0:\n  gotoflagx 1, 5000, L0\n"},
      {"a background load into slot 9", "L0:\n  loadscript 9, 362\n"},
      {"a background load of a file without a name", "L0:\n  loadscript 2, 600\n"},
      {"a chain load of a file without a name", "L0:\n  chainload 600, L0\n"},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    SetVar(10, 0);
    ASSERT_NE(StartText("L0:\n  = var[10] += 1\n  yield\n  goto L0\n", 0), 0u) << c.name;
    // The yield and jump added behind the text keep a thread alive if its bad value is let
    // through, so the Live check below cannot pass on a script that merely ran out.
    uint32_t bad = Start(Asm(c.text + "  yield\n  goto L0\n"), 1);
    ASSERT_NE(bad, 0u) << c.name;
    LogCapture log("script");
    Frames(2);
    EXPECT_EQ(Var(10), 2u) << c.name;
    EXPECT_FALSE(Live(bad)) << c.name;
    // This has to be an ASSERT, because the checks after it index the first log line.
    ASSERT_EQ(log.Lines(), 1u) << c.name << ": " << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.Contains("script file 362 offset 0x")) << c.name << ": " << log.lines()[0];
    EXPECT_TRUE(log.Contains("thread ended")) << c.name << ": " << log.lines()[0];
  }
  EXPECT_TRUE(loader.starts.empty());
}

}  // namespace
}  // namespace quarn::test
