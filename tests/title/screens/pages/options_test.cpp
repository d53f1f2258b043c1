// The options rows: live edits, confirmation, the cursor's road through the rows and the switch
// grid, and the backup and restore around a visit.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

// Guest addresses of the rows' live values. They follow no row order, so a row's address can't be
// computed from its number.
constexpr uint32_t kRow0 = 0x826FE298, kRow1 = 0x826FCA40, kRow5 = 0x826FE29C, kRow8 = 0x826FE290;
constexpr uint32_t kRow9 = 0x826FDA74, kRow7 = 0x826FDA8C;

class OptionsTest : public PagesTest {
 protected:
  // Reset before backup: the defaults, such as 64 for rows 0 and 1, become the confirmed values
  // that cancelling and leaving a row return to.
  void SetUp() override {
    PagesTest::SetUp();
    env.Call(GameResetSettings, 0u);
    env.Call(ScreenOptionsBackup);
    SetWord(gOptionsRow, 0);
    SetWord(gOptionsSwitch, 0);
  }
  // Sliders read the held buttons, steps and cursor moves the steady repeat, and confirm and
  // cancel the newly pressed ones. The accelerating repeat stays 0 throughout.
  void Input(uint32_t pressed, uint32_t held = 0, uint32_t steady = 0) {
    Pad(pressed, held, steady, 0);
    env.Call(ScreenOptionsInput);
  }
  int32_t Value(uint32_t addr) { return int32_t(Word(addr)); }
  uint32_t Row() { return Word(gOptionsRow); }
  uint32_t Switch() { return Word(gOptionsSwitch); }
};

// The value moves by one a frame and stops at 0 and 128. Left and right together cancel out,
// checked both at the limit, where a clamp between the two moves would show, and in the middle.
TEST_F(OptionsTest, SlidersFollowTheHeldButtons) {
  for (int i = 0; i < 200; ++i) Input(0, kRight);
  EXPECT_EQ(Value(kRow0), 128);
  Input(0, kLeft | kRight);
  EXPECT_EQ(Value(kRow0), 128);
  SetWord(kRow0, 64);
  Input(0, kLeft | kRight);
  EXPECT_EQ(Value(kRow0), 64);
  for (int i = 0; i < 100; ++i) Input(0, kLeft);
  EXPECT_EQ(Value(kRow0), 0);
}

// Twenty-six frames take 64 to 90. Moving off the row puts the confirmed value back, unless A has
// made 90 the confirmed one.
TEST_F(OptionsTest, LeavingARowUndoesAnUnconfirmedChange) {
  SetWord(gOptionsRow, 1);
  for (int i = 0; i < 26; ++i) Input(0, kRight);
  ASSERT_EQ(Value(kRow1), 90);
  Input(0, 0, kDown);
  EXPECT_EQ(Value(kRow1), 64);
  EXPECT_EQ(Row(), 2u);

  SetWord(gOptionsRow, 1);
  for (int i = 0; i < 26; ++i) Input(0, kRight);
  Input(kA);
  Input(0, 0, kDown);
  EXPECT_EQ(Value(kRow1), 90);
  EXPECT_EQ(Word(gOptionsConfirmedRow1), 90u);

  SetWord(gOptionsRow, 1);
  // The live value is now 89, so the cancel below has something to undo. Had its held left or its
  // down also counted, the value or the row would differ.
  Input(0, kLeft);
  Input(kB, kLeft, kDown);  // cancel: nothing else this frame
  EXPECT_EQ(Value(kRow1), 90);
  EXPECT_EQ(Row(), 1u);
}

// Left raises rows 5 and 7, while right raises rows 8 and 9. Values stop at their ends instead of
// wrapping: 0 to 3 for rows 5 and 9, 0 to 1 for rows 7 and 8.
TEST_F(OptionsTest, RowsOfSteps) {
  struct Case {
    uint32_t row, addr;
    int32_t from;
    uint32_t steady;
    int32_t want;
  };
  const Case cases[] = {
      {5, kRow5, 1, kLeft, 2},  {5, kRow5, 3, kLeft, 3}, {5, kRow5, 0, kRight, 0}, {5, kRow5, 2, kRight, 1},
      {7, kRow7, 0, kLeft, 1},  {7, kRow7, 1, kLeft, 1}, {7, kRow7, 1, kRight, 0}, {8, kRow8, 1, kLeft, 0},
      {8, kRow8, 0, kRight, 1}, {8, kRow8, 0, kLeft, 0}, {9, kRow9, 3, kRight, 3}, {9, kRow9, 2, kRight, 3},
      {9, kRow9, 0, kLeft, 0},  {9, kRow9, 2, kLeft, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.from << " steady " << c.steady);
    SetWord(gOptionsRow, c.row);
    SetWord(c.addr, uint32_t(c.from));
    Input(0, 0, c.steady);
    EXPECT_EQ(Value(c.addr), c.want);
  }
}

// Row 4 is a grid of three lines of five switches, and row 3 is never a stop. Entering keeps the
// column: down with switch 7 lands on 7 mod 5 = 2, up with switch 3 on 10 + 3 = 13. Leaving keeps
// the switch, and left and right wrap within a line.
TEST_F(OptionsTest, CursorRoad) {
  struct Case {
    const char* name;
    uint32_t row, sw, steady, want_row, want_switch;
  };
  const Case cases[] = {
      {"up from 0 wraps", 0, 0, kUp, 10, 0},
      {"down from 10 wraps", 10, 0, kDown, 0, 0},
      {"down from 2 skips row 3", 2, 7, kDown, 4, 2},
      {"up from 5 enters the last line", 5, 3, kUp, 4, 13},
      {"up in the grid", 4, 7, kUp, 4, 2},
      {"up from the first line leaves", 4, 2, kUp, 2, 2},
      {"down in the grid", 4, 2, kDown, 4, 7},
      {"down from the last line leaves", 4, 12, kDown, 5, 12},
      {"left from column 0", 4, 5, kLeft, 4, 9},
      {"right from column 4", 4, 14, kRight, 4, 10},
      {"left", 4, 8, kLeft, 4, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetWord(gOptionsRow, c.row);
    SetWord(gOptionsSwitch, c.sw);
    Input(0, 0, c.steady);
    EXPECT_EQ(Row(), c.want_row);
    EXPECT_EQ(Switch(), c.want_switch);
  }
}

// Value 1 turns text mode 5 into 6. Modes 0, 2 and 4 stay as they are, yet the row's value is
// confirmed all the same.
TEST_F(OptionsTest, ConfirmingRowEightSetsTheTextMode) {
  struct Case {
    uint32_t mode, value, want;
  };
  const Case cases[] = {{5, 1, 6}, {5, 0, 5}, {0, 1, 0}, {4, 1, 4}, {2, 1, 2}};
  SetWord(gOptionsRow, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
    SetWord(gTextMode, c.mode);
    SetWord(kRow8, c.value);
    Input(kA);
    EXPECT_EQ(Word(gTextMode), c.want);
    EXPECT_EQ(Word(gOptionsConfirmedRow8), c.value);
  }
}

TEST_F(OptionsTest, RestoreBringsTheSwitchesBackAndKeepsConfirmedRows) {
  // A second backup with a value of 7 here proves that the restore uses the backup and not the
  // defaults.
  SetWord(gSetting12, 7);
  env.Call(ScreenOptionsBackup);
  SetWord(gOptionsRow, 4);
  SetWord(gOptionsSwitch, 6);
  // A flips the switch at once, from 1 to 0, and the restore still takes it back. Row 9's
  // confirmed step survives, while row 0's live 100 falls back to 64.
  Input(kA);
  EXPECT_EQ(Word(gSettingsArray32.addr + 4 * 6), 0u);
  SetWord(gOptionsRow, 9);
  Input(0, 0, kRight);
  Input(kA);  // row 9 confirmed at 3
  SetWord(gSetting12, 0);
  SetWord(gOptionsRow, 0);
  SetWord(kRow0, 100);  // live but unconfirmed
  env.Call(ScreenOptionsRestore);
  EXPECT_EQ(Word(gSettingsArray32.addr + 4 * 6), 1u);
  EXPECT_EQ(Value(kRow9), 3);
  EXPECT_EQ(Value(kRow0), 64);
  EXPECT_EQ(Word(gSetting0), 64u);
  EXPECT_EQ(Word(gSetting12), 7u);
}

// Rows run from 0 to 10. With 30 live and 64 confirmed, a load that acted on row 0 would change
// the confirmed word and a store would change the live one, so both are checked.
TEST_F(OptionsTest, RowsPastTheTableDoNothing) {
  SetWord(gOptionsRow, 11);
  SetWord(kRow0, 30);
  env.Call(ScreenOptionsLoadRow);
  env.Call(ScreenOptionsStoreRow);
  Input(kA, kRight, kLeft);
  EXPECT_EQ(Row(), 11u);
  EXPECT_EQ(Value(kRow0), 30);
  EXPECT_EQ(Word(gOptionsConfirmedRow0), 64u);
}

}  // namespace
}  // namespace quarn::test
