// The present timeline on a fake clock.
#include "rex/gpu/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using rex::gpu::FramePacer;
using namespace std::chrono_literals;
using TimePoint = FramePacer::Clock::time_point;

// The sleep wakes `oversleep` after its target; each turn of the spin takes `spin_turn`.
struct FakeClock {
  TimePoint t = TimePoint(1h);
  FramePacer::Duration oversleep = 60us;
  FramePacer::Duration spin_turn = 5us;
  std::vector<TimePoint> sleep_targets;
  int spins = 0;
  FramePacer MakePacer() {
    return FramePacer([this] { return t; },
                      [this](TimePoint target) {
                        sleep_targets.push_back(target);
                        if (t < target) t = target;
                        t += oversleep;
                      },
                      [this] {
                        ++spins;
                        t += spin_turn;
                      });
  }
};

constexpr auto kPeriod = FramePacer::kVblank;

TEST(FramePacerTest, SleepsToAnAbsoluteDeadlineAndSpinsOnlyTheLastFractionOfAMillisecond) {
  static_assert(FramePacer::kSpin < 1ms);
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(1);
  const TimePoint start = clock.t;
  for (int frame = 1; frame <= 600; ++frame) {
    clock.t += 3ms;  // the frame's work
    clock.spins = 0;
    pacer.Wait(1);
    TimePoint deadline = start + kPeriod * frame;
    ASSERT_EQ(clock.sleep_targets.back(), deadline - FramePacer::kSpin) << frame;
    ASSERT_GE(clock.t, deadline) << frame;
    ASSERT_LT(clock.t, deadline + clock.spin_turn) << frame;
    ASSERT_LE(clock.spins, (FramePacer::kSpin - clock.oversleep) / clock.spin_turn + 1) << frame;
  }
  // 600 frames take ten seconds: 60.0 presents a second.
  EXPECT_NEAR(std::chrono::duration<double>(clock.t - start).count(), 10.0, 1e-6);
  EXPECT_EQ(pacer.missed_deadlines(), 0u);
}

TEST(FramePacerTest, ASleepThatWakesPastTheDeadlineDoesNotSpinOrShiftTheTimeline) {
  FakeClock clock;
  clock.oversleep = 400us;  // later than the spin's lead
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(1);
  const TimePoint start = clock.t;
  clock.t += 2ms;
  pacer.Wait(1);
  EXPECT_EQ(clock.spins, 0);
  EXPECT_EQ(pacer.next_deadline(), start + kPeriod * 2);
}

TEST(FramePacerTest, LatePresentsKeepOrRestartTheTimelineByHowLateTheyAre) {
  struct Case {
    const char* what;
    FramePacer::Duration late;  // past the first deadline
    bool restarts;
  } cases[] = {
      {"a little late", 1ms, false},
      {"just under half a frame", kPeriod / 2 - 10us, false},
      {"more than half a frame", kPeriod / 2 + 10us, true},
      {"a long stall", 2s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    FramePacer pacer = clock.MakePacer();
    pacer.Wait(1);
    const TimePoint start = clock.t;
    clock.t = start + kPeriod + c.late;
    const TimePoint late_present = clock.t;
    pacer.Wait(1);
    EXPECT_EQ(clock.t, late_present) << "a late present does not wait";
    EXPECT_EQ(pacer.missed_deadlines(), c.restarts ? 1u : 0u);
    // A restart puts the next deadline a whole period after the late present, so the next
    // frame is not shown early; otherwise the old timeline holds.
    EXPECT_EQ(pacer.next_deadline(), c.restarts ? late_present + kPeriod : start + kPeriod * 2);
    clock.t += 1ms;
    pacer.Wait(1);
    EXPECT_GE(clock.t, pacer.next_deadline() - kPeriod);
    if (c.restarts) {
      EXPECT_GE(clock.t - late_present, kPeriod);
    }
  }
}

TEST(FramePacerTest, IntervalTwoIsThirtyHertzAndIntervalZeroNeverWaits) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(2);
  auto first = pacer.next_deadline();
  pacer.Wait(2);
  EXPECT_GE(clock.t, first);
  EXPECT_EQ(pacer.next_deadline(), first + kPeriod * 2);

  auto before = clock.t;
  pacer.Wait(0);
  EXPECT_EQ(clock.t, before);
  EXPECT_TRUE(clock.sleep_targets.size() == 1u);
}

TEST(FramePacerTest, APresentWaitsForItsDeadlineThenSwaps) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  std::vector<TimePoint> swaps;
  auto swap = [&] {
    swaps.push_back(clock.t);
    clock.t += 2ms;  // the swap itself takes a while
  };
  auto first = pacer.Present(1, true, swap);
  EXPECT_EQ(first.waited, first.swapped - 2ms) << "the first present sets the timeline going and swaps at once";
  const TimePoint start = swaps.front();
  // Frames of uneven work: each swap still starts on its deadline, so the display sees even
  // intervals whatever the frame cost.
  int frame = 1;
  for (auto work : {1ms, 9ms, 3ms, 12ms}) {
    clock.t += work;
    auto t = pacer.Present(1, true, swap);
    ASSERT_EQ(swaps.size(), size_t(frame + 1));
    EXPECT_GE(swaps.back(), start + kPeriod * frame) << "not before the deadline";
    EXPECT_LT(swaps.back(), start + kPeriod * frame + clock.spin_turn) << "on it";
    EXPECT_EQ(t.waited, swaps.back());
    EXPECT_EQ(t.swapped, swaps.back() + 2ms);
    ++frame;
  }
  EXPECT_EQ(pacer.missed_deadlines(), 0u);

  // More than half a frame late: the timeline restarts and the frame is swapped at once, the
  // next one a whole period later.
  clock.t = pacer.next_deadline() + kPeriod / 2 + 1ms;
  const TimePoint late = clock.t;
  pacer.Present(1, true, swap);
  EXPECT_EQ(swaps.back(), late);
  EXPECT_EQ(pacer.missed_deadlines(), 1u);
  clock.t += 1ms;
  pacer.Present(1, true, swap);
  EXPECT_GE(swaps.back(), late + kPeriod);
  EXPECT_LT(swaps.back(), late + kPeriod + clock.spin_turn);

  // Unpaced: the swap comes at once and the timeline is left alone.
  auto deadline = pacer.next_deadline();
  auto sleeps = clock.sleep_targets.size();
  const TimePoint now = clock.t;
  pacer.Present(1, false, swap);
  EXPECT_EQ(swaps.back(), now);
  EXPECT_EQ(clock.sleep_targets.size(), sleeps);
  EXPECT_EQ(pacer.next_deadline(), deadline);
}

}  // namespace
