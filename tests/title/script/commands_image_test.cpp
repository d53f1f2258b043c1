// Image, movie and trigonometry commands against recording fakes of the rendering layer and the
// loader, and the angle helpers on the image's arctangent table.
#include <cmath>
#include <numbers>

#include "tests/title/script/callees_fake.h"
#include "title/script/commands.h"

PPC_EXTERN_FUNC(ScriptArcTanRatio);
PPC_EXTERN_FUNC(ScriptAngleOfVector);

namespace quarn::test {
namespace {

using Strings = std::vector<std::string>;

class ImageCommandsTest : public CalleeCommandTest {
 protected:
  void SetUp() override {
    CalleeCommandTest::SetUp();
    fake.Real(Callee::GameSin);
    fake.Real(Callee::GameCos);
    fake.Real(Callee::SoundBankEntryCount);  // the heads are unset: every bank untagged
  }
  CalleesFake fake;
  LoaderFake loader;
};

int32_t TableAngle(double ratio) { return int32_t(std::lround(std::atan(ratio) * 65536.0 / (2 * std::numbers::pi))); }

TEST_F(ImageCommandsTest, AngleHelpers) {
  struct Case {
    int32_t a, b, ratio, angle;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {0, -5000, 0, 0x8000},
      {200, -5, 0, 0x8000},        // a below 256 counts as 0, whatever b
      {-200, 5, 0x4000, -0x4000},  // a = -200 goes on; b = 5 stops at a quarter turn
      {100, -3, 0, 0x8000},
      {-1000, 100, 0x4000, -0x4000},
      {300, 300, 0x2000, 0x2000},  // equal magnitudes take the last entry
      {-300, -300, 0x2000, 0xA000},
      {1000, 2000, TableAngle(0.5), TableAngle(0.5)},
      {5000, -1000, 0x4000 - TableAngle(204.0 / 1024), 0x8000 - (0x4000 - TableAngle(204.0 / 1024))},
      // Magnitudes past 2,097,152 and -2^31: the product by 1024 and the negation need 64 bits.
      {3000000, 2999999, 0x4000 - TableAngle(1023.0 / 1024), 0x4000 - TableAngle(1023.0 / 1024)},
      {INT32_MIN, INT32_MIN, 0x2000, 0xA000},
      {INT32_MIN, 1000, 0x4000, -0x4000},
      {INT32_MAX, INT32_MIN, TableAngle(1023.0 / 1024), 0x8000 - TableAngle(1023.0 / 1024)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(env.Call(ScriptArcTanRatio, c.a, c.b).s32(), c.ratio) << c.a << ", " << c.b;
    EXPECT_EQ(env.Call(ScriptAngleOfVector, c.a, c.b).s32(), c.angle) << c.a << ", " << c.b;
  }
}

TEST_F(ImageCommandsTest, Trigonometry) {
  struct Case {
    std::string line;
    uint32_t var;
    int32_t value;
  };
  const Case cases[] = {
      {"trig 0, 10, 0x4000", 10, 0x10000},
      {"trig 0, 10, 0x14000", 10, 0x10000},  // the angle is masked to 16 bits
      {"trig 1, 10, 0", 10, 0x10000},
      {"trig 1, 10, 0x8000", 10, -0x10000},
      {"trig 2, 10, 100, -3", 10, 0x8000},
      {"trig 2, 10, -1000, 100", 10, -0x4000},
      {"trig 3, 10, 2, 0x4000, 5", 10, 5 + 0x20000},  // no shift of the 16.16 product
      {"trig 4, 10, 3, 0, -7", 10, -7 + 0x30000},
      {"trig 4, 10, 0x10000, 0, 0", 10, 0},  // the 32-bit product wraps
      {"trig 5\n  = var[10] = 9", 10, 9},    // nothing, and the thread goes on behind the byte
  };
  for (const auto& c : cases) {
    Fresh();
    ASSERT_NE(Run("  " + c.line + "\n"), 0u) << c.line;
    Frames(1);
    EXPECT_EQ(int32_t(Var(c.var)), c.value) << c.line;
    EXPECT_EQ(Var(1), 1u) << c.line;
  }
}

TEST_F(ImageCommandsTest, SlotsThumbnailAndCapture) {
  struct Case {
    std::string lines;
    Strings calls;
    bool yields;
  };
  const Case cases[] = {
      {"  slotcreate 1, 5, 64, 32\n", {"DrawSlotCreate(5, 64, 32, 32)"}, false},
      {"  slotcreate 0, 199, 4096, 1\n", {"DrawSlotCreate(199, 4096, 1, 8)"}, false},
      {"  slotrelease 3 + 4\n", {"DrawSlotRelease(7)"}, false},
      {"  slotfill 5, 1, 2, 3, 4\n", {"DrawSlotFill(5, 0, 0, 0, 0, 1, 2, 3, 4)"}, false},
      {"  thumbnail\n", {}, false},
      {"  capture 30\n", {}, true},
  };
  for (const auto& c : cases) {
    Fresh();
    fake.calls.clear();
    ASSERT_NE(Run(c.lines), 0u) << c.lines;
    Frames(1);
    EXPECT_EQ(fake.calls, c.calls) << c.lines;
    EXPECT_EQ(Var(1), c.yields ? 0u : 1u) << c.lines;
  }
  EXPECT_EQ(Var(2070), 30u);
  EXPECT_TRUE(Flag(2481));

  // An effect slot's target takes its texture slot and marks its picture word.
  Fresh();
  SetVar(1801, 40);
  ASSERT_NE(Run("  capture 2\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(2070), 40u);
  EXPECT_EQ(Var(2427), 0xFFFFu);
  EXPECT_EQ(Var(2407), 0u);

  // The thumbnail request stops the voice while the player skips.
  Fresh();
  Ch(2).requested_sound = 12;
  Ch(2).requested_restart = 1;
  SetWord(gSkipActive, 1);
  ASSERT_NE(Run("  thumbnail\n"), 0u);
  Frames(1);
  EXPECT_TRUE(Flag(1206));
  EXPECT_EQ(Ch(2).requested_sound, -1);
  EXPECT_EQ(Ch(2).requested_restart, 0);
}

TEST_F(ImageCommandsTest, ImageLoad) {
  // In on the third frame: started, polled busy, then in; the thread goes on in that turn.
  fake.Answer(Callee::DrawImageLoadUpdate, {0, 1});
  ASSERT_NE(Run("  imageload 18, 1, 77\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1701), 1u);
  EXPECT_TRUE(Flag(1820));
  EXPECT_EQ(Var(2590), 77u);
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1820));
  EXPECT_EQ(Var(1702), 4u);
  EXPECT_EQ(fake.calls, (Strings{"DrawImageLoadStart(18, 1, 77)", "DrawImageLoadUpdate()", "DrawImageLoadUpdate()"}));

  // Another slot leaves variable 2590 alone.
  Fresh();
  fake.Answer(Callee::DrawImageLoadUpdate, {1});
  ASSERT_NE(Run("  imageload 5, 0, 3\n"), 0u);
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(2590), 0u);

  // Five failed reads: four restarts, then the disc error once, and the thread stays.
  Fresh();
  fake.calls.clear();
  fake.Answer(Callee::DrawImageLoadUpdate, {2, 2, 2, 2, 2});
  ASSERT_NE(Run("  imageload 5, 0, 3\n"), 0u);
  Frames(6);
  EXPECT_EQ(loader.disc_errors, 0);
  Frames(1);
  EXPECT_EQ(loader.disc_errors, 1);
  Frames(5);
  EXPECT_EQ(loader.disc_errors, 1);
  EXPECT_EQ(Var(1), 0u);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "DrawImageLoadStart(5, 0, 3)"), 5);

  // While another command holds the loader, the operands are not even evaluated.
  Fresh();
  fake.calls.clear();
  SetVar(1701, 3);
  ASSERT_NE(Run("  imageload var[5] += 1, 0, 3\n"), 0u);
  Frames(3);
  EXPECT_EQ(Var(5), 0u);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ImageCommandsTest, Movies) {
  fake.Answer(Callee::DrawMovieStart, {1});
  for (uint32_t c = 0; c < 4; ++c) {
    Ch(c).requested_sound = 5;
    Ch(c).requested_restart = 1;
  }
  SetFlag(1822, true);
  ASSERT_NE(Run("  moviestart 1, 0, 0\n  movie 1\n  = var[3] = word[7]\n  movie 0\n"), 0u);
  SetWord(gPadPressedAll, 0x3510);
  Frames(3);
  ASSERT_EQ(fake.calls.size(), 3u);
  EXPECT_EQ(fake.calls[0], "SoundStopStreamPair(0)");
  EXPECT_EQ(fake.calls[1], "SoundStopStreamPair(1)");
  EXPECT_TRUE(fake.calls[2].starts_with("DrawMovieStart(") && fake.calls[2].ends_with(", 1)")) << fake.calls[2];
  ASSERT_EQ(fake.texts, Strings{"game:\\movie\\opening.avi"});
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(Ch(c).requested_sound, -1) << c;
    EXPECT_EQ(Ch(c).requested_restart, 0) << c;
  }
  EXPECT_EQ(Var(3), 1u);  // the query while it plays
  EXPECT_TRUE(Flag(1823));
  EXPECT_FALSE(Flag(1822));
  EXPECT_EQ(Var(1), 0u);  // not skippable: the buttons do nothing

  // The scene clears the flag after the last frame: the wait ends and stops the player.
  SetFlag(1823, false);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(fake.calls.back(), "DrawMovieStop()");

  // Skippable: START ends the wait on the same frame.
  Fresh();
  fake.Answer(Callee::DrawMovieStart, {1});
  ASSERT_NE(Run("  moviestart 0, 0, 1\n  movie 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 0u);
  SetWord(gPadPressedAll, 0x0010);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_TRUE(Flag(1822));
  EXPECT_FALSE(Flag(1823));

  // A movie that cannot start leaves the flag clear; the wait ends at once. No movie, query 0.
  Fresh();
  fake.Answer(Callee::DrawMovieStart, {0});
  ASSERT_NE(Run("  = word[7] = 9\n  movie 1\n  = var[3] = word[7]\n  moviestart 0, 0, 0\n  movie 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(3), 0u);
  EXPECT_FALSE(Flag(1823));
  EXPECT_EQ(Var(1), 1u);

  // Stop and poll.
  Fresh();
  fake.calls.clear();
  SetFlag(1823, true);
  ASSERT_NE(Run("  movie 3\n  = var[4] = 1\n  movie 2\n  movie 3\n  movie 4\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(4), 1u);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(fake.calls, (Strings{"DrawMovieStop()", "DrawMovieStop()"}));
}

// Bad numbers from a script end its thread with one log line, before any call is made.
TEST_F(ImageCommandsTest, HostileValuesEndTheThread) {
  const std::string cases[] = {
      "slotcreate 1, 200, 64, 64",
      "slotcreate 1, -1, 64, 64",
      "slotcreate 1, 5, 0, 64",
      "slotcreate 1, 5, 64, 4097",
      "slotrelease 200",
      "slotfill -5, 0, 0, 0, 0",
      "imageload 200, 0, 1",
      "imageload 5, 5, 1",
      "imageload 5, -1, 1",
      "imageload 5, 2, 512",
      "capture 250",
      "capture -3",
      "trig 0, 3200, 0",
      "trig 2, -1, 5, 5",
      "moviestart 0, 1, 0",
      "moviestart 0, -1, 0",
  };
  fake.Default(Callee::DrawMovieStart, 1);
  for (const auto& line : cases) {
    Fresh();
    fake.calls.clear();
    uint32_t t = Run("  " + line + "\n");
    ASSERT_NE(t, 0u) << line;
    LogCapture log("script");
    Frames(2);
    EXPECT_FALSE(Live(t)) << line;
    EXPECT_EQ(Var(1), 0u) << line;
    EXPECT_EQ(log.Lines(), 1u) << line;
    EXPECT_EQ(fake.calls, Strings{}) << line;
    EXPECT_FALSE(Flag(1823)) << line;
  }
  EXPECT_EQ(loader.disc_errors, 0);

  // The same capture target through effect slot 0 naming slot 300.
  Fresh();
  SetVar(1800, 300);
  uint32_t t = Run("  capture 1\n");
  Frames(1);
  EXPECT_FALSE(Live(t));
  EXPECT_EQ(Var(2407), 0u);
}

}  // namespace
}  // namespace quarn::test
