// The menu command: one input step of the overlay's list, the reset request, the picture change
// restart and the cursors read back through variables 1740 and 1741.
#include "rex/core/service.h"
#include "tests/title/screens/menus/menus_guest_fixture.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"
#include "title/shell/save_platform.h"

namespace quarn::test {
namespace {

constexpr uint32_t kUp = 1, kDown = 2;

int gCollectionChecks = 0;
void CountCollectionCheck(PPCContext& ctx, uint8_t*) {
  ++gCollectionChecks;
  ctx.r3.u64 = 0;
}

class MenuCommandTest : public MenusGuestTest {
 protected:
  void SetUp() override {
    MenusGuestTest::SetUp();
    calls.ScreenCollectionComplete = CountCollectionCheck;
    rex::SetService<shell::SaveCalls>(&calls);
    gCollectionChecks = 0;
  }
  void TearDown() override { rex::SetService<shell::SaveCalls>(nullptr); }
  uint32_t Cursor(uint32_t list) { return Word(gMenuListCursors, list); }
  void SetCursor(uint32_t list, uint32_t v) { SetWord(gMenuListCursors, v, list); }
  // One call in `layout` with `repeat` held; gives what variable 1741 reads back.
  uint32_t Step(uint32_t layout, uint32_t repeat) {
    SetVar(1014, layout);
    Pad(repeat);
    env.Call(ScreenMenuCommand);
    return Var(1741);
  }
  shell::SaveCalls calls;
};

TEST_F(MenuCommandTest, MainListWithResetRequest) {
  SetWord(gMenuMainCursor, 3);
  for (uint32_t l : {0u, 1u, 2u, 3u, 4u}) SetCursor(l, 1);
  SetWord(gMenuPreviousCursor, 1);
  SetVar(1740, 255);
  Step(4, kDown);
  EXPECT_EQ(Word(gMenuMainCursor), 1u) << "reset first, then the step";
  EXPECT_EQ(Var(1740), 1u);
  for (uint32_t l : {0u, 1u, 2u, 3u}) EXPECT_EQ(Cursor(l), 0u) << l;
  EXPECT_EQ(Cursor(4), 1u) << "list 4 keeps its cursor";
  EXPECT_EQ(Word(gMenuPreviousCursor), 1u);
  // The main list stops at both ends; up and down in one call cancel out.
  struct Case {
    uint32_t from, repeat, to;
  } cases[] = {{0, kUp, 0}, {3, kDown, 3}, {2, kUp, 1}, {2, kUp | kDown, 2}, {0, kUp | kDown, 1}, {1, 0, 1}};
  for (const Case& c : cases) {
    SetWord(gMenuMainCursor, c.from);
    Step(4, c.repeat);
    EXPECT_EQ(Var(1740), c.to) << c.from << " " << c.repeat;
  }
}

TEST_F(MenuCommandTest, MainListRunsTheMenuAchievementCheckEveryCall) {
  Step(4, 0);
  Step(4, kDown);
  Step(6, kDown);
  EXPECT_EQ(gCollectionChecks, 2);
}

TEST_F(MenuCommandTest, PictureListsKeepThePreviousCursorAndRestartTheChange) {
  struct Case {
    uint32_t layout;
    bool flag801;
    uint32_t from, repeat, to;
    bool restarted;
  } cases[] = {
      {6, false, 0, kDown, 1, true},  {6, false, 1, kDown, 1, false},  {6, true, 1, kDown, 2, true},
      {6, true, 2, kDown, 2, false},  {6, false, 0, kUp, 0, false},    {6, true, 2, kUp, 1, true},
      {12, false, 0, kDown, 1, true}, {12, false, 1, kDown, 1, false}, {12, false, 1, kUp, 0, true},
  };
  uint32_t list = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << " " << c.from << " " << c.repeat);
    list = c.layout == 6 ? 0 : 4;
    SetFlag(801, c.flag801);
    SetCursor(list, c.from);
    SetWord(gMenuPreviousCursor, 9);
    SetVar(1016, 3);
    EXPECT_EQ(Step(c.layout, c.repeat), c.to);
    EXPECT_EQ(Cursor(list), c.to);
    EXPECT_EQ(Word(gMenuPreviousCursor), c.from);
    EXPECT_EQ(Var(1016), c.restarted ? 16u : 3u);
  }
  // Without a step, the previous cursor and the change stay.
  SetWord(gMenuPreviousCursor, 9);
  SetVar(1016, 3);
  Step(6, 0);
  EXPECT_EQ(Word(gMenuPreviousCursor), 9u);
  EXPECT_EQ(Var(1016), 3u);
}

TEST_F(MenuCommandTest, Lists1And3) {
  // List 3: four buttons with flag 802, else one that the cursor never leaves downwards.
  SetCursor(3, 2);
  EXPECT_EQ(Step(10, kDown), 2u);
  EXPECT_EQ(Step(10, kUp), 1u);
  EXPECT_EQ(Step(10, kUp), 0u);
  SetFlag(802, true);
  EXPECT_EQ(Step(10, kDown), 1u);
  SetCursor(3, 3);
  EXPECT_EQ(Step(10, kDown), 3u);
  // List 1 with both buttons.
  SetFlag(1808, true);
  SetCursor(1, 0);
  EXPECT_EQ(Step(8, kDown), 1u);
  EXPECT_EQ(Step(8, kDown), 1u);
  EXPECT_EQ(Step(8, kUp), 0u);
  // Its lone button stands for 1, the value the drawing highlights, steps or not.
  SetFlag(1807, true);
  EXPECT_EQ(Step(8, 0), 1u);
  EXPECT_EQ(Step(8, kUp), 1u);
  EXPECT_EQ(Cursor(1), 1u);
  // Layouts that take no input change nothing.
  SetVar(1741, 77);
  for (uint32_t layout : {0u, 5u, 13u, 15u}) EXPECT_EQ(Step(layout, kUp | kDown), 77u) << layout;
}

}  // namespace
}  // namespace quarn::test
