// Volume, pan, speaker levels and pitch: from the player's units to the source voice's volume,
// output matrix and rate factor.
#include "title/pmw/play/output_internal.h"

namespace quarn::pmw {
namespace {

namespace xa = rex::audio;

// Only a lower limit: a level above the bound passes unchanged, even above 1. A NaN also passes,
// because its comparison is false.
float Raise(float level, float bound) { return level < bound ? bound : level; }

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Changes one cell of the voice's 2 by 6 level table, then rebuilds what is derived from it. The
// guard lives until the function returns, so the cell, both mixes and the sent matrix change under
// one hold.
PPC_FUNC(PmwVoiceSetLevelDb) {
  rex::Args a(ctx, base, rex::FloatArgs(4));
  uint32_t voice = a.u32(1);
  int32_t channel = a.s32(2), speaker = a.s32(3);
  float level = a.f(4);
  OutputGuard guard(ctx, base);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxVoiceBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  if (channel < 0 || channel > 1 || speaker < 0 || speaker >= kPmwSpeakers) {
    LogOut(ctx, base, kOtxLevelRange);
    rex::ReturnS(ctx, -1);
    return;
  }
  v->speaker_levels[channel][speaker] = LevelAmplitude(base, level);
  // Both mixes read the cell just written, and the matrix step reads the mixes, so it has to come
  // last; called earlier, it would send the old mix.
  rex::Call(ctx, base, PmwVoiceMixStereo, voice);
  rex::Call(ctx, base, PmwVoiceMixMono, voice);
  rex::Call(ctx, base, PmwVoiceApplyMatrix, voice);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceSetVolumeDb) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t voice = a.u32(1);
  float level = a.f(2);
  PmwVoiceObject& v = Voice(base, voice);
  float amplitude = LevelAmplitude(base, level);
  // The engine gets the amplitude, while the voice keeps the level as passed in. Without an engine
  // voice the level is still stored.
  if (uint32_t ev = v.engine_voice) Method(ctx, base, ev, xa::voice_slot::kSetVolume, amplitude, 0u);
  v.volume_level = level;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceMixStereo) {
  rex::Args a(ctx, base);
  PmwVoiceObject& v = Voice(base, a.u32(1));
  const PmwOutputData& d = OutData(base);
  const float k = d.downmix, bound = d.level_lower_bound;
  for (int c = 0; c < 2; ++c) {
    auto& s = v.speaker_levels[c];
    // Entries 2 and 4 go to the left and 2 and 5 to the right, scaled by k; entry 3 goes to
    // neither. With k = 0.5 and s[0] = 1, s[2] = 0.5, s[4] = 0.25, left is 0.25 + 0.125 + 1 =
    // 1.375.
    float left = k * float(s[2]);
    left = left + k * float(s[4]);
    left = left + float(s[0]);
    float right = k * float(s[2]);
    right = right + k * float(s[5]);
    right = right + float(s[1]);
    v.stereo_levels[c][0] = Raise(left, bound);
    v.stereo_levels[c][1] = Raise(right, bound);
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceMixMono) {
  rex::Args a(ctx, base);
  PmwVoiceObject& v = Voice(base, a.u32(1));
  const PmwOutputData& d = OutData(base);
  const float k = d.downmix, bound = d.level_lower_bound;
  for (int c = 0; c < 2; ++c) {
    auto& s = v.speaker_levels[c];
    // Summed again from the speaker levels, as stereo_levels are already raised to the bound. The
    // order of additions differs from the stereo mix, so the last bit may too.
    float left = float(s[0]) + k * float(s[4]) + k * float(s[2]);
    float right = k * float(s[2]) + float(s[1]) + k * float(s[5]);
    v.mono_levels[c] = Raise(float(d.mono_scale) * (left + right), bound);
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceApplyMatrix) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  uint32_t ev = v.engine_voice;
  if (ev == 0) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t mode = Output(base).channel_mode;
  int32_t outputs = std::clamp<int32_t>(v.output_count, 0, kPmwVoiceOutputs);
  for (int32_t i = 0; i < outputs; ++i) {
    uint32_t out_voice = v.output_voices[i];
    if (out_voice == 0) continue;
    int32_t n;
    {
      rex::GuestStackFrame frame(ctx, sizeof(xa::XAudio2VoiceDetails));
      // Cleared first, so a call that fills nothing in leaves n at 0 and not at stale stack
      // contents.
      std::memset(rex::GuestHost(base, frame.addr()), 0, sizeof(xa::XAudio2VoiceDetails));
      Method(ctx, base, out_voice, xa::voice_slot::kGetVoiceDetails, frame.addr());
      n = int32_t(uint32_t(rex::GuestRef<xa::XAudio2VoiceDetails>(base, frame.addr()).input_channels));
    }
    int32_t d;
    if (mode == 1) {
      d = n == 0 ? 0 : 1;
    } else if (mode == 2) {
      d = std::min(n, 2);
    } else {
      // Above 5 inputs the count is held at 6, the number of speaker levels: 8 gives 6, while 4
      // stays 4.
      d = n > 5 ? 6 : n;
    }
    rex::GuestStackFrame frame(ctx, 12 * sizeof(float));
    auto* m = &rex::GuestRef<be<float>>(base, frame.addr());
    for (int e = 0; e < 12; ++e) m[e] = 0.0f;
    // Overwritten below whenever there is a destination channel; it stays only when d is 0.
    m[0] = float(OutData(base).zero_amplitude);
    for (int src = 0; src < 2; ++src) {
      if (d == 1) {
        m[src] = float(v.mono_levels[src]);
      } else if (d == 2) {
        // XAudio2 orders the matrix by destination, then source: with two sources, source 0 to
        // destination 1 is m[2]. Six destinations fill all 12 cells.
        for (int dst = 0; dst < 2; ++dst) m[dst * 2 + src] = float(v.stereo_levels[src][dst]);
      } else {
        for (int dst = 0; dst < std::min(d, 6); ++dst) m[dst * 2 + src] = float(v.speaker_levels[src][dst]);
      }
    }
    Method(ctx, base, ev, xa::voice_slot::kSetOutputMatrix, out_voice, 2u, uint32_t(d), frame.addr(), 0u);
  }
  rex::Return(ctx, 0);
}

// Slot operations.

PPC_FUNC(PmwOutputSetVolume) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t volume = a.s32(2);
  PmwVoiceSlot& s = Slot(base, slot);
  if (uint32_t voice = s.voice) {
    // Only the voice gets the scaled value; the slot keeps the integer, with or without a voice.
    rex::Call(ctx, base, PmwVoiceSetVolumeDb, voice, float(volume) * float(OutData(base).tenth_db_scale));
  }
  s.volume = volume;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceSetPan) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t channel = a.s32(2), pan = a.s32(3);
  // The slot keeps two pans; another channel would write over its ring references.
  if (channel < 0 || channel > 1) {
    LogOut(ctx, base, kOtxPanChannel);
    rex::ReturnS(ctx, -1);
    return;
  }
  PmwVoiceSlot& s = Slot(base, slot);
  s.pan[channel] = pan;
  // Once explicit levels are set, a pan is only remembered and the call still succeeds.
  if (s.explicit_levels != 0) {
    rex::Return(ctx, 0);
    return;
  }
  const PmwOutputData& d = OutData(base);
  int64_t p = pan;
  // Distance from 0, held at 15, the last table index used. The 64-bit input keeps pan + 15 and
  // the negation from overflowing. Pan 5 gives ia = 15 (from 20), ib = 10 and im = 5; pan 0 gives
  // 15, 15 and 0.
  auto index = [](int64_t x) { return int32_t(std::min<int64_t>(x < 0 ? -x : x, 15)); };
  int32_t ia = index(p + 15), ib = index(15 - p), im = index(p);
  uint32_t voice = s.voice;
  const float levels[kPmwSpeakers] = {d.pan_table[ia], d.pan_table[ib], d.pan_table[im],
                                      d.level_floor,   d.level_floor,   d.level_floor};
  for (int32_t speaker = 0; speaker < kPmwSpeakers; ++speaker) {
    rex::Call(ctx, base, PmwVoiceSetLevelDb, voice, channel, speaker, levels[speaker]);
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceSetLevel) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t channel = a.s32(2), index = a.s32(3), level = a.s32(4);
  PmwVoiceSlot& s = Slot(base, slot);
  // The speaker map has six entries.
  if (index < 0 || index >= kPmwSpeakers) {
    LogOut(ctx, base, kOtxSpeakerIndex);
    rex::ReturnS(ctx, -1);
    return;
  }
  int32_t result = 0;
  if (uint32_t voice = s.voice) {
    const PmwOutputData& d = OutData(base);
    result = rex::Call(ctx, base, PmwVoiceSetLevelDb, voice, channel, int32_t(uint32_t(d.speaker_map[index])),
                       float(level) * float(d.tenth_db_scale))
                 .s32();
  }
  // Set even without a voice or after a refused level, so later pans no longer reach the speakers.
  s.explicit_levels = 1;
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwOutputVoiceSetValue) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t coarse = a.s32(2), fine = a.s32(3);
  PmwVoiceSlot& s = Slot(base, slot);
  // Wraps rather than overflows on values from outside.
  s.pitch = int32_t(uint32_t(coarse) * 100u + uint32_t(fine));
  if (uint32_t voice = s.voice) {
    const PmwOutputData& d = OutData(base);
    // Coarse and fine add up in the exponent, so their factors multiply; 0 and 0 give a factor of
    // 1. The slot's own pitch is a plain sum: coarse 2 and fine 50 store 250.
    float exponent = float(float(coarse) * float(d.coarse_scale) + float(fine) * float(d.fine_scale));
    auto factor = float(std::pow(double(d.pitch_base), double(exponent)));
    rex::Call(ctx, base, PmwVoiceSetFactor, voice, factor);
    // Leaves r3 as PmwVoiceSetFactor set it, so its result becomes this function's; without a
    // voice the result is 0.
    return;
  }
  rex::Return(ctx, 0);
}
