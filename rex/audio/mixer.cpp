/*
 * Mixes a block in three passes whose order matters: clear the mastering buffers, add the started
 * source voices into them, then fold each buffer down to stereo. Mixing also moves the voices'
 * play positions on, so the caller must keep other threads off the voices meanwhile.
 */
#include "rex/audio/mixer.h"

#include <algorithm>

namespace rex::audio {
namespace {
constexpr float kDownmix = 0.70710678f;
constexpr uint32_t kMaxSends = 8;
}  // namespace

void Mixer::MixSource(Voice& v, VoiceSet& voices, uint32_t frames) {
  // This voice's destinations, gathered once per block.
  struct Dest {
    Voice* voice;
    const float* m;
  };
  Dest dests[kMaxSends];
  uint32_t nd = 0;
  for (uint32_t d : v.sends) {
    Voice* dv = voices.Find(d);
    if (dv && nd < kMaxSends) dests[nd++] = {dv, v.matrices[d].data()};
  }
  // Source frames used per output frame: 44100 Hz at ratio 1 gives 0.91875, and 48000 Hz at ratio
  // 2 gives 2.
  const double step = double(v.ratio) * v.rate / kMixRate;
  const uint32_t sc = v.channels;
  for (uint32_t i = 0; i < frames; ++i) {
    float x[2];
    const float f = float(v.frac);
    // Linear interpolation: frac runs from 0 at frame a up to, but not including, 1 at frame b.
    for (uint32_t c = 0; c < sc; ++c) x[c] = (v.a[c] + (v.b[c] - v.a[c]) * f) * v.volume;
    for (uint32_t k = 0; k < nd; ++k) {
      Voice& dv = *dests[k].voice;
      const float* m = dests[k].m;
      float* out = dv.mix.data() + size_t(i) * dv.channels;
      for (uint32_t d = 0; d < dv.channels; ++d) {
        float acc = 0;
        for (uint32_t c = 0; c < sc; ++c) acc += m[d * sc + c] * x[c];
        out[d] += acc;
      }
    }
    v.frac += step;
    // A loop, not a single test, because a step above 1 passes several source frames per output
    // frame.
    while (v.frac >= 1.0) {
      v.frac -= 1.0;
      v.a[0] = v.b[0];
      v.a[1] = v.b[1];
      v.PullFrame(base_, v.b);
    }
  }
}

void Mixer::Mix(VoiceSet& voices, float* stereo, uint32_t frames) {
  std::fill(stereo, stereo + 2 * size_t(frames), 0.0f);
  for (auto& [addr, mv] : voices.voices()) {
    if (mv->mastering) mv->mix.assign(size_t(frames) * mv->channels, 0.0f);
  }
  for (auto& [addr, v] : voices.voices()) {
    if (v->mastering || !v->started) continue;
    if (v->silent()) {
      // Dropping the fraction makes the voice start on a whole frame when it next has sound.
      v->frac = 0;
      continue;
    }
    MixSource(*v, voices, frames);
  }
  for (auto& [addr, mv] : voices.voices()) {
    if (!mv->mastering) continue;
    const uint32_t ch = mv->channels;
    const float gain = mv->volume;
    for (uint32_t i = 0; i < frames; ++i) {
      const float* in = mv->mix.data() + size_t(i) * ch;
      float l, r;
      if (ch == 1) {
        l = r = in[0];
      } else {
        l = in[0];
        r = in[1];
        if (ch > 2) l += kDownmix * in[2], r += kDownmix * in[2];  // centre; 3 is the LFE
        if (ch > 4) l += kDownmix * in[4];
        if (ch > 5) r += kDownmix * in[5];
        if (ch > 6) l += kDownmix * in[6];
        if (ch > 7) r += kDownmix * in[7];
      }
      stereo[2 * i] += l * gain;
      stereo[2 * i + 1] += r * gain;
    }
  }
  // Clipping comes last, so it acts on the sum of all mastering voices.
  for (size_t i = 0; i < 2 * size_t(frames); ++i) stereo[i] = std::clamp(stereo[i], -1.0f, 1.0f);
}

}  // namespace rex::audio
