// The sample game's scene played through the real program (the built image and data, the
// offscreen GL plug-in, the pad): Ada's mouth following her voice, and the effect theatre that X
// opens from the title card, each effect against its reference picture in reference/.
//
// QUARN_UPDATE_REFERENCES=1 writes the pictures seen as the new references.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/sample/checkpoint.h"
#include "tests/e2e/sample/sample_game.h"
#include "title/scene/globals.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "tools/quarn_data/image_codec.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

class SampleSceneTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }

  void Reach(uint32_t part, const char* name) {
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came";
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  }
  // The logo skipped, the title card on screen.
  void ToTitle() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  }
  // From the title card to the title menu, its cursor on `entry` (0 New game, 1 Continue, 2 Extras).
  void ToTitleMenu(uint32_t entry) {
    constexpr uint32_t kVarMenuCursor = 1740;
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
    for (int i = 0; i < 20 && game.Var(kVarMenuCursor) != entry; ++i) {
      game.Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      for (int f = 0; f < 4; ++f) game.Frame();
    }
    ASSERT_EQ(game.Var(kVarMenuCursor), entry);
  }

  // The page to voiced page 2: the logo skipped, New game answered Yes, page 1 read.
  void ToPage2() {
    ASSERT_NO_FATAL_FAILURE(ToTitle());
    ASSERT_NO_FATAL_FAILURE(ToTitleMenu(0));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);  // Yes
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1, "page 1"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(game.RunToRevealed());
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(game.RunTo(kSamplePage2));
  }

  // While the voice of the page plays, the talk frame of the speaker (the last entry drawn) opens
  // only as wide as the voice's level: shut in its pauses, open in its syllables, which the
  // mouth's 32 x 16 pixels at (x, y) show.
  void ExpectMouthFollowsVoice(int mouth_x, int mouth_y) {
    auto mouth = [&] {
      tools::Picture p = Seen();
      std::vector<uint8_t> m;
      for (int y = mouth_y; y < mouth_y + 16; ++y) {
        const uint8_t* row = &p.rgba[(size_t(y) * p.width + mouth_x) * 4];
        m.insert(m.end(), row, row + 4 * 32);
      }
      return m;
    };
    int voiced_frames = 0, silent_levels = 0, loud_levels = 0, open_frames = 0;
    std::vector<uint8_t> shut, open;
    bool started = false;
    for (int i = 0; i < 600; ++i) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the voice streams meanwhile
      const bool playing = Voice().active == 1 && Voice().finished != 1 && Voice().position_samples > 0;
      if (!playing) {
        if (started) break;
        continue;
      }
      started = true;
      ++voiced_frames;
      const uint32_t level = env.Read32(gSceneTalkLevel.addr);
      const uint32_t talk = env.Read32(gSceneEntryParams.addr + 76);
      ASSERT_LE(level, 3u);
      EXPECT_LE(talk, level) << "frame " << game.frame() << ": the mouth opens wider than the voice";
      (level == 0 ? silent_levels : loud_levels)++;
      if (talk > 0) ++open_frames;
      if (talk == 0 && shut.empty()) shut = mouth();
      if (talk == 3 && open.empty()) open = mouth();
    }
    ASSERT_TRUE(started) << "the voice never played";
    EXPECT_GT(voiced_frames, 60) << "over a second of voice";
    EXPECT_GT(silent_levels, 10) << "the voice's pauses";
    EXPECT_GT(loud_levels, 10) << "the voice's syllables";
    EXPECT_GT(open_frames, 5);
    ASSERT_FALSE(shut.empty());
    ASSERT_FALSE(open.empty()) << "the mouth never opened wide";
    EXPECT_NE(shut, open) << "the open mouth looks as the shut one";
  }

  tools::Picture Seen() { return SeenPicture(game); }
  static bool Updating() { return UpdatingReferences(); }

  // The frame on screen against reference/NAME.png: every channel within kTolerance in all but
  // 0.2 % of the pixels that count (`counts`, all of them when empty: a moving layer's pixels
  // are left out).
  void Checkpoint(const std::string& name, const std::function<bool(int x, int y)>& counts = {}) {
    ExpectLikeReference(game, name, kTolerance, counts);
  }

  // The theatre's items whose pieces are placed by random numbers: the shatter, the burst, both
  // point fields and the drifting sprites.
  static constexpr size_t kShowing = 500;  // the sparsest, the burst and the point fields, change 1,000 or more
  static bool Random(uint32_t item) { return item == 20 || item == 27 || (item >= 35 && item <= 37); }
  // Inside the narrowest name's box ("Point field A"), so that no piece flying round it counts.
  static bool InNameWindow(int x, int y) { return x >= 560 && x < 720 && y >= 335 && y < 385; }
  // Pixels outside the name's window that differ from reference/NAME.png by more than the tolerance.
  size_t Differing(const std::string& name) {
    std::string error;
    auto want = tools::ReadPng(ReferencePicture(name).string(), &error);
    tools::Picture seen = Seen();
    if (!want || want->width != seen.width || want->height != seen.height) return 0;
    return DifferingPixels(seen, *want, kTolerance, [](int x, int y) { return !InNameWindow(x, y); });
  }

  const sound::SoundChannel& Voice() {
    return rex::GuestRef<sound::SoundChannel>(base, gSoundChannels.addr + 2 * uint32_t(sizeof(sound::SoundChannel)));
  }

  static constexpr int kSettleFrames = 20;
  static constexpr int kTolerance = 6;

  SampleGame game{env};
};

// On her voiced page Ada's mouth (the talk frame of her entry, the only one drawn) follows her
// voice; her mouth is cells 5 and 6 of row 8 of her figure, whose pivot (96, 448) stands at
// (330, 700).
TEST_F(SampleSceneTest, AdasMouthFollowsHerVoice) {
  ASSERT_NO_FATAL_FAILURE(ToPage2());
  ASSERT_NO_FATAL_FAILURE(ExpectMouthFollowsVoice(330 - 96 + 5 * 16, 700 - 448 + 8 * 16));
}

// Ben, who comes in after her voiced page, speaks the next one: his entry (3, drawn after hers)
// talks by his voice while hers stays shut; his mouth is where hers is on his figure, his pivot
// at (1120, 700).
TEST_F(SampleSceneTest, BensMouthFollowsHisVoice) {
  ASSERT_NO_FATAL_FAILURE(ToPage2());
  ASSERT_TRUE(game.RunToRevealed());
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kSamplePage3)) << "frame " << game.frame() << ": Ben's page never came";
  EXPECT_TRUE(game.Flag(2413)) << "Ben is not shown";
  EXPECT_EQ(game.Var(1000), 8u) << "the page's speaker is not Ben's entry";
  ASSERT_NO_FATAL_FAILURE(ExpectMouthFollowsVoice(1120 - 96 + 5 * 16, 700 - 448 + 8 * 16));
}

// The effect theatre, reached from the title menu's Extras list: every effect handler and layer in turn
// (right goes on), each compared 20 frames after it holds still (the script's variable 31 = 2;
// the moving ones keep moving, but from the same start by the same frames; those placed at
// random are compared where nothing moves), then B leaves for the title card.
TEST_F(SampleSceneTest, TheTheatrePlaysEveryEffect) {
  constexpr uint32_t kVarShown = 30, kVarState = 31, kTheatre = 16, kHeld = 2, kItems = 47;
  ASSERT_NO_FATAL_FAILURE(ToTitle());
  ASSERT_NO_FATAL_FAILURE(ToTitleMenu(2));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.TakeExtras(SampleGame::kExtrasTheatre)) << "frame " << game.frame() << ": no Theatre";
  ASSERT_TRUE(game.RunTo(kTheatre)) << "frame " << game.frame() << ": the theatre never opened";
  for (uint32_t item = 0; item < kItems; ++item) {
    SCOPED_TRACE(item);
    for (FrameBudget b(600); !(game.Var(kVarShown) == item && game.Var(kVarState) == kHeld) && b.More();) game.Frame();
    ASSERT_EQ(game.Var(kVarShown), item) << "frame " << game.frame();
    ASSERT_EQ(game.Var(kVarState), kHeld) << "frame " << game.frame() << ": item " << item << " never held";
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
    char name[32];
    std::snprintf(name, sizeof name, "theatre_%02u", item);
    if (Random(item)) {
      // Where the pieces fly depends on the title's random numbers, which all that ran before
      // draws from: only the name's window stays put. That the layer shows at all is that the
      // frame is not the still scene of item 0 around it.
      Checkpoint(name, InNameWindow);
      if (!Updating()) {
        EXPECT_GT(Differing("theatre_00"), kShowing) << name << " shows nothing";
      }
    } else {
      Checkpoint(name);
    }
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  }
  // Past the last comes the first again; B, once it holds, leaves.
  for (FrameBudget b(600); !(game.Var(kVarShown) == 0 && game.Var(kVarState) == kHeld) && b.More();) game.Frame();
  ASSERT_EQ(game.Var(kVarState), kHeld) << "frame " << game.frame() << ": the first never came again";
  game.Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
  EXPECT_FALSE(game.Flag(2401)) << "effect slot 1 left shown";
}

}  // namespace
}  // namespace quarn::test
