#pragma once
// The output module's constant data in the title image: the level, pan and pitch curves, the
// engine values it passes, and its log texts.
#include <cstdint>
#include <string_view>

#include "rex/core/endian.h"
#include "title/pmw/globals.h"

namespace quarn::pmw {

// Amplitude = kPmwLevelBase ^ (decibels x level exponent scale). The sound manager's volume
// curve is built on the same base.
inline constexpr double kPmwLevelBase = 10.0;
inline constexpr float kPmwLevelExponentScale = 0.05f;
// At and below this many decibels a level is silence (the 0.1 dB scale's -960).
inline constexpr float kPmwLevelFloor = -96.0f;
inline constexpr float kPmwTenthDbScale = 0.1f;
// Centre and back speakers fold into two at -3 dB, which with the pan table below keeps the
// power of a pan constant on two speakers.
inline constexpr float kPmwDownmix = 0.70710677f;
inline constexpr float kPmwMonoScale = 0.5f;
inline constexpr float kPmwLevelLowerBound = 0.0f;
// Pitch: factor = 2 ^ (coarse / 12 + fine / 1200): semitones and cents.
inline constexpr double kPmwPitchBase = 2.0;
inline constexpr float kPmwCoarseScale = 1.0f / 12.0f;
inline constexpr float kPmwFineScale = 1.0f / 1200.0f;
inline constexpr float kPmwRateScale = 1.0f / 48000.0f;
inline constexpr float kPmwMaxFrequencyRatio = 4.0f;
// Start, Stop and the rate of a voice pass wait for one commit at the end of the pass.
inline constexpr uint32_t kPmwOperationSet = 1;
// Bytes per channel that one voice step takes from a player's input rings.
inline constexpr int32_t kPmwVoiceInputCap = 8224;

struct PmwOutputData {
  be<double> level_base;
  be<double> pitch_base;
  be<float> level_floor;
  be<float> level_exponent_scale;
  be<float> zero_amplitude;
  be<float> downmix;
  be<float> mono_scale;
  be<float> level_lower_bound;
  be<float> tenth_db_scale;
  be<float> coarse_scale;
  be<float> fine_scale;
  be<float> rate_scale;
  be<float> max_frequency_ratio;
  be<uint32_t> operation_set;
  be<float> pan_table[16];      // decibels by distance from the speaker in pan steps
  be<uint32_t> speaker_map[6];  // player speaker index -> engine speaker
  be<int16_t> end_frame[2];     // the one silent frame of an end-of-stream buffer
  uint8_t pad[4];
};
static_assert(sizeof(PmwOutputData) == 160 && sizeof(PmwOutputData) == gPmwOutputData.size);

// Pan table entry i in decibels: 20 log10(sqrt(2) sin(pi/4 (1 - i/15))), the floor at i = 15.
float PmwPanTableDb(int i);

// name, text.
#define QUARN_PMW_OUTPUT_TEXTS(X) \
  X(kOtxLockInit, "pmw output: the output lock could not be created") \
  X(kOtxNoEngine, "pmw output: no audio engine is set") \
  X(kOtxCreateNullOut, "pmw output: voice create with a null out-pointer") \
  X(kOtxAllocFailed, "pmw output: the voice object could not be allocated") \
  X(kOtxCreateFailed, "pmw output: CreateSourceVoice failed (%08X)") \
  X(kOtxSubmitFailed, "pmw output: SubmitSourceBuffer failed (%08X)") \
  X(kOtxEndFailed, "pmw output: the end-of-stream buffer failed (%08X)") \
  X(kOtxFreeBad, "pmw output: free of a null or invalid voice") \
  X(kOtxStartBad, "pmw output: start of a null or invalid voice") \
  X(kOtxStopBad, "pmw output: stop of a null or invalid voice") \
  X(kOtxStepBad, "pmw output: step of a null or invalid voice") \
  X(kOtxVoiceBad, "pmw output: voice operation on a null or invalid voice") \
  X(kOtxChannels, "pmw output: channel count outside 1 and 2") \
  X(kOtxAttachNull, "pmw output: attach input with a null voice or ring array") \
  X(kOtxLevelRange, "pmw output: speaker level with a bad channel or speaker") \
  X(kOtxPanChannel, "pmw output: pan of a channel outside 0 and 1") \
  X(kOtxSpeakerIndex, "pmw output: speaker index outside 0 to 5") \
  X(kOtxTakeChannels, "pmw output: voice slot taken with a channel count outside 1 and 2")

enum OutputTextId : uint32_t {
#define QUARN_PMW_OUTPUT_TEXT_ID(name, text) name,
  QUARN_PMW_OUTPUT_TEXTS(QUARN_PMW_OUTPUT_TEXT_ID)
#undef QUARN_PMW_OUTPUT_TEXT_ID
      kOutputTextCount
};

inline constexpr std::string_view kOutputTexts[] = {
#define QUARN_PMW_OUTPUT_TEXT_STR(name, text) text,
    QUARN_PMW_OUTPUT_TEXTS(QUARN_PMW_OUTPUT_TEXT_STR)
#undef QUARN_PMW_OUTPUT_TEXT_STR
};

// Texts lie one after another in gPmwOutputTexts, each terminated and padded to 4 bytes.
constexpr uint32_t OutputTextAddr(OutputTextId id) {
  uint32_t a = gPmwOutputTexts.addr;
  for (uint32_t i = 0; i < id; ++i) a += (uint32_t(kOutputTexts[i].size()) + 1 + 3) & ~3u;
  return a;
}
static_assert(OutputTextAddr(kOutputTextCount) <= gPmwOutputTexts.addr + gPmwOutputTexts.size);

// Writes the output module's data into guest memory (part of the middleware's image data).
void PmwLayOutputData(uint8_t* base);

}  // namespace quarn::pmw
