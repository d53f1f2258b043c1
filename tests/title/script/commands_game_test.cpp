// The screen and game-state commands against recording fakes of the screens and the shell.
#include "tests/title/script/scene_commands_fixture.h"
#include "title/shell/globals.h"

namespace quarn::test {
namespace {

// Runs single script commands and compares the calls they make into the screens and the shell,
// recorded by fakes as text, with the expected list, order included. A test usually resets with
// Clean, sets flags, variables and settings, starts its lines with Run and steps frames. Variable
// 1 is the common mark that the thread got past the command; a refused operand instead ends the
// thread with one log line.
class GameCommandTest : public SceneCommandTest {};

TEST_F(GameCommandTest, ScreenCommands) {
  struct Case {
    std::string line;
    bool alt_flag;
    Strings calls;
  };
  // Operations without a meaning, such as options 4 or collection 6, call nothing and the thread
  // still goes on, while soundlist takes 7 as input. Flag 1907 adds 1 to the argument of a
  // collection open: 0 becomes 1 and 2 becomes 3.
  const Case cases[] = {
      {"options 0", false, {"ScreenOptionsBackup()"}},
      {"options 1", false, {"ScreenOptionsInput()"}},
      {"options 2", false, {"ScreenOptionsRestore()"}},
      {"options 4", false, {}},
      {"soundlist 0", false, {"ScreenSoundListOpen()"}},
      {"soundlist 7", false, {"ScreenSoundListInput()"}},
      {"thumbs 0, 3", false, {"ScreenThumbOpen(3)"}},
      {"thumbs 1", false, {"ScreenThumbInput()"}},
      {"thumbs 2", false, {"ScreenThumbRefresh()"}},
      {"thumbs 3", false, {}},
      {"collection 0", false, {"ScreenCollectionOpen(0)"}},
      {"collection 0", true, {"ScreenCollectionOpen(1)"}},
      {"collection 1", false, {"ScreenCollectionInput()"}},
      {"collection 2", false, {"ScreenCollectionCopyBuffer()"}},
      {"collection 3", false, {"ScreenCollectionSave()"}},
      {"collection 4", false, {"ScreenCollectionOpen(2)"}},
      {"collection 4", true, {"ScreenCollectionOpen(3)"}},
      {"collection 5", false, {"ScreenCollectionGather()"}},
      {"collection 6", false, {}},
      {"item 2 + 3", false, {"ScreenItemPopupOpen(5)"}},
      {"item 689", false, {"ScreenItemPopupOpen(689)"}},  // flag 3199, the last
      {"menu", false, {"ScreenMenuCommand()"}},
  };
  for (const auto& c : cases) {
    Clean();
    SetFlag(1907, c.alt_flag);
    ASSERT_NE(Run("  " + c.line + "\n"), 0u) << c.line;
    Frames(1);
    EXPECT_EQ(Calls(), c.calls) << c.line;
    EXPECT_EQ(Var(1), 1u) << c.line << ": the thread goes on behind the operands";
  }
  // Options 3 copies row 0's setting into its stored copy, whatever the screen does.
  Clean();
  // The two settings start out different, so the 100 found in the stored copy shows the direction
  // of the copy.
  SetWord(gSetting1, 100);
  SetWord(gSetting0, 64);
  ASSERT_NE(Run("  options 3\n"), 0u);
  Frames(1);
  EXPECT_EQ(Word(gSetting0), 100u);
  EXPECT_EQ(Calls(), Strings{});
}

TEST_F(GameCommandTest, ResetState) {
  Pattern();
  ASSERT_NE(Run("  resetstate 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"GameResetSettings(0)"});
  // Pattern gives variable n the value n + 1000 and sets the flags. The check starts at 2 because
  // the script itself writes variable 1.
  for (uint32_t n = 2; n < 3200; ++n) ASSERT_EQ(Var(n), n + 1000) << n;
  for (uint32_t n = 0; n < 3200; ++n) ASSERT_TRUE(Flag(n)) << n;

  Clean();
  Pattern();
  ASSERT_NE(Run("  resetstate 2\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), (Strings{"GameResetSettings(2)", "GameSaveClear()", "ScreenResetState()"}));
  // Operation 2 clears variables 600 to 999 and flags 800 to 1199, bounds included: variable 599
  // keeps 1599, 600 is 0 and 1000 keeps 2000.
  for (uint32_t n = 2; n < 3200; ++n) ASSERT_EQ(Var(n), n >= 600 && n < 1000 ? 0u : n + 1000) << n;
  for (uint32_t n = 0; n < 3200; ++n) ASSERT_EQ(Flag(n), n < 800 || n >= 1200) << n;
}

TEST_F(GameCommandTest, SmallGameStateCommands) {
  uint32_t seen = Word(gSeenTable);
  ASSERT_NE(seen, 0u);
  SetWord(gSetting9, 2);
  // The script reads the text mode back itself after msgmode 2, because msgmode 4 replaces it
  // within the same frame.
  ASSERT_NE(Run("  tablevalue 3, 10\n  tablevalue 15, 11\n  eval var[12] = 7\n  progress\n  empty\n  msgmode 2\n"
                "  = var[13] = mem[0x826FCA54, 0]\n  msgmode 4\n  seen 1199\n  loadslot 99\n"),
            0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  // The table holds single bits: entry 3 is 1 << 3 = 8 and entry 15, the last, is 1 << 15 =
  // 0x8000.
  EXPECT_EQ(Var(10), 8u);
  EXPECT_EQ(Var(11), 0x8000u);
  EXPECT_EQ(Var(12), 7u);
  EXPECT_EQ(rex::GuestRead8(base, gProgressByte.addr), 1u);
  EXPECT_EQ(Var(13), 2u);
  EXPECT_EQ(Word(gTextMode), 3u);  // options row 8's setting plus 1
  EXPECT_EQ(rex::GuestRead8(base, seen + 1199), 1u);
  EXPECT_EQ(Calls(), (Strings{"GameCheckAchievements(2)", "GameLoadSlot(99)", "GameApplySnapshot()"}));

  // Values just outside the ranges, and two that test the item sum: 2510 - 2510 is 0, a valid flag
  // number but still refused, and 2147483647 + 2510 does not fit in 32 signed bits.
  for (const std::string line :
       {"tablevalue 16, 10", "tablevalue -1, 10", "tablevalue 0, 3200", "seen -1", "loadslot 100", "loadslot -1",
        "item 690", "item -1", "item 0 - 2510", "item 2147483647"}) {
    Clean();
    LogCapture log("script");
    uint32_t t = Run("  " + line + "\n");
    Frames(1);
    EXPECT_FALSE(Live(t)) << line;
    EXPECT_EQ(log.Lines(), 1u) << line;
    EXPECT_EQ(Calls(), Strings{}) << line;
  }
}

// The thread's script pointer as the snapshot capture saw it.
uint32_t gCaptureThread = 0, gCapturedAt = 0;
// A plain function cannot capture locals, so the thread comes in and the pointer goes out through
// the globals. It reads the pointer during the call, before the command moves on.
void RecordCapture(PPCContext&, uint8_t* base) {
  gCapturedAt = rex::GuestRef<ScriptThread>(base, gCaptureThread).script_ptr;
}

TEST_F(GameCommandTest, SavePoints) {
  struct Case {
    uint32_t setting;
    int32_t off_flag;  // 0 none
    uint32_t op;
    bool saves;
  };
  // Setting 1 saves for operation 0, setting 0 for operation 1, and setting 2 for both. Flag 1906
  // or 1282 stops these two, but 1906 does not stop operation 3, and operation 5 captures without
  // saving.
  const Case cases[] = {
      {1, 0, 0, true},     {1, 0, 1, false},    {2, 0, 0, true},     {2, 0, 1, true},
      {0, 0, 0, false},    {0, 0, 1, true},     {2, 1906, 0, false}, {2, 1906, 1, false},
      {2, 1282, 0, false}, {2, 1282, 1, false}, {0, 1906, 3, true},  {2, 0, 5, false},
  };
  for (const auto& c : cases) {
    Clean();
    SetWord(gSetting10, c.setting);
    SetWord(gSetting4, 48);
    SetWord(gStatusIconTimer, 0);
    if (c.off_flag) SetFlag(uint32_t(c.off_flag), true);
    // Flag 1285 starts as the opposite of what the row expects, so a command that left it alone
    // would fail.
    SetFlag(1285, c.op == 3);
    // A value other than 1 does not hold the save back, yet operations other than 3 still reset it
    // to 0.
    SetVar(2306, 5);
    std::string what =
        "setting " + std::to_string(c.setting) + " flag " + std::to_string(c.off_flag) + " op " + std::to_string(c.op);
    ASSERT_NE(Run("  savepoint " + std::to_string(c.op) + "\n"), 0u) << what;
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << what;
    Strings calls;
    if (c.op == 3) calls = {"SoundNextEffectPlayer(0)", "SoundSetEffectVolume(48)"};
    if (c.op != 3) calls.push_back("GameCaptureSnapshot()");
    if (c.saves) {
      calls.push_back("GameReadClock()");
      calls.push_back(c.op == 0   ? "GameSaveToRollingSlot(1)"
                      : c.op == 1 ? "GameSaveToRollingSlot(3)"
                                  : "GameSaveToRollingSlot(0)");
    }
    EXPECT_EQ(Calls(), calls) << what;
    EXPECT_EQ(Word(gStatusIconTimer), c.saves ? 150u : 0u) << what;
    EXPECT_EQ(Flag(1285), c.op != 3) << what;
    if (c.op != 3) {
      EXPECT_EQ(Var(2306), 0u) << what;
      EXPECT_EQ(Word(gScriptSnapshotKind), c.op == 0 ? 1u : c.op == 1 ? 3u : 5u) << what;
    }
  }

  // Variable 2306 = 1 holds back exactly one save point.
  Clean();
  // Setting 2 would let both operations save. The first finds 2306 at 1, so it captures, resets
  // the variable and does not save; the second then saves as usual.
  SetWord(gSetting10, 2);
  SetVar(2306, 1);
  ASSERT_NE(Run("  savepoint 0\n  = var[20] = var[2306]\n  savepoint 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(20), 0u);
  EXPECT_EQ(Calls(),
            (Strings{"GameCaptureSnapshot()", "GameCaptureSnapshot()", "GameReadClock()", "GameSaveToRollingSlot(3)"}));

  // The capture sees the thread 3 bytes before the command, which goes on behind it afterwards.
  Clean();
  uint32_t t = Run("  savepoint 5\n");
  gCaptureThread = t;
  fake.Put(Callee::GameCaptureSnapshot, RecordCapture);
  // Read before the frame runs, since the turn moves the pointer.
  uint32_t at = T(t).script_ptr;
  Frames(1);
  EXPECT_EQ(gCapturedAt, at - 3);
  EXPECT_EQ(Var(1), 1u);
}

TEST_F(GameCommandTest, SavePointTurnsAndSkip) {
  // Operation 2 skips the 3-byte command behind it unless a save point was passed.
  for (bool passed : {false, true}) {
    // Without a passed save point, operation 10 is skipped, so flag 1206 stays clear and variable
    // 1 is set in the first frame. With one, 10 runs, sets 1206 and delays variable 1 to the
    // second.
    Clean();
    SetFlag(1285, passed);
    ASSERT_NE(Run("  savepoint 2\n  savepoint 10\n"), 0u);
    Frames(1);
    EXPECT_EQ(Flag(1206), passed) << passed;
    EXPECT_EQ(Var(1), passed ? 0u : 1u) << passed << ": 10 ends the turn";
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << passed;
  }
  // 255 ends the turn and goes on in the next frame; other values do nothing.
  Clean();
  ASSERT_NE(Run("  savepoint 255\n  savepoint 7\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls(), Strings{});
}

}  // namespace
}  // namespace quarn::test
