#pragma once
// The shell's part of the title image's data.
#include <cstdint>
#include <vector>

#include "rex/core/endian.h"

namespace quarn::shell {

constexpr uint32_t kSineTableAddr = 0x824A06D8;  // 1,024 big-endian 16-bit entries
constexpr int kSineTableEntries = 1024;
extern const uint16_t kSineTable[kSineTableEntries];

// The frame timer's constants, at gFrameTimerConstants.
struct GameFrameTimerConstants {
  rex::be<float> unit;   // time units per second: scale = unit / frequency
  rex::be<float> start;  // total and frame time before the first update
};
static_assert(sizeof(GameFrameTimerConstants) == 8);
extern const float kFrameTimerUnit;
extern const float kFrameTimerStart;
extern const uint32_t kInitConstant32[8];

// The settings defaults at gSettingDefaults: words 0..14 for the settings words in
// settings-byte order, word 15 for every word of gSettingsArray32.
extern const int32_t kSettingDefaults[15];
constexpr int32_t kSettingsArray32Default = 1;
constexpr uint32_t kSettingsArray32DefaultWord = 15;

// Bytes of the title image and the guest address they go to, already in guest (big-endian) order.
struct ImageBytes {
  uint32_t addr;
  std::vector<uint8_t> bytes;
};
std::vector<ImageBytes> ShellImageData();
// Lays the blocks straight into guest memory (tests, and runs without a written image).
void ShellLayImageData(uint8_t* base);

}  // namespace quarn::shell
