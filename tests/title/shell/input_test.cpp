// Controller input: the fold of triggers and sticks into the masks, and the repeat schedules.
#include <array>

#include "tests/title/shell/shell_fixture.h"
#include "title/shell/input.h"

namespace quarn::test {
namespace {

using shell::PadCombinedBits;

// The limits are exclusive: a trigger counts from 31 and a stick from 0x6001 either way. Cases on
// both sides of a limit pin it down. Both sticks give the d-pad's bits, so the right stick held
// left and up yields 0x0004 | 0x0001 = 0x0005.
TEST(PadFold, TriggerAndStickThresholds) {
  struct Case {
    const char* what;
    uint32_t buttons, lt, rt;
    int32_t lx, ly, rx, ry;
    uint32_t bits;
  } cases[] = {
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0},
      {"left trigger at 30", 0, 30, 0, 0, 0, 0, 0, 0},
      {"left trigger at 31", 0, 31, 0, 0, 0, 0, 0, 0x0400},
      {"right trigger at 255", 0, 0, 255, 0, 0, 0, 0, 0x0800},
      {"left x at -0x6000", 0, 0, 0, -0x6000, 0, 0, 0, 0},
      {"left x at -0x6001", 0, 0, 0, -0x6001, 0, 0, 0, 0x0004},
      {"left x at 0x6000", 0, 0, 0, 0x6000, 0, 0, 0, 0},
      {"left x at 0x6001", 0, 0, 0, 0x6001, 0, 0, 0, 0x0008},
      {"left y at 0x6001 is up", 0, 0, 0, 0, 0x6001, 0, 0, 0x0001},
      {"left y at -0x6001 is down", 0, 0, 0, 0, -0x6001, 0, 0, 0x0002},
      {"right stick acts alike", 0, 0, 0, 0, 0, -0x8000, 0x7FFF, 0x0005},
      {"stick up merges with d-pad up", 0x0001, 0, 0, 0, 0x7FFF, 0, 0x7FFF, 0x0001},
      {"diagonal", 0, 0, 0, 0x7000, -0x7000, 0, 0, 0x000A},
      {"buttons pass through", 0xF3F0, 0, 0, 0, 0, 0, 0, 0xF3F0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PadCombinedBits(c.buttons, c.lt, c.rt, c.lx, c.ly, c.rx, c.ry), c.bits) << c.what;
}

class RepeatTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Clears the hold counts, so that frame 1 of a run is the first frame of a press.
    env.Call(GameInputInit);
  }
  // Runs the repeat step over frames 1..n with `held(frame)` as the combined held mask and
  // returns, per mask, the frames at which `bit` came out.
  struct Fires {
    std::vector<uint32_t> steady, accel;
  };
  template <typename Held>
  Fires Run(uint32_t frames, uint32_t bit, Held held) {
    Fires f;
    for (uint32_t frame = 1; frame <= frames; ++frame) {
      // The combined held mask is written directly, without a poll, so the repeat step is tested
      // alone. It is called once a frame because it counts calls, not time.
      SetWord(gPadHeldAll, held(frame));
      env.Call(GameInputRepeat);
      if (Word(gPadRepeatSteady) & bit) f.steady.push_back(frame);
      if (Word(gPadRepeatAccel) & bit) f.accel.push_back(frame);
    }
    return f;
  }
  // Each run is {from, to, step} with both ends included: {33, 200, 4} gives 33, 37 and so on up
  // to 197. A step of 0 would never end.
  static std::vector<uint32_t> Schedule(std::initializer_list<std::array<uint32_t, 3>> runs) {
    std::vector<uint32_t> v;
    for (auto [from, to, step] : runs) {
      for (uint32_t h = from; h <= to; h += step) v.push_back(h);
    }
    return v;
  }
};

TEST_F(RepeatTest, HeldButtonFollowsBothSchedules) {
  Fires f = Run(200, 0x1000, [](uint32_t) { return 0x1000u; });
  EXPECT_EQ(f.steady, Schedule({{1, 1, 1}, {33, 200, 4}}));
  // Both masks fire on the first frame and then wait until frame 33. The steady one goes on every
  // fourth frame; the other speeds up to every second frame after 89 and to every frame from 180.
  EXPECT_EQ(f.accel, Schedule({{1, 1, 1}, {33, 89, 4}, {91, 179, 2}, {180, 200, 1}}));
}

TEST_F(RepeatTest, EveryBitPositionHasItsOwnSchedule) {
  // Bit 31 is held from frame 1, bit 0 from frame 11: each counts its own frames.
  auto held = [](uint32_t frame) { return 0x80000000u | (frame >= 11 ? 1u : 0u); };
  Fires hi = Run(60, 0x80000000u, held);
  EXPECT_EQ(hi.steady, Schedule({{1, 1, 1}, {33, 60, 4}}));
  // The first run left hold counts behind for both bits. Without this the second run would go on
  // from them instead of starting at frame 1.
  env.Call(GameInputInit);
  Fires lo = Run(60, 1u, held);
  // Pressed at frame 11, bit 0 is in its 33rd held frame at 43, while bit 31 reached that at 33.
  EXPECT_EQ(lo.steady, Schedule({{11, 11, 1}, {43, 60, 4}}));
}

TEST_F(RepeatTest, ReleasingForOneFrameRestartsTheSchedule) {
  // Held 1..99, released at 100, held again from 101.
  Fires f = Run(140, 0x0002, [](uint32_t frame) { return frame == 100 ? 0u : 0x0002u; });
  // The second press starts at 101, so its repeats begin at 101 + 32 = 133. The faster schedule
  // also falls back to every fourth frame, though it was at every second one before the release.
  std::vector<uint32_t> steady = Schedule({{1, 1, 1}, {33, 99, 4}, {101, 101, 1}, {133, 140, 4}});
  std::vector<uint32_t> accel = Schedule({{1, 1, 1}, {33, 89, 4}, {91, 99, 2}, {101, 101, 1}, {133, 140, 4}});
  EXPECT_EQ(f.steady, steady);
  EXPECT_EQ(f.accel, accel);
}

// START is 0x0010 and A is 0x1000. When pads 1 and 3 both press START the lower one wins, and 255
// means that none did.
TEST_F(RepeatTest, StartPadIsTheLowestThatPressedStartOrA) {
  struct Case {
    uint32_t pressed[4];
    uint32_t pad;
  } cases[] = {
      {{0, 0, 0, 0}, 255},    {{0, 0x0010, 0, 0x0010}, 1},
      {{0, 0, 0, 0x1000}, 3}, {{0x2000, 0x0020, 0x1000, 0}, 2},  // B and BACK do not count
      {{0x1010, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    for (uint32_t p = 0; p < 4; ++p) SetWord(gPadPressed, c.pressed[p], p);
    EXPECT_EQ(env.Call(GameFindStartPad).u32(), c.pad);
  }
}

TEST_F(RepeatTest, ActivePadTakesAPadOrNone) {
  struct Case {
    uint32_t set;
    uint32_t active;
    bool logged;
  } cases[] = {{2, 2, false}, {255, 255, false}, {0, 0, false}, {4, 0, true}, {0xFFFFFFFF, 0, true}, {3, 3, false}};
  for (const auto& c : cases) {
    // A new capture for each case keeps a line logged for an earlier value from counting for this
    // one. The out-of-range values 4 and 0xFFFFFFFF leave pad 0 active and are logged, while 255
    // is valid and means no pad.
    LogCapture log("shell");
    env.Call(GameSetActivePad, c.set);
    EXPECT_EQ(Word(gActivePad), c.active) << c.set;
    EXPECT_EQ(log.Contains("GameSetActivePad"), c.logged) << c.set;
  }
}

}  // namespace
}  // namespace quarn::test
