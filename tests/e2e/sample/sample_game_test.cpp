// The sample game played whole: the built image and game data (build/sample) through GameInit
// and GameFrame on the offscreen GL plug-in, the mixer driven a frame's worth at a time into a
// capture, the pad pressed by the test. Each checkpoint is the part of the game the script names
// in variable 10; there the frame is compared with its reference picture in reference/.
//
// QUARN_UPDATE_REFERENCES=1 writes the pictures seen as the new references, the first page as
// docs/sample-game.png and the title menu as docs/sample-game-menu.png (the README's screenshots).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/sample/checkpoint.h"
#include "tests/e2e/sample/sample_game.h"
#include "title/screens/globals.h"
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
  void Reach(uint32_t part, const char* name, int most = 3000) {
    ASSERT_TRUE(game.RunTo(part, most)) << "frame " << game.frame() << ": " << name << " never came;" << game.State();
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  }
  void Tap(uint8_t button) { game.Tap(button); }

  tools::Picture Seen() { return SeenPicture(game); }
  static bool Updating() { return UpdatingReferences(); }

  // The frame on screen against reference/NAME.png: every channel within kTolerance in all but
  // a few pixels (software GL and filtering differ by a step or two). Only columns from `from_x`
  // on count: the logo movie's left half changes colour every frame, which frame is on screen
  // depends on the player's clock, and its right half stays.
  void Checkpoint(const char* name, int from_x = 0) {
    SCOPED_TRACE(name);
    tools::Picture seen = Seen();
    ASSERT_EQ(size_t(seen.width) * seen.height * 4, seen.rgba.size());
    std::string error;
    fs::path ref = ReferencePicture(name);
    if (Updating()) {
      ASSERT_TRUE(tools::WritePng(ref.string(), seen, &error)) << error;
      return;
    }
    auto want = tools::ReadPng(ref.string(), &error);
    ASSERT_TRUE(want) << error;
    size_t pixels = seen.rgba.size() / 4, off = pixels;
    if (want->width == seen.width && want->height == seen.height) {
      off = DifferingPixels(seen, *want, kTolerance, [from_x](int x, int) { return x >= from_x; });
    }
    if (off > pixels / 500) {  // more than 0.2 % of the pixels
      ADD_FAILURE() << "frame " << game.frame() << ": " << name << " differs from " << ref << " in " << off
                    << " pixels; seen: " << WriteSeen(seen, name);
    }
  }
  // The README's screenshots, made with the references.
  void Screenshot(const char* path = QUARN_SCREENSHOT) {
    if (!Updating()) return;
    std::string error;
    ASSERT_TRUE(tools::WritePng(path, Seen(), &error)) << error;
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
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came;" << game.State();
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
    for (FrameBudget b(300); power <= kAudible && b.More();) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      power = game.TakeSoundPower();
    }
    EXPECT_GT(power, kAudible) << "frame " << game.frame() << ": " << what << " is silent";
  }

  // From the title card: A brings the title menu, A on New game asks in the dialog box, left
  // chooses Yes and A answers.
  void NewGame(bool checkpoints = false) {
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
    if (checkpoints) {
      Checkpoint("title_menu");
      Screenshot(QUARN_MENU_SCREENSHOT);
    }
    EXPECT_EQ(game.Var(kVarMenuCursor), 0u);
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
    if (checkpoints) Checkpoint("dialog");
    Tap(SDL_CONTROLLER_BUTTON_A);
  }
  // From the logo to the first page, without checkpoints.
  void PlayToFirstPage() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    ASSERT_NO_FATAL_FAILURE(NewGame());
    ASSERT_NO_FATAL_FAILURE(Page(kSamplePage1, "page1"));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) game.Frame();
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
    ASSERT_NO_FATAL_FAILURE(NewGame(true));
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
    ExpectSavingIcon();
  }
  // The choice saves as it fades in: the saving icon (the status icons' second, display kind 6)
  // shows its disc at the top right, white over the picture.
  void ExpectSavingIcon() {
    tools::Picture p = Seen();
    int white = 0;
    for (int y = 36 + 4; y < 36 + 18; ++y) {
      for (int x = 1072 + 6; x < 1072 + 20; ++x) {
        const uint8_t* c = &p.rgba[(size_t(y) * p.width + x) * 4];
        white += c[0] > 200 && c[1] > 200 && c[2] > 200;
      }
    }
    EXPECT_GT(white, 60) << "frame " << game.frame() << ": no saving icon over the choice";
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
    for (uint32_t k = 0; k < slot.glyph_count; ++k) {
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
  static constexpr uint32_t kVarAuxWindow0 = 1010;     // the first auxiliary window's opacity
  static constexpr uint32_t kVarMenuCursor = 1740, kVarCursorMenuCursor = 1738, kVarDialogAnswer = 1028;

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
  EXPECT_GT(game.Var(kVarAuxWindow0), 255u) << "the place's caption is not up";
  EXPECT_EQ(game.Var(kSampleVarAnswer), b.answer);
  EXPECT_TRUE(game.Flag(b.flag));
  EXPECT_FALSE(game.Flag(b.other));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  // The item the branch awarded slides out first: the closing picture is the same after either.
  for (FrameBudget b(300); env.Read32(gItemPopupCount.addr) != 0 && b.More();) game.Frame();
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

// On a page that is out, B hides the window and brings it back.
TEST_F(SampleGameTest, BHidesTheWindowAndBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
  Tap(SDL_CONTROLLER_BUTTON_B);
  Frames(kSettleFrames);
  EXPECT_TRUE(game.Flag(kFlagWindowHidden));
  Checkpoint("page1_hidden");
  Tap(SDL_CONTROLLER_BUTTON_B);
  Frames(kSettleFrames);
  EXPECT_FALSE(game.Flag(kFlagWindowHidden));
  Checkpoint("page1");
  EXPECT_EQ(game.Var(kSampleVarPart), uint32_t(kSamplePage1));
}

// No to the new game's question (B answers it too) goes back to the title menu.
TEST_F(SampleGameTest, NoToTheNewGameStaysInTheTitleMenu) {
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the dialog"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu again"));
  EXPECT_EQ(game.Var(kVarDialogAnswer), 1u);
  Checkpoint("title_menu");
}

// START on a page opens the cursor menu and stops the story; START closes it and the page is
// as it was. History shows the pages read; A on the voiced one replays its voice; B goes back.
TEST_F(SampleGameTest, StartOpensTheCursorMenuAndItsHistoryReplaysTheVoice) {
  ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  Checkpoint("cursor_menu");
  EXPECT_EQ(game.Var(kVarCursorMenuCursor), 2u);  // on History
  Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  Frames(4);
  EXPECT_EQ(game.Var(kVarCursorMenuCursor), 1u);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Frames(4);
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1, "page 1 again"));
  EXPECT_TRUE(game.Revealed());

  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Page(kSamplePage2, "page2", true));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Page(kSamplePage3, "page3"));
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleHistory, "the history"));
  Checkpoint("history");
  game.TakeSoundPower();
  for (int i = 0; i < 30; ++i) {
    game.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(game.TakeSoundPower(), kAudible) << "the history is not silent before A";
  Tap(SDL_CONTROLLER_BUTTON_A);
  ExpectSound("the voice replayed from the history");
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu again"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage3, "page 3 again"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
}

// Title in the cursor menu ends the story and shows the title card.
TEST_F(SampleGameTest, TitleInTheCursorMenuGoesBackToTheTitleCard) {
  ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Frames(4);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Frames(4);
  EXPECT_EQ(game.Var(kVarCursorMenuCursor), 4u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  Checkpoint("title");
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_NO_FATAL_FAILURE(Page(kSamplePage1, "page1"));
}

// Saved on the sea path from the cursor menu, the slot shows its thumbnail and time in the save
// grid; a new game clears the way taken, and Continue in the title menu loads the slot back onto
// the sea path with its flags and variables.
TEST_F(SampleGameTest, ASaveOnAPageLoadsBackToThatPageWithItsFlagsAndVariables) {
  ASSERT_NO_FATAL_FAILURE(PlayToFirstPage());
  for (uint32_t part : {kSamplePage2, kSamplePage3}) {
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(game.RunTo(part)) << part;
    ASSERT_TRUE(game.RunToRevealed());
  }
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
  Answer(0);
  ASSERT_TRUE(game.RunTo(kSampleSea));
  ASSERT_TRUE(game.RunToRevealed());
  Frames(kSettleFrames);

  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  for (int i = 0; i < 2; ++i) {
    Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
    Frames(4);
  }
  ASSERT_EQ(game.Var(kVarCursorMenuCursor), 0u);  // Save
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid"));
  Checkpoint("save_grid_before");
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaved, "the save"));
  Checkpoint("save_grid_after");
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu again"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSea, "the sea path again"));

  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1, "a new game's first page"));
  EXPECT_FALSE(game.Flag(kSampleFlagSavedSea));
  EXPECT_EQ(game.Var(kSampleVarSavedAnswer), 255u);

  // Back to the title menu through the cursor menu's Title, then Continue.
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  for (int i = 0; i < 2; ++i) {
    Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    Frames(4);
  }
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Frames(4);
  ASSERT_EQ(game.Var(kVarMenuCursor), 1u);  // Continue
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSaveGrid, "the save grid to load from"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSampleSea)) << "frame " << game.frame() << ": the load never came back to the sea path";
  ASSERT_TRUE(game.RunToRevealed());
  Frames(kSettleFrames);
  EXPECT_TRUE(game.Flag(kSampleFlagSavedSea));
  EXPECT_FALSE(game.Flag(kSampleFlagSavedForest));
  EXPECT_EQ(game.Var(kSampleVarSavedAnswer), 0u);
  EXPECT_EQ(game.Var(kSampleVarSavedPage), uint32_t(kSampleSea));
  Checkpoint("sea");  // as it was played
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture after the load"));
}

// The title card opens as the menu overlay does: a white flash, the dusk picture fading as the
// sky pans down to the title, the panels sliding in; then "Press START" blinks, and START brings
// the title menu, its main list unfolding button by button.
TEST_F(SampleGameTest, TheTitleCardOpensAndStartBringsTheTitleMenu) {
  constexpr uint32_t kVarLayout = 1014, kVarAnimation = 1016, kFlagOverlay = 1240;
  constexpr uint32_t kOpening = 0, kPressStart = 1, kUnfolding = 3;
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  auto opening = [&] { return game.Flag(kFlagOverlay) && game.Var(kVarLayout) == kOpening; };
  for (FrameBudget b(1500); !(opening() && game.Var(kVarAnimation) >= 40) && b.More();) game.Frame();
  ASSERT_TRUE(opening()) << "frame " << game.frame() << ": the opening never came";
  ASSERT_EQ(game.Var(kVarAnimation), 40u);
  Checkpoint("title_opening");  // the dusk half faded over the sky, the panels not yet in

  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  EXPECT_EQ(game.Var(kVarLayout), kPressStart);
  Checkpoint("title");
  // The strip blinks: half its period later it stands at another alpha.
  tools::Picture now = Seen();
  Frames(16);
  auto strip = [](int x, int y) { return x >= 506 && x < 506 + 268 && y >= 469 && y < 469 + 30; };
  EXPECT_GT(DifferingPixels(Seen(), now, kTolerance, strip), 1000u) << "\"Press START\" does not blink";

  Tap(SDL_CONTROLLER_BUTTON_START);
  // The storage device selector opens on the first START and closes by the clock, so the frames
  // to the unfolding are as many as that takes.
  for (FrameBudget b(300); game.Var(kVarLayout) == kPressStart && b.More();) game.Frame();
  EXPECT_EQ(game.Var(kVarLayout), kUnfolding);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Checkpoint("title_menu");
}

// Left alone, the logo gives way to the title card by itself.
TEST_F(SampleGameTest, TheLogoEndsWithoutAPress) {
  ASSERT_TRUE(game.RunTo(kSampleLogo));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
}

}  // namespace
}  // namespace quarn::test
