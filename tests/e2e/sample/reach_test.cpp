// The sample game played through what a player meets now and then rather than in every play:
// here a disc whose voice archive cannot be read past its table.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/e2e/sample/sample_game.h"
#include "tests/support/log_capture.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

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
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog));
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);  // Yes
    for (int f = 0; f < 10; ++f) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1));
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

}  // namespace
}  // namespace quarn::test
