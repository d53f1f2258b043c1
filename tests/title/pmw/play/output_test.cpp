// Voice objects, voice routines and refill, voice slots, level, pan and pitch, over the
// platform's engine with its mixer driven by hand.
#include <cmath>

#include "rex/core/service.h"
#include "tests/title/pmw/output_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace xa = rex::audio;

constexpr int32_t kBigCap = 64 * 2048;

class PmwVoiceTest : public PmwOutputTest {
 protected:
  void Step(uint32_t voice) { ASSERT_EQ(env.Call(PmwVoiceStep, voice).s32(), 0); }
  void Commit() { env.Call(PmwOutputCommit); }
  std::vector<int16_t> Ramp(int32_t from, uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i) s[i] = int16_t((from + int32_t(i)) & 0x7FFF);
    return s;
  }
  // Left and right sample of frame f of the sample ring (as the engine reads them).
  std::pair<int16_t, int16_t> Frame(uint32_t voice, uint32_t f) {
    uint32_t a = voice + uint32_t(offsetof(PmwVoiceObject, sample_ring)) + 4 * f;
    return {int16_t(rex::GuestRead16(base, a)), int16_t(rex::GuestRead16(base, a + 2))};
  }
};

TEST_F(PmwVoiceTest, CreateSetsUpAStoppedEngineVoice) {
  uint32_t out = Scratch(4);
  Ref<PmwOutput>(gPmwOutput).voice_flags = xa::kVoiceMusic;
  ASSERT_EQ(env.Call(PmwOutputVoiceCreate, out).s32(), 0);
  uint32_t voice = env.Read32(out);
  auto& v = V(voice);
  EXPECT_EQ(uint32_t(v.valid), 1u);
  EXPECT_EQ(int32_t(v.state), kVoiceStopped);
  EXPECT_EQ(int32_t(v.applied_rate), 48000);
  EXPECT_EQ(int32_t(v.requested_rate), 48000);
  EXPECT_EQ(int32_t(v.input_channels), 2);
  EXPECT_EQ(uint32_t(v.bits_per_sample), 16u);
  EXPECT_EQ(int32_t(v.frames_per_block), 512);
  EXPECT_EQ(int64_t(v.block_limit), INT64_MAX);
  EXPECT_EQ(int32_t(v.output_count), 1);
  EXPECT_EQ(uint32_t(v.output_voices[0]), mastering);
  EXPECT_EQ(uint32_t(v.run_routine), rex::GuestAddressOf(base, PmwVoiceEngineRun));
  EXPECT_EQ(uint32_t(v.halt_routine), rex::GuestAddressOf(base, PmwVoiceEngineHalt));
  uint32_t ev = v.engine_voice;
  ASSERT_TRUE(audio->IsVoice(ev));
  // The fixed format, and the option word as creation flags.
  uint32_t details = Scratch(12);
  ASSERT_EQ(Method(ev, xa::voice_slot::kGetVoiceDetails, details).u32(), xa::kOk);
  EXPECT_EQ(env.Read32(details), xa::kVoiceMusic);
  EXPECT_EQ(env.Read32(details + 4), 2u);
  EXPECT_EQ(env.Read32(details + 8), 48000u);

  ASSERT_EQ(env.Call(PmwOutputVoiceFreeLocked, voice).s32(), 0);
  EXPECT_FALSE(audio->IsVoice(ev));
  EXPECT_FALSE(env.heap().IsLive(voice));
}

TEST_F(PmwVoiceTest, NullAndInvalidObjectsAreRefused) {
  uint32_t out = Scratch(4);
  ASSERT_EQ(env.Call(PmwOutputVoiceCreate, out).s32(), 0);
  uint32_t voice = env.Read32(out);
  uint32_t dead = Scratch(sizeof(PmwVoiceObject));  // a zero-filled record: valid word 0
  struct Case {
    const char* name;
    PPCFunc* op;
  } cases[] = {{"free", PmwOutputVoiceFree}, {"start", PmwOutputVoiceStartCore}, {"stop", PmwOutputVoiceStopCore},
               {"step", PmwVoiceStep},       {"pause", PmwVoicePause},           {"end of input", PmwVoiceEndInput}};
  for (const Case& c : cases) {
    for (uint32_t obj : {0u, dead}) {
      SCOPED_TRACE(testing::Message() << c.name << " on " << obj);
      size_t logs = LogCount();
      EXPECT_EQ(env.Call(c.op, obj).s32(), -1);
      EXPECT_EQ(LogCount(), logs + 1);
      EXPECT_EQ(uint32_t(V(dead).valid), 0u);
      EXPECT_EQ(int32_t(V(dead).state), 0);
    }
  }
  EXPECT_EQ(env.Call(PmwOutputVoiceCreate, 0u).s32(), -1);
  // Channel counts outside 1 and 2.
  for (int32_t n : {0, 3, -1}) {
    EXPECT_EQ(env.Call(PmwVoiceSetChannels, voice, n).s32(), -1);
    EXPECT_EQ(env.Call(PmwVoiceAttachInput, voice, Scratch(8), n, 100).s32(), -1);
  }
  EXPECT_EQ(int32_t(V(voice).input_channels), 2);
  EXPECT_EQ(env.Call(PmwVoiceAttachInput, voice, 0u, 1, 100).s32(), -1);
  ASSERT_EQ(env.Call(PmwOutputVoiceFree, voice).s32(), 0);
  // A freed voice is refused too.
  EXPECT_EQ(env.Call(PmwOutputVoiceStartCore, voice).s32(), -1);
}

TEST_F(PmwVoiceTest, CreateWithoutAnEngineLeavesTheOutPointerNull) {
  Ref<PmwOutput>(gPmwOutput).engine = 0;
  uint32_t out = Scratch(4);
  env.Write32(out, 0xDEADBEEF);
  EXPECT_EQ(env.Call(PmwOutputVoiceCreate, out).s32(), -1);
  EXPECT_EQ(env.Read32(out), 0u);
}

TEST_F(PmwVoiceTest, StopOfAVoiceNeverStartedTakesThePlayedCountAsBase) {
  uint32_t ring = NewRing(65536);
  uint32_t voice = NewVoice({ring}, kBigCap);
  uint32_t ev = V(voice).engine_voice;
  // Play 1000 frames on the engine voice by hand, then stop the (never started) voice object.
  std::vector<int16_t> s(2 * 1000, 100);
  uint32_t data = Scratch(4000), buffer = Scratch(36);
  for (size_t i = 0; i < s.size(); ++i) rex::GuestWrite16(base, data + uint32_t(2 * i), uint16_t(s[i]));
  env.Write32(buffer + 4, 4000);
  env.Write32(buffer + 8, data);
  ASSERT_EQ(Method(ev, xa::voice_slot::kSubmitSourceBuffer, buffer, 0u).u32(), xa::kOk);
  ASSERT_EQ(Method(ev, xa::voice_slot::kStart, 0u, 0u).u32(), xa::kOk);
  Render(1200);
  ASSERT_EQ(env.Call(PmwOutputVoiceStopCore, voice).s32(), 0);
  EXPECT_EQ(uint64_t(V(voice).position_base), 1000u);
  EXPECT_EQ(uint32_t(V(voice).started), 0u);
}

// Waits below the threshold, re-halting each step; starts at it, or with whatever is there once
// no more input will come.
TEST_F(PmwVoiceTest, StartThreshold) {
  struct Case {
    int32_t rate, cap, bytes;
    bool end_of_input;
    int32_t state;
  } cases[] = {
      {48000, 8224, 4110, false, kVoiceStarting},                                               // min(6400, 4112)
      {48000, 8224, 4112, false, kVoicePlaying},  {22050, 8224, 2938, false, kVoiceStarting},   // min(2940, 4112)
      {22050, 8224, 2940, false, kVoicePlaying},  {48000, 20000, 6398, false, kVoiceStarting},  // min(6400, 10000)
      {48000, 20000, 6400, false, kVoicePlaying}, {48000, 8224, 200, true, kVoicePlaying},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bytes << " bytes");
    uint32_t ring = NewRing(32768);
    uint32_t voice = NewVoice({ring}, c.cap);
    env.Call(PmwVoiceSetRate, voice, c.rate);
    Feed(ring, std::vector<int16_t>(size_t(c.bytes / 2), 1));
    ASSERT_EQ(env.Call(PmwOutputVoiceStartCore, voice).s32(), 0);
    if (c.end_of_input) env.Call(PmwVoiceEndInput, voice);
    for (int i = 0; i < 3; ++i) Step(voice);
    EXPECT_EQ(int32_t(V(voice).state), c.state);
    EXPECT_EQ(int32_t(V(voice).applied_rate), c.rate);
    if (c.state == kVoiceStarting) {
      EXPECT_EQ(Readable(ring), c.bytes & ~1);
      EXPECT_EQ(EngineState(V(voice).engine_voice).queued, 0u);
      // The next input starts it.
      Feed(ring, {1, 1});
      Step(voice);
      EXPECT_EQ(int32_t(V(voice).state), kVoicePlaying);
    }
    Commit();
    EXPECT_EQ(uint32_t(V(voice).started), 1u);
    env.Call(PmwOutputVoiceFreeLocked, voice);
  }
}

// 5000 bytes per channel are 2500 frames: four blocks of 512 and one of 452, left from channel
// 0 and right from channel 1, bytes as they stand.
TEST_F(PmwVoiceTest, RefillOf5000BytesIsFourFullBlocksAndOneOf452) {
  uint32_t left = NewRing(16384), right = NewRing(16384);
  uint32_t voice = NewVoice({left, right}, 8224);
  Feed(left, Ramp(0, 2500));
  Feed(right, Ramp(10000, 2500));
  ASSERT_EQ(env.Call(PmwOutputVoiceStartCore, voice).s32(), 0);
  env.Call(PmwVoiceEndInput, voice);
  Step(voice);
  ASSERT_EQ(int32_t(V(voice).state), kVoicePlaying);
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 5);
  EXPECT_EQ(EngineState(V(voice).engine_voice).queued, 5u);
  EXPECT_EQ(Readable(left), 0);
  EXPECT_EQ(Readable(right), 0);
  for (uint32_t f : {0u, 511u, 512u, 2047u, 2048u, 2499u}) {
    EXPECT_EQ(Frame(voice, f), std::make_pair(int16_t(f), int16_t(10000 + f))) << f;
  }
  Commit();
  Render(3000);
  // 2500 frames were queued, no more.
  EXPECT_EQ(EngineState(V(voice).engine_voice).played, 2500u);
  env.Call(PmwOutputVoiceFreeLocked, voice);
}

// A channel whose data wraps at the end of its ring hands out a shorter region than the other:
// the copy follows the shorter one and takes the rest after the wrap.
TEST_F(PmwVoiceTest, TwoChannelRefillFollowsTheShorterRegion) {
  uint32_t left = NewRing(4096), right = NewRing(4096);
  // Move the left ring's positions to 3272, so its next 2000 bytes wrap after 824, in the middle
  // of the first block.
  Feed(left, std::vector<int16_t>(1636, 0));
  Drain(left, 3272);
  uint32_t voice = NewVoice({left, right}, 8224);
  Feed(left, Ramp(0, 1000));
  Feed(right, Ramp(5000, 1000));
  ASSERT_EQ(env.Call(PmwOutputVoiceStartCore, voice).s32(), 0);
  env.Call(PmwVoiceEndInput, voice);
  Step(voice);
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 2);
  for (uint32_t f : {0u, 411u, 412u, 511u, 512u, 999u}) {
    EXPECT_EQ(Frame(voice, f), std::make_pair(int16_t(f), int16_t(5000 + f))) << f;
  }
  EXPECT_EQ(Readable(left), 0);
  EXPECT_EQ(Readable(right), 0);
  EXPECT_EQ(int32_t(Ref<PmwRingObject>(left).avail0), 4096);
  EXPECT_EQ(int32_t(Ref<PmwRingObject>(right).avail0), 4096);
  env.Call(PmwOutputVoiceFreeLocked, voice);
}

// The 65th block after a start goes to block 0, once the engine has let one go; with 64 queued
// the refill waits.
TEST_F(PmwVoiceTest, BlockIndicesWrapAndAFullQueueWaits) {
  uint32_t ring = NewRing(65536 + 4096);
  uint32_t voice = NewVoice({ring}, kBigCap);
  Feed(ring, Ramp(0, 64 * 512));
  ASSERT_EQ(env.Call(PmwOutputVoiceStartCore, voice).s32(), 0);
  Step(voice);
  Commit();
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 64);
  EXPECT_EQ(EngineState(V(voice).engine_voice).queued, 64u);
  Feed(ring, Ramp(20000, 512));
  Step(voice);
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 64);
  EXPECT_EQ(Readable(ring), 1024);
  Render(512);
  EXPECT_EQ(EngineState(V(voice).engine_voice).queued, 63u);
  Step(voice);
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 65);
  EXPECT_EQ(Frame(voice, 0), std::make_pair(int16_t(20000), int16_t(0)));
  EXPECT_EQ(Frame(voice, 511), std::make_pair(int16_t(20511), int16_t(0)));
  EXPECT_EQ(Frame(voice, 512), std::make_pair(int16_t(512), int16_t(0)));  // block 1 not yet reused
  env.Call(PmwOutputVoiceFreeLocked, voice);
}

// Pause stops the engine voice with play tails and keeps refilling until the queue is full;
// resume starts it again once buffers are queued.
TEST_F(PmwVoiceTest, PauseStopsWithPlayTailsAndResumeStartsAgain) {
  uint32_t ring = NewRing(131072);
  uint32_t voice = NewVoice({ring}, 8224);
  uint32_t ev = V(voice).engine_voice;
  Feed(ring, Ramp(0, 8192));
  env.Call(PmwOutputVoiceStartCore, voice);
  Step(voice);
  Commit();
  ASSERT_EQ(uint32_t(V(voice).started), 1u);
  Render(480);
  uint64_t played = EngineState(ev).played;
  EXPECT_EQ(played, 480u);
  ASSERT_EQ(env.Call(PmwVoicePause, voice).s32(), 0);
  int64_t before = V(voice).blocks_submitted;
  Step(voice);
  Commit();
  EXPECT_EQ(uint32_t(V(voice).started), 0u);
  EXPECT_GT(int64_t(V(voice).blocks_submitted), before);  // the refill goes on
  Render(480);
  EXPECT_EQ(EngineState(ev).played, played);  // stopped
  Feed(ring, Ramp(0, 30000));
  for (int i = 0; i < 10; ++i) Step(voice);
  EXPECT_EQ(EngineState(ev).queued, 64u);
  EXPECT_EQ(uint32_t(V(voice).started), 0u);
  ASSERT_EQ(env.Call(PmwVoiceResume, voice).s32(), 0);
  Step(voice);
  Commit();
  EXPECT_EQ(uint32_t(V(voice).started), 1u);
  Render(480);
  EXPECT_EQ(EngineState(ev).played, played + 480);
  env.Call(PmwOutputVoiceFreeLocked, voice);
}

// With 64 buffers queued the end-of-stream buffer waits; each step tries again, and the voice
// finishes once the engine has played everything.
TEST_F(PmwVoiceTest, EndOfStreamIsRetriedWhileTheQueueIsFull) {
  uint32_t ring = NewRing(65536);
  uint32_t voice = NewVoice({ring}, kBigCap);
  uint32_t ev = V(voice).engine_voice;
  Feed(ring, Ramp(0, 64 * 512));
  env.Call(PmwOutputVoiceStartCore, voice);
  Step(voice);
  Commit();
  env.Call(PmwVoiceEndInput, voice);
  for (int i = 0; i < 3; ++i) {
    Step(voice);
    EXPECT_EQ(uint32_t(V(voice).end_submitted), 0u);
    EXPECT_EQ(int32_t(V(voice).state), kVoicePlaying);
  }
  Render(512);
  ASSERT_EQ(EngineState(ev).queued, 63u);
  Step(voice);
  EXPECT_EQ(uint32_t(V(voice).end_submitted), 1u);
  EXPECT_EQ(EngineState(ev).queued, 64u);
  Step(voice);
  EXPECT_EQ(int32_t(V(voice).state), kVoicePlaying);
  Render(64 * 512);
  Step(voice);
  EXPECT_EQ(int32_t(V(voice).state), kVoiceFinished);
  EXPECT_EQ(uint32_t(V(voice).end_of_input), 0u);
  EXPECT_EQ(EngineState(ev).played, 64u * 512 + 1);
  env.Call(PmwOutputVoiceFreeLocked, voice);
}

TEST_F(PmwVoiceTest, PositionAndQueryThroughTheSlot) {
  uint32_t ring = NewRing(65536);
  uint32_t slot = TakeSlot({ring});
  ASSERT_NE(slot, 0u);
  uint32_t voice = S(slot).voice;
  Feed(ring, Ramp(0, 6000));
  EXPECT_EQ(env.Call(PmwOutputVoiceReadable, slot).u32(), 6000u);
  env.Call(PmwOutputVoiceRun, slot, 1);
  // As a player prepares a voice: a pitch, then the rate.
  env.Call(PmwOutputVoiceSetValue, slot, 0, 0);
  env.Call(PmwOutputVoiceSetRate, slot, 32000);
  // Starting (state 1) and finished (state 3) are not playing.
  EXPECT_EQ(env.Call(PmwOutputVoiceIsPlaying, slot).u32(), 0u);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(env.Call(PmwOutputVoiceIsPlaying, slot).u32(), 2u);
  Render(1000);
  uint32_t out = Scratch(8);
  env.Call(PmwOutputVoiceQuery, slot, out, out + 4);
  // 1000 output frames at 32 kHz on 48 kHz are 666 or 667 source frames.
  EXPECT_NEAR(double(env.Read32(out)), 1000.0 * 32000 / 48000, 1.0);
  EXPECT_EQ(env.Read32(out + 4), 32000u);
  // A base above the engine's count is dropped, not turned into a negative position.
  V(voice).position_base = 1u << 20;
  env.Call(PmwOutputVoiceQuery, slot, out, out + 4);
  EXPECT_EQ(uint64_t(V(voice).position_base), 0u);
  EXPECT_NEAR(double(env.Read32(out)), 667.0, 1.0);
  V(voice).state = kVoiceFinished;
  EXPECT_EQ(env.Call(PmwOutputVoiceIsPlaying, slot).u32(), 0u);
  env.Call(PmwOutputVoiceRelease, slot);
}

TEST_F(PmwVoiceTest, SlotsAreTakenFirstFitAndReleasedWhole) {
  uint32_t ring = NewRing(1024);
  std::vector<uint32_t> slots;
  for (int i = 0; i < kPmwVoiceSlots; ++i) {
    uint32_t s = TakeSlot({ring});
    ASSERT_EQ(s, gPmwVoiceSlots.addr + uint32_t(i * sizeof(PmwVoiceSlot)));
    slots.push_back(s);
  }
  EXPECT_EQ(TakeSlot({ring}), 0u);
  uint32_t first_voice = S(slots[0]).voice;
  uint32_t ev = V(first_voice).engine_voice;
  env.Call(PmwOutputVoiceSetValue, slots[0], 3, 7);
  env.Call(PmwOutputVoiceSetLevel, slots[0], 0, 1, -60);
  env.Call(PmwOutputVoiceRelease, slots[0]);
  EXPECT_FALSE(audio->IsVoice(ev));
  auto& s0 = S(slots[0]);
  EXPECT_EQ(uint32_t(s0.in_use), 0u);
  EXPECT_EQ(uint32_t(s0.voice), 0u);
  EXPECT_EQ(int32_t(s0.pitch), 0);
  EXPECT_EQ(uint32_t(s0.explicit_levels), 0u);
  env.Call(PmwOutputVoiceRelease, slots[5]);
  // First fit: slot 0 again, though slot 5 is free too, and starting from zero.
  uint32_t again = TakeSlot({ring});
  EXPECT_EQ(again, slots[0]);
  EXPECT_EQ(uint32_t(S(again).in_use), 1u);
  EXPECT_EQ(int32_t(S(again).input_channels), 1);
  EXPECT_EQ(uint32_t(S(again).input_rings[0]), ring);
  EXPECT_EQ(int32_t(V(S(again).voice).input_cap), 8224);
  EXPECT_EQ(int32_t(V(S(again).voice).input_channels), 1);
  EXPECT_EQ(uint32_t(V(S(again).voice).input_rings[1]), 0u);
  EXPECT_EQ(uint32_t(S(again).explicit_levels), 0u);
  // A take of more channels than the slot holds is refused.
  EXPECT_EQ(TakeSlot({ring, ring, ring}), 0u);
  for (uint32_t s : slots) env.Call(PmwOutputVoiceRelease, s);
}

TEST_F(PmwVoiceTest, SlotOperationsWithoutAVoice) {
  uint32_t slot = gPmwVoiceSlots.addr;  // free: no voice
  EXPECT_EQ(env.Call(PmwOutputVoiceStop, slot).s32(), 0);
  EXPECT_EQ(env.Call(PmwOutputVoiceRun, slot, 1).s32(), 0);
  EXPECT_EQ(env.Call(PmwOutputVoiceIsPlaying, slot).u32(), 0u);
  EXPECT_EQ(env.Call(PmwOutputVoiceLimit).u32(), 0x7FFFFFFFu);
  size_t logs = LogCount();
  // The pause flag goes to the slot's voice field unchecked: the null-object error.
  EXPECT_EQ(env.Call(PmwOutputVoiceSetParam, slot, 1).s32(), -1);
  EXPECT_EQ(LogCount(), logs + 1);
  // A speaker level without a voice still marks explicit levels; a later pan leaves them.
  env.Call(PmwOutputVoiceSetLevel, slot, 0, 2, -30);
  EXPECT_EQ(uint32_t(S(slot).explicit_levels), 1u);
  logs = LogCount();
  env.Call(PmwOutputVoiceSetPan, slot, 0, 5);
  EXPECT_EQ(int32_t(S(slot).pan[0]), 5);
  EXPECT_EQ(LogCount(), logs);
  env.Call(PmwOutputSetVolume, slot, -120);
  EXPECT_EQ(int32_t(S(slot).volume), -120);
  // Values from outside at their extremes: no overflow, the pan indices stay in the table.
  S(slot).explicit_levels = 0;
  EXPECT_EQ(env.Call(PmwOutputVoiceSetPan, slot, 0, INT32_MIN).s32(), 0);
  env.Call(PmwOutputVoiceSetValue, slot, INT32_MAX, INT32_MAX);
  // A pan of a third channel would write over the ring references.
  S(slot).input_rings[0] = 0x1234;
  EXPECT_EQ(env.Call(PmwOutputVoiceSetPan, slot, 2, 5).s32(), -1);
  EXPECT_EQ(uint32_t(S(slot).input_rings[0]), 0x1234u);
  S(slot) = {};
}

TEST_F(PmwVoiceTest, PitchValueAndFactor) {
  uint32_t ring = NewRing(1024);
  uint32_t slot = TakeSlot({ring});
  uint32_t voice = S(slot).voice;
  EXPECT_EQ(float(V(voice).requested_factor), 1.0f) << "a new voice plays at its rate";
  struct Case {
    int32_t coarse, fine, value, out_coarse, out_fine;
    double factor;
  } cases[] = {
      {-2, -50, -250, -2, -50, std::pow(2.0, -2.5 / 12)},
      {1, -50, 50, 0, 50, std::pow(2.0, 0.5 / 12)},
      {0, 0, 0, 0, 0, 1.0},
      {12, 0, 1200, 12, 0, 2.0},
      {-12, 0, -1200, -12, 0, 0.5},
  };
  uint32_t out = Scratch(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coarse << ", " << c.fine);
    env.Call(PmwOutputVoiceSetValue, slot, c.coarse, c.fine);
    EXPECT_EQ(int32_t(S(slot).pitch), c.value);
    env.Call(PmwOutputVoiceGetValue, slot, out, out + 4);
    EXPECT_EQ(int32_t(env.Read32(out)), c.out_coarse);
    EXPECT_EQ(int32_t(env.Read32(out + 4)), c.out_fine);
    EXPECT_NEAR(float(V(voice).requested_factor), c.factor, 1e-5);
  }
  // The factor reaches the engine at the next step, as rate x factor against 48 kHz.
  env.Call(PmwOutputVoiceSetValue, slot, 12, 0);
  env.Call(PmwOutputVoiceSetRate, slot, 24000);
  env.Call(PmwOutputVoiceRun, slot, 1);
  env.Call(PmwOutputVoiceApply);
  EXPECT_NEAR(audio->GetFrequencyRatio(V(voice).engine_voice), 1.0, 1e-5);
  env.Call(PmwOutputVoiceRelease, slot);
}

}  // namespace
}  // namespace quarn::test

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace xa = rex::audio;

// An engine of the test's own through the same interface tables: its source voices record the
// matrices they are sent, its output voice reports a chosen channel count, and it can hand back
// no source voice at all (the module then makes clock-driven voices).
class PmwFakeEngineTest : public PmwOutputTest {
 protected:
  PmwFakeEngineTest() {
    fake_engine = Scratch(4);
    fake_source = Scratch(4);
    fake_master = Scratch(4);
    uint32_t engine_table = Scratch(4 * xa::engine_slot::kCount);
    uint32_t voice_table = Scratch(4 * xa::voice_slot::kSourceCount);
    uint32_t master_table = Scratch(4 * xa::voice_slot::kSourceCount);
    env.Write32(fake_engine, engine_table);
    env.Write32(fake_source, voice_table);
    env.Write32(fake_master, master_table);
    uint32_t ok = Closure(0, [](PPCContext&, uint8_t*, uint32_t) { return 0u; });
    for (uint32_t i = 0; i < xa::engine_slot::kCount; ++i) env.Write32(engine_table + 4 * i, ok);
    for (uint32_t i = 0; i < xa::voice_slot::kSourceCount; ++i) {
      env.Write32(voice_table + 4 * i, ok);
      env.Write32(master_table + 4 * i, ok);
    }
    env.Write32(engine_table + 4 * xa::engine_slot::kCreateSourceVoice,
                Closure(1, [this](PPCContext& c, uint8_t* b, uint32_t) {
                  rex::Args a(c, b, rex::FloatArgs(5));
                  rex::GuestWrite32(b, a.u32(2), give_voice ? fake_source : 0u);
                  ++creations;
                  return 0u;
                }));
    env.Write32(master_table + 4 * xa::voice_slot::kGetVoiceDetails,
                Closure(2, [this](PPCContext& c, uint8_t* b, uint32_t) {
                  rex::Args a(c, b);
                  rex::GuestWrite32(b, a.u32(2) + 4, master_channels);
                  return 0u;
                }));
    env.Write32(voice_table + 4 * xa::voice_slot::kSetOutputMatrix,
                Closure(3, [this](PPCContext& c, uint8_t* b, uint32_t) {
                  rex::Args a(c, b);
                  EXPECT_EQ(a.u32(2), fake_master);
                  EXPECT_EQ(a.u32(3), 2u);
                  Matrix m{a.u32(4), {}};
                  for (uint32_t i = 0; i < 12; ++i) m.entries.push_back(rex::GuestReadF32(b, a.u32(5) + 4 * i));
                  matrices.push_back(m);
                  return 0u;
                }));
    uint32_t any_call = Closure(4, [this](PPCContext&, uint8_t*, uint32_t) {
      ++engine_calls;
      return 0u;
    });
    for (uint32_t i : {xa::voice_slot::kStart, xa::voice_slot::kStop, xa::voice_slot::kFlushSourceBuffers,
                       xa::voice_slot::kGetState, xa::voice_slot::kDestroyVoice}) {
      env.Write32(voice_table + 4 * i, any_call);
    }
    env.Write32(voice_table + 4 * xa::voice_slot::kStop, Closure(5, [this](PPCContext& c, uint8_t* b, uint32_t) {
                  rex::Args a(c, b);
                  stops.emplace_back(a.u32(2), a.u32(3));
                  return 0u;
                }));
    env.Write32(voice_table + 4 * xa::voice_slot::kGetState, Closure(6, [this](PPCContext& c, uint8_t* b, uint32_t) {
                  rex::Args a(c, b);
                  rex::GuestWrite32(b, a.u32(2) + 4, queued);
                  return 0u;
                }));
    env.Call(PmwOutputSetEngine, fake_engine);
    env.Call(PmwOutputSetMasteringVoice, fake_master);
  }
  ~PmwFakeEngineTest() override { rex::SetService<rex::kernel::Clock>(nullptr); }

  struct Matrix {
    uint32_t width;
    std::vector<float> entries;
  };
  uint32_t fake_engine = 0, fake_source = 0, fake_master = 0;
  uint32_t master_channels = 2;
  bool give_voice = true;
  int creations = 0, engine_calls = 0;
  std::vector<Matrix> matrices;
  std::vector<std::pair<uint32_t, uint32_t>> stops;  // (flags, operation set)
  uint32_t queued = 0;                               // what GetState reports
  FakeClock clock;
};

// The matrix width follows the output voice's channel count (and the output channel mode), and a
// new voice sends an all-zero matrix.
TEST_F(PmwFakeEngineTest, MatrixWidthByOutputChannels) {
  struct Case {
    int32_t mode;
    uint32_t channels, width;
    std::vector<float> hard_pans;  // channel 0 at -15, channel 1 at 15: entry (destination x 2 + source)
  } cases[] = {
      {0, 1, 1, {0.5f, 0.5f}},
      {0, 2, 2, {1, 0, 0, 1}},
      {0, 6, 6, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 8, 6, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1, 6, 1, {0.5f, 0.5f}},
      {2, 6, 2, {1, 0, 0, 1}},
      {2, 1, 1, {0.5f, 0.5f}},
  };
  uint32_t ring = NewRing(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.channels << " channels");
    Ref<PmwOutput>(gPmwOutput).channel_mode = c.mode;
    master_channels = c.channels;
    matrices.clear();
    uint32_t slot = TakeSlot({ring, ring});
    ASSERT_NE(slot, 0u);
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].width, c.width);
    EXPECT_EQ(matrices[0].entries, std::vector<float>(12, 0.0f));
    env.Call(PmwOutputVoiceSetPan, slot, 0, -15);
    env.Call(PmwOutputVoiceSetPan, slot, 1, 15);
    ASSERT_EQ(matrices.size(), 13u);  // one per speaker level
    std::vector<float> expect = c.hard_pans;
    expect.resize(12, 0.0f);
    for (int e = 0; e < 12; ++e) EXPECT_NEAR(matrices.back().entries[size_t(e)], expect[size_t(e)], 1e-6) << e;
    EXPECT_EQ(matrices.back().width, c.width);
    env.Call(PmwOutputVoiceRelease, slot);
  }
}

// A pause stops the engine voice with play tails in the pass's operation set; the halt routine
// stops at once (operation set 0).
TEST_F(PmwFakeEngineTest, PauseStopsWithPlayTailsAndHaltStopsAtOnce) {
  uint32_t ring = NewRing(16384);
  uint32_t slot = TakeSlot({ring});
  Feed(ring, std::vector<int16_t>(4096, 1));
  queued = 1;
  env.Call(PmwOutputVoiceRun, slot, 1);
  env.Call(PmwOutputVoiceApply);
  uint32_t voice = S(slot).voice;
  ASSERT_EQ(uint32_t(V(voice).started), 1u);
  EXPECT_TRUE(stops.empty());
  env.Call(PmwOutputVoiceSetParam, slot, 1);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(stops, (std::vector<std::pair<uint32_t, uint32_t>>{{xa::kPlayTails, kPmwOperationSet}}));
  env.Call(PmwOutputVoiceSetParam, slot, 0);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(uint32_t(V(voice).started), 1u);
  stops.clear();
  env.Call(PmwOutputVoiceStop, slot);
  EXPECT_EQ(stops, (std::vector<std::pair<uint32_t, uint32_t>>{{0u, 0u}}));
  env.Call(PmwOutputVoiceRelease, slot);
}

// A clock-driven voice plays by the performance counter: at most a sixtieth of a second a step,
// nothing while paused, and it finishes once the clock has played every frame it consumed.
TEST_F(PmwFakeEngineTest, ClockDrivenVoiceTiming) {
  rex::SetService<rex::kernel::Clock>(&clock);
  // 48 frames are one millisecond.
  auto advance_frames = [&](uint64_t frames) { clock.now_ns += frames / 48 * 1'000'000; };
  give_voice = false;
  uint32_t ring = NewRing(65536);
  uint32_t slot = TakeSlot({ring});
  ASSERT_NE(slot, 0u);
  uint32_t voice = S(slot).voice;
  EXPECT_EQ(uint32_t(V(voice).engine_voice), 0u);
  EXPECT_EQ(uint32_t(V(voice).start_routine), rex::GuestAddressOf(base, PmwVoiceClockStart));
  Feed(ring, std::vector<int16_t>(4 * 512 + 100, 7));
  clock.now_ns = 1'000'000'000;
  env.Call(PmwOutputVoiceRun, slot, 1);
  env.Call(PmwOutputVoiceApply);
  ASSERT_EQ(int32_t(V(voice).state), kVoicePlaying);
  EXPECT_EQ(int64_t(V(voice).counter_frequency), int64_t(rex::kernel::Clock::kPerformanceFrequency));
  EXPECT_EQ(int64_t(V(voice).last_counter), 50'000'000);
  // Whole blocks only while input may still come.
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 4);
  EXPECT_EQ(Readable(ring), 200);
  uint32_t out = Scratch(8);
  struct StepCase {
    uint64_t advance;
    bool paused;
    int64_t samples;
  } steps[] = {{480, false, 480}, {48000, false, 480 + 800}, {0, false, 1280}, {288, true, 1280}, {288, false, 1568}};
  for (const StepCase& s : steps) {
    env.Call(PmwOutputVoiceSetParam, slot, s.paused ? 1 : 0);
    advance_frames(s.advance);
    env.Call(PmwOutputVoiceApply);
    EXPECT_EQ(int64_t(V(voice).clock_samples), s.samples);
    env.Call(PmwOutputVoiceQuery, slot, out, out + 4);
    EXPECT_EQ(int64_t(env.Read32(out)), s.samples);
  }
  // No more input: the part block goes too, and the voice ends when the clock has played it.
  env.Call(PmwOutputVoiceEndInput, slot);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(Readable(ring), 0);
  EXPECT_EQ(int64_t(V(voice).blocks_submitted), 5);
  advance_frames(768);
  env.Call(PmwOutputVoiceApply);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(int32_t(V(voice).state), kVoicePlaying);
  EXPECT_EQ(int64_t(V(voice).clock_samples), 2336);  // below 5 x 512
  advance_frames(240);
  env.Call(PmwOutputVoiceApply);
  EXPECT_EQ(int64_t(V(voice).clock_samples), 2576);
  EXPECT_EQ(int32_t(V(voice).state), kVoiceFinished);
  // Freeing a clock-driven voice makes no engine call.
  engine_calls = 0;
  env.Call(PmwOutputVoiceRelease, slot);
  EXPECT_EQ(engine_calls, 0);
  EXPECT_TRUE(stops.empty());
}

}  // namespace
}  // namespace quarn::test

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// The law the pan table is built to: channel amplitudes cos and sin of a quarter turn split in
// 30 pan steps.
double PanLeft(int p) { return std::cos(M_PI / 4 * (1 + p / 15.0)); }
double PanRight(int p) { return std::sin(M_PI / 4 * (1 + p / 15.0)); }
// Pan table entry i as an amplitude.
double TableAmplitude(int i) { return i >= 15 ? 0.0 : std::sqrt(2.0) * std::sin(M_PI / 4 * (1 - i / 15.0)); }

TEST_F(PmwOutputTest, PanLawIndicesAndConstantPower) {
  uint32_t ring = NewRing(1024);
  uint32_t slot = TakeSlot({ring});
  auto& v = V(S(slot).voice);
  for (int p = -15; p <= 15; ++p) {
    SCOPED_TRACE(testing::Message() << "pan " << p);
    ASSERT_EQ(env.Call(PmwOutputVoiceSetPan, slot, 0, p).s32(), 0);
    int a = std::min(std::abs(p + 15), 15), b = std::min(std::abs(15 - p), 15), m = std::min(std::abs(p), 15);
    const double expect[6] = {TableAmplitude(a), TableAmplitude(b), TableAmplitude(m), 0, 0, 0};
    for (int s = 0; s < 6; ++s) EXPECT_NEAR(float(v.speaker_levels[0][s]), expect[s], 1e-5) << s;
    float left = v.stereo_levels[0][0], right = v.stereo_levels[0][1];
    EXPECT_NEAR(left, PanLeft(p), 1e-5);
    EXPECT_NEAR(right, PanRight(p), 1e-5);
    EXPECT_NEAR(left * left + right * right, 1.0, 1e-5);
    EXPECT_NEAR(float(v.mono_levels[0]), 0.5 * (left + right), 1e-5);
  }
  // The ends and the middle.
  env.Call(PmwOutputVoiceSetPan, slot, 1, 0);
  EXPECT_EQ(float(v.speaker_levels[1][0]), 0.0f);
  EXPECT_EQ(float(v.speaker_levels[1][1]), 0.0f);
  EXPECT_NEAR(float(v.speaker_levels[1][2]), 1.0f, 1e-6);
  EXPECT_EQ(int32_t(S(slot).pan[1]), 0);
  env.Call(PmwOutputVoiceRelease, slot);
}

TEST_F(PmwOutputTest, VolumeInTenthsOfADecibel) {
  uint32_t ring = NewRing(1024);
  uint32_t slot = TakeSlot({ring});
  uint32_t ev = V(S(slot).voice).engine_voice;
  struct Case {
    int32_t volume;
    float amplitude;
  } cases[] = {{0, 1.0f}, {-60, 0.50118723f}, {-200, 0.1f}, {-959, 1.6032454e-5f}, {-960, 0.0f}, {-2000, 0.0f}};
  for (const Case& c : cases) {
    env.Call(PmwOutputSetVolume, slot, c.volume);
    EXPECT_NEAR(audio->GetVolume(ev), c.amplitude, c.amplitude * 1e-4 + 1e-9) << c.volume;
    EXPECT_NEAR(float(V(S(slot).voice).volume_level), c.volume / 10.0f, 1e-4);
  }
  env.Call(PmwOutputVoiceRelease, slot);
}

// A ring of a sine through a voice slot, the voice pass and the platform's mixer: each output
// channel carries it at the volume and pan asked (samples big-endian all the way).
TEST_F(PmwOutputTest, SineReachesTheMixerAtTheLevelAndPanAsked) {
  struct Case {
    int channels;
    int32_t pan0, pan1, volume;  // 0.1 dB
    bool set_levels;             // a new voice with nothing set is silent
  } cases[] = {
      {1, 0, 0, 0, true},    {1, -15, 0, 0, true},  {1, 15, 0, -60, true}, {1, -7, 0, -120, true}, {1, 4, 0, -35, true},
      {2, -15, 15, 0, true}, {2, 0, 10, -20, true}, {1, 0, 0, 0, false},   {2, 0, 0, 0, false},
  };
  const double amp[2] = {0.5, 0.25};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, pans " << c.pan0 << "/" << c.pan1 << ", volume "
                                    << c.volume);
    std::vector<uint32_t> rings;
    for (int ch = 0; ch < c.channels; ++ch) {
      rings.push_back(NewRing(65536));
      Feed(rings.back(), SineSamples(ch == 0 ? 1000.0 : 1500.0, 24000, amp[ch]));
    }
    uint32_t slot = TakeSlot(rings);
    ASSERT_NE(slot, 0u);
    env.Call(PmwOutputVoiceSetValue, slot, 0, 0);
    env.Call(PmwOutputSetVolume, slot, c.volume);
    if (c.set_levels) {
      env.Call(PmwOutputVoiceSetPan, slot, 0, c.pan0);
      if (c.channels == 2) env.Call(PmwOutputVoiceSetPan, slot, 1, c.pan1);
    }
    env.Call(PmwOutputVoiceRun, slot, 1);
    for (int i = 0; i < 8; ++i) env.Call(PmwOutputVoiceApply);
    ASSERT_EQ(Readable(rings[0]), 0);
    auto out = Render(24000);
    double gain = std::pow(10.0, c.volume / 200.0);
    for (int side = 0; side < 2; ++side) {
      // Power adds over the input channels: their sines are of different pitch.
      double power = 0;
      const int32_t pans[2] = {c.pan0, c.pan1};
      for (int ch = 0; ch < c.channels && c.set_levels; ++ch) {
        double level = amp[ch] / std::sqrt(2.0) * gain * (side == 0 ? PanLeft(pans[ch]) : PanRight(pans[ch]));
        power += level * level;
      }
      double expect = std::sqrt(power), got = Rms(out, side, 1000, 23000);
      if (expect < 1e-6) {
        EXPECT_LT(got, 1e-4) << "side " << side;
      } else {
        EXPECT_NEAR(20 * std::log10(got / expect), 0.0, 0.5) << "side " << side << ": " << got << " for " << expect;
      }
    }
    env.Call(PmwOutputVoiceRelease, slot);
  }
}

}  // namespace
}  // namespace quarn::test
