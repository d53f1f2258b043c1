// The sample game played through what a player meets now and then rather than in every play:
// a disc whose voice archive cannot be read past its table, a picture whose read fails and is
// read again, a restart from the title menu, a
// save's own thumbnail, the expression a page's text runs as its reveal reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "rex/core/call_watch.h"
#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/e2e/sample/sample_game.h"
#include "tests/support/log_capture.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

constexpr uint32_t kSampleRestarting = 90;
constexpr uint32_t kVarSlot0Picture = 2407;  // the picture effect slot 0 holds

// Counts the calls of one watched guest function.
class CallCounter : public rex::CallWatchHook {
 public:
  explicit CallCounter(const char* name) : name_(name) {}
  void Reached(const char* name, PPCContext&, uint8_t*) override {
    if (std::strcmp(name, name_) == 0) ++count;
  }
  int count = 0;

 private:
  const char* name_;
};

class SampleReachTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }
  void Reach(uint32_t part) {
    ASSERT_TRUE(game.RunTo(part, 3000)) << "frame " << game.frame() << ": part " << part << " never came";
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  }
  // From the logo through the title menu's new game to the first page.
  void NewGame() {
    ASSERT_NO_FATAL_FAILURE(ToYesInTheNewGameDialog());
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1));
  }
  // From the logo to the new game dialog, its cursor on Yes (A then starts the story).
  void ToYesInTheNewGameDialog() {
    ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog));
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);  // Yes
    Frames(10);
  }
  // Frames of a few milliseconds each, for the players' threads; the mean square heard.
  double Listen(int frames) {
    game.TakeSoundPower();
    for (int i = 0; i < frames; ++i) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return game.TakeSoundPower();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) game.Frame();
  }
  void ToTitleMenu() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu));
  }

  static constexpr int kSettleFrames = 20;
  static constexpr double kAudible = 1e-5;  // mean square; a tone at -40 dB is 5e-5
  SampleGame game{env};
};

// The voiced line of the second page cannot be read: the page still shows whole (its reveal
// does not wait for a voice that never comes), nothing is heard from its start to the picture,
// the middleware says which file failed, and the story goes on.
TEST_F(SampleReachTest, AVoiceThatCannotBeReadLeavesItsPageSilentButWhole) {
  ASSERT_NO_FATAL_FAILURE(NewGame());
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunToRevealed()) << "page 1 never shows whole";
  LogCapture pmw("pmw");
  // From here on every voice: the archive's table (its first sector) was read at start-up.
  rex::GetService<rex::xapi::FileSystem>()->FailReadsFrom(SampleGame::DataDir() / "sound" / "voice.qar", 2048);
  game.TakeSoundPower();
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSamplePage2));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunToRevealed()) << "frame " << game.frame() << ": page 2 never shows whole without its voice";
  const double reveal = game.TakeSoundPower();
  EXPECT_LT(reveal, kAudible) << "the voice that cannot be read is heard";
  EXPECT_LT(Listen(60), kAudible) << "the voice that cannot be read is heard after the text";
  EXPECT_TRUE(pmw.Contains("file read failed (error 23): D:\\sound\\voice.qar"));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage3));
}

// BACK held for a second on the title menu restarts the game from the logo, as on the title
// card; a tap does nothing, and the menu still answers after it.
TEST_F(SampleReachTest, BackHeldOnTheTitleMenuRestartsTheGame) {
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu());
  game.Tap(SDL_CONTROLLER_BUTTON_BACK);
  Frames(80);
  EXPECT_EQ(game.Var(kSampleVarPart), uint32_t(kSampleTitleMenu)) << "a tap of BACK left the title menu";
  game.Press(SDL_CONTROLLER_BUTTON_BACK, true);
  ASSERT_TRUE(game.RunTo(kSampleRestarting, 120)) << "BACK held did not restart";
  game.Press(SDL_CONTROLLER_BUTTON_BACK, false);
  ASSERT_TRUE(game.RunTo(kSampleLogo, 300)) << "frame " << game.frame() << ": the logo never came again";
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog));
}

// Save in the cursor menu makes a thumbnail of the scene as it is then, before the save grid
// opens, and the save made takes it; the page's own thumbnail was made as its text began. The
// save package written to the device carries the sample's icon (bank 2's PNG, 64 x 64).
TEST_F(SampleReachTest, ASaveFromThePageMakesItsOwnThumbnailAndThePackageHasItsIcon) {
  constexpr uint32_t kVarMenuCursor = 1738;
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_TRUE(game.RunToRevealed()) << "page 1 never shows whole";
  CallCounter thumbnails("DrawMakeThumbnail");
  rex::SetService<rex::CallWatchHook>(&thumbnails);
  game.Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu));
  for (int i = 0; i < 4 && game.Var(kVarMenuCursor) != 0; ++i) {
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
    Frames(4);
  }
  ASSERT_EQ(game.Var(kVarMenuCursor), 0u) << "the cursor never came to Save";
  EXPECT_EQ(thumbnails.count, 0) << "a thumbnail was made before Save was taken";
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSampleSaveGrid, 600)) << "frame " << game.frame() << ": the save grid never came";
  EXPECT_EQ(thumbnails.count, 1) << "Save did not make the save's thumbnail";
  Frames(kSettleFrames);
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSampleSaved, 300)) << "frame " << game.frame() << ": no save was made";
  EXPECT_EQ(thumbnails.count, 1);
  rex::SetService<rex::CallWatchHook>(nullptr);

  std::filesystem::path icon;
  for (const auto& e : std::filesystem::recursive_directory_iterator(game.user_data())) {
    if (e.path().filename() == "thumbnail.png") icon = e.path();
  }
  ASSERT_FALSE(icon.empty()) << "the save package has no thumbnail";
  std::ifstream f(icon, std::ios::binary);
  std::vector<unsigned char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(png.size(), 24u);
  const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) << "the thumbnail is no PNG";
  auto be32 = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | png[at + 2] << 8 | png[at + 3];
  };
  EXPECT_EQ(be32(16), 64u);
  EXPECT_EQ(be32(20), 64u);
}

// The first page's line ends in an expression code: it takes no room on the page, and it runs
// once, as the reveal reaches it (variable 220 counts the times).
TEST_F(SampleReachTest, AnExpressionInAPagesTextRunsAsTheRevealReachesIt) {
  constexpr uint32_t kVarLineRevealed = 220;
  ASSERT_NO_FATAL_FAILURE(ToYesInTheNewGameDialog());
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSamplePage1)) << "frame " << game.frame() << ": page 1 never came";
  EXPECT_EQ(game.Var(kVarLineRevealed), 0u) << "the expression ran before its text was shown";
  ASSERT_TRUE(game.RunToRevealed()) << "page 1 never shows whole";
  Frames(4);
  EXPECT_EQ(game.Var(kVarLineRevealed), 1u) << "the reveal passed the expression without running it";
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage2));
  ASSERT_TRUE(game.RunToRevealed()) << "page 2 never shows whole";
  EXPECT_EQ(game.Var(kVarLineRevealed), 1u) << "the expression ran again";
}

// A read of the scene's picture that fails now and then (a dusty disc): the load reads it again,
// the picture comes, and the story goes on without the disc-read message.
TEST_F(SampleReachTest, APictureWhoseReadFailsIsReadAgain) {
  ASSERT_NO_FATAL_FAILURE(ToYesInTheNewGameDialog());
  CallCounter retries("DrawImageLoadRetry");
  rex::SetService<rex::CallWatchHook>(&retries);
  auto* files = rex::GetService<rex::xapi::FileSystem>();
  files->FailReadsFrom(SampleGame::DataDir() / "bank" / "bank0.lnk", 0);
  game.Tap(SDL_CONTROLLER_BUTTON_A);  // Yes: the shore's picture loads as the scene opens
  for (FrameBudget b(600); retries.count == 0 && b.More();) game.Frame();
  files->FailReadsFrom({}, 0);
  rex::SetService<rex::CallWatchHook>(nullptr);
  ASSERT_GE(retries.count, 1) << "no picture read failed";
  ASSERT_TRUE(game.RunTo(kSamplePage1)) << "frame " << game.frame() << ": the page never came after the read again";
  EXPECT_LE(retries.count, 2);
  EXPECT_EQ(game.Var(kVarSlot0Picture), 7u) << "the shore is not the picture shown";
}

}  // namespace
}  // namespace quarn::test
