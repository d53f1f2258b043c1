// The paths' sounds played through the real program (the built image and data, the pad, the
// audio family's mixer): each path plays its own sounds, one file of each layout and sample form
// the middleware reads, in turn on effect channel 1. What is heard is the mixer's output, taken
// apart by tone: every sound is a tone of its own pitch (sample/CMakeLists.txt), the stereo ones
// a different pitch on each side.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sample/sample_game.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

constexpr int kRate = 48000;
constexpr int kWindow = kRate / 20;  // 50 ms
// Every pitch the paths' sounds have (Hz).
constexpr int kPitches[] = {500, 600, 700, 750, 800, 900, 990, 1100, 1200, 1300, 1400, 1500};

// What one side sounds like in a window: the pitch that carries most of its power, or 0 when
// it is silent or no one pitch carries most of it.
int PitchOf(const std::vector<float>& heard, size_t first_frame, int side) {
  double energy = 0;
  for (int n = 0; n < kWindow; ++n) {
    double x = heard[2 * (first_frame + size_t(n)) + size_t(side)];
    energy += x * x;
  }
  energy /= kWindow;
  if (energy < 1e-6) return 0;
  int best = 0;
  double best_share = 0;
  for (int f : kPitches) {
    double re = 0, im = 0;
    for (int n = 0; n < kWindow; ++n) {
      double x = heard[2 * (first_frame + size_t(n)) + size_t(side)];
      double t = 2.0 * M_PI * f * n / kRate;
      re += x * std::cos(t);
      im -= x * std::sin(t);
    }
    double share = 2.0 * (re * re + im * im) / (double(kWindow) * kWindow) / energy;
    if (share > best_share) best_share = share, best = f;
  }
  return best_share > 0.6 ? best : 0;
}

// A sound heard: its pitch on each side (0: silent) and for how many windows.
struct Heard {
  int left, right, windows;
};

// The sounds heard in turn: runs of windows with the same pitches. Each sound of a path has its
// own pitch, so silent windows between two of the same pitch (the output starved on a busy
// machine) do not part them; windows in which a sound starts or ends count for neither.
std::vector<Heard> SoundsHeard(const std::vector<float>& heard) {
  std::vector<Heard> out;
  for (size_t at = 0; at + kWindow <= heard.size() / 2; at += kWindow) {
    int l = PitchOf(heard, at, 0), r = PitchOf(heard, at, 1);
    if (!l && !r) continue;
    if (!out.empty() && out.back().left == l && out.back().right == r) {
      ++out.back().windows;
    } else {
      out.push_back({l, r, 1});
    }
  }
  return out;
}

std::string Describe(const std::vector<Heard>& sounds) {
  std::string s;
  for (const Heard& h : sounds) {
    s += " " + std::to_string(h.left) + "/" + std::to_string(h.right) + " Hz x" + std::to_string(h.windows);
  }
  return s.empty() ? " nothing" : s;
}

class SampleSoundsTest : public GuestTest {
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
    Frames(20);
  }
  // A new game, its pages read, to the choice, and `answer` taken (the cursor starts on none).
  void PlayTo(uint32_t answer) {
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleNewGameDialog, "the new game's dialog"));
    game.Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    Frames(20);
    game.Tap(SDL_CONTROLLER_BUTTON_A);
    for (FrameBudget b(6000); game.Var(kSampleVarPart) != kSampleChoice && b.More();) {
      uint32_t now = game.Var(kSampleVarPart);
      if (now >= kSamplePage1 && now <= kSamplePage3 && game.Revealed()) {
        Frames(4);
        game.Tap(SDL_CONTROLLER_BUTTON_A);
        Frames(4);
      } else {
        game.Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a voice streams meanwhile
      }
    }
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
    for (uint32_t i = 0; i <= answer; ++i) {
      game.Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      Frames(10);
    }
    game.Tap(SDL_CONTROLLER_BUTTON_A);
  }

  // Listens from the path's page on, while its sounds play (the page waits for A meanwhile),
  // until the script says the last has ended.
  std::vector<Heard> ListenOn(uint32_t path, const char* name) {
    EXPECT_TRUE(game.RunTo(path)) << "frame " << game.frame() << ": " << name << " never came";
    game.KeepHeard();
    // Frames at the program's own pace: the script counts frames between the sounds, and a
    // frame that repeats the last picture takes far less than a display's.
    auto next = std::chrono::steady_clock::now();
    for (FrameBudget b(kMostFrames); game.Var(kVarSoundsEnded) != 1 && b.More();) {
      game.Frame();
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    EXPECT_EQ(game.Var(kVarSoundsEnded), 1u) << name << ": the sounds never ended";
    EXPECT_EQ(game.Var(kVarSoundsAsked), 5u) << name << ": not every sound was asked for";
    return SoundsHeard(game.TakeHeard());
  }

  // Each sound heard whole, in turn: the one 600 ms long in 10 windows or more, the others
  // (400 ms) in 6 or more, the key (120 ms) in one. A stereo sound has its own pitch on each
  // side; a mono one (right 0 in `want`) its pitch on one side or both, and nothing else.
  static void ExpectHeard(const std::vector<Heard>& heard, const std::vector<Heard>& want) {
    ASSERT_EQ(heard.size(), want.size()) << "heard:" << Describe(heard);
    for (size_t i = 0; i < want.size(); ++i) {
      const Heard &h = heard[i], &w = want[i];
      if (w.right) {
        EXPECT_TRUE(h.left == w.left && h.right == w.right) << "sound " << i << "; heard:" << Describe(heard);
      } else {
        EXPECT_TRUE((h.left == w.left || h.left == 0) && (h.right == w.left || h.right == 0))
            << "sound " << i << "; heard:" << Describe(heard);
      }
      EXPECT_GE(h.windows, w.windows) << "sound " << i << " is cut short; heard:" << Describe(heard);
    }
  }

  static constexpr int kMostFrames = 1500;
  static constexpr uint32_t kVarSoundsAsked = 191, kVarSoundsEnded = 193;
  SampleGame game{env};
};

// The sea: the waves (own format, stereo), gulls (AU, mu-law), the bell (AIFF, 16-bit), a rope
// (AU, 8-bit), the lantern's chain (own format, its key derived from its sample count).
TEST_F(SampleSoundsTest, TheSeaPathsSoundsAreHeardInTurn) {
  ASSERT_NO_FATAL_FAILURE(PlayTo(0));
  auto heard = ListenOn(kSampleSea, "the sea path");
  ExpectHeard(heard, {{500, 750, 10}, {600, 0, 6}, {900, 0, 6}, {700, 0, 6}, {1300, 0, 6}});
}

// The woods: the wind (chunked, stereo, split samples), a bird (chunked, 8-bit), an owl (AU,
// 16-bit), a twig (AIFF, 8-bit), the key (chunked, 16-bit).
TEST_F(SampleSoundsTest, TheWoodsSoundsAreHeardInTurn) {
  ASSERT_NO_FATAL_FAILURE(PlayTo(1));
  auto heard = ListenOn(kSampleForest, "the woods");
  ExpectHeard(heard, {{1200, 1500, 6}, {1100, 0, 6}, {800, 0, 6}, {1400, 0, 6}, {990, 0, 1}});
}

}  // namespace
}  // namespace quarn::test
