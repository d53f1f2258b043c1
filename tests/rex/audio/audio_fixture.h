/*
 * Lets a test play sound through the guest-side interface and look at the mixed result. Arguments
 * that are records or arrays are laid out in guest memory, methods are found by slot number, and
 * results come back through guest out pointers. The mix reaches the test through a capture hook
 * that appends to one shared buffer, from which Render cuts the newest part. A test usually
 * creates a source voice, submits samples, starts it, renders and then reads the samples or the
 * voice's state.
 */
#pragma once
// A guest environment with the audio family installed (no device, mixer driven by hand unless
// asked), an engine and its mastering voice, and helpers that call through the interface tables
// as the title does.
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rex/audio/audio_system.h"
#include "rex/audio/xaudio2.h"
#include "rex/core/call.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

class AudioTest : public GuestTest {
 protected:
  // The engine must exist before its mastering voice, and one out cell serves both calls, so it is
  // read after each. Checks here are EXPECT because ASSERT returns from the function, which a
  // constructor does not allow.
  explicit AudioTest(rex::audio::AudioOptions options = {false, false}) {
    audio = rex::audio::Install(env.memory(), options);
    // Frames are stereo, hence two floats each. The lock matters when the mixer is not driven by
    // hand.
    audio->SetCaptureHook([this](const float* s, uint32_t frames) {
      std::lock_guard lk(capture_mutex);
      captured.insert(captured.end(), s, s + 2 * frames);
    });
    uint32_t out = Scratch(4);
    EXPECT_EQ(env.Call(XAudio2Create, out, 0u, 16u).u32(), rex::audio::kOk);
    engine = env.Read32(out);
    EXPECT_EQ(Method(engine, rex::audio::engine_slot::kCreateMasteringVoice, out, 0u, 0u, 0u, 0u, 0u).u32(),
              rex::audio::kOk);
    mastering = env.Read32(out);
  }
  // Members die in reverse order, so captured and its mutex would go before audio, whose hook uses
  // both. Resetting audio first prevents that.
  ~AudioTest() override { audio.reset(); }

  // The object's own address is passed ahead of the arguments, as its methods expect.
  template <typename... Args>
  rex::CallResult Method(uint32_t object, uint32_t slot, Args... args) {
    return rex::CallIndirect(ctx, base, rex::audio::MethodAddress(base, object, slot), object, args...);
  }

  // Guest memory that lives as long as the test.
  uint32_t Scratch(uint32_t size) { return env.heap().Alloc(size, true); }

  // A PCM 16-bit format record.
  uint32_t Format(uint32_t channels, uint32_t rate) {
    // Stereo at 48000 Hz gives 192000 bytes per second at +8 and 4 bytes per frame at +12.
    uint32_t f = Scratch(20);
    rex::GuestWrite16(base, f + 0, 1);
    rex::GuestWrite16(base, f + 2, uint16_t(channels));
    rex::GuestWrite32(base, f + 4, rate);
    rex::GuestWrite32(base, f + 8, rate * 2 * channels);
    rex::GuestWrite16(base, f + 12, uint16_t(2 * channels));
    rex::GuestWrite16(base, f + 14, 16);
    rex::GuestWrite16(base, f + 16, 0);
    return f;
  }

  uint32_t CreateSource(uint32_t channels, uint32_t rate, float max_ratio = 4.0f, uint32_t flags = 0,
                        uint32_t sends = 0) {
    uint32_t out = Scratch(4);
    uint32_t hr = Method(engine, rex::audio::engine_slot::kCreateSourceVoice, out, Format(channels, rate), flags,
                         max_ratio, 0u, sends, 0u);
    EXPECT_EQ(hr, rex::audio::kOk);
    return env.Read32(out);
  }

  // Big-endian samples in guest memory.
  uint32_t Samples(const std::vector<int16_t>& s) {
    // The cast keeps the bit pattern, so -0x2000 is stored as 0xE000.
    uint32_t a = Scratch(uint32_t(2 * s.size()));
    for (size_t i = 0; i < s.size(); ++i) rex::GuestWrite16(base, a + uint32_t(2 * i), uint16_t(s[i]));
    return a;
  }

  // Returns the result unchecked, so tests can also provoke refusals. Play begin at +12 and play
  // length at +16 are not set here.
  uint32_t Submit(uint32_t voice, uint32_t data, uint32_t bytes, uint32_t flags = 0, uint32_t context = 0) {
    uint32_t b = Scratch(36);
    rex::GuestWrite32(base, b + 0, flags);
    rex::GuestWrite32(base, b + 4, bytes);
    rex::GuestWrite32(base, b + 8, data);
    rex::GuestWrite32(base, b + 32, context);
    return Method(voice, rex::audio::voice_slot::kSubmitSourceBuffer, b, 0u).u32();
  }
  // The vector counts samples over all channels: 200 samples are 400 bytes, or 100 stereo frames.
  uint32_t Submit(uint32_t voice, const std::vector<int16_t>& s, uint32_t flags = 0, uint32_t context = 0) {
    return Submit(voice, Samples(s), uint32_t(2 * s.size()), flags, context);
  }

  struct State {
    uint32_t context, queued;
    uint64_t played;
  };
  // The context belongs to the buffer at the head of the queue and is 0 once the queue is empty.
  State GetState(uint32_t voice) {
    uint32_t out = Scratch(16);
    EXPECT_EQ(Method(voice, rex::audio::voice_slot::kGetState, out).u32(), rex::audio::kOk);
    return {env.Read32(out), env.Read32(out + 4), rex::GuestRead64(base, out + 8)};
  }

  uint32_t Start(uint32_t voice, uint32_t opset = 0) {
    return Method(voice, rex::audio::voice_slot::kStart, 0u, opset).u32();
  }
  // The flags come before the operation set, so a deferred stop is Stop(v, 0, 5), unlike Start(v,
  // 5).
  uint32_t Stop(uint32_t voice, uint32_t flags = 0, uint32_t opset = 0) {
    return Method(voice, rex::audio::voice_slot::kStop, flags, opset).u32();
  }
  uint32_t SetVolume(uint32_t voice, float v, uint32_t opset = 0) {
    return Method(voice, rex::audio::voice_slot::kSetVolume, v, opset).u32();
  }
  uint32_t SetRatio(uint32_t voice, float r, uint32_t opset = 0) {
    return Method(voice, rex::audio::voice_slot::kSetFrequencyRatio, r, opset).u32();
  }
  uint32_t SetMatrix(uint32_t voice, uint32_t dest, uint32_t src, uint32_t dst, const std::vector<float>& m,
                     uint32_t opset = 0) {
    // The extra 4 bytes keep the allocation from being empty when the matrix is.
    uint32_t a = Scratch(uint32_t(4 * m.size()) + 4);
    for (size_t i = 0; i < m.size(); ++i) rex::GuestWriteF32(base, a + uint32_t(4 * i), m[i]);
    return Method(voice, rex::audio::voice_slot::kSetOutputMatrix, dest, src, dst, a, opset).u32();
  }
  uint32_t Commit(uint32_t opset) { return Method(engine, rex::audio::engine_slot::kCommitChanges, opset).u32(); }

  // Mixes `frames` and returns just those frames (interleaved stereo).
  std::vector<float> Render(uint32_t frames) {
    size_t from;
    {
      std::lock_guard lk(capture_mutex);
      from = captured.size();
    }
    // The lock is released by now because the hook takes the same mutex, which is not recursive;
    // holding it here would deadlock.
    audio->RenderFrames(frames);
    std::lock_guard lk(capture_mutex);
    return std::vector<float>(captured.begin() + long(from), captured.end());
  }

  std::unique_ptr<rex::audio::AudioSystem> audio;
  uint32_t engine = 0, mastering = 0;
  std::mutex capture_mutex;
  std::vector<float> captured;
};

// The phase starts at zero on each call, so a long tone sent in pieces should be cut from one
// result. Amplitude 0.5 peaks at 16384, and anything above 1.0 would not fit 16 bits.
inline std::vector<int16_t> Sine(double freq, uint32_t rate, uint32_t frames, double amplitude, uint32_t channels) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i) {
    auto v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * freq * i / rate)));
    for (uint32_t c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

}  // namespace quarn::test
