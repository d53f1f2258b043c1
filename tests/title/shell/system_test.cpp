// Per-frame system rules: play time, message mode from the controller, vibration and the
// main message window's fade.
#include "tests/title/shell/shell_fixture.h"
#include "title/script/script.h"
#include "title/shell/input.h"
#include "title/shell/platform.h"

namespace quarn::test {
namespace {

using namespace quarn::shell;

// The tests run the per-frame update on chosen controller words and read the outcome from globals,
// flags and script variables. Update stands for one frame: it stores the pressed and held buttons,
// then calls the system update. State carries over from one frame to the next, so tests that loop
// over cases set again what an earlier case may have changed. The vibration tests build on the
// same frame step and swap the platform call for a recorder.
class SystemTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    env.Call(GameInputInit);
  }
  // Both words are written each time, so a button left out of the call counts as released in that
  // frame.
  void Update(uint32_t pressed = 0, uint32_t held = 0) {
    SetWord(gPadPressedAll, pressed);
    SetWord(gPadHeldAll, held);
    env.Call(GameSystemUpdate);
  }
  // The controller rules run while variable 1012 has bit 1, and mode changes need flag 1842.
  void EnableRules() {
    // The whole variable is written, which also clears bit 4, the one that suspends the rules.
    SetVar(1012, 1);
    SetFlag(1842, true);
  }
};

TEST_F(SystemTest, PlayTimeCountsSecondsAndStopsAtItsCaps) {
  // Sixty frames make a second: 59 leave both counters at 0 and the next one raises them and
  // restarts the frame counter.
  for (int f = 0; f < 59; ++f) Update();
  EXPECT_EQ(Var(2304), 0u);
  EXPECT_EQ(Var(990), 0u);
  Update();
  EXPECT_EQ(Var(2304), 1u);
  EXPECT_EQ(Var(990), 1u);
  EXPECT_EQ(Word(gPlayFrameCounter), 0u);

  // Variable 2304 starts at its cap, 999 hours 59 minutes 59 seconds, and 990 one below its own.
  // The 120 frames are two seconds, so 990 rises once and then stays.
  SetVar(2304, 3'599'999);
  SetVar(990, 359'999'998);
  for (int f = 0; f < 120; ++f) Update();
  EXPECT_EQ(Var(2304), 3'599'999u);
  EXPECT_EQ(Var(990), 359'999'999u);
}

TEST_F(SystemTest, MessageModeRules) {
  // The mode is a set of bits: 1 skip-read, 2 skip-all, 4 auto. RB switches the skip bits, with
  // setting 9 choosing which one is added, so 5 becomes 4 and 4 becomes 6. The expected advance
  // mode does not follow from the final mode alone: auto ended by START gives 4, ended by B gives
  // 1.
  struct Case {
    const char* what;
    uint32_t mode_before, setting9, pressed, held;
    uint32_t mode, advance_request, skip_frame, skip_active, text_speed, advance_mode;
    bool text_read = false;
    bool ui_shown = false;
  } cases[] = {
      // what                          mode s9  pressed held     mode adv skip act spd advm
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 1, 4},
      {"A asks to advance", 0, 0, kPadA, 0, 0, 1, 1, 0, 3, 3},
      {"left shoulder too", 0, 0, kPadLeftShoulder, 0, 0, 1, 1, 0, 3, 3},
      {"RB starts skip-read", 0, 0, kPadRightShoulder, 0, 1, 0, 0, 0, 1, 4},
      {"RB starts skip-all", 0, 1, kPadRightShoulder, 0, 2, 0, 1, 1, 3, 3},
      {"RB again clears skip, keeps auto", 5, 0, kPadRightShoulder, 0, 4, 0, 0, 0, 1, 1},
      {"RB from auto adds skip", 4, 1, kPadRightShoulder, 0, 6, 0, 1, 1, 3, 3},
      {"START turns auto on", 0, 0, kPadStart, 0, 4, 0, 0, 0, 1, 1},
      {"START turns auto off", 4, 0, kPadStart, 0, 0, 0, 0, 0, 1, 4},
      {"B ends every mode", 6, 0, kPadB, 0, 0, 0, 0, 0, 1, 1},
      {"left trigger ends every mode", 5, 0, kPadLeftTrigger, 0, 0, 0, 0, 0, 1, 1},
      {"held right trigger skips", 0, 0, 0, kPadRightTrigger, 0, 1, 1, 1, 3, 3},
      {"skip-all skips", 2, 0, 0, 0, 2, 0, 1, 1, 3, 3},
      {"skip-read waits for read text", 1, 0, 0, 0, 1, 0, 0, 0, 1, 4},
      {"skip-read skips read text", 1, 0, 0, 0, 1, 0, 1, 1, 3, 3, true},
      {"A in auto mode", 4, 0, kPadA, 0, 4, 1, 1, 0, 3, 3},
      {"system interface ends the mode", 4, 0, 0, 0, 0, 0, 0, 0, 1, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnableRules();
    // The cases share one machine, so the mode and the other inputs are set afresh for each.
    SetWord(gTextMode, c.mode_before);
    SetWord(gSetting9, c.setting9);
    SetWord(gMsgTextWasRead, c.text_read);
    SetWord(gSystemUiShown, c.ui_shown);
    Update(c.pressed, c.held);
    EXPECT_EQ(Word(gTextMode), c.mode);
    EXPECT_EQ(Word(gMsgAdvanceRequest), c.advance_request);
    EXPECT_EQ(Word(gMsgSkipFrame), c.skip_frame);
    EXPECT_EQ(Word(gSkipActive), c.skip_active);
    EXPECT_EQ(Word(gMsgTextSpeed), c.text_speed);
    EXPECT_EQ(Word(gMsgAdvanceMode), c.advance_mode);
    // Flags 1233 to 1235 repeat the skip and read-text states where scripts can test them.
    EXPECT_EQ(Flag(1233), c.skip_frame != 0);
    EXPECT_EQ(Flag(1234), c.skip_active != 0);
    EXPECT_EQ(Flag(1235), c.text_read);
  }
}

TEST_F(SystemTest, RulesNeedTheirSwitches) {
  struct Case {
    const char* what;
    uint32_t var1012;
    uint32_t flag;  // set on top, 0 for none
    bool mode_changes;
  } cases[] = {
      {"enabled", 1, 0, true},           {"not enabled", 0, 0, false},
      {"suspended", 5, 0, false},        {"flag 1221 stops them", 1, 1221, false},
      {"window hidden", 1, 1244, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetFlag(1842, true);
    SetVar(1012, c.var1012);
    if (c.flag) SetFlag(c.flag, true);
    // START toggles auto, so a 4 left by the case before would be switched off and look like a
    // refusal.
    SetWord(gTextMode, 0);
    Update(kPadStart);
    EXPECT_EQ(Word(gTextMode), c.mode_changes ? 4u : 0u);
    if (c.flag) SetFlag(c.flag, false);
  }
  // Without flag 1842 the player cannot change the mode, but can still advance.
  SetVar(1012, 1);
  SetFlag(1842, false);
  // Both buttons arrive in one frame: START is refused while A still asks to advance.
  Update(kPadStart | kPadA);
  EXPECT_EQ(Word(gTextMode), 0u);
  EXPECT_EQ(Word(gMsgAdvanceRequest), 1u);
}

TEST_F(SystemTest, RightTriggerHidesFaceButtonPressesForTheFrame) {
  EnableRules();
  Update(kPadX | kPadY | 0x0040 | kPadUp, kPadRightTrigger);
  // The update removes the presses from the shared word itself, so code that reads it later in the
  // frame sees just Up.
  EXPECT_EQ(Word(gPadPressedAll), kPadUp);
  EXPECT_EQ(Word(gTextMode), 0u);
}

TEST_F(SystemTest, HideToggleNeedsTheWindowUp) {
  // Meets all the conditions for hiding, so that each case below fails by one alone. It leaves
  // flag 1244 as it is; the left trigger press has cleared it before the cases run.
  auto ready = [&] {
    EnableRules();
    SetFlag(1286, false);
    SetFlag(2502, true);
    SetFlag(1202, true);
    SetWord(gMsgHideAllowed, 1);
    SetWord(gTextMode, 0);
  };
  ready();
  Update(kPadB);
  EXPECT_TRUE(Flag(1244));
  // While hidden nothing else is seen, not even A.
  Update(kPadA);
  EXPECT_EQ(Word(gMsgAdvanceRequest), 0u);
  Update(kPadLeftTrigger);
  EXPECT_FALSE(Flag(1244));

  struct Block {
    const char* what;
    std::function<void()> spoil;
  } blocks[] = {
      {"flag 1286", [&] { SetFlag(1286, true); }},
      {"a mode is on", [&] { SetWord(gTextMode, 4); }},
      {"window not shown", [&] { SetFlag(2502, false); }},
      {"flag 1202 off", [&] { SetFlag(1202, false); }},
      {"text not out", [&] { SetWord(gMsgHideAllowed, 0); }},
  };
  for (const auto& b : blocks) {
    ready();
    // This comes after ready, which would otherwise restore the condition.
    b.spoil();
    Update(kPadB);
    EXPECT_FALSE(Flag(1244)) << b.what;
  }
}

TEST_F(SystemTest, Variable1012MirrorsFlag2501) {
  // Starting from all ones shows that bit 2 alone changes. Bit 4 is set too, so the mirror works
  // even while the controller rules are suspended.
  SetVar(1012, 0xFFFF);
  Update();
  EXPECT_EQ(Var(1012), 0xFFFDu);
  SetFlag(2501, true);
  Update();
  EXPECT_EQ(Var(1012), 0xFFFFu);
}

TEST_F(SystemTest, MainWindowFades) {
  SetFlag(2502, true);
  std::vector<uint32_t> up;
  for (int f = 0; f < 18; ++f) {
    Update();
    up.push_back(Var(1008));
  }
  std::vector<uint32_t> expected;
  // Opacity grows by 16 a frame, reaches 256 in frame 16 and stays there for the last two.
  for (uint32_t f = 1; f <= 18; ++f) expected.push_back(std::min(16 * f, 256u));
  EXPECT_EQ(up, expected);

  SetFlag(2502, false);
  Update();
  EXPECT_EQ(Var(1008), 240u);
  // A step of 16 down from 10 must stop at 0 and not wrap round.
  SetVar(1008, 10);
  Update();
  EXPECT_EQ(Var(1008), 0u);

  // A skipped frame shows the window at once.
  SetFlag(2502, true);
  // A makes a skipped frame only while the controller rules run.
  EnableRules();
  Update(kPadA);
  EXPECT_EQ(Var(1008), 256u);
  SetFlag(2502, false);
  Update(kPadA);
  EXPECT_EQ(Var(1008), 0u);
}

// What reached the platform's vibration call, in order.
struct Sent {
  uint32_t pad, left, right;
  bool operator==(const Sent&) const = default;
};
// The replaced call is a plain function with no object to hold its results, so it finds the
// running test's list here.
std::vector<Sent>* sent = nullptr;
void RecordVibration(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(2);
  // The guest record holds two 16-bit speeds, left at offset 0 and right at offset 2.
  sent->push_back({a.u32(1), rex::GuestRead16(base, record), rex::GuestRead16(base, record + 2)});
  rex::Return(ctx, 0);
}

class VibrationTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    sent = &got;
    calls.XInputSetState = RecordVibration;
    rex::SetService<ShellCalls>(&calls);
  }
  void TearDown() override {
    // The recorder is taken out first, because it uses the list pointer without checking it.
    rex::SetService<ShellCalls>(nullptr);
    sent = nullptr;
    SystemTest::TearDown();
  }
  ShellCalls calls;
  std::vector<Sent> got;
};

TEST_F(VibrationTest, SetVibrationSendsBothSpeedsOnEveryCall) {
  env.Call(GameSetVibration, 2u, 0x1234u, 0xFFFFu);
  // The same speeds again must still reach the platform; repeats are not dropped.
  env.Call(GameSetVibration, 2u, 0x1234u, 0xFFFFu);
  env.Call(GameSetVibration, 0u, 0u, 0u);
  EXPECT_EQ(got, (std::vector<Sent>{{2, 0x1234, 0xFFFF}, {2, 0x1234, 0xFFFF}, {0, 0, 0}}));
}

TEST_F(VibrationTest, EachFrameSendsTheScriptSpeedsToPadZeroOrNothing) {
  struct Case {
    const char* what;
    uint32_t setting11;
    bool flag1223;
    uint32_t ui_shown;
    bool vibrates;
  } cases[] = {
      {"on", 1, false, 0, true},
      {"off in the settings", 0, false, 0, false},
      {"setting other than 1", 2, false, 0, false},
      {"flag 1223 stops it", 1, true, 0, false},
      {"system interface shown", 1, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetWord(gSetting11, c.setting11);
    SetFlag(1223, c.flag1223);
    SetWord(gSystemUiShown, c.ui_shown);
    SetVar(2301, 0x4000);
    SetVar(2302, 0x8000);
    env.Call(GameSetActivePad, 3u);  // the active pad does not matter: the motors are pad 0's
    // Drops what earlier cases sent, leaving the two frames below.
    got.clear();
    Update();
    Update();
    // A blocked frame still sends zeros, since motors keep their last speed until told otherwise.
    Sent expected = c.vibrates ? Sent{0, 0x4000, 0x8000} : Sent{0, 0, 0};
    EXPECT_EQ(got, (std::vector<Sent>{expected, expected})) << "sent once a frame, every frame";
  }
}

}  // namespace
}  // namespace quarn::test
