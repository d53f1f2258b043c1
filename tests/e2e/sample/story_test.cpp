// The story's scene played through the real program (the built image and data, the offscreen GL
// plug-in, the pad): every change of picture and every layer of the story and its two paths,
// each compared with reference/story_NN.png a fixed number of frames after the script names its
// moment (variable 10 = NN).
//
// QUARN_UPDATE_REFERENCES=1 writes the pictures seen as the new references.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sample/checkpoint.h"
#include "tests/e2e/sample/sample_game.h"
#include "tools/quarn_data/image_codec.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// A moment of the story: its number (variable 10), whether it is taken in its change or in what
// follows the change (variable 109: 0, 1), the frames after that starts that its picture is taken,
// and whether pieces placed by the title's random numbers show in it (which numbers they get
// depends on every frame before, the voiced page's among them); a second picture of the same
// stage is told apart by its tag.
struct Moment {
  uint32_t part;
  bool after;
  int frames;
  bool random;
  const char* tag = "";
};
constexpr bool kChange = false, kAfter = true, kStill = false, kRandom = true;

class SampleStoryTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) game.Frame();
  }
  void Reach(uint32_t part, const char* name) {
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came";
    Frames(kSettleFrames);
  }
  // The logo skipped, New game taken and answered Yes.
  void NewGame() {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    Frames(kSettleFrames);
    game.Tap(SDL_CONTROLLER_BUTTON_A);
  }
  // Pages are read (A once each shows whole) until the script names `part`.
  void ReadTo(uint32_t part) {
    for (FrameBudget b(6000); game.Var(kSampleVarPart) != part && b.More();) {
      uint32_t now = game.Var(kSampleVarPart);
      bool page = (now >= kSamplePage1 && now <= kSamplePage3) || now == kSampleSea || now == kSampleForest;
      if (page && game.Revealed()) {
        Frames(4);
        game.Tap(SDL_CONTROLLER_BUTTON_A);
        Frames(4);
      } else {
        game.Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a voice streams meanwhile
      }
    }
    ASSERT_EQ(game.Var(kSampleVarPart), part) << "frame " << game.frame();
  }
  // The cursor (on no answer at first) down to `answer`, taken.
  void Answer(uint32_t answer) {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
    for (uint32_t i = 0; i <= answer; ++i) {
      game.Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      Frames(10);
    }
    game.Tap(SDL_CONTROLLER_BUTTON_A);
  }

  static bool Updating() { return UpdatingReferences(); }

  // The moment's picture against reference/story_NN.png. A still one: every channel within
  // kTolerance in all but 0.2 % of the pixels. One with random pieces: what does not move is the
  // picture under them, so in nine of ten 32 x 32 blocks the mean colour must stay within
  // kBlockTolerance of the reference's (another picture or a change at another stage moves most
  // blocks further; the pieces, wherever they fall, do not); and the pieces must be alive: ten
  // frames on, over kMoving pixels differ.
  void Play(const Moment& m) {
    char name[48];
    std::snprintf(name, sizeof name, "story_%02u%s%s%s", m.part, m.after ? "_after" : "", m.tag, path_);
    SCOPED_TRACE(name);
    auto at = [&] { return game.Var(kSampleVarPart) == m.part && game.Var(kVarAfter) == uint32_t(m.after); };
    for (FrameBudget b(3000); !at() && b.More();) game.Frame();
    ASSERT_TRUE(at()) << "frame " << game.frame() << ": " << name << " never came";
    Frames(m.frames);
    tools::Picture seen = SeenPicture(game);
    fs::path ref = ReferencePicture(name);
    std::string error;
    if (Updating()) {
      ASSERT_TRUE(tools::WritePng(ref.string(), seen, &error)) << error;
      return;
    }
    auto want = tools::ReadPng(ref.string(), &error);
    ASSERT_TRUE(want) << error;
    ASSERT_EQ(want->width, seen.width);
    ASSERT_EQ(want->height, seen.height);
    bool same;
    size_t off;
    if (m.random) {
      off = BlocksOff(seen, *want);
      same = off <= size_t(seen.width / 32) * (seen.height / 32) / 10;
    } else {
      off = DifferingPixels(seen, *want, kTolerance);
      same = off <= size_t(seen.width) * seen.height / 500;
    }
    if (!same) {
      ADD_FAILURE() << "frame " << game.frame() << ": " << name << " differs from " << ref << " in " << off
                    << (m.random ? " blocks" : " pixels") << "; seen: " << WriteSeen(seen, name);
    }
    if (m.random) {
      Frames(10);
      EXPECT_GT(DifferingPixels(SeenPicture(game), seen, kTolerance), kMoving) << name << ": nothing moves";
    }
  }
  // 32 x 32 blocks whose mean colour differs by more than kBlockTolerance in a channel.
  static size_t BlocksOff(const tools::Picture& a, const tools::Picture& b) {
    size_t off = 0;
    for (int by = 0; by + 32 <= int(a.height); by += 32) {
      for (int bx = 0; bx + 32 <= int(a.width); bx += 32) {
        long sum[3] = {};
        for (int y = by; y < by + 32; ++y) {
          for (int x = bx; x < bx + 32; ++x) {
            size_t i = (size_t(y) * a.width + x) * 4;
            for (int c = 0; c < 3; ++c) sum[c] += long(a.rgba[i + c]) - long(b.rgba[i + c]);
          }
        }
        for (long s : sum) {
          if (std::labs(s) > long(kBlockTolerance) * 32 * 32) {
            ++off;
            break;
          }
        }
      }
    }
    return off;
  }

  void PlayAll(const std::vector<Moment>& moments) {
    for (const Moment& m : moments) ASSERT_NO_FATAL_FAILURE(Play(m));
  }

  static constexpr int kSettleFrames = 20;
  static constexpr int kTolerance = 6;
  static constexpr int kBlockTolerance = 40;
  static constexpr uint32_t kVarAfter = 109;
  const char* path_ = "";  // the moments both paths play are named by their path
  static constexpr size_t kMoving = 300;

  SampleGame game{env};
};

// A new game to the shore, the third answer's memory, then the sea path through the night to the
// light, and the closing picture shattering into the title card.
TEST_F(SampleStoryTest, TheSeaPathPlaysItsChangesAndLayers) {
  path_ = "_sea";
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_NO_FATAL_FAILURE(PlayAll({{60, kChange, 8, kStill}, {61, kChange, 30, kStill}, {61, kAfter, 60, kStill}}));
  ASSERT_NO_FATAL_FAILURE(ReadTo(100));
  ASSERT_NO_FATAL_FAILURE(PlayAll({{100, kAfter, 30, kStill}, {100, kAfter, 45, kStill, "_in"}}));
  ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleChoice));
  ASSERT_NO_FATAL_FAILURE(Answer(2));
  ASSERT_NO_FATAL_FAILURE(PlayAll({{101, kChange, 20, kStill},
                                   {101, kChange, 40, kStill, "_held"},
                                   {62, kChange, 12, kStill},
                                   {62, kAfter, 30, kStill},
                                   {63, kChange, 12, kStill}}));
  ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleChoice));
  ASSERT_NO_FATAL_FAILURE(Answer(0));
  ASSERT_NO_FATAL_FAILURE(Play({64, kChange, 8, kStill}));
  EXPECT_TRUE(game.Flag(kSampleFlagSea));
  ASSERT_NO_FATAL_FAILURE(ReadTo(65));
  ASSERT_NO_FATAL_FAILURE(PlayAll({{65, kChange, 15, kRandom},
                                   {66, kChange, 8, kRandom},
                                   {67, kChange, 8, kRandom},
                                   {68, kChange, 16, kRandom},
                                   {69, kChange, 14, kStill},
                                   {69, kAfter, 10, kRandom}}));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Play({79, kChange, 2, kRandom}));  // the shards still in place
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
  EXPECT_FALSE(game.Flag(2401)) << "effect slot 1 left shown";
}

// The woods path: dusk with Ada tinted, the leaves, night and its fireflies, the climb with the
// entry passes and sprite objects, the light; the closing picture turns away into the title.
TEST_F(SampleStoryTest, TheWoodsPathPlaysItsChangesAndLayers) {
  path_ = "_woods";
  ASSERT_NO_FATAL_FAILURE(NewGame());
  ASSERT_NO_FATAL_FAILURE(ReadTo(kSampleChoice));
  ASSERT_NO_FATAL_FAILURE(Answer(1));
  ASSERT_NO_FATAL_FAILURE(Play({70, kChange, 20, kStill}));
  EXPECT_TRUE(game.Flag(kSampleFlagForest));
  ASSERT_NO_FATAL_FAILURE(ReadTo(71));
  ASSERT_NO_FATAL_FAILURE(PlayAll({{71, kChange, 8, kStill},
                                   {71, kAfter, 12, kStill},
                                   {72, kChange, 8, kRandom},
                                   {73, kChange, 8, kRandom},
                                   {74, kChange, 16, kStill},
                                   {74, kAfter, 40, kStill},
                                   {75, kChange, 16, kStill},
                                   {75, kAfter, 30, kRandom},
                                   {76, kChange, 16, kStill},
                                   {76, kAfter, 40, kStill},
                                   {77, kChange, 16, kStill},
                                   {77, kAfter, 20, kStill},
                                   {69, kChange, 20, kStill},
                                   {69, kAfter, 10, kRandom}}));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  game.Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Play({79, kChange, 20, kStill}));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
}

}  // namespace
}  // namespace quarn::test
