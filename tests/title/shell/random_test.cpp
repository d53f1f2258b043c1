// Bounded random numbers and the fixed-point sine and cosine.
#include <cmath>
#include <thread>

#include "tests/title/shell/shell_fixture.h"

namespace quarn::test {
namespace {

using RandomTest = ShellTest;

// The runtime's generator as the title sees it on a fresh thread: never reseeded.
struct ReferenceRand {
  // The state starts at 1, so the first step gives 214013 + 2531011 = 2745024, and its bits 16 to
  // 30 give a draw of 41.
  uint32_t x = 1;
  uint32_t Next() {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  }
};

// The generator's state belongs to the thread, so a new thread gets the sequence from its start
// whatever the test drew before. The join comes before the return because the thread writes to out
// by reference.
std::vector<uint32_t> DrawsOnFreshThread(GuestEnv& e, const std::vector<uint32_t>& bounds) {
  std::vector<uint32_t> out;
  std::thread([&] {
    for (uint32_t n : bounds) out.push_back(e.Call(GameRandom, n).u32());
  }).join();
  return out;
}

TEST_F(RandomTest, DrawsFollowTheRuntimeSequenceFromItsStart) {
  std::vector<uint32_t> bounds = {64, 1000, 65536, 7, 1, 0, 300, 64};
  ReferenceRand ref;
  std::vector<uint32_t> expected;
  // A draw is below 32768, so the product shifted by 15 stays below n: the second draw, 18467,
  // with a bound of 1000 gives 563. Bounds 0 and 1 give 0 but still use up a draw.
  for (uint32_t n : bounds) expected.push_back(uint32_t((uint64_t(n) * ref.Next()) >> 15) & 0x1FFFF);
  EXPECT_EQ(DrawsOnFreshThread(env, bounds), expected);
  EXPECT_EQ(DrawsOnFreshThread(env, bounds), expected);  // every run starts alike
}

TEST_F(RandomTest, ResultsStayBelowTheBound) {
  struct Case {
    uint32_t n;
    // Exclusive, so bound 0, which gives 0, needs a limit of 1.
    uint32_t limit;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {64, 64}, {1300, 1300}, {65536, 65536}};
  for (const auto& c : cases) {
    uint32_t seenMax = 0;
    for (int i = 0; i < 2000; ++i) {
      uint32_t v = env.Call(GameRandom, c.n).u32();
      ASSERT_LT(v, c.limit) << c.n;
      seenMax = std::max(seenMax, v);
    }
    if (c.n >= 2) {
      EXPECT_GE(seenMax, c.n * 7 / 8 - 1) << c.n;  // the range is really used
    }
  }
}

int32_t Sin(GuestEnv& e, uint32_t a) { return e.Call(GameSin, a).s32(); }
int32_t Cos(GuestEnv& e, uint32_t a) { return e.Call(GameCos, a).s32(); }

TEST_F(RandomTest, SineAndCosineAtTheQuarterPoints) {
  struct Case {
    uint32_t angle;
    // 16.16 fixed point, where 0x10000 is 1.0; a full turn is 65536, so a quarter is 16384.
    int32_t sin, cos;
  } cases[] = {
      {0, 0, 0x10000},          {16384, 0x10000, 0}, {32768, 0, -0x10000},
      {49152, -0x10000, 0},     {65536, 0, 0x10000},  // only the low 16 bits count
      {0x12340000, 0, 0x10000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sin(env, c.angle), c.sin) << c.angle;
    EXPECT_EQ(Cos(env, c.angle), c.cos) << c.angle;
  }
}

TEST_F(RandomTest, AnglesRoundToTwelveBitSteps) {
  struct Case {
    uint32_t angle;
    // The step is (angle + 8) >> 4, kept to 12 bits: 23 gives 1, 24 gives 2, and 65528 gives 4096,
    // which wraps to 0.
    uint32_t step;
  } cases[] = {{0, 0}, {7, 0}, {8, 1}, {23, 1}, {24, 2}, {65527, 4095}, {65528, 0}, {65535, 0}};
  auto stepSin = [](uint32_t i) { return int32_t(std::lround(65536.0 * std::sin(2 * M_PI * i / 4096.0))); };
  for (const auto& c : cases) {
    EXPECT_NEAR(Sin(env, c.angle), stepSin(c.step), 1) << c.angle;
    EXPECT_EQ(Sin(env, c.angle), Sin(env, c.step * 16)) << c.angle;
  }
}

TEST_F(RandomTest, SineAndCosineFollowTheCurveAllRound) {
  // 97 shares no factor with 16, so the angles fall on each offset within a step.
  for (uint32_t a = 0; a < 65536; a += 97) {
    double t = 2 * M_PI * (((a + 8) >> 4) & 0xFFF) / 4096.0;
    ASSERT_NEAR(Sin(env, a), 65536.0 * std::sin(t), 1.01) << a;
    ASSERT_NEAR(Cos(env, a), 65536.0 * std::cos(t), 1.01) << a;
  }
}

}  // namespace
}  // namespace quarn::test
