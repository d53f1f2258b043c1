// The sample game's system lines (script 367) played through the program: the built image and
// game data through GameInit and GameFrame on the offscreen GL plug-in, by pad input, checking the
// script's state words and flags and what the platform saw (achievements, presence, the system's
// views, the save file on the storage device).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rex/xam/system_ui.h"
#include "tests/e2e/sample/sample_game.h"
#include "tests/support/log_capture.h"
#include "title/script/script.h"
#include "title/shell/globals.h"
#include "title/text/globals.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVarMenuCursor = 1740, kVarSaveResult = 1733;
// Script 367's own words.
constexpr uint32_t kVarEnds = 151, kVarLamp = 152, kVarLampSeconds = 153, kVarLampWoken = 155;
constexpr uint32_t kVarRepairs = 157, kVarAchievementViews = 159;
constexpr uint32_t kFlagSeaEnd = 120, kFlagWoodsEnd = 121, kFlagSavedSeaEnd = 435;
constexpr uint32_t kSampleRestarting = 90;
constexpr uint32_t kVarKept = 700;  // one of the variables the save file's system block keeps
constexpr uint32_t kThreadSuspended = 0x40000000;
constexpr int kSettleFrames = 20;
constexpr uintmax_t kSaveFileBytes = 6389510;

class CountingUi : public rex::xam::SystemUi {
 public:
  void ShowAchievements(uint32_t user) override {
    ++shown;
    last_user = user;
  }
  int shown = 0;
  uint32_t last_user = 0xFFFFFFFF;
};

class SampleLinesTest : public SampleRunsFixture {
 protected:
  SampleLinesTest() : SampleRunsFixture("quarn-sample-lines") {}
  void SetVar(uint32_t n, uint32_t v) { env_->Write32(Word(gScriptVars.addr) + 4 * n, v); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) game().Frame();
  }
  void Tap(uint8_t button, int after = 4) {
    game().Tap(button);
    Frames(after);
  }
  void Reach(uint32_t part, const char* name, int most = 3000) {
    ASSERT_TRUE(game().RunTo(part, most))
        << "frame " << game().frame() << ": " << name << " never came;" << game().State();
    Frames(kSettleFrames);
  }
  void ToTitleMenu() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  }
  void NewGame() {
    ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, kSettleFrames);
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
  }
  // Pages read (A once each shows whole) until the script names `part`; the moments play between.
  void ReadTo(uint32_t part) {
    for (FrameBudget b(8000); game().Var(kSampleVarPart) != part && b.More();) {
      uint32_t now = game().Var(kSampleVarPart);
      bool page = (now >= kSamplePage1 && now <= kSamplePage3) || now == kSampleSea || now == kSampleForest;
      if (page && game().Revealed()) {
        Frames(4);
        Tap(SDL_CONTROLLER_BUTTON_A);
      } else {
        game().Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a voice streams meanwhile
      }
    }
    ASSERT_EQ(game().Var(kSampleVarPart), part) << "frame " << game().frame();
  }
  void Answer(uint32_t answer) {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
    for (uint32_t i = 0; i <= answer; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 10);
    Tap(SDL_CONTROLLER_BUTTON_A, 0);
  }
  // From the dialog just answered through the path to its closing picture; the history's entries
  // added from the path's first moment (its page is in by then) to the closing picture.
  uint32_t PlayPath(uint32_t answer, uint32_t first_moment) {
    [&] { ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleChoice)); }();
    [&] { ASSERT_NO_FATAL_FAILURE(Answer(answer)); }();
    [&] { ASSERT_NO_FATAL_FAILURE(ReadTo(first_moment)); }();
    const uint32_t before = Word(gMsgLogEntryCount.addr);
    [&] { ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleClosing)); }();
    return Word(gMsgLogEntryCount.addr) - before;
  }
  bool Unlocked(uint32_t n) { return game().xam().achievements().IsUnlocked(Word(gAchievementIds.addr + 4 * n)); }
  uint32_t LampFlags() { return Word(game().Var(kVarLamp)); }
  // The presence values the platform was given, in order.
  static std::vector<std::string> Presence(const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& l : log.lines()) {
      auto at = l.find(": context ");
      if (at != std::string::npos) out.push_back(l.substr(l.rfind(' ') + 1));
    }
    return out;
  }
  fs::path SaveFile() {
    for (const auto& e : fs::recursive_directory_iterator(user_data_.path())) {
      if (e.is_regular_file() && e.file_size() == kSaveFileBytes) return e.path();
    }
    return {};
  }
};

// Each path's end awards its achievement, the second in one run also the one for both; the
// presence follows the story; the history gains the end's lines; the lamp's thread counts its
// seconds beside the closing picture, rests suspended, and is woken and freed when A is pressed.
TEST_F(SampleLinesTest, EachPathsEndAwardsItsAchievementBesideTheLampsThread) {
  LogCapture xam("xam");
  ASSERT_NO_FATAL_FAILURE(NewGame());
  EXPECT_EQ(PlayPath(0, 65), 2u) << "the end's two lines are not in the history";
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(Unlocked(0));
  EXPECT_FALSE(Unlocked(1));
  EXPECT_FALSE(Unlocked(2));
  EXPECT_TRUE(game().Flag(kFlagSeaEnd));
  EXPECT_TRUE(game().Flag(kFlagSavedSeaEnd)) << "the end is not kept for a story save";
  EXPECT_EQ(game().Var(kVarEnds), 1u);
  EXPECT_EQ(std::vector<std::string>({"0", "1", "2", "4"}), Presence(xam));

  ASSERT_NE(game().Var(kVarLamp), 0u) << "no lamp thread";
  Frames(3 * 60 + 30);
  EXPECT_EQ(game().Var(kVarLampSeconds), 3u);
  EXPECT_NE(LampFlags() & kThreadSuspended, 0u) << "the lamp does not rest";
  EXPECT_EQ(game().Var(kVarLampWoken), 0u);
  Frames(60);
  EXPECT_EQ(game().Var(kVarLampSeconds), 3u) << "the suspended lamp still counts";
  const uint32_t lamp = game().Var(kVarLamp);
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
  EXPECT_EQ(game().Var(kVarLampWoken), 1u) << "the lamp was freed without being woken";
  EXPECT_EQ(game().Var(kVarLamp), 0u);
  {
    LogCapture script("script");
    env_->Call(ScriptFreeThread, lamp);
    EXPECT_TRUE(script.Contains("not a live thread")) << "the lamp's record is still in use";
  }
  EXPECT_EQ(game().Var(2301), 0u) << "the pad still rumbles";

  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, kSettleFrames);
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  EXPECT_EQ(PlayPath(1, 71), 2u);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(Unlocked(1));
  EXPECT_TRUE(Unlocked(2)) << "both ends in one run";
  EXPECT_TRUE(game().Flag(kFlagWoodsEnd));
  EXPECT_EQ(game().Var(kVarEnds), 3u);
  EXPECT_EQ(std::vector<std::string>({"0", "1", "2", "4", "0", "1", "3", "4"}), Presence(xam));
}

// X in the history takes the story back to the page of the entry under the cursor: from the sea
// path's page the newest entry is the third page with its choice, whose snapshot puts the page,
// the answer and the story's thread back as they were; the choice is asked again.
TEST_F(SampleLinesTest, XInTheHistoryGoesBackToTheEntrysPage) {
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleChoice));
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleSea));
  ASSERT_TRUE(game().RunToRevealed());
  Frames(kSettleFrames);
  ASSERT_EQ(game().Var(kSampleVarSavedAnswer), 0u);
  Tap(SDL_CONTROLLER_BUTTON_START, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  ASSERT_EQ(game().Var(1738), 2u);  // History
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleHistory, "the history"));
  Tap(SDL_CONTROLLER_BUTTON_X, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage3, "the third page again"));
  EXPECT_EQ(game().Var(kSampleVarSavedPage), uint32_t(kSamplePage3));
  EXPECT_EQ(game().Var(kSampleVarSavedAnswer), 255u) << "the answer was not taken back";
  EXPECT_FALSE(game().Flag(kSampleFlagSavedSea));
  ASSERT_TRUE(game().RunToRevealed());
  Frames(kSettleFrames);
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice again"));
}

// Y in the title menu opens the system's achievements view for the player's pad once; the
// scene's group is held meanwhile and goes on after it.
TEST_F(SampleLinesTest, YInTheTitleMenuShowsTheAchievements) {
  CountingUi ui;
  game().xam().SetSystemUi(&ui);
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  Tap(SDL_CONTROLLER_BUTTON_Y, 10);
  EXPECT_EQ(ui.shown, 1);
  EXPECT_EQ(ui.last_user, 0u);
  EXPECT_EQ(game().Var(kVarAchievementViews), 1u);
  EXPECT_EQ(game().Var(kSampleVarPart), uint32_t(kSampleTitleMenu));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog after the view"));
  EXPECT_EQ(ui.shown, 1);
  game().xam().SetSystemUi(nullptr);
}

// A save file whose thumbnails fail their check is repaired at the title card: the variables in
// its system block are kept, the file written back, and the next run reads it as a good one.
TEST_F(SampleLinesTest, ADamagedSaveFileIsRepairedAtTheTitleCard) {
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_EQ(game().Var(kVarSaveResult), 2u) << "a save on a new device";
  // The options screen writes the settings to the device as it closes.
  for (int i = 0; i < 4 && game().Var(kVarMenuCursor) != 3; ++i) {
    Tap(game().Var(kVarMenuCursor) > 3 ? SDL_CONTROLLER_BUTTON_DPAD_UP : SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  }
  ASSERT_EQ(game().Var(kVarMenuCursor), 3u);
  SetVar(kVarKept, 1234);  // a variable of the system block, to be kept
  Tap(SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(20, "the options screen"));
  Tap(SDL_CONTROLLER_BUTTON_B, 0);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after the options"));
  ASSERT_NO_FATAL_FAILURE(Restart());

  fs::path file = SaveFile();
  ASSERT_FALSE(file.empty()) << "no save file in " << user_data_.path();
  constexpr std::streamoff kInThumbnails = 3000000;
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kInThumbnails);
    f.put(char(0x5A));
  }
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_EQ(game().Var(kVarRepairs), 1u) << "the damaged file was not repaired";
  EXPECT_EQ(game().Var(kVarSaveResult), 1u);
  EXPECT_EQ(game().Var(kVarKept), 1234u) << "the system block was lost in the repair";
  {
    std::ifstream f(SaveFile(), std::ios::binary);
    f.seekg(kInThumbnails);
    EXPECT_EQ(f.get(), 0) << "the repaired file was not written back";
  }
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  EXPECT_EQ(game().Var(kVarRepairs), 0u) << "the written-back file fails again";
  EXPECT_EQ(game().Var(kVarKept), 1234u);
}

// BACK held for a second on the title card restarts the game from the logo, once the music has
// stopped; a tap does nothing. The restarted game sets its line breaker's lists again.
TEST_F(SampleLinesTest, BackHeldOnTheTitleCardRestartsTheGame) {
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  Tap(SDL_CONTROLLER_BUTTON_BACK, 80);
  EXPECT_EQ(game().Var(kSampleVarPart), uint32_t(kSampleTitle)) << "a tap of BACK left the title card";
  game().Press(SDL_CONTROLLER_BUTTON_BACK, true);
  ASSERT_TRUE(game().RunTo(kSampleRestarting, 120)) << "BACK held did not restart";
  game().Press(SDL_CONTROLLER_BUTTON_BACK, false);
  ASSERT_TRUE(game().RunTo(kSampleLogo, 300)) << "frame " << game().frame() << ": the logo never came again";
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card after the restart"));
  EXPECT_EQ(Word(gMsgNoBreakBeforeCount.addr), 6u) << "the line breaker's lists are not set again";
  EXPECT_EQ(Word(gMsgNoBreakAfterCount.addr), 1u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after the restart"));
}

}  // namespace
}  // namespace quarn::test
