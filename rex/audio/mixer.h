#pragma once
// The 48 kHz float mix: every started source voice, resampled by its rate and frequency ratio,
// through its output matrices into its mastering voices, which fold down to stereo.
#include <cstdint>

#include "rex/audio/voice.h"

namespace rex::audio {

class Mixer {
 public:
  static constexpr uint32_t kBlockFrames = 480;  // 10 ms at 48 kHz

  explicit Mixer(const uint8_t* base) : base_(base) {}
  // Mixes `frames` (at most kBlockFrames) into interleaved stereo, clipped to [-1, 1].
  void Mix(VoiceSet& voices, float* stereo, uint32_t frames);

 private:
  void MixSource(Voice& v, VoiceSet& voices, uint32_t frames);

  const uint8_t* base_;
};

}  // namespace rex::audio
