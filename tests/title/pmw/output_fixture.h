#pragma once
// The output module over the platform's engine (mixer driven by hand), or over a fake engine that
// records what the module asks of it; input rings filled with big-endian samples.
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "rex/audio/audio_system.h"
#include "rex/audio/xaudio2.h"
#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/output_data.h"

namespace quarn::test {

class PmwOutputTest : public PmwTest {
 protected:
  explicit PmwOutputTest(rex::audio::AudioOptions options = {false, false}, uint32_t master_channels = 0);
  ~PmwOutputTest() override;

  template <typename... Args>
  rex::CallResult Method(uint32_t object, uint32_t slot, Args... args) {
    return rex::CallIndirect(ctx, base, rex::audio::MethodAddress(base, object, slot), object, args...);
  }

  // A new engine and its mastering voice of `channels` (0: the device's).
  void NewEngine(uint32_t channels, uint32_t* engine, uint32_t* mastering);

  pmw::PmwVoiceObject& V(uint32_t voice) { return Ref<pmw::PmwVoiceObject>(voice); }
  pmw::PmwVoiceSlot& S(uint32_t slot) { return Ref<pmw::PmwVoiceSlot>(slot); }

  // A ring over its own guest buffer.
  uint32_t NewRing(int32_t size, int32_t overhang = 0);
  // Writes samples (big-endian) at the ring's write side and hands them to its read side.
  void Feed(uint32_t ring, const std::vector<int16_t>& samples);
  // Takes and releases `bytes` from the ring's read side (moves its positions on).
  void Drain(uint32_t ring, int32_t bytes);
  int32_t Readable(uint32_t ring) { return env.Call(PmwRingAvailable, ring, 1); }

  // A voice slot over the given rings.
  uint32_t TakeSlot(const std::vector<uint32_t>& rings);
  // A voice object with its input attached (cap in bytes per channel).
  uint32_t NewVoice(const std::vector<uint32_t>& rings, int32_t cap);

  struct State {
    uint32_t queued;
    uint64_t played;
  };
  State EngineState(uint32_t engine_voice);

  // Mixes `frames` and gives those frames (interleaved stereo).
  std::vector<float> Render(uint32_t frames);

  size_t LogCount() {
    std::lock_guard lock(Recorder().mutex);
    return Recorder().log.size();
  }

  std::unique_ptr<rex::audio::AudioSystem> audio;
  uint32_t engine = 0, mastering = 0;
  std::mutex capture_mutex;
  std::vector<float> captured;
  uint32_t next_scratch = kScratch + 0x1000;
  uint32_t Scratch(uint32_t size) {
    uint32_t a = next_scratch;
    next_scratch += (size + 15) & ~15u;
    EXPECT_LE(next_scratch, kScratch + kScratchSize);
    return a;
  }
};

// Samples of a sine of `amplitude` (full scale 1).
inline std::vector<int16_t> SineSamples(double freq, uint32_t frames, double amplitude, uint32_t phase = 0) {
  std::vector<int16_t> s(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    s[i] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * freq * (i + phase) / 48000.0)));
  }
  return s;
}

inline double Rms(const std::vector<float>& stereo, int channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
  return std::sqrt(sum / double(to - from));
}

}  // namespace quarn::test
