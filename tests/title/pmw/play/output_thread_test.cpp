// The voice pass on one guest thread, slot operations on another and the platform's mixer thread,
// as the player module, the game and the audio device run them.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/title/pmw/output_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
using namespace std::chrono_literals;

class PmwOutputThreadTest : public PmwOutputTest {
 protected:
  // The test never calls Render, so whatever lands in the capture comes from a mixer that runs on
  // its own beside the two guest threads.
  PmwOutputThreadTest() : PmwOutputTest({true, false}) {}
};

// Both guest threads loop until `stop`, each taking the global lock for a whole pass, so their
// passes interleave but never overlap.
TEST_F(PmwOutputThreadTest, VoicePassSlotOperationsAndMixerTogether) {
  uint32_t left = NewRing(65536), right = NewRing(65536);
  uint32_t slot = TakeSlot({left, right});
  ASSERT_NE(slot, 0u);
  env.Call(PmwOutputVoiceSetValue, slot, 0, 0);
  env.Call(PmwOutputVoiceSetPan, slot, 0, -15);
  env.Call(PmwOutputVoiceSetPan, slot, 1, 15);
  env.Call(PmwOutputVoiceRun, slot, 1);
  const auto chunk = SineSamples(1000.0, 2400, 0.25);
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  uint32_t feeder_region = Scratch(8);
  // The player module step: tops the rings up and runs the voice pass, under the global lock.
  uint32_t player = StartThread([&](PPCContext& c, uint8_t* b) -> uint32_t {
    while (!stop) {
      rex::Call(c, b, PmwLock);
      for (uint32_t ring : {left, right}) {
        // A chunk is 2400 samples, 4800 bytes, so a ring filled from at most 16384 bytes reaches
        // at most 21184 of its 65536.
        if (rex::Call(c, b, PmwRingAvailable, ring, 1).s32() > 16384) continue;
        size_t done = 0;
        while (done < chunk.size()) {
          // The region given can be shorter than asked: after one of 3000 bytes, `done` is 1500
          // and the next request is for the remaining 1800.
          rex::Call(c, b, PmwRingTakeRegion, ring, 0, int32_t(2 * (chunk.size() - done)), feeder_region);
          auto r = rex::GuestRef<PmwRegion>(b, feeder_region);
          // With no room left, waiting here would hold the lock that the other thread needs.
          if (r.length <= 0) break;
          for (int32_t i = 0; i < r.length / 2; ++i) {
            rex::GuestWrite16(b, r.address + uint32_t(2 * i), uint16_t(chunk[done + size_t(i)]));
          }
          done += size_t(r.length / 2);
          rex::Call(c, b, PmwRingPutRegion, ring, 1, feeder_region);
        }
      }
      rex::Call(c, b, PmwOutputVoiceApply);
      rex::Call(c, b, PmwUnlock);
      ++passes;
      // Sleeping after the unlock leaves the game thread time to take the lock.
      std::this_thread::sleep_for(2ms);
    }
    return 0;
  });
  // The game: volume, pans, pause and position queries.
  uint32_t game = StartThread([&](PPCContext& c, uint8_t* b) -> uint32_t {
    uint32_t out = kScratch + 0x800;
    for (int i = 0; !stop; ++i) {
      rex::Call(c, b, PmwLock);
      rex::Call(c, b, PmwOutputSetVolume, slot, -(i % 100));
      // The pan sweeps -15 to 15 and wraps: i = 30 gives 15, i = 31 gives -15 again.
      rex::Call(c, b, PmwOutputVoiceSetPan, slot, 0, i % 31 - 15);
      rex::Call(c, b, PmwOutputVoiceSetParam, slot, uint32_t(i % 7 == 0));
      rex::Call(c, b, PmwOutputVoiceQuery, slot, out, out + 4);
      rex::Call(c, b, PmwUnlock);
      std::this_thread::sleep_for(1ms);
    }
    rex::Call(c, b, PmwLock);
    // The last pass may have set 1, as i = 7 does; resetting it keeps the state check below
    // independent of when `stop` was seen.
    rex::Call(c, b, PmwOutputVoiceSetParam, slot, 0u);
    rex::Call(c, b, PmwUnlock);
    return 0;
  });
  std::this_thread::sleep_for(300ms);
  stop = true;
  // The threads use this function's locals by reference, and the checks below read the slot
  // without the lock, so both must have ended first.
  EXPECT_EQ(Wait(player, 5000), 0u);
  EXPECT_EQ(Wait(game, 5000), 0u);
  EXPECT_GT(passes.load(), 10);
  uint32_t voice = S(slot).voice;
  EXPECT_EQ(int32_t(V(voice).state), kVoicePlaying);
  EXPECT_GT(EngineState(V(voice).engine_voice).played, 0u);
  {
    std::lock_guard lk(capture_mutex);
    EXPECT_FALSE(captured.empty());
  }
  env.Call(PmwOutputVoiceRelease, slot);
}

}  // namespace
}  // namespace quarn::test
