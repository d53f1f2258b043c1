// The message-text and window commands run by the script over frames: a text with and without
// its voice, the wait for the player, pages into the history, choices and auxiliary windows.
#include <functional>

#include "tests/title/script/script_fixture.h"
#include "tests/title/text/text_fixture.h"
#include "title/script/commands_text.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/sound/globals.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

namespace quarn::test {
namespace {

// A and B go into the word of newly pressed buttons, up and down into the repeat word that moves
// the cursors.
constexpr uint32_t kA = 0x1000, kB = 0x2000, kUp = 1, kDown = 2;

// Public, unlike the other fixtures, because the tests keep lambdas that take a TextCommandsTest&
// and call its members from test bodies, where protected access through that type is refused. The
// using lines open the inherited helpers in the same way.
class TextCommandsTest : public ScriptTest {
 public:
  using ShellTest::Flag;
  using ShellTest::SetWord;
  using ShellTest::Var;
  // Gives every test the same start: voice switches on, a fixed text speed and silent voice
  // channels. Layout fields are (index, value) pairs. The expected times below rest on speed 2,
  // which makes a character 1536 units of reveal.
  void SetUp() override {
    ScriptTest::SetUp();
    env.Call(GameSaveInit);  // the history snapshots
    env.Call(MsgInit);
    Layout(0, {{10, 1000}, {11, 1}});
    Layout(8, {{10, 1000}, {21, 10}});
    Layout(9, {{2, 100}, {3, 60}, {10, 1000}, {13, 600}, {21, 8}});
    SetVar(2305, 0);
    SetWord(gSetting8, 1);
    for (uint32_t i = 0; i < 32; ++i) SetWord(gSettingsArray32, 1, i);
    SetWord(gSetting10, 1);  // choices take no save
    SetWord(gMsgTextSpeed, 2);
    SetWord(gMsgAdvanceMode, 4);  // no automatic advance
    // No sound is -1; a cleared record would ask for sound 0.
    Channel(2).requested_sound = -1;
    Channel(3).requested_sound = -1;
  }
  void Layout(uint32_t n, const std::vector<std::pair<int, int>>& fields) { LoadMsgLayout(env, n, fields); }
  sound::SoundChannel& Channel(uint32_t n) { return script::SoundChannelRecord(base, n); }
  // The slot array is found through its guest pointer on each call, and the reference points into
  // guest memory, so it shows what the frames change.
  text::MsgSlot& Slot(uint32_t n) {
    return rex::GuestRef<text::MsgSlot>(base, Word(gMsgSlots) + sizeof(text::MsgSlot) * n);
  }
  uint32_t History() { return Word(gMsgLogEntryCount); }
  // Frames with the player's buttons of the frame: the fast mode follows a newly pressed A, as
  // the shell's rules set it.
  void Press(uint32_t pressed, uint32_t repeat = 0) {
    SetWord(gPadPressedAll, pressed);
    SetWord(gPadRepeatSteady, repeat);
    SetWord(gMsgSkipFrame, (pressed & kA) ? 1 : 0);
    Frames(1);
    // The words are cleared behind the frame, so that one call is one press; left set, they would
    // act again in the next Frames call.
    SetWord(gPadPressedAll, 0);
    SetWord(gPadRepeatSteady, 0);
    SetWord(gMsgSkipFrame, 0);
  }
  // The condition is tested before each frame, so nothing runs if it already holds. The limit
  // turns a script that hangs into a failed check instead of an endless loop.
  bool FramesUntil(const std::function<bool()>& done, int most = 400) {
    for (int i = 0; i < most && !done(); ++i) Frames(1);
    return done();
  }
  // The scripts set var 10 right behind the commands under test, so this tells that the thread got
  // past all of them.
  bool Done() { return Var(10) == 1; }
};

TEST_F(TextCommandsTest, ATextRevealsWaitsForThePlayerAndItsPageGoesToTheHistory) {
  StartText(
      "start:\n  showtext 0, 7, 0\n  textwait 0\n  = var[10] = 1\n  end\n"
      ".msg \"Hello{wait}\"\n");
  Frames(1);
  EXPECT_EQ(Var(1000), 7u);
  EXPECT_EQ(Var(1145), 0u);
  EXPECT_EQ(Var(1146), 362u);
  EXPECT_TRUE(Flag(1200));
  EXPECT_EQ(Word(gMsgHideAllowed), 1u);
  // The automatic wait is 0xE00 a character but never less than 30 characters' worth; "Hello" has
  // only 5.
  EXPECT_EQ(Word(gMsgAutoWait), 30u * 0xE00);
  EXPECT_EQ(Slot(0).status, 1);
  EXPECT_LT(uint32_t(Slot(0).elapsed), Slot(0).total);  // revealing over frames

  ASSERT_TRUE(FramesUntil([&] { return Flag(1202); }));  // all shown, waiting
  Frames(30);
  EXPECT_TRUE(Flag(1202));  // no automatic advance: only the player ends the wait
  // Nothing is in the history while the text still waits; the entry appears once the page has
  // ended.
  EXPECT_EQ(History(), 0u);
  Press(kA);
  EXPECT_FALSE(Flag(1202));
  EXPECT_TRUE(Flag(1286));
  ASSERT_TRUE(FramesUntil([&] { return Done(); }));  // the page fades out, then ends
  EXPECT_TRUE(Flag(1904));
  EXPECT_EQ(History(), 1u);
  EXPECT_EQ(Word(gMsgCurrentText), 0u);
  EXPECT_EQ(env.Call(MsgIsRead, 362u, 0u).u32(), 1u);
}

TEST_F(TextCommandsTest, AnAPressCompletesTheRevealAtOnce) {
  StartText("start:\n  showtext 0, 0, 0\n  textwait 0\n  = var[10] = 1\n  end\n.msg \"Long enough a text{wait}\"\n");
  Frames(1);
  // Needed before the press: had the reveal already finished, the check below would prove nothing.
  ASSERT_LT(uint32_t(Slot(0).elapsed), Slot(0).total);
  Press(kA);
  EXPECT_EQ(uint32_t(Slot(0).elapsed), Slot(0).total);
}

// A text is held back until its voice has started, been given up or been skipped, and flag 1200
// marks the frame it appears. Without a usable voice, the ten letters take 10 * 1536 units. A
// voice of 120 ticks stretches the reveal to 120 * 768 and fixes the automatic wait at 0xB400.
TEST_F(TextCommandsTest, TheVoiceHandshake) {
  struct Case {
    const char* name;
    const char* show;
    std::function<void(TextCommandsTest&)> setup;
    int frames_to_show;  // until flag 1200
    uint32_t total, auto_wait;
    int32_t voice;
    uint32_t switch_index;
  } cases[] = {
      {"no voice, channel idle", "showtext 0, 3, 0", nullptr, 1, 10 * 1536, 30 * 0xE00, -1, 3},
      {"no voice waits for silence", "showtext 0, 3, 0", [](TextCommandsTest& t) { t.Channel(2).active = 1; }, 2,
       10 * 1536, 30 * 0xE00, -1, 3},
      {"a started voice spreads the reveal", "showtext 1, 9, 4, 0",
       [](TextCommandsTest& t) {
         // The test plays the sound side itself: a current sound equal to the voice number, with
         // started set, counts as the voice running.
         t.Channel(2).current_sound = 9, t.Channel(2).started = 1, t.Channel(2).length_ticks = 120;
       },
       1, 120 * 768, 0xB400, 9, 4},
      {"the speaker's voice switch off", "showtext 1, 9, 4, 0",
       [](TextCommandsTest& t) {
         t.Channel(2).current_sound = 9, t.Channel(2).started = 1, t.Channel(2).length_ticks = 120;
         // With the speaker's switch off the times fall back to those of a text without voice,
         // although the voice number is kept.
         t.SetWord(gSettingsArray32, 0, 4);
       },
       1, 10 * 1536, 30 * 0xE00, 9, 4},
      {"speaker 45 takes switch 31", "showtext 3, 9, 45, 45, 0",
       [](TextCommandsTest& t) { t.Channel(2).current_sound = 9, t.Channel(2).started = 1; }, 1, 10 * 1536, 0xB400, 9,
       31},
      {"a voice that never starts is given up", "showtext 1, 9, 2, 0", nullptr, 300, 10 * 1536, 30 * 0xE00, -1, 2},
      {"skipping shows at once", "showtext 1, 9, 2, 0",
       [](TextCommandsTest& t) {
         t.SetWord(gSkipActive, 1);
         t.SetWord(gMsgSkipFrame, 1);
       },
       1, 10 * 1536, 30 * 0xE00, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(ScriptInitThreads);
    // Clears what the last case left in the channel, its length included: the case with speaker 45
    // relies on a length of 0 to get the reveal time by characters.
    std::memset(&Channel(2), 0, 136);
    Channel(2).requested_sound = -1;
    SetFlag(1200, false);
    SetWord(gSkipActive, 0);
    SetWord(gMsgSkipFrame, 0);
    for (uint32_t i = 0; i < 32; ++i) SetWord(gSettingsArray32, 1, i);
    StartText(std::string("start:\n  ") + c.show + "\n  end\n.msg \"AAAAAAAAAA{wait}\"\n");
    if (c.setup) c.setup(*this);
    LogCapture log("script");
    // Runs the frames before the expected one, and the text must stay hidden in each. For a case
    // of 1 the loop is empty.
    for (int f = 1; f < c.frames_to_show; ++f) {
      Frames(1);
      ASSERT_FALSE(Flag(1200)) << "frame " << f;
      // The count of 2 picks out the case that waits for silence: the channel goes idle after the
      // first frame and the text appears in the second. Another case with 2 frames would enter
      // this branch too.
      if (c.frames_to_show == 2) {
        EXPECT_EQ(Channel(2).requested_sound, -1);
        Channel(2).active = 0;
      }
    }
    Frames(1);
    EXPECT_TRUE(Flag(1200));
    EXPECT_EQ(Slot(0).total, c.total);
    EXPECT_EQ(Word(gMsgAutoWait), c.auto_wait);
    EXPECT_EQ(int32_t(Word(gMsgVoiceNumber)), c.voice);
    EXPECT_EQ(Word(gTextSpeakerIndex), c.switch_index);
    EXPECT_EQ(Var(2078), c.voice != -1 && Word(gSkipActive) == 0 ? 1u : 0u);
    EXPECT_EQ(Channel(2).requested_restart, 0);
    if (c.frames_to_show == 300) {
      EXPECT_TRUE(log.Contains("did not start within 300 frames"));
    }
  }
}

// SetUp's mode 4 holds the count while the text reveals, and the test changes the mode only once
// the wait has begun. 40 characters at 0xE00 are 0x23000. Mode 2 takes 1536 off in a frame; mode 3
// drops the rest to 0 in one.
TEST_F(TextCommandsTest, AutomaticAdvanceCountsDownByItsSpeed) {
  StartText(
      "start:\n  showtext 0, 0, 0\n  textwait 0\n  = var[10] = 1\n  end\n.msg "
      "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA{wait}\"\n");
  Frames(1);
  EXPECT_EQ(Word(gMsgAutoWait), 0x23000u);  // 40 characters
  ASSERT_TRUE(FramesUntil([&] { return Flag(1202); }, 600));
  SetWord(gMsgAdvanceMode, 2);
  uint32_t before = Word(gMsgAutoWait);
  Frames(1);
  EXPECT_EQ(Word(gMsgAutoWait), before - 1536);
  SetWord(gMsgAdvanceMode, 3);
  Frames(1);
  EXPECT_EQ(Word(gMsgAutoWait), 0u);
  ASSERT_TRUE(FramesUntil([&] { return Done(); }));
}

TEST_F(TextCommandsTest, AChoiceUnderAStandingQuestion) {
  StartText(
      "start:\n  showtext 0, 0, 0\n  textwait 0\n"
      "  choice 0, 0\n  choice 1, 1\n  choice 2, 2, 0\n  choice 1, 3\n"
      "  choicerun 0\n  choicerun 1\n  choicerun 2, 50\n  = var[10] = 1\n  end\n"
      ".msg \"Which one?{go}\"\n.msg \"“Red”\"\n.msg \"“Green”\"\n.msg \"“Blue”\"\n");
  // The presses start only after var 1009 has passed 255; it is back at 0 when the choice has
  // closed.
  ASSERT_TRUE(FramesUntil([&] { return Var(1009) > 255; }));
  EXPECT_EQ(Slot(0).status, 2);  // the question stays
  // Refers to guest memory, so the cursor read after each press is the current one.
  const text::MsgChoice& c = text::Choice(base);
  EXPECT_EQ(c.shown_count, 2u);
  Frames(1);
  Press(0, kDown);
  EXPECT_EQ(c.cursor, 0);
  Press(0, kDown);
  EXPECT_EQ(c.cursor, 1);
  Press(kA);
  ASSERT_TRUE(FramesUntil([&] { return Done(); }));
  // Answers are numbered from 0 as they were added, hidden ones included. Green, added with
  // condition 0, is not shown but keeps number 1, so Blue at cursor 1 stores 2.
  EXPECT_EQ(Var(50), 2u);  // the third answer added
  EXPECT_EQ(Var(1009), 0u);
  EXPECT_EQ(History(), 2u);  // the question and the quoted answer
  EXPECT_EQ(env.Call(MsgIsRead, 362u, 3u).u32(), 1u);
  EXPECT_TRUE(Flag(1904));
}

// Three shown answers, with -1 for no cursor yet. The script goes straight to choicerun 1, so a
// single frame brings it to the input, and each pair of button words then gets a frame of its own.
TEST_F(TextCommandsTest, ChoiceCursorRunsAndAnswers) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> presses;  // (pressed, repeat) a frame
    int32_t cursor;
  } cases[] = {
      {"up from the first goes to the last", {{0, kDown}, {0, kUp}}, 2},
      {"down from none goes to the first", {{0, kDown}}, 0},
      {"up from none goes to the last", {{0, kUp}}, 2},
      {"down from the last wraps", {{0, kUp}, {0, kDown}}, 0},
      {"confirm without a cursor is ignored", {{kA, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(ScriptInitThreads);
    SetVar(10, 0);
    StartText(
        "start:\n  choice 0, 1\n  choice 1, 0\n  choice 1, 0\n  choice 1, 0\n  choicerun 1\n  = var[10] = 1\n  end\n"
        ".msg \"A\"\n");
    Frames(1);
    for (auto [p, r] : c.presses) Press(p, r);
    EXPECT_EQ(text::Choice(base).cursor, c.cursor);
    EXPECT_EQ(Var(10), 0u);
    // Confirming ends the run only with an answer under the cursor. The case without one has
    // already shown that A leaves the script waiting.
    if (c.cursor >= 0) {
      Press(kA);
      Frames(1);
      EXPECT_EQ(Var(10), 1u);
    }
  }
}

// Three items, 0 to 2, with 1 as the first that can be selected, so moving up from 1 wraps to 2
// and never lands on 0. The last operand of auxrun 0 is the cancel value: 2 is an item and B
// returns it, while 9 is past the items and B does nothing.
TEST_F(TextCommandsTest, AuxiliaryWindowRuns) {
  const std::string items = "  auxwindow 0\n  auxwindow 2, 0\n  auxwindow 2, 0\n  auxwindow 2, 0\n";
  struct Case {
    const char* name;
    std::string open, close;
    std::vector<std::pair<uint32_t, uint32_t>> presses;
    uint32_t result;
  } cases[] = {
      {"down from none goes to the first selectable", "auxrun 0, 1, 9", "auxrun 2, 60", {{0, kDown}, {kA, 0}}, 1},
      {"up from the first selectable wraps to the last",
       "auxrun 0, 1, 9",
       "auxrun 2, 60",
       {{0, kDown}, {0, kUp}, {kA, 0}},
       2},
      {"cancel gives the cancel value", "auxrun 0, 1, 2", "auxrun 2, 60", {{0, kDown}, {kB, 0}}, 2},
      {"a cancel value past the items cannot cancel",
       "auxrun 0, 1, 9",
       "auxrun 2, 60",
       {{kB, 0}, {0, kDown}, {kA, 0}},
       1},
      {"a window for display confirms at once", "auxrun 5", "auxrun 4", {{kA, 0}}, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(ScriptInitThreads);
    SetVar(10, 0);
    // 77 is no item number, so it survives only where no result is stored, as in the window for
    // display.
    SetVar(60, 77);
    StartText("start:\n" + items + "  " + c.open + "\n  auxrun 1\n  " + c.close +
              "\n  = var[10] = 1\n  end\n.msg \"Item\"\n");
    ASSERT_TRUE(FramesUntil([&] { return Var(1010) > 255; }));
    Frames(1);
    for (auto [p, r] : c.presses) Press(p, r);
    ASSERT_TRUE(FramesUntil([&] { return Done(); }));
    EXPECT_EQ(Var(60), c.result);
    EXPECT_EQ(Var(1010), 0u);
  }
}

// Unlike the bad values that end a thread, these are refused and the script goes on: every case
// must still reach the assignment to var 10.
TEST_F(TextCommandsTest, BadValuesAreRefused) {
  // A null log means that no message is looked for, not that there must be none. In the window
  // case, 0x20 carries window 2 in its upper four bits and operation 0 in the lower ones.
  struct Case {
    const char* name;
    std::string text;
    const char* log;
    std::function<void(TextCommandsTest&)> check;
  } cases[] = {
      {"a choice without a shown answer ends its cursor run", "  choice 0, 0\n  choice 2, 0, 0\n  choicerun 1\n",
       "no shown answer", nullptr},
      {"a result variable outside the variables", "  choice 0, 0\n  choice 1, 0\n  choicerun 0\n  choicerun 2, 5000\n",
       "variable 5000", nullptr},
      {"no answer under the cursor stores -1", "  choice 0, 0\n  choice 1, 0\n  choicerun 0\n  choicerun 2, 61\n",
       nullptr,
       [](TextCommandsTest& t) {
         EXPECT_EQ(int32_t(t.Var(61)), -1);
         // Without a chosen answer, nothing may be written to the history either.
         EXPECT_EQ(t.History(), 0u);
       }},
      {"auxiliary window 2", "  auxrun 0x20, 1, 2\n", "no auxiliary window 2", nullptr},
      {"text bank 3", "  textbank 3, start\n", "no text bank 3", nullptr},
      {"layout record 10", "  msglayout 10, start\n", "no layout record 10", nullptr},
      {"an empty text does not hold its thread", "  showtext 0, 0, 1\n  textwait 0\n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(ScriptInitThreads);
    SetVar(10, 0);
    LogCapture log("script");
    StartText("start:\n" + c.text + "  = var[10] = 1\n  end\n.msg \"A\"\n.msg \"\"\n");
    ASSERT_TRUE(FramesUntil([&] { return Done(); }));
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << (log.lines().empty() ? "" : log.lines()[0]);
    }
    if (c.check) c.check(*this);
  }
}

// The pending list holds 20 texts. The 21st sends those 20 to the history and is left as the only
// one pending, 20 + 1 = 21 in all.
TEST_F(TextCommandsTest, ATwentyFirstPendingTextHandsTheEarlierOnesToTheHistory) {
  Layout(0, {{0, 2}, {10, 1000}, {11, 1}});  // texts stay on the page
  StartText("start:\n  showtext 0, 0, 0\n  textwait 0\n  = var[11] += 1\n  goto start\n.msg \"A{wait}\"\n");
  LogCapture log("script");
  for (uint32_t n = 1; n <= 21; ++n) {
    ASSERT_TRUE(FramesUntil([&] { return Flag(1202); }));
    Press(kA);
    // One more frame lets the script get past textwait and count the text in var 11.
    Frames(1);
    ASSERT_EQ(Var(11), n);
  }
  EXPECT_EQ(Word(gMsgPendingCount), 1u);
  EXPECT_EQ(History(), 20u);
  EXPECT_TRUE(log.Contains("more than 20 texts"));
}

// The label "here" stands before ordinary commands, so the layout and the bank are filled from the
// script's own code bytes. The values mean nothing; only the copying is checked.
TEST_F(TextCommandsTest, LayoutsBanksAndHistoryOperations) {
  StartText(
      "start:\n  msglayout 3, here\nhere:\n  textbank 1, here\n  logappend 2, 0\n  logappend 3, 0, 0, 24, 0\n"
      "  msglog 0\n  msglog 3\n  msglog 5\n  msgwindow 1\n  = var[10] = 1\n  end\n.msg \"“Said”\"\n");
  Channel(3).requested_sound = 12;
  Channel(3).requested_restart = 1;
  ASSERT_TRUE(FramesUntil([&] { return Done(); }));
  uint32_t here = env.Call(ScriptLabelAddress, 0u, 1u).u32();
  // Records are 44 bytes, 22 fields of two bytes each, so record 3 begins 132 bytes into the
  // table.
  uint32_t record = gMsgLayouts.addr + 44 * 3;
  for (uint32_t f = 0; f < 22; ++f) {
    // The script stores the low byte first: bytes 0x34, 0x12 must arrive in the record as 0x1234.
    uint32_t le = rex::GuestRead8(base, here + 2 * f) | rex::GuestRead8(base, here + 2 * f + 1) << 8;
    ASSERT_EQ(rex::GuestRead16(base, record + 2 * f), le) << f;
  }
  // Setting bank 1 writes two words of the table, 1 and 4: the first becomes 0 and the other takes
  // the first two bytes at the label.
  EXPECT_EQ(Word(gTextBanks, 1), 0u);
  EXPECT_EQ(Word(gTextBanks, 4), rex::GuestRead8(base, here) | rex::GuestRead8(base, here + 1) << 8);
  EXPECT_EQ(History(), 2u);
  EXPECT_EQ(Word(gMsgChoiceSnapshot), 0xFFFFu);
  EXPECT_EQ(Var(2050), env.Call(MsgLogEntryValue).u32());
  // The request for sound 12, put in before the first frame, has been withdrawn together with its
  // restart mark.
  EXPECT_EQ(Channel(3).requested_sound, -1);
  EXPECT_EQ(Channel(3).requested_restart, 0);
  EXPECT_TRUE(Flag(2502));
  EXPECT_EQ(env.Call(MsgIsRead, 362u, 0u).u32(), 1u);
}

}  // namespace
}  // namespace quarn::test
