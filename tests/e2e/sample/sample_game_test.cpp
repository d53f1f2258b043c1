// The sample game played whole: the built image and game data (build/sample) through GameInit
// and GameFrame on the offscreen GL plug-in, the mixer driven a frame's worth at a time into a
// capture, the pad pressed by the test. Each checkpoint is the part of the game the script names
// in variable 10; there the frame is compared with its reference picture in reference/.
//
// QUARN_UPDATE_REFERENCES=1 writes the pictures seen as the new references, and the first page
// as docs/sample-game.png (the README's screenshot).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/sample/sample_game.h"
#include "title/text/globals.h"
#include "title/text/text_internal.h"
#include "tools/quarn_data/image_codec.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

class SampleGameTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }

  // Runs frames until the script shows `part`, then lets the picture settle.
  void Reach(uint32_t part, const char* name) {
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came";
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  }
  void Tap(uint8_t button) { game.Tap(button); }

  tools::Picture Seen() {
    tools::Picture p;
    p.rgba = game.gfx().ReadBackBuffer(&p.width, &p.height);
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
  }
  static bool Updating() { return std::getenv("QUARN_UPDATE_REFERENCES") != nullptr; }

  // The frame on screen against reference/NAME.png: every channel within kTolerance in all but
  // a few pixels (software GL and filtering differ by a step or two). Only columns from `from_x`
  // on count: the logo movie's left half changes colour every frame, which frame is on screen
  // depends on the player's clock, and its right half stays.
  void Checkpoint(const char* name, int from_x = 0) {
    SCOPED_TRACE(name);
    tools::Picture seen = Seen();
    ASSERT_EQ(size_t(seen.width) * seen.height * 4, seen.rgba.size());
    std::string error;
    fs::path ref = fs::path(QUARN_E2E_SOURCE_DIR) / "reference" / (std::string(name) + ".png");
    if (Updating()) {
      ASSERT_TRUE(tools::WritePng(ref.string(), seen, &error)) << error;
      return;
    }
    auto want = tools::ReadPng(ref.string(), &error);
    ASSERT_TRUE(want) << error;
    size_t pixels = seen.rgba.size() / 4, off = pixels;
    if (want->width == seen.width && want->height == seen.height) {
      off = 0;
      for (size_t i = 0; i < seen.rgba.size(); i += 4) {
        if (int(i / 4 % size_t(seen.width)) < from_x) continue;
        for (int c = 0; c < 3; ++c) {
          if (std::abs(int(seen.rgba[i + c]) - int(want->rgba[i + c])) > kTolerance) {
            ++off;
            break;
          }
        }
      }
    }
    if (off > pixels / 500) {  // more than 0.2 % of the pixels
      fs::create_directories(QUARN_E2E_BINARY_DIR "/seen");
      fs::path out = fs::path(QUARN_E2E_BINARY_DIR "/seen") / (std::string(name) + ".png");
      tools::WritePng(out.string(), seen, &error);
      ADD_FAILURE() << "frame " << game.frame() << ": " << name << " differs from " << ref << " in " << off
                    << " pixels; seen: " << out;
    }
  }
  // The README's screenshot, made with the references.
  void Screenshot() {
    if (!Updating()) return;
    std::string error;
    ASSERT_TRUE(tools::WritePng(QUARN_SCREENSHOT, Seen(), &error)) << error;
  }

  // The movie plays by its own clock: frames until its constant right half is on screen.
  bool MovieShown() {
    for (int i = 0; i < 300; ++i) {
      tools::Picture p = Seen();
      const uint8_t* c = &p.rgba[(size_t(360) * p.width + 960) * 4];
      if (std::abs(c[0] - 20) < 8 && std::abs(c[1] - 20) < 8 && std::abs(c[2] - 230) < 8) return true;
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // A page of text: A completes its reveal, the page is compared, A goes on.
  // `voiced`: the page's sound, from its start to its picture, must not be silent.
  void Page(uint32_t part, const char* name, bool voiced = false) {
    game.TakeSoundPower();
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came";
    for (int i = 0; i < kSettleFrames; ++i) {
      game.Frame();
      if (voiced) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the voice streams meanwhile
    }
    Tap(SDL_CONTROLLER_BUTTON_A);
    // A voiced text reveals with its voice whatever A does: the page waits for it.
    ASSERT_TRUE(game.RunToRevealed()) << "frame " << game.frame() << ": " << name << " never shows whole";
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
    if (voiced) {
      EXPECT_GT(game.TakeSoundPower(), kAudible) << "frame " << game.frame() << ": " << name << " is silent";
    }
    Checkpoint(name);
  }
  // The players stream on their own threads: a sound is given some frames, each of a few
  // milliseconds, to reach the output.
  void ExpectSound(const char* what) {
    game.TakeSoundPower();
    double power = 0;
    for (int i = 0; i < 300 && power <= kAudible; ++i) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      power = game.TakeSoundPower();
    }
    EXPECT_GT(power, kAudible) << "frame " << game.frame() << ": " << what << " is silent";
  }

  // From the start to the choice, with its checkpoints.
  void PlayToChoice() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    ASSERT_TRUE(MovieShown()) << "frame " << game.frame() << ": the logo movie never showed";
    Checkpoint("logo", 660);
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    Checkpoint("title");
    ExpectSound("the title music");
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage1, "page1"));
    Screenshot();
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage2, "page2", true));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage3, "page3"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
    Checkpoint("choice");
    ExpectAnswersInTheirPanels();
  }
  // Every glyph of answer i (group i of message slot 1) lies inside panel i of three.
  void ExpectAnswersInTheirPanels() {
    struct Panel {
      int x, y;
    };
    const Panel panels[3] = {{168, 196}, {228, 327}, {288, 458}};
    constexpr int kPanelW = 829, kPanelH = 69;
    const auto& slot = rex::GuestRef<text::MsgSlot>(base, env.Read32(gMsgSlots) + sizeof(text::MsgSlot));
    int glyphs[3] = {};
    for (uint32_t k = 0; k < slot.glyphCount; ++k) {
      uint32_t g = slot.group[k];
      ASSERT_LT(g, 3u) << "glyph " << k;
      const Panel& p = panels[g];
      int x = slot.x[k], y = slot.y[k], w = slot.width[k], h = slot.height[k];
      EXPECT_TRUE(x >= p.x && x + w <= p.x + kPanelW && y >= p.y && y + h <= p.y + kPanelH)
          << "answer " << g << " glyph " << k << " at " << x << ", " << y << " outside its panel at " << p.x << ", "
          << p.y;
      ++glyphs[g];
    }
    for (int g = 0; g < 3; ++g) EXPECT_GT(glyphs[g], 0) << "answer " << g;
  }
  // Moves the cursor (on no answer at first) down to `answer` and takes it.
  void Answer(uint32_t answer) {
    for (uint32_t i = 0; i <= answer; ++i) {
      Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      for (int f = 0; f < 10; ++f) game.Frame();
    }
    Tap(SDL_CONTROLLER_BUTTON_A);
  }

  static constexpr int kSettleFrames = 20;
  static constexpr int kTolerance = 6;
  static constexpr uint32_t kFlagWindowHidden = 1244;  // the main slot's reveal state: all shown
  static constexpr double kAudible = 1e-5;             // mean square; a tone at -40 dB is 5e-5

  SampleGame game{env};
};

// Each branch from the choice: its answer, the part it shows and its picture, the flag it sets
// and the one it leaves.
struct Branch {
  const char* name;
  uint32_t answer;
  SamplePart part;
  uint32_t flag, other;
};

class SampleBranchTest : public SampleGameTest, public testing::WithParamInterface<Branch> {};

TEST_P(SampleBranchTest, PlaysFromTheLogoThroughTheBranchBackToTheTitleCard) {
  const Branch& b = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlayToChoice());
  Answer(b.answer);
  ExpectSound("the choice's sound");
  ASSERT_NO_FATAL_FAILURE(Page(b.part, b.name));
  EXPECT_EQ(game.Var(kSampleVarAnswer), b.answer);
  EXPECT_TRUE(game.Flag(b.flag));
  EXPECT_FALSE(game.Flag(b.other));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  Checkpoint("closing");
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
  EXPECT_EQ(game.Var(kSampleVarRounds), 1u);
  Checkpoint("title");
}

INSTANTIATE_TEST_SUITE_P(Answers, SampleBranchTest,
                         testing::Values(Branch{"sea", 0, kSampleSea, kSampleFlagSea, kSampleFlagForest},
                                         Branch{"forest", 1, kSampleForest, kSampleFlagForest, kSampleFlagSea}),
                         [](const auto& info) { return std::string(info.param.name); });

// The third answer reads the last page again and asks once more.
TEST_F(SampleGameTest, TheThirdAnswerReturnsToTheLastPage) {
  ASSERT_NO_FATAL_FAILURE(PlayToChoice());
  Answer(2);
  ASSERT_NO_FATAL_FAILURE(Page(kSamplePage3, "page3"));
  EXPECT_FALSE(game.Flag(kSampleFlagSea));
  EXPECT_FALSE(game.Flag(kSampleFlagForest));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice again"));
  Checkpoint("choice");
}

// On a page that is out, B hides the window and brings it back; START switches auto-advance on,
// and the pages go on by themselves.
TEST_F(SampleGameTest, BHidesTheWindowAndStartAdvancesByItself) {
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Page(kSamplePage1, "page1"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  EXPECT_TRUE(game.Flag(kFlagWindowHidden));
  Checkpoint("page1_hidden");
  Tap(SDL_CONTROLLER_BUTTON_B);
  for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  EXPECT_FALSE(game.Flag(kFlagWindowHidden));
  Checkpoint("page1");
  EXPECT_EQ(game.Var(kSampleVarPart), uint32_t(kSamplePage1));
  Tap(SDL_CONTROLLER_BUTTON_START);
  EXPECT_TRUE(game.RunTo(kSamplePage2)) << "frame " << game.frame() << ": auto-advance never left page 1";
}

// Left alone, the logo gives way to the title card by itself.
TEST_F(SampleGameTest, TheLogoEndsWithoutAPress) {
  ASSERT_TRUE(game.RunTo(kSampleLogo));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
}

}  // namespace
}  // namespace quarn::test
