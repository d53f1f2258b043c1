// The present timeline on a fake clock.
#include "rex/gpu/frame_pacer.h"

#include <gtest/gtest.h>

namespace {
using rex::gpu::FramePacer;
using namespace std::chrono_literals;

struct FakeClock {
  FramePacer::Clock::time_point t{};
  // Each reading moves time a little, as a spinning thread would see it.
  FramePacer MakePacer() {
    return FramePacer(
        [this] {
          auto now = t;
          t += 50us;
          return now;
        },
        [this](FramePacer::Duration d) { t += d; });
  }
};

TEST(FramePacerTest, PresentsLandOnAFixedSixtyHertzTimeline) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(1);
  auto start = pacer.next_deadline() - FramePacer::kVblank;
  for (int frame = 1; frame <= 5; ++frame) {
    clock.t += 3ms;  // the frame's work
    pacer.Wait(1);
    auto deadline = start + FramePacer::kVblank * frame;
    EXPECT_GE(clock.t, deadline) << frame;
    EXPECT_LT(clock.t, deadline + 200us) << frame;
  }
}

TEST(FramePacerTest, ASlowFrameDoesNotShiftLaterDeadlines) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(1);
  auto start = pacer.next_deadline() - FramePacer::kVblank;
  clock.t += 25ms;  // misses deadline 1
  pacer.Wait(1);    // no wait: late already
  EXPECT_EQ(pacer.next_deadline(), start + FramePacer::kVblank * 2);
  clock.t += 1ms;
  pacer.Wait(1);  // waits for deadline 2, not 25 ms + one frame
  EXPECT_LT(clock.t, start + FramePacer::kVblank * 2 + 200us);
}

TEST(FramePacerTest, ALongStallStartsANewTimelineAndIntervalZeroNeverWaits) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(1);
  clock.t += 2s;
  pacer.Wait(1);
  auto resumed = clock.t;
  EXPECT_GT(pacer.next_deadline(), resumed);
  EXPECT_LE(pacer.next_deadline(), resumed + FramePacer::kVblank);

  auto before = clock.t;
  pacer.Wait(0);
  EXPECT_LE(clock.t, before + 100us);
}

TEST(FramePacerTest, IntervalTwoIsThirtyHertz) {
  FakeClock clock;
  FramePacer pacer = clock.MakePacer();
  pacer.Wait(2);
  auto first = pacer.next_deadline();
  pacer.Wait(2);
  EXPECT_GE(clock.t, first);
  EXPECT_EQ(pacer.next_deadline(), first + FramePacer::kVblank * 2);
}

}  // namespace
