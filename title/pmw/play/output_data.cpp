// The output module's data in the title image.
#include "title/pmw/play/output_data.h"

#include <cmath>
#include <cstring>

#include "rex/core/guest.h"

namespace quarn::pmw {

float PmwPanTableDb(int i) {
  // At 15 the sine is 0 and its logarithm has no finite value, so the floor stands in. Entry 0
  // gives an amplitude of 1, or 0 dB, and entry 14 about -22.6 dB.
  if (i >= 15) return kPmwLevelFloor;
  double amplitude = std::sqrt(2.0) * std::sin(M_PI / 4.0 * (1.0 - i / 15.0));
  return float(20.0 * std::log10(amplitude));
}

void PmwLayOutputData(uint8_t* base) {
  auto& d = rex::GuestRef<PmwOutputData>(base, gPmwOutputData.addr);
  // Must come first: the end-of-stream frame is not assigned below and gets its silence from this.
  std::memset(&d, 0, sizeof(d));
  d.level_base = kPmwLevelBase;
  d.pitch_base = kPmwPitchBase;
  d.level_floor = kPmwLevelFloor;
  d.level_exponent_scale = kPmwLevelExponentScale;
  d.zero_amplitude = 0.0f;
  d.downmix = kPmwDownmix;
  d.mono_scale = kPmwMonoScale;
  d.level_lower_bound = kPmwLevelLowerBound;
  d.tenth_db_scale = kPmwTenthDbScale;
  d.coarse_scale = kPmwCoarseScale;
  d.fine_scale = kPmwFineScale;
  d.rate_scale = kPmwRateScale;
  d.max_frequency_ratio = kPmwMaxFrequencyRatio;
  d.operation_set = kPmwOperationSet;
  for (int i = 0; i < 16; ++i) d.pan_table[i] = PmwPanTableDb(i);
  for (uint32_t s = 0; s < 6; ++s) d.speaker_map[s] = s;
  for (uint32_t i = 0; i < kOutputTextCount; ++i) {
    auto id = OutputTextId(i);
    char* dst = reinterpret_cast<char*>(rex::GuestHost(base, OutputTextAddr(id)));
    std::memcpy(dst, kOutputTexts[i].data(), kOutputTexts[i].size());
    // The string view's size leaves out the terminator, so it is written separately.
    // OutputTextAddr reserves room for it: a 36-character text takes 40 bytes.
    dst[kOutputTexts[i].size()] = 0;
  }
}

}  // namespace quarn::pmw
