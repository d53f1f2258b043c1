// The dialog box's building, width and input step, and the cursor menu's cursor rules, on the
// built image with the controller words set by hand.
#include "tests/support/log_capture.h"
#include "tests/title/screens/menus/menus_guest_fixture.h"
#include "title/screens/screens.h"

namespace quarn::test {
namespace {

// Each test calls guest functions through `env` and checks the words or script variables they
// leave behind. `DialogTest` opens a box, writes its widths and counts straight into the guest
// words, and runs the set-up before an input step. The step reports whether the box was decided,
// and variable 1028 carries the answer. `CursorMenuTest` goes through variables instead: the mode
// goes into 1737, and 1738 takes the cursor in and gives it back. Directions arrive on the repeat
// word and buttons on the pressed word.
constexpr uint32_t kLeft = 4, kRight = 8, kA = 0x1000, kShoulder = 0x0100, kB = 0x2000, kTrigger = 0x0400;

class DialogTest : public MenusGuestTest {
 protected:
  // A box with options of the given widths and the given cancel answer.
  void Box(std::vector<uint32_t> lineWidths, std::vector<uint32_t> optionWidths, uint32_t cancel = 255) {
    // The order matters: opening empties the counts and puts cursor and cancel value at 255, so
    // the counts must be written afterwards, and the set-up must come last because it works out
    // the width from them.
    env.Call(ScreenDialogOpen, 0u);
    for (size_t i = 0; i < lineWidths.size(); ++i) SetWord(gDialogLineWidths, lineWidths[i], uint32_t(i));
    for (size_t i = 0; i < optionWidths.size(); ++i) SetWord(gDialogOptionWidths, optionWidths[i], uint32_t(i));
    SetWord(gDialogLineCount, uint32_t(lineWidths.size()));
    SetWord(gDialogOptionCount, uint32_t(optionWidths.size()));
    env.Call(ScreenDialogSetup, cancel);
  }
  // Returns nonzero once the box is decided. Both controller words are rewritten on each call, so
  // a button from an earlier step does not linger when `pressed` is left out.
  uint32_t Input(uint32_t repeat, uint32_t pressed = 0) {
    Pad(repeat, pressed);
    return env.Call(ScreenDialogInput).u32();
  }
};

TEST_F(DialogTest, OpenAndAddFillTheBox) {
  // A marker other than 255, so the later checks can tell that opening and adding leave variable
  // 1028 alone and that the set-up is what writes 255.
  SetVar(1028, 3);
  EXPECT_EQ(env.Call(ScreenDialogOpen, 1u).u32(), 1u);
  EXPECT_EQ(Word(gDialogStyle), 1u);
  EXPECT_EQ(Word(gDialogCursor), 255u);
  EXPECT_EQ(Word(gDialogCancelValue), 255u);
  uint32_t hello = Text("Hello there"), yes = Text("Yes");
  env.Call(ScreenDialogAddLine, hello);
  env.Call(ScreenDialogAddOption, yes);
  env.Call(ScreenDialogAddOption, yes);
  EXPECT_EQ(Word(gDialogLineCount), 1u);
  EXPECT_EQ(Word(gDialogOptionCount), 2u);
  EXPECT_EQ(Word(gDialogLineTexts), hello);
  EXPECT_EQ(Word(gDialogOptionTexts, 1), yes);
  EXPECT_EQ(Word(gDialogLineWidths), env.Call(MsgMeasureText, hello, 0u, 32u).u32());
  EXPECT_GT(Word(gDialogLineWidths), Word(gDialogOptionWidths));
  EXPECT_EQ(Var(1028), 3u) << "the answer is cleared by the set-up";
  env.Call(ScreenDialogSetup, 1u);
  EXPECT_EQ(Var(1028), 255u);
  EXPECT_EQ(Word(gDialogCancelValue), 1u);
  // Opening again empties it.
  env.Call(ScreenDialogOpen, 0u);
  EXPECT_EQ(Word(gDialogLineCount), 0u);
  EXPECT_EQ(Word(gDialogOptionCount), 0u);
}

TEST_F(DialogTest, SeventhLineOrOptionIsRefused) {
  LogCapture log("screens");
  env.Call(ScreenDialogOpen, 0u);
  uint32_t t = Text("x");
  // Index 6 is the seventh word. The marker here must survive, which shows that a refused line is
  // not written past the six entries.
  SetWord(gDialogLineTexts, 0xAAAA, 6);  // the word after the table's room
  // Eight rounds give two refusals of each kind, yet only one log line per kind is expected.
  for (int i = 0; i < 8; ++i) {
    env.Call(ScreenDialogAddLine, t);
    env.Call(ScreenDialogAddOption, t);
  }
  EXPECT_EQ(Word(gDialogLineCount), 6u);
  EXPECT_EQ(Word(gDialogOptionCount), 6u);
  EXPECT_EQ(Word(gDialogLineTexts, 6), 0xAAAAu);
  EXPECT_EQ(log.Lines(), 2u) << "once for lines, once for options";
  EXPECT_TRUE(log.Contains("line 7 refused"));
}

TEST_F(DialogTest, WidthFollowsTheWidestLineOrTheOptionRow) {
  // The width is the largest of 294, the widest line, and the option row, which is the sum of the
  // options plus spacing. Options of 200 and 180 give 380 + 80 = 460; a line of 500 beats that
  // row, and an empty box falls back to 294.
  struct Case {
    std::vector<uint32_t> lines, options;
    uint32_t width;
  } cases[] = {
      {{100}, {}, 294}, {{}, {200, 180}, 460}, {{500}, {200, 180}, 500}, {{300, 700, 20}, {10}, 700}, {{}, {}, 294},
  };
  for (const Case& c : cases) {
    Box(c.lines, c.options);
    EXPECT_EQ(Word(gDialogWidth), c.width);
  }
  // A count past the room, as a stale word could hold, reads no further than the tables.
  SetWord(gDialogLineCount, 1000);
  SetWord(gDialogOptionCount, 0);
  // The set-up is called directly because `Box` would reopen the dialog and overwrite the count of
  // 1000.
  env.Call(ScreenDialogSetup, 255u);
  EXPECT_LT(Word(gDialogWidth), 100000u);
}

TEST_F(DialogTest, CursorWrapsBothWays) {
  // Among three options, 255 means no choice yet: right then picks the last option and left the
  // first. Left and right together cancel out from 1. From 255 they end on 1 whichever is applied
  // first: 255, 0, 1 or 255, 2, 1.
  struct Case {
    uint32_t from, repeat, to;
  } cases[] = {{255, kRight, 2}, {255, kLeft, 0}, {2, kRight, 0},         {0, kLeft, 2},
               {1, kLeft, 0},    {1, kRight, 2},  {1, kLeft | kRight, 1}, {255, kLeft | kRight, 1}};
  for (const Case& c : cases) {
    Box({}, {50, 50, 50});
    // Written after `Box`, since opening puts the cursor back to 255.
    SetWord(gDialogCursor, c.from);
    EXPECT_EQ(Input(c.repeat), 0u);
    EXPECT_EQ(Word(gDialogCursor), c.to) << c.from << " " << c.repeat;
  }
  // Without options the cursor stays.
  Box({100}, {});
  EXPECT_EQ(Input(kRight), 0u);
  EXPECT_EQ(Word(gDialogCursor), 255u);
}

TEST_F(DialogTest, ConfirmAndCancelDecide) {
  // A confirm with the cursor at 255 decides nothing and lets a cancel in the same step count, so
  // A and B together give the cancel answer 7. With the cursor on option 1, the confirm wins and
  // gives 1. A cancel value of 0 is a real answer; only 255 means that there is none. Without
  // options either button closes the box and the answer stays 255.
  struct Case {
    const char* name;
    size_t options;
    uint32_t cancel, cursor, pressed;
    uint32_t decided, answer;
  } cases[] = {
      {"A on an option", 2, 255, 1, kA, 1, 1},
      {"shoulder confirms", 2, 255, 0, kShoulder, 1, 0},
      {"A without a cursor", 2, 255, 255, kA, 0, 255},
      {"A without a cursor, B with an answer", 2, 7, 255, kA | kB, 1, 7},
      {"B with an answer", 2, 7, 1, kB, 1, 7},
      {"trigger cancels", 2, 0, 1, kTrigger, 1, 0},
      {"B without an answer", 2, 255, 1, kB, 0, 255},
      {"A before B", 2, 7, 1, kA | kB, 1, 1},
      {"no options, A", 0, 255, 255, kA, 1, 255},
      {"no options, B", 0, 255, 255, kB, 1, 255},
      {"nothing pressed", 2, 7, 1, 0, 0, 255},
      {"X and Y", 2, 7, 1, 0xC000, 0, 255},
  };
  for (const Case& c : cases) {
    // The set-up inside `Box` returns variable 1028 to 255 for each case, so an undecided case
    // must read 255. The round brackets make `c.options` widths of 60; braces would select the
    // list constructor.
    Box({120}, std::vector<uint32_t>(c.options, 60), c.cancel);
    SetWord(gDialogCursor, c.cursor);
    EXPECT_EQ(Input(0, c.pressed), c.decided) << c.name;
    EXPECT_EQ(Var(1028), c.answer) << c.name;
  }
}

class CursorMenuTest : public MenusGuestTest {
 protected:
  // Runs one menu function for a single frame and returns the cursor it leaves in variable 1738.
  uint32_t Call(PPCFunc* f, uint32_t mode, uint32_t cursor, uint32_t repeat = 0) {
    SetVar(1737, mode);
    SetVar(1738, cursor);
    Pad(repeat);
    env.Call(f);
    return Var(1738);
  }
};

TEST_F(CursorMenuTest, CursorSkipsDisabledEntries) {
  constexpr uint32_t kUp = 1, kDown = 2;
  auto* move = ScreenCursorMenuMove;
  auto* input = ScreenCursorMenuInput;
  // Move settles the cursor without a step: an out-of-range value goes to the first usable entry,
  // and a greyed one moves on to the next. Input also applies up and down, skipping greyed entries
  // in the direction of travel: in mode 0, down from 1 with 2 and 3 greyed gives 4, and up from 1
  // with 0 greyed wraps to 6. In mode 2 input steps from the value as it stands, so up from 5
  // gives 4. Mode 3 leaves the cursor alone.
  struct Case {
    const char* name;
    std::vector<uint32_t> flags;  // set; the rest of 1282, 1285, 1807, 1808 clear
    PPCFunc* f;
    uint32_t mode, cursor, repeat, to;
  } cases[] = {
      {"entry 0 greyed: move", {}, move, 0, 0, 0, 1},
      {"entry 0 greyed: input", {}, input, 0, 0, 0, 1},
      {"entry 0 greyed: up wraps past it", {}, input, 0, 1, kUp, 6},
      {"entry 0 enabled", {1285}, move, 0, 0, 0, 0},
      {"entry 0 enabled: up from 1", {1285, 1808}, input, 0, 1, kUp, 0},
      {"entries 2, 3 greyed: down from 1", {1285, 1807, 1808}, input, 0, 1, kDown, 4},
      {"entries 2, 3 greyed: up from 4", {1285, 1807}, input, 0, 4, kUp, 1},
      {"entry 2 greyed, 3 enabled", {1282, 1808}, move, 1, 2, 0, 3},
      {"entry 2 greyed, 3 enabled: input", {1282, 1808}, input, 1, 2, 0, 3},
      {"down wraps", {1285, 1808}, input, 0, 6, kDown, 0},
      {"down wraps in mode 1", {}, input, 1, 5, kDown, 1},
      {"mode 0 range", {1285}, move, 0, 7, 0, 0},
      {"mode 1 range", {}, move, 1, 6, 0, 1},
      {"mode 1 in range", {}, move, 1, 5, 0, 5},
      {"mode 2 range", {}, move, 2, 5, 0, 0},
      {"mode 2 all enabled", {}, move, 2, 0, 0, 0},
      {"mode 2 input: no range check, up", {}, input, 2, 5, kUp, 4},
      {"mode 2 input: no range check, down", {}, input, 2, 5, kDown, 0},
      {"mode 2 up wraps", {}, input, 2, 0, kUp, 2},
      {"other modes: move leaves it", {}, move, 3, 9, 0, 9},
      {"other modes: input leaves it", {}, input, 3, 9, kUp, 9},
  };
  for (const Case& c : cases) {
    // Flags outlast a case because the guest state is shared by the whole loop, so all four are
    // cleared before the case sets its own.
    ClearFlags({1282, 1285, 1807, 1808});
    for (uint32_t f : c.flags) SetFlag(f, true);
    EXPECT_EQ(Call(c.f, c.mode, c.cursor, c.repeat), c.to) << c.name;
  }
}

}  // namespace
}  // namespace quarn::test
