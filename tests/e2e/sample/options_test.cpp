// The sample game across runs of the program and its options screen: the built image and game
// data through GameInit and GameFrame on the offscreen GL plug-in, with the profile and the
// storage device's packages in a user data folder that outlives a run. A restart ends the run's
// services and guest and starts a fresh guest on the same folder, as a second start of the
// program does. Checkpoints are keyed to variable 10 as in the sample's other tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sample/checkpoint.h"
#include "tests/e2e/sample/sample_game.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "tools/quarn_data/image_codec.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSampleOptions = 20;  // variable 10 while the options screen takes input
constexpr uint32_t kVarMenuCursor = 1740, kVarCursorMenuCursor = 1738;
constexpr int kSettleFrames = 20;
constexpr int kTolerance = 6;

// The settings word of each options row but the switch grid (row 4).
struct OptionsRow {
  uint32_t row, word;
};
constexpr OptionsRow kRows[] = {
    {0, gSetting1.addr}, {1, gSetting2.addr}, {2, gSetting3.addr},  {5, gSetting6.addr},   {6, gSetting7.addr},
    {7, gSetting8.addr}, {8, gSetting9.addr}, {9, gSetting10.addr}, {10, gSetting11.addr},
};

class SampleRunsTest : public SampleRunsFixture {
 protected:
  SampleRunsTest() : SampleRunsFixture("quarn-sample-runs") {}
  void Frames(int n) {
    for (int i = 0; i < n; ++i) game().Frame();
  }
  void Tap(uint8_t button, int after = 4) {
    game().Tap(button);
    Frames(after);
  }
  void Hold(uint8_t button, int frames) {
    game().Press(button, true);
    Frames(frames);
    game().Press(button, false);
    Frames(2);
  }
  void Reach(uint32_t part, const char* name) {
    ASSERT_TRUE(game().RunTo(part)) << "frame " << game().frame() << ": " << name << " never came";
    Frames(kSettleFrames);
  }
  // The frame on screen against reference/NAME.png, as the sample's other tests compare it.
  void Checkpoint(const char* name) { ExpectLikeReference(game(), name, kTolerance); }
  // The options screen's highlight pulses over 64 frames: pictures are taken at one phase of it.
  void OptionsCheckpoint(const char* name) {
    for (int i = 0; i < 64 && Word(gOptionsPulse.addr) != 40; ++i) game().Frame();
    Checkpoint(name);
  }
  // The sound mixed over `frames` frames, each given a little time for the players' threads.
  double SoundPower(int frames) {
    game().TakeSoundPower();
    for (int i = 0; i < frames; ++i) {
      game().Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return game().TakeSoundPower();
  }

  void ToTitleMenu() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  }
  // The title menu's entry `n` (0 New game, 1 Continue, 2 Extras, 3 Options).
  void Choose(uint32_t n) {
    for (int i = 0; i < 4 && game().Var(kVarMenuCursor) != n; ++i) {
      Tap(game().Var(kVarMenuCursor) > n ? SDL_CONTROLLER_BUTTON_DPAD_UP : SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    }
    ASSERT_EQ(game().Var(kVarMenuCursor), n);
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
  }
  void PlayToFirstPage() {
    ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
    ASSERT_NO_FATAL_FAILURE(Choose(0));
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(game().RunTo(kSamplePage1)) << "the first page never came";
    ASSERT_TRUE(game().RunToRevealed());
    Frames(kSettleFrames);
  }
  // Through the pages to the choice.
  void PlayToChoice() {
    ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
    for (uint32_t part : {kSamplePage2, kSamplePage3}) {
      Tap(SDL_CONTROLLER_BUTTON_A, 0);
      ASSERT_TRUE(game().RunTo(part)) << part;
      ASSERT_TRUE(game().RunToRevealed());
    }
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
  }
  // Through the pages and the choice's first answer to the sea path's page, shown whole.
  void PlayToSeaPath() {
    ASSERT_NO_FATAL_FAILURE(PlayToChoice());
    Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 10);
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_TRUE(game().RunTo(kSampleSea));
    ASSERT_TRUE(game().RunToRevealed());
  }
  // START on the page `part`, Save, A in the save grid on the cell it opens on (or the one right of
  // it), and back to the page; the slot saved into is in variable 2093.
  void SaveFromTheCursorMenu(bool right, uint32_t part) {
    ASSERT_NO_FATAL_FAILURE(SaveToTheCursorMenu(right));
    Tap(SDL_CONTROLLER_BUTTON_B, 0);
    ASSERT_NO_FATAL_FAILURE(Reach(part, "the page again"));
  }
  // The same up to the cursor menu after the save.
  void SaveToTheCursorMenu(bool right) {
    Tap(SDL_CONTROLLER_BUTTON_START, 0);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
    Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
    Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
    ASSERT_EQ(game().Var(kVarCursorMenuCursor), 0u);  // Save
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid"));
    if (right) Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaved, "the save"));
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu again"));
  }
  // A slot's record says it holds a save by its first byte.
  bool Holds(uint32_t slot) {
    return rex::GuestRead8(env_->base(), gSaveSlots.addr + shell::kSaveSlotBytes * slot) == 1;
  }
};

// A save made on the sea path loads back in a second run of the program: the page, its picture,
// the saved variables and flags. The player who signs in at the title card keeps the pad (a first
// sign-in is not a change of profile).
TEST_F(SampleRunsTest, ASaveLoadsBackInANewRunOfTheProgram) {
  ASSERT_NO_FATAL_FAILURE(PlayToSeaPath());
  EXPECT_EQ(game().Var(1730), 0u) << "the player's pad is not the active one";
  Frames(kSettleFrames);
  ASSERT_NO_FATAL_FAILURE(SaveToTheCursorMenu(false));

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_FALSE(game().Flag(kSampleFlagSavedSea));
  ASSERT_NO_FATAL_FAILURE(Choose(1));  // Continue
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid of the second run"));
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_TRUE(game().RunTo(kSampleSea)) << "frame " << game().frame() << ": the second run never loaded the sea path";
  ASSERT_TRUE(game().RunToRevealed());
  Frames(kSettleFrames);
  EXPECT_TRUE(game().Flag(kSampleFlagSavedSea));
  EXPECT_FALSE(game().Flag(kSampleFlagSavedForest));
  EXPECT_EQ(game().Var(kSampleVarSavedAnswer), 0u);
  EXPECT_EQ(game().Var(kSampleVarSavedPage), uint32_t(kSampleSea));
  Checkpoint("sea");  // as it was played
}

// Every row of the options screen changed by the pad, accepted with A, and found again after a
// restart of the program; the screen's music is quieter as soon as the music volume goes down.
TEST_F(SampleRunsTest, EveryOptionsRowIsChangedAndKeptAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  ASSERT_NO_FATAL_FAILURE(Choose(3));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleOptions, "the options screen"));
  std::vector<uint32_t> defaults;
  for (const OptionsRow& r : kRows) defaults.push_back(Word(r.word));
  EXPECT_EQ(defaults, (std::vector<uint32_t>{64, 64, 64, 1, 1, 1, 0, 2, 1}));
  OptionsCheckpoint("options");
  double loud = SoundPower(60);
  ASSERT_GT(loud, 1e-5) << "the options screen's music is not heard";

  Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 30);  // row 0, the voice volume
  Tap(SDL_CONTROLLER_BUTTON_A);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 48);  // row 1, the music's
  double quiet = SoundPower(60);
  EXPECT_GT(quiet, 0.0) << "the music stopped";
  EXPECT_LT(quiet, loud / 4) << "the music is no quieter at volume " << Word(gSetting2.addr);
  Tap(SDL_CONTROLLER_BUTTON_A);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 20);  // row 2, the effects'
  Tap(SDL_CONTROLLER_BUTTON_A);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the switch grid, switch 0
  Tap(SDL_CONTROLLER_BUTTON_A);
  for (int i = 0; i < 3; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // its three lines, then row 5
  // Rows 5 to 10: text speed and auto-advance speed (left raises them), voice, skip, the save
  // at choices and vibration.
  for (uint8_t b :
       {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
    Tap(b);
    Tap(SDL_CONTROLLER_BUTTON_A);
    Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  }
  Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);  // back on row 10 (down from it wrapped to row 0)
  const std::vector<uint32_t> changed = {94, 16, 84, 2, 2, 0, 1, 3, 0};
  std::vector<uint32_t> seen;
  for (const OptionsRow& r : kRows) seen.push_back(Word(r.word));
  EXPECT_EQ(seen, changed);
  EXPECT_EQ(Word(gSettingsArray32.addr), 0u) << "switch 0 was not turned off";
  OptionsCheckpoint("options_changed");
  Tap(SDL_CONTROLLER_BUTTON_B, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after the options"));

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  seen.clear();
  for (const OptionsRow& r : kRows) seen.push_back(Word(r.word));
  EXPECT_EQ(seen, changed) << "the settings of the first run are not kept";
  EXPECT_EQ(Word(gSettingsArray32.addr), 0u) << "switch 0 is on again";
  ASSERT_NO_FATAL_FAILURE(Choose(3));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleOptions, "the options screen of the second run"));
  OptionsCheckpoint("options_kept");
  EXPECT_LT(SoundPower(60), loud / 4) << "the music of the second run is as loud as at the default volume";
}

// Two saves of the player's, a second apart, on the grid's own page (slots 50 to 99): the grid
// then opens on the newer, in the next run too, and Y turns to the page of the automatic saves,
// the choice's in its first slot. The Extras list's Erase all data, answered Yes, leaves the
// device without saves and the settings at their defaults.
TEST_F(SampleRunsTest, TheSaveGridOpensOnTheNewestSaveUntilAllDataIsErased) {
  constexpr uint32_t kErased = 81, kOwnPage = 50;
  auto selected = [&] { return Word(gThumbTop.addr) + Word(gThumbCursor.addr); };
  ASSERT_NO_FATAL_FAILURE(PlayToSeaPath());
  ASSERT_NO_FATAL_FAILURE(SaveFromTheCursorMenu(false, kSampleSea));
  EXPECT_EQ(game().Var(2093), kOwnPage) << "the first save is not in the player's first slot";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the saves' clocks differ
  ASSERT_NO_FATAL_FAILURE(SaveFromTheCursorMenu(true, kSampleSea));
  EXPECT_EQ(game().Var(2093), kOwnPage + 1);

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  ASSERT_NO_FATAL_FAILURE(Choose(1));  // Continue
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid of the second run"));
  EXPECT_EQ(selected(), 1u) << "the grid does not open on the newest save";
  EXPECT_TRUE(Holds(kOwnPage) && Holds(kOwnPage + 1));
  Tap(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(Word(gThumbPageStart.addr), 0u) << "Y did not turn to the automatic saves";
  EXPECT_EQ(selected(), 0u);
  EXPECT_TRUE(Holds(0)) << "the choice's automatic save is not there";
  Tap(SDL_CONTROLLER_BUTTON_B, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  // A voice volume of its own, to see the settings go back.
  ASSERT_NO_FATAL_FAILURE(Choose(3));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleOptions, "the options screen"));
  Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 30);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NE(Word(gSetting1.addr), 64u);
  Tap(SDL_CONTROLLER_BUTTON_B, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after the options"));

  ASSERT_NO_FATAL_FAILURE(Choose(2));  // Extras
  ASSERT_TRUE(game().TakeExtras(SampleGame::kExtrasErase)) << "the Extras menu has no Erase data";
  ASSERT_NO_FATAL_FAILURE(Reach(80, "the erase's dialog"));
  Checkpoint("erase_dialog");
  Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);  // Yes
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_TRUE(game().RunTo(kErased)) << "the data was not erased";
  EXPECT_EQ(Word(gSetting1.addr), 64u) << "the voice volume is not the default again";

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_EQ(Word(gSetting1.addr), 64u);
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid after the erase"));
  EXPECT_FALSE(Holds(0) || Holds(kOwnPage) || Holds(kOwnPage + 1)) << "a save outlived the erase";
}

// A save of the player's outlives the automatic saves: the choice saves by itself each time it
// opens, into the first page's slots in turn, so the grid keeps the player's saves on a page
// apart. Saved on the third page beside the choice's save, then asked again: the save is still
// the player's (its kind byte 0; an automatic save's is 2).
TEST_F(SampleRunsTest, APlayersSaveOutlivesTheChoicesAutomaticSaves) {
  constexpr uint32_t kThinkAgain = 2, kKindByte = 11, kPlayersKind = 0;
  auto choose = [&](uint32_t answer) {
    for (uint32_t i = 0; i <= answer; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 10);  // from no cursor
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
  };
  ASSERT_NO_FATAL_FAILURE(PlayToChoice());
  ASSERT_EQ(Word(gRollingSlotCount.addr), 1u) << "the choice made no automatic save";
  choose(kThinkAgain);
  ASSERT_TRUE(game().RunTo(kSamplePage3, 3000)) << "frame " << game().frame() << ": the page never came again";
  ASSERT_TRUE(game().RunToRevealed());
  Frames(kSettleFrames);
  ASSERT_NO_FATAL_FAILURE(SaveFromTheCursorMenu(true, kSamplePage3));
  const uint32_t slot = game().Var(2093);
  ASSERT_TRUE(Holds(slot));
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice again"));
  ASSERT_EQ(Word(gRollingSlotCount.addr), 2u) << "the choice made no second automatic save";
  EXPECT_TRUE(Holds(slot));
  EXPECT_EQ(rex::GuestRead8(env_->base(), gSaveSlots.addr + shell::kSaveSlotBytes * slot + kKindByte), kPlayersKind)
      << "slot " << slot << ", the player's save, was taken by an automatic save";
}

// The lantern the sea path awards is still in the collection after a restart of the program: the
// path's end writes what every game keeps (the collection, the pictures seen) to the device.
TEST_F(SampleRunsTest, AnItemFoundIsStillInTheCollectionAfterARestart) {
  constexpr uint32_t kCollection = 41;
  constexpr uint32_t kLanternFound = 2510 + 12, kLanternEntry = 68, kKnown = 2, kChartSeen = 103;
  auto collection = [&](uint32_t i) { return rex::GuestRead8(env_->base(), Word(gCollectionBytes.addr) + i); };
  auto seen = [&](uint32_t e) { return rex::GuestRead8(env_->base(), Word(gSeenTable.addr) + e); };
  ASSERT_NO_FATAL_FAILURE(PlayToSeaPath());
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_TRUE(game().RunTo(kSampleClosing, 3000)) << "frame " << game().frame() << ": the closing picture never came";
  Frames(kSettleFrames);
  ASSERT_TRUE(game().Flag(kLanternFound));
  ASSERT_EQ(collection(kLanternEntry), kKnown);
  EXPECT_EQ(game().Var(1733), 1u) << "the path's end wrote nothing to the device";

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_FALSE(game().Flag(kLanternFound)) << "a new run has found nothing yet";
  EXPECT_EQ(collection(kLanternEntry), kKnown) << "the collection of every game lost the lantern";
  EXPECT_NE(seen(kChartSeen), 0) << "the gallery's chart is locked again";
  ASSERT_NO_FATAL_FAILURE(Choose(2));  // Extras
  ASSERT_TRUE(game().TakeExtras(SampleGame::kExtrasCollection)) << "the Extras menu has no Collection";
  ASSERT_NO_FATAL_FAILURE(Reach(kCollection, "the collection"));
  EXPECT_EQ(rex::GuestRead8(env_->base(), gCollectionView.addr + kLanternEntry), kKnown)
      << "the collection does not show the lantern";
  // The cursor down to the lantern's row (a new run has no newest item to open on).
  game().Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  for (FrameBudget b(400); Word(gCollectionTop.addr) + Word(gCollectionRow.addr) < kLanternEntry && b.More();)
    game().Frame();
  game().Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  ASSERT_EQ(Word(gCollectionTop.addr) + Word(gCollectionRow.addr), kLanternEntry);
  Frames(kSettleFrames);
  Checkpoint("saves_collection");
}

// BACK leaves the options screen as B does, but puts the voices' switches back as they were when
// it opened, also on the device; a row's value that was accepted stays.
TEST_F(SampleRunsTest, BackLeavesTheOptionsWithTheSwitchesAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  ASSERT_NO_FATAL_FAILURE(Choose(3));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleOptions, "the options screen"));
  const uint32_t on = Word(gSettingsArray32.addr);
  ASSERT_NE(on, 0u);
  Hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 30);  // row 0, the voice volume, accepted
  Tap(SDL_CONTROLLER_BUTTON_A);
  const uint32_t voice = Word(gSetting1.addr);
  ASSERT_NE(voice, 64u);
  for (int i = 0; i < 3; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the switch grid, switch 0
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_EQ(Word(gSettingsArray32.addr), 0u) << "switch 0 was not turned off";
  Tap(SDL_CONTROLLER_BUTTON_BACK, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after BACK"));
  EXPECT_EQ(Word(gSettingsArray32.addr), on) << "switch 0 was not put back";
  EXPECT_EQ(Word(gSetting1.addr), voice) << "an accepted value was put back";

  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_EQ(Word(gSettingsArray32.addr), on) << "the device holds the switch as it was turned";
  EXPECT_EQ(Word(gSetting1.addr), voice);
}

// Auto-advance, turned off while the cursor menu is open, comes back when the options screen
// opened from a page closes with START: the page then goes on without a press.
TEST_F(SampleRunsTest, StartFromTheOptionsTurnsAutoAdvanceOn) {
  ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
  Frames(200);
  ASSERT_EQ(game().Var(kSampleVarPart), uint32_t(kSamplePage1)) << "the page went on by itself already";
  Tap(SDL_CONTROLLER_BUTTON_START, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_EQ(game().Var(kVarCursorMenuCursor), 3u);  // Options
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleOptions, "the options screen from the page"));
  Tap(SDL_CONTROLLER_BUTTON_START, 0);
  ASSERT_TRUE(game().RunTo(kSamplePage1, 200)) << "the page never came back";
  ASSERT_TRUE(game().RunTo(kSamplePage2, 1500)) << "frame " << game().frame() << ": the page did not go on by itself";
}

}  // namespace
}  // namespace quarn::test
