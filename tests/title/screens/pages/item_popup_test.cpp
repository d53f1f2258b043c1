// The item pop-up's list: what opening an item records, the staggered timers and the per-frame
// countdown.
#include "tests/support/log_capture.h"
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

class ItemPopupTest : public PagesTest {
 protected:
  void Open(uint32_t item) { env.Call(ScreenItemPopupOpen, item); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) env.Call(ScreenItemPopupUpdate);
  }
  uint32_t Count() { return Word(gItemPopupCount); }
  uint32_t Item(uint32_t i) { return Word(gItemPopupList.addr + 12 * i); }
  uint32_t Timer(uint32_t i) { return Word(gItemPopupList.addr + 12 * i + 4); }
};

TEST_F(ItemPopupTest, NewItemRecordsItsEntryAndAddsABar) {
  SetFlag(1906);
  Open(20);  // entry 2700, index 100
  EXPECT_TRUE(Flag(2530));
  EXPECT_EQ(Var(1743), 20u);
  EXPECT_TRUE(Flag(1910));
  EXPECT_EQ(Owned(100), 2);  // gathered
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Item(0), 20u);
  EXPECT_EQ(Timer(0), 240u);

  SetFlag(1910, false);
  Open(20);  // a second time
  EXPECT_EQ(Var(1743), 0u);
  EXPECT_FALSE(Flag(1910));
  EXPECT_EQ(Count(), 1u);
}

TEST_F(ItemPopupTest, SpecialItemsMarkNoEntry) {
  SetVar(1743, 9);
  Open(5);
  EXPECT_TRUE(Flag(2515));
  EXPECT_EQ(Var(1743), 0u);
  EXPECT_EQ(Owned(505), 0);  // no gather ran
  EXPECT_EQ(Count(), 1u);
}

TEST_F(ItemPopupTest, ItemsOfOneFrameStartThreeFramesApart) {
  Open(20);
  Open(21);
  Open(22);
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Timer(0), 240u);
  EXPECT_EQ(Timer(1), 243u);
  EXPECT_EQ(Timer(2), 246u);
  Step(10);  // the last is at 236
  Open(23);
  EXPECT_EQ(Timer(3), 240u);
}

// Past the list's 20 entries an item is still recorded but gets no bar, and that is said once.
TEST_F(ItemPopupTest, AFullListWarnsOnce) {
  for (uint32_t n = 12; n < 32; ++n) Open(n);
  ASSERT_EQ(Count(), 20u);
  LogCapture log("screens");
  for (uint32_t n = 32; n < 35; ++n) Open(n);
  EXPECT_EQ(Count(), 20u);
  EXPECT_TRUE(Flag(2510 + 34));
  EXPECT_EQ(Var(1743), 34u);
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_TRUE(log.Contains("the pop-up list is full (20 entries)"));
}

TEST_F(ItemPopupTest, NoPopupModeRecordsOnlyNewEntries) {
  SetFlag(1907);
  Open(21);  // entry 2704, not owned
  EXPECT_EQ(Var(1743), 21u);
  EXPECT_EQ(Owned(104), 2);
  EXPECT_EQ(Count(), 0u);

  SetOwned(108, 3);  // item 22's entry already owned
  Open(22);
  EXPECT_EQ(Var(1743), 0u);
  EXPECT_EQ(Count(), 0u);
  Open(4);
  EXPECT_EQ(Var(1743), 0u);
  EXPECT_TRUE(Flag(2514));
}

TEST_F(ItemPopupTest, ListEmptiesWhenTheLastTimerEnds) {
  Open(20);
  Step(100);
  Open(21);  // 140 frames behind the first
  Step(139);
  EXPECT_EQ(Timer(0), 1u);
  Step(1);
  EXPECT_EQ(Timer(0), 0u);
  EXPECT_EQ(Count(), 2u);  // the first keeps its row
  Step(100);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ItemPopupTest, HiddenMessagesFreezeTheTimers) {
  Open(20);
  Step(5);
  SetFlag(1244);
  Step(50);
  EXPECT_EQ(Timer(0), 235u);
  SetFlag(1244, false);
  Step(1);
  EXPECT_EQ(Timer(0), 234u);
}

TEST_F(ItemPopupTest, ClearAndAFullList) {
  for (uint32_t n = 12; n < 32; ++n) Open(n);
  EXPECT_EQ(Count(), 20u);
  Open(40);  // no room: recorded, but no bar
  EXPECT_TRUE(Flag(2550));
  EXPECT_EQ(Var(1743), 40u);
  EXPECT_EQ(Count(), 20u);
  EXPECT_EQ(Word(gDialogCursor), 0u);  // the word after the list
  env.Call(ScreenItemPopupClear);
  EXPECT_EQ(Count(), 0u);
  Step(1);
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
}  // namespace quarn::test
