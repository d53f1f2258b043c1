// The thumbnail grid's page, window and cursor: the date order, the newest record, the opening's
// placement and the input step.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

// These tests need the save block but no draw slot. The window shows 8 cells in two columns, and
// the top index plus the cursor gives the index on the page, so a row is a step of 2.
class ThumbsTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    env.Call(GameSaveInit);
  }
  uint32_t Top() { return Word(gThumbTop); }
  uint32_t Cursor() { return Word(gThumbCursor); }
  // Left and right are passed as steady buttons, up and down as accelerated ones, and choices as
  // pressed ones.
  void Input(uint32_t pressed, uint32_t steady, uint32_t accel) {
    Pad(pressed, 0, steady, accel);
    env.Call(ScreenThumbInput);
  }
};

TEST_F(ThumbsTest, CompareTakesTheYearFirstAndEqualStampsAsNotLater) {
  Stamp(0, 10, 12, 31, 23, 59, 59);
  Stamp(1, 11, 1, 1, 0, 0, 0);
  // The result is 1 only when the second record is strictly later than the first. The later year
  // wins here although each of the other fields is lower.
  EXPECT_EQ(env.Call(ScreenThumbCompare, 0u, 1u).u32(), 1u);
  EXPECT_EQ(env.Call(ScreenThumbCompare, 1u, 0u).u32(), 0u);
  Stamp(1, 10, 12, 31, 23, 59, 59);
  EXPECT_EQ(env.Call(ScreenThumbCompare, 0u, 1u).u32(), 0u);
  SetRecordByte(1, 9, 60);  // the second decides last
  EXPECT_EQ(env.Call(ScreenThumbCompare, 0u, 1u).u32(), 1u);
  SetRecordByte(0, 7, 0);  // the minute before it
  EXPECT_EQ(env.Call(ScreenThumbCompare, 1u, 0u).u32(), 0u);
}

TEST_F(ThumbsTest, OpeningStartsOnTheNewestRecord) {
  struct Case {
    uint32_t newest, top, cursor;
  };
  // The top is the start of the record's row less one row, held between 0 and 42. Record 7 is in
  // the row starting at 6, so the top is 4 and the cursor 3; record 47 would give 44, is held at
  // 42 and gets cursor 5.
  const Case cases[] = {{47, 42, 5}, {7, 4, 3}, {1, 0, 1}, {0, 0, 0}, {2, 0, 2}, {46, 42, 4}, {45, 42, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "newest " << c.newest);
    // The newest record of the previous case would otherwise compete with this one.
    env.Call(GameSaveClear);
    for (uint32_t i = 0; i < 50; i += 3) Stamp(i, 5, 1, 1, 0, 0, 0);
    Stamp(c.newest, 6, 1, 1, 0, 0, 0);
    SetFlag(1846, false);
    env.Call(ScreenThumbOpen, 0u);
    EXPECT_EQ(Top(), c.top);
    EXPECT_EQ(Cursor(), c.cursor);
    EXPECT_TRUE(Flag(1846));
  }
}

TEST_F(ThumbsTest, NewestAmongEqualsAndAbsentRecords) {
  Stamp(60, 9, 1, 1, 0, 0, 0);
  Stamp(70, 9, 1, 1, 0, 0, 0);
  Stamp(80, 20, 1, 1, 0, 0, 0, 2);  // damaged: not a candidate
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(Word(gThumbPageStart), 50u);
  EXPECT_EQ(Word(gThumbPageLength), 50u);
  EXPECT_EQ(Word(gThumbPageSelector), 1u);
  // Records 60 and 70 have equal stamps and the lower one is kept. The result counts from the page
  // start: 60 - 50 = 10.
  EXPECT_EQ(env.Call(ScreenThumbNewestPage).u32(), 10u);
  EXPECT_EQ(Top() + Cursor(), 10u);

  env.Call(GameSaveClear);  // all empty: the first cell
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(Top(), 0u);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(ThumbsTest, UpperPageStartIndex) {
  Stamp(99, 9, 1, 1, 0, 0, 0);
  // A start index inside the page takes precedence over the newest record, which is index 49 here.
  SetWord(gThumbStartIndex, 20);
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(Top() + Cursor(), 20u);
  EXPECT_EQ(Cursor(), 2u);
  SetWord(gThumbStartIndex, 0xFFFF);
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(Top() + Cursor(), 49u);
  SetWord(gThumbStartIndex, 50);  // past the page: the newest
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(Top() + Cursor(), 49u);
}

TEST_F(ThumbsTest, DownWalksTheCursorThenScrollsThenReachesTheLastRow) {
  env.Call(ScreenThumbOpen, 0u);
  ASSERT_EQ(Top() + Cursor(), 0u);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (int i = 0; i < 30; ++i) {
    Input(0, 0, kDown);
    seen.push_back({Top(), Cursor()});
  }
  EXPECT_EQ(seen[0], std::make_pair(0u, 2u));
  EXPECT_EQ(seen[1], std::make_pair(0u, 4u));
  EXPECT_EQ(seen[2], std::make_pair(2u, 4u));
  // Twenty-four steps lead from row 0 to row 24: two move the cursor, 21 scroll the top by 2 up to
  // 42, and the last moves the cursor to 6. Further steps change nothing.
  EXPECT_EQ(seen[22], std::make_pair(42u, 4u));
  EXPECT_EQ(seen[23], std::make_pair(42u, 6u));
  EXPECT_EQ(seen[29], std::make_pair(42u, 6u));
  for (int i = 0; i < 30; ++i) Input(0, 0, kUp);
  EXPECT_EQ(Top(), 0u);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(ThumbsTest, ColumnsFlagAndChoice) {
  Stamp(13, 9, 1, 1, 0, 0, 0);
  env.Call(ScreenThumbOpen, 0u);  // record 13: top 10, cursor 3
  ASSERT_EQ(Cursor(), 3u);
  // Opposite directions held together cancel out.
  Input(0, kLeft | kRight, 0);
  EXPECT_EQ(Cursor(), 3u);
  EXPECT_TRUE(Flag(1846));
  Input(0, kLeft, 0);
  EXPECT_EQ(Cursor(), 2u);
  EXPECT_FALSE(Flag(1846));  // record 12 is empty
  Input(0, kRight, 0);
  Input(kA, 0, 0);
  EXPECT_EQ(Var(2092), 1u);
  EXPECT_EQ(Var(2093), 13u);
  SetRecordByte(12, 0, 2);
  // The column moves before the choice is read, so one step with both picks record 10 + 2 = 12 and
  // not 13.
  Input(kShoulder, kLeft, 0);
  EXPECT_EQ(Var(2092), 2u);
  EXPECT_EQ(Var(2093), 12u);
}

}  // namespace
}  // namespace quarn::test
