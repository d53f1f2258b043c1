#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/rex/audio/audio_fixture.h"

namespace {
using namespace rex::audio;
using quarn::test::AudioTest;
using quarn::test::Sine;

// Frequency from rising zero crossings, level as RMS, of one channel of captured stereo.
struct Measure {
  double freq, rms;
};
Measure Analyse(const std::vector<float>& stereo, int channel, size_t skip_frames) {
  size_t frames = stereo.size() / 2;
  size_t first = 0, last = 0, crossings = 0;
  double sum = 0;
  for (size_t i = skip_frames + 1; i < frames; ++i) {
    float prev = stereo[2 * (i - 1) + channel], cur = stereo[2 * i + channel];
    sum += double(cur) * cur;
    if (prev < 0 && cur >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  double freq = crossings > 1 ? double(crossings - 1) * kMixRate / double(last - first) : 0;
  return {freq, std::sqrt(sum / double(frames - skip_frames - 1))};
}

TEST_F(AudioTest, MasteringVoiceReportsDeviceChannels) {
  uint32_t out = Scratch(12);
  EXPECT_EQ(Method(mastering, voice_slot::kGetVoiceDetails, out).u32(), kOk);
  EXPECT_EQ(env.Read32(out + 4), 2u);
  EXPECT_EQ(env.Read32(out + 8), kMixRate);
  // One mastering voice per engine.
  EXPECT_EQ(Method(engine, engine_slot::kCreateMasteringVoice, Scratch(4), 0u, 0u, 0u, 0u, 0u).u32(), kInvalidCall);
}

TEST_F(AudioTest, SourceVoiceDetailsAndMusicFlag) {
  uint32_t v = CreateSource(1, 22050, 4.0f, kVoiceMusic);
  uint32_t out = Scratch(12);
  EXPECT_EQ(Method(v, voice_slot::kGetVoiceDetails, out).u32(), kOk);
  EXPECT_EQ(env.Read32(out), kVoiceMusic);
  EXPECT_EQ(env.Read32(out + 4), 1u);
  EXPECT_EQ(env.Read32(out + 8), 22050u);
}

// Samples are read in the guest's byte order: 0x1234 stored big-endian plays as 0x1234.
TEST_F(AudioTest, SamplesAreBigEndian) {
  uint32_t v = CreateSource(2, 48000);
  std::vector<int16_t> s;
  for (int i = 0; i < 64; ++i) s.insert(s.end(), {0x1234, -0x2000});
  ASSERT_EQ(Submit(v, s), kOk);
  ASSERT_EQ(Start(v), kOk);
  auto out = Render(32);
  EXPECT_FLOAT_EQ(out[2 * 10], 0x1234 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 10 + 1], -0x2000 / 32768.0f);
}

// A sine plays at its pitch after resampling: source frequency x ratio, at the same level.
TEST_F(AudioTest, SinePitchAndLevelAfterResampling) {
  struct Case {
    uint32_t rate, channels;
    float ratio;
    double expect_hz;
  } cases[] = {{48000, 2, 1.0f, 1000}, {44100, 2, 1.0f, 1000}, {22050, 1, 1.0f, 1000},
               {32000, 2, 1.5f, 1500}, {44100, 2, 0.5f, 500},  {24000, 1, 2.0f, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz x " << c.ratio);
    uint32_t v = CreateSource(c.channels, c.rate);
    // Enough source for 1.2 s of output.
    uint32_t frames = uint32_t(1.2 * c.rate * c.ratio);
    auto sine = Sine(1000.0, c.rate, frames, 0.5, c.channels);
    for (uint32_t off = 0; off < frames; off += c.rate / 10) {
      uint32_t n = std::min(frames - off, c.rate / 10);
      ASSERT_EQ(Submit(v, std::vector<int16_t>(sine.begin() + off * c.channels, sine.begin() + (off + n) * c.channels)),
                kOk);
    }
    ASSERT_EQ(SetRatio(v, c.ratio), kOk);
    ASSERT_EQ(Start(v), kOk);
    auto out = Render(kMixRate);
    for (int ch = 0; ch < 2; ++ch) {
      Measure m = Analyse(out, ch, 100);
      EXPECT_NEAR(m.freq, c.expect_hz, c.expect_hz * 0.003);
      EXPECT_NEAR(m.rms, 0.5 / std::sqrt(2.0), 0.01);
    }
    // The voice consumed source frames at ratio x rate.
    EXPECT_NEAR(double(GetState(v).played), c.rate * c.ratio, 3.0);
    ASSERT_EQ(Method(v, voice_slot::kDestroyVoice).u32(), kOk);
  }
}

// Volume and output matrix on a constant stereo signal (left 0.25, right -0.5).
TEST_F(AudioTest, VolumeAndOutputMatrix) {
  struct Case {
    float volume;
    std::vector<float> matrix;  // [dest * 2 + src]
    float left, right;
  } cases[] = {
      {1.0f, {}, 0.25f, -0.5f},                            // default: straight through
      {0.5f, {}, 0.125f, -0.25f},                          // volume
      {1.0f, {0, 1, 1, 0}, -0.5f, 0.25f},                  // swap
      {1.0f, {0.5f, 0.5f, 0.5f, 0.5f}, -0.125f, -0.125f},  // mix to both
      {2.0f, {1, 0, 0, 0}, 0.5f, 0.0f},                    // left only, doubled
      {0.0f, {1, 0, 0, 1}, 0.0f, 0.0f},                    // silent
  };
  for (const Case& c : cases) {
    uint32_t v = CreateSource(2, 48000);
    std::vector<int16_t> s;
    for (int i = 0; i < 256; ++i) s.insert(s.end(), {8192, -16384});
    ASSERT_EQ(Submit(v, s), kOk);
    ASSERT_EQ(SetVolume(v, c.volume), kOk);
    if (!c.matrix.empty()) {
      ASSERT_EQ(SetMatrix(v, mastering, 2, 2, c.matrix), kOk);
    }
    ASSERT_EQ(Start(v), kOk);
    auto out = Render(128);
    EXPECT_FLOAT_EQ(out[2 * 64], c.left);
    EXPECT_FLOAT_EQ(out[2 * 64 + 1], c.right);
    Method(v, voice_slot::kDestroyVoice);
  }
}

TEST_F(AudioTest, MasteringVolumeScalesTheMix) {
  uint32_t v = CreateSource(2, 48000);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 256, 16384)), kOk);
  ASSERT_EQ(Start(v), kOk);
  ASSERT_EQ(SetVolume(mastering, 0.25f), kOk);
  auto out = Render(64);
  EXPECT_FLOAT_EQ(out[2 * 32], 0.125f);
}

TEST_F(AudioTest, MonoSourceFeedsBothChannelsAndMatrixChecksShape) {
  uint32_t v = CreateSource(1, 48000);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(256, 16384)), kOk);
  ASSERT_EQ(Start(v), kOk);
  auto out = Render(64);
  EXPECT_FLOAT_EQ(out[2 * 32], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 32 + 1], 0.5f);
  // A 1x2 matrix fits; a 2x2 one does not, nor a 1x6 one into a stereo mastering voice.
  EXPECT_EQ(SetMatrix(v, 0, 1, 2, {0.0f, 1.0f}), kOk);
  EXPECT_EQ(SetMatrix(v, mastering, 2, 2, {1, 0, 0, 1}), kInvalidCall);
  EXPECT_EQ(SetMatrix(v, mastering, 1, 6, {1, 1, 1, 1, 1, 1}), kInvalidCall);
  out = Render(64);
  EXPECT_FLOAT_EQ(out[2 * 32], 0.0f);
  EXPECT_FLOAT_EQ(out[2 * 32 + 1], 0.5f);
}

// Changes with a non-zero operation set wait for CommitChanges of that set; set 0 is at once.
TEST_F(AudioTest, OperationSetsApplyOnlyAtCommit) {
  uint32_t v = CreateSource(2, 48000);
  std::vector<int16_t> s(2 * 4800, 16384);
  ASSERT_EQ(Submit(v, s), kOk);
  ASSERT_EQ(SetVolume(v, 0.5f, 7), kOk);
  ASSERT_EQ(Start(v, 7), kOk);
  auto out = Render(64);
  EXPECT_EQ(out[2 * 32], 0.0f);
  EXPECT_EQ(GetState(v).played, 0u);
  ASSERT_EQ(Commit(3), kOk);  // another set: nothing
  Render(64);
  EXPECT_EQ(GetState(v).played, 0u);
  ASSERT_EQ(Commit(7), kOk);
  out = Render(64);
  EXPECT_FLOAT_EQ(out[2 * 32], 0.25f);
  // Deferred values take the matrix as it was at the call, not as the buffer later holds.
  ASSERT_EQ(SetMatrix(v, mastering, 2, 2, {0, 0, 0, 0}, 9), kOk);
  ASSERT_EQ(SetVolume(v, 1.0f), kOk);
  out = Render(64);
  EXPECT_FLOAT_EQ(out[2 * 32], 0.5f);
  // Two changes of one value in one set: the later wins.
  ASSERT_EQ(SetVolume(v, 0.3f, 6), kOk);
  ASSERT_EQ(SetVolume(v, 0.7f, 6), kOk);
  ASSERT_EQ(Commit(6), kOk);
  EXPECT_FLOAT_EQ(audio->GetVolume(v), 0.7f);
  ASSERT_EQ(Stop(v, 0, 5), kOk);
  ASSERT_EQ(Commit(kCommitAll), kOk);
  uint64_t played = GetState(v).played;
  out = Render(64);
  EXPECT_EQ(out[2 * 63], 0.0f);
  EXPECT_EQ(GetState(v).played, played);
}

TEST_F(AudioTest, CommitOnAnotherEngineLeavesChangesPending) {
  uint32_t out = Scratch(4);
  ASSERT_EQ(env.Call(XAudio2Create, out, 0u, 16u).u32(), kOk);
  uint32_t other = env.Read32(out);
  uint32_t v = CreateSource(2, 48000);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(512, 1000)), kOk);
  ASSERT_EQ(Start(v, 4), kOk);
  ASSERT_EQ(Method(other, engine_slot::kCommitChanges, 4u).u32(), kOk);
  Render(32);
  EXPECT_EQ(GetState(v).played, 0u);
  ASSERT_EQ(Commit(4), kOk);
  Render(32);
  EXPECT_GT(GetState(v).played, 0u);
}

// Buffers go back only once played; SamplesPlayed counts frames taken; the end-of-stream
// buffer plays out like any other and the voice stays silent after it.
TEST_F(AudioTest, QueueCountsAndEndOfStream) {
  uint32_t v = CreateSource(2, 48000);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 100, 1000), 0, 11), kOk);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 100, 1000), 0, 22), kOk);
  ASSERT_EQ(Submit(v, std::vector<int16_t>{5, 5}, kEndOfStream, 33), kOk);
  State st = GetState(v);
  EXPECT_EQ(st.queued, 3u);
  EXPECT_EQ(st.context, 11u);
  EXPECT_EQ(st.played, 0u);
  ASSERT_EQ(Start(v), kOk);
  Render(50);
  st = GetState(v);
  EXPECT_EQ(st.queued, 3u);
  EXPECT_GT(st.played, 40u);
  Render(60);
  st = GetState(v);
  EXPECT_EQ(st.queued, 2u);
  EXPECT_EQ(st.context, 22u);
  Render(200);
  st = GetState(v);
  EXPECT_EQ(st.queued, 0u);
  EXPECT_EQ(st.context, 0u);
  EXPECT_EQ(st.played, 201u);
  auto out = Render(16);
  EXPECT_EQ(out[2 * 15], 0.0f);
  EXPECT_EQ(GetState(v).played, 201u);
}

TEST_F(AudioTest, QueueHoldsSixtyFourBuffers) {
  uint32_t v = CreateSource(2, 48000);
  uint32_t data = Samples(std::vector<int16_t>(2 * 16, 1));
  for (uint32_t i = 0; i < kMaxQueuedBuffers; ++i) ASSERT_EQ(Submit(v, data, 64), kOk) << i;
  EXPECT_EQ(Submit(v, data, 64), kInvalidCall);
  EXPECT_EQ(GetState(v).queued, 64u);
  ASSERT_EQ(Start(v), kOk);
  Render(16 * 9 + 8);
  EXPECT_EQ(GetState(v).queued, 64u - 9u);  // the tenth is half played and still queued
  EXPECT_EQ(Submit(v, data, 64), kOk);
}

TEST_F(AudioTest, FlushSourceBuffers) {
  uint32_t v = CreateSource(2, 48000);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 100, 3000), 0, uint32_t(i)), kOk);
  // Stopped: every buffer goes and nothing more plays.
  ASSERT_EQ(Method(v, voice_slot::kFlushSourceBuffers).u32(), kOk);
  EXPECT_EQ(GetState(v).queued, 0u);
  ASSERT_EQ(Start(v), kOk);
  auto out = Render(50);
  EXPECT_EQ(out[2 * 49], 0.0f);
  // Started: the buffer being played stays.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 100, 3000), 0, uint32_t(10 + i)), kOk);
  Render(50);
  ASSERT_EQ(Method(v, voice_slot::kFlushSourceBuffers).u32(), kOk);
  State st = GetState(v);
  EXPECT_EQ(st.queued, 1u);
  EXPECT_EQ(st.context, 10u);
  Render(100);
  EXPECT_EQ(GetState(v).queued, 0u);
}

TEST_F(AudioTest, StopKeepsQueueAndPositionForResume) {
  uint32_t v = CreateSource(2, 48000);
  ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 1000, 3000)), kOk);
  ASSERT_EQ(Start(v), kOk);
  Render(300);
  ASSERT_EQ(Stop(v, kPlayTails), kOk);
  uint64_t played = GetState(v).played;
  Render(300);
  EXPECT_EQ(GetState(v).played, played);
  EXPECT_EQ(GetState(v).queued, 1u);
  ASSERT_EQ(Start(v), kOk);
  Render(300);
  EXPECT_EQ(GetState(v).played, played + 300);
  EXPECT_EQ(Stop(v, 0x1), kInvalidCall);
}

TEST_F(AudioTest, DestroyWhilePlaying) {
  uint32_t keep = CreateSource(2, 48000);
  uint32_t gone = CreateSource(2, 48000);
  ASSERT_EQ(Submit(keep, std::vector<int16_t>(2 * 1000, 1000)), kOk);
  ASSERT_EQ(Submit(gone, std::vector<int16_t>(2 * 1000, 2000)), kOk);
  Start(keep);
  Start(gone);
  auto out = Render(100);
  EXPECT_FLOAT_EQ(out[2 * 50], 3000 / 32768.0f);
  // The mastering voice cannot go while a source sends to it.
  EXPECT_EQ(Method(mastering, voice_slot::kDestroyVoice).u32(), kInvalidCall);
  ASSERT_EQ(Method(gone, voice_slot::kDestroyVoice).u32(), kOk);
  EXPECT_FALSE(audio->IsVoice(gone));
  out = Render(100);
  EXPECT_FLOAT_EQ(out[2 * 50], 1000 / 32768.0f);
  // Its guest object is released; a stale call through a saved table is refused.
  EXPECT_EQ(audio->Start(gone, 0, 0), kInvalidCall);
  EXPECT_EQ(audio->GetState(gone, nullptr), kInvalidCall);
}

TEST_F(AudioTest, ManyVoicesSumAndClip) {
  std::vector<uint32_t> voices;
  for (int i = 0; i < 48; ++i) {
    uint32_t v = CreateSource(i % 2 ? 1 : 2, i % 3 ? 48000 : 44100);
    ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 4096, 328)), kOk);  // about 0.01 each
    ASSERT_EQ(Start(v), kOk);
    voices.push_back(v);
  }
  auto out = Render(512);
  EXPECT_NEAR(out[2 * 256], 48 * 328 / 32768.0, 1e-4);
  for (uint32_t v : voices) SetVolume(v, 10.0f);
  out = Render(512);
  EXPECT_EQ(out[2 * 256], 1.0f);  // clipped
  EXPECT_EQ(out[2 * 256 + 1], 1.0f);
}

// A mastering voice of six channels is mixed down to the stereo device.
TEST_F(AudioTest, SixChannelMasteringVoice) {
  uint32_t out = Scratch(4);
  ASSERT_EQ(env.Call(XAudio2Create, out, 0u, 16u).u32(), kOk);
  uint32_t e = env.Read32(out);
  ASSERT_EQ(Method(e, engine_slot::kCreateMasteringVoice, out, 6u, 0u, 0u, 0u, 0u).u32(), kOk);
  uint32_t m6 = env.Read32(out);
  uint32_t fmt = Format(2, 48000);
  ASSERT_EQ(Method(e, engine_slot::kCreateSourceVoice, out, fmt, 0u, 2.0f, 0u, 0u, 0u).u32(), kOk);
  uint32_t v = env.Read32(out);
  ASSERT_EQ(SetMatrix(v, m6, 2, 6, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), kOk);  // left source on centre
  ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 256, 16384)), kOk);
  ASSERT_EQ(Start(v), kOk);
  auto mix = Render(64);
  EXPECT_NEAR(mix[2 * 32], 0.5 * 0.7071, 1e-3);
  EXPECT_NEAR(mix[2 * 32 + 1], 0.5 * 0.7071, 1e-3);
}

TEST_F(AudioTest, BadArgumentsAreRefused) {
  uint32_t out = Scratch(4);
  auto create = [&](uint32_t fmt, float ratio = 2.0f, uint32_t sends = 0) {
    return Method(engine, engine_slot::kCreateSourceVoice, out, fmt, 0u, ratio, 0u, sends, 0u).u32();
  };
  EXPECT_EQ(create(Format(3, 48000)), kInvalidCall);
  EXPECT_EQ(create(Format(2, 500)), kInvalidCall);
  uint32_t eight_bit = Format(1, 48000);
  rex::GuestWrite16(base, eight_bit + 14, 8);
  rex::GuestWrite16(base, eight_bit + 12, 1);
  EXPECT_EQ(create(eight_bit), kInvalidCall);
  EXPECT_EQ(create(Format(2, 48000), 0.0f), kInvalidCall);
  EXPECT_EQ(create(0), kInvalidCall);
  EXPECT_EQ(env.Read32(out), 0u);
  // A send list naming something that is not a mastering voice.
  uint32_t list = Scratch(4), sends = Scratch(8);
  env.Write32(list, 0x12345678);
  env.Write32(sends, 1);
  env.Write32(sends + 4, list);
  EXPECT_EQ(create(Format(2, 48000), 2.0f, sends), kInvalidCall);
  // An empty send list makes a voice that plays into nothing.
  env.Write32(sends, 0);
  EXPECT_EQ(create(Format(2, 48000), 2.0f, sends), kOk);

  uint32_t v = CreateSource(2, 48000);
  EXPECT_EQ(Submit(v, 0x00001000, 64), kInvalidCall);         // unmapped data
  EXPECT_EQ(Submit(v, Samples({1, 2, 3}), 6), kInvalidCall);  // not whole frames
  EXPECT_EQ(Submit(v, Samples({1, 2}), 0), kInvalidCall);     // empty
  EXPECT_EQ(Method(v, voice_slot::kGetState, 0u).u32(), kInvalidCall);
  EXPECT_EQ(env.Call(XAudio2Create, 0u, 0u, 0u).u32(), kInvalidCall);
  // Source-voice calls on the mastering voice.
  EXPECT_EQ(audio->Start(mastering, 0, 0), kInvalidCall);
  EXPECT_EQ(SetRatio(v, NAN), kInvalidCall);
}

TEST_F(AudioTest, FrequencyRatioIsClampedToTheVoiceMaximum) {
  uint32_t v = CreateSource(2, 48000, 2.0f);
  ASSERT_EQ(SetRatio(v, 8.0f), kOk);
  EXPECT_EQ(audio->GetFrequencyRatio(v), 2.0f);
  ASSERT_EQ(SetRatio(v, 0.0f), kOk);
  EXPECT_EQ(audio->GetFrequencyRatio(v), kMinFrequencyRatio);
}

TEST_F(AudioTest, PlayRegionNarrowsTheBuffer) {
  uint32_t v = CreateSource(1, 48000);
  std::vector<int16_t> s(100);
  std::iota(s.begin(), s.end(), int16_t(0));
  uint32_t b = Scratch(36);
  env.Write32(b + 4, 200);
  env.Write32(b + 8, Samples(s));
  env.Write32(b + 12, 10);  // play begin
  env.Write32(b + 16, 20);  // play length
  ASSERT_EQ(Method(v, voice_slot::kSubmitSourceBuffer, b, 0u).u32(), kOk);
  Start(v);
  auto out = Render(40);
  EXPECT_FLOAT_EQ(out[2 * 2], 10 / 32768.0f);  // two frames of resampler delay
  EXPECT_EQ(GetState(v).played, 20u);
  env.Write32(b + 12, 90);
  EXPECT_EQ(Method(v, voice_slot::kSubmitSourceBuffer, b, 0u).u32(), kInvalidCall);
}

// The program's hook for the title's sound start-up runs at the first engine made after it is
// set, once, and the engine is made as without it.
TEST_F(AudioTest, TheFirstEngineHookRunsOnce) {
  int calls = 0;
  audio->SetFirstEngineHook([&] { ++calls; });
  uint32_t out = Scratch(4);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(env.Call(XAudio2Create, out, 0u, 16u).u32(), kOk);
    EXPECT_NE(env.Read32(out), 0u);
    EXPECT_EQ(calls, 1) << "engine " << i + 1;
  }
}

}  // namespace
