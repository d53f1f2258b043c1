/*
 * Drives the output module from a test: guest calls set it up over an engine and mastering voice,
 * samples go through rings into voices, and the mixed result comes back from a capture hook.
 * Arguments and results of guest calls pass through scratch memory, which is handed out upwards
 * and not reclaimed.
 */
#include "tests/title/pmw/output_fixture.h"

namespace quarn::test {

using namespace quarn::pmw;

PmwOutputTest::PmwOutputTest(rex::audio::AudioOptions options, uint32_t master_channels) {
  CaptureLog();
  audio = rex::audio::Install(env.memory(), options);
  audio->SetCaptureHook([this](const float* s, uint32_t frames) {
    std::lock_guard lk(capture_mutex);
    captured.insert(captured.end(), s, s + 2 * frames);
  });
  NewEngine(master_channels, &engine, &mastering);
  env.Call(PmwInitLock);
  env.Call(PmwRingPoolInit);
  env.Call(PmwOutputSetEngine, engine);
  env.Call(PmwOutputSetMasteringVoice, mastering);
  env.Call(PmwOutputReset);
}

// The hook uses capture_mutex and captured, which are declared after audio and so would be
// destroyed before it. Resetting here ends the audio system while both still exist.
PmwOutputTest::~PmwOutputTest() { audio.reset(); }

void PmwOutputTest::NewEngine(uint32_t channels, uint32_t* out_engine, uint32_t* out_mastering) {
  uint32_t out = Scratch(4);
  ASSERT_EQ(env.Call(XAudio2Create, out, 0u, 16u).u32(), rex::audio::kOk);
  *out_engine = env.Read32(out);
  // The out cell is reused, so the engine had to be read from it first.
  ASSERT_EQ(Method(*out_engine, rex::audio::engine_slot::kCreateMasteringVoice, out, channels, 0u, 0u, 0u, 0u).u32(),
            rex::audio::kOk);
  *out_mastering = env.Read32(out);
}

uint32_t PmwOutputTest::NewRing(int32_t size, int32_t overhang) {
  uint32_t buffer = Scratch(uint32_t(size + overhang));
  uint32_t ring = env.Call(PmwRingTake, buffer, size, overhang);
  EXPECT_NE(ring, 0u);
  return ring;
}

void PmwOutputTest::Feed(uint32_t ring, const std::vector<int16_t>& samples) {
  uint32_t region = Scratch(8);
  size_t done = 0;
  while (done < samples.size()) {
    // A region may be shorter than asked where the ring wraps: 2000 bytes at position 3272 of a
    // 4096-byte ring go as 824, then 1176.
    env.Call(PmwRingTakeRegion, ring, 0, int32_t(2 * (samples.size() - done)), region);
    auto r = Ref<PmwRegion>(region);
    ASSERT_GT(int32_t(r.length), 0) << "ring full";
    for (int32_t i = 0; i < r.length / 2; ++i) {
      rex::GuestWrite16(base, r.address + uint32_t(2 * i), uint16_t(samples[done + size_t(i)]));
    }
    done += size_t(r.length / 2);
    env.Call(PmwRingPutRegion, ring, 1, region);
  }
}

void PmwOutputTest::Drain(uint32_t ring, int32_t bytes) {
  uint32_t region = Scratch(8);
  while (bytes > 0) {
    env.Call(PmwRingTakeRegion, ring, 1, bytes, region);
    int32_t n = Ref<PmwRegion>(region).length;
    ASSERT_GT(n, 0);
    env.Call(PmwRingPutRegion, ring, 0, region);
    bytes -= n;
  }
}

uint32_t PmwOutputTest::TakeSlot(const std::vector<uint32_t>& rings) {
  uint32_t array = Scratch(8);
  for (size_t i = 0; i < rings.size(); ++i) env.Write32(array + 4 * uint32_t(i), rings[i]);
  // A refused take gives 0, left for the caller to check.
  return env.Call(PmwOutputAllocVoice, array, int32_t(rings.size()));
}

uint32_t PmwOutputTest::NewVoice(const std::vector<uint32_t>& rings, int32_t cap) {
  uint32_t out = Scratch(4), array = Scratch(8);
  EXPECT_EQ(env.Call(PmwOutputVoiceCreateLocked, out).s32(), 0);
  uint32_t voice = env.Read32(out);
  for (size_t i = 0; i < rings.size(); ++i) env.Write32(array + 4 * uint32_t(i), rings[i]);
  EXPECT_EQ(env.Call(PmwVoiceAttachInput, voice, array, int32_t(rings.size()), cap).s32(), 0);
  return voice;
}

PmwOutputTest::State PmwOutputTest::EngineState(uint32_t engine_voice) {
  uint32_t out = Scratch(16);
  EXPECT_EQ(Method(engine_voice, rex::audio::voice_slot::kGetState, out).u32(), rex::audio::kOk);
  return {env.Read32(out + 4), rex::GuestRead64(base, out + 8)};
}

std::vector<float> PmwOutputTest::Render(uint32_t frames) {
  size_t from;
  {
    // The lock ends before rendering because the hook takes the same mutex.
    std::lock_guard lk(capture_mutex);
    from = captured.size();
  }
  audio->RenderFrames(frames);
  std::lock_guard lk(capture_mutex);
  return std::vector<float>(captured.begin() + long(from), captured.end());
}

}  // namespace quarn::test
