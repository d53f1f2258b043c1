// The sample game played round after round: what the title holds after a round (the guest heap's
// blocks, the physical memory of the device's textures and shaders) is what it held after the
// first, so that long play does not grow.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/sample/sample_game.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

struct Held {
  uint32_t heap = 0, physical = 0;
  bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* os) { *os << "heap " << h.heap << " bytes, physical " << h.physical; }

class SampleSoakTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }
  void Reach(uint32_t part) {
    ASSERT_TRUE(game.RunTo(part, 3000)) << "frame " << game.frame() << ": part " << part << " never came";
    for (int i = 0; i < 20; ++i) game.Frame();
  }
  // A page: A completes its text (a voiced one reveals with its voice), A goes on.
  void Page(uint32_t part) {
    ASSERT_NO_FATAL_FAILURE(Reach(part));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(game.RunToRevealed()) << "frame " << game.frame() << ": part " << part << " never shows whole";
    game.Tap(SDL_CONTROLLER_BUTTON_A);
  }
  // From the title card through the pages, an answer and its branch, the closing picture and
  // back to the title card.
  void Round(uint32_t answer) {
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage1));
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage2));
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage3));
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice));
    for (uint32_t i = 0; i <= answer; ++i) {
      game.Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      for (int f = 0; f < 10; ++f) game.Frame();
    }
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Page(answer == 0 ? kSampleSea : kSampleForest));
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle));
    // The title music and the last effect have their frames to settle.
    for (int i = 0; i < 60; ++i) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Held Now() { return {env.heap().bytes_in_use(), env.physical_heap().bytes_in_use()}; }

  SampleGame game{env};
};

TEST_F(SampleSoakTest, FullRoundsHoldNoMoreThanTheFirst) {
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle));
  ASSERT_NO_FATAL_FAILURE(Round(0));
  Held first = Now();
  for (uint32_t round = 2; round <= 3; ++round) {
    ASSERT_NO_FATAL_FAILURE(Round(round % 2));
    EXPECT_EQ(Now(), first) << "after round " << round;
  }
  EXPECT_EQ(game.Var(kSampleVarRounds), 3u);
}

}  // namespace
}  // namespace quarn::test
