// The screens' start-up and reset words.
#include "tests/title/screens/menus/menus_guest_fixture.h"
#include "title/screens/screens.h"

namespace quarn::test {
namespace {

using MenusStateTest = MenusGuestTest;

// Both tests plant a nonzero marker in the words, run one start-up or reset function and read them
// back, so a function that skipped a word would be caught. Each also plants a cursor that must
// survive, which fixes the limits of what is cleared.
TEST_F(MenusStateTest, InitClearsTheSigninWords) {
  const rex::GuestGlobal* words[] = {&gSigninEvent, &gProfileEvent, &gProfileSignedIn, &gProfileChanged};
  for (const auto* g : words) SetWord(*g, 0x5A5A);
  SetWord(gDialogCursor, 3);
  env.Call(ScreenInit);
  for (const auto* g : words) EXPECT_EQ(Word(*g), 0u) << g->name;
  EXPECT_EQ(Word(gDialogCursor), 3u);
}

TEST_F(MenusStateTest, ResetPutsBackTheOptionsSoundListAndThumbnailWords) {
  struct Expect {
    const rex::GuestGlobal* g;
    uint32_t value;
  } expect[] = {
      {&gOptionsRow, 0},         {&gOptionsSwitch, 0},      {&gOptionsPulse, 0},         {&gSoundListCursor, 0},
      {&gSoundListTop, 0},       {&gSoundListLightTick, 0}, {&gSoundListMode, 0},        {&gSoundListFrames, 0},
      {&gSoundListWord5424, 0},  {&gSoundListActive, 0},    {&gThumbStartIndex, 0xFFFF}, {&gSoundListTimed, 255},
      {&gSoundListPlaying, 255},
  };
  // 0x1234 differs from all the expected values, 0, 255 and 0xFFFF, so no word can pass by already
  // holding its result.
  for (const auto& e : expect) SetWord(*e.g, 0x1234);
  SetWord(gMenuMainCursor, 2);
  env.Call(ScreenResetState);
  for (const auto& e : expect) EXPECT_EQ(Word(*e.g), e.value) << e.g->name;
  EXPECT_EQ(Word(gMenuMainCursor), 2u) << "the menu's cursors are not reset here";
}

}  // namespace
}  // namespace quarn::test
