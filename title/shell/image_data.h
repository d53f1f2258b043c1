#pragma once
// The shell's part of the title image's data.
#include <cstdint>
#include <vector>

namespace quarn::shell {

constexpr uint32_t kSineTableAddr = 0x824A06D8;  // 1,024 big-endian 16-bit entries
constexpr int kSineTableEntries = 1024;
extern const uint16_t kSineTable[kSineTableEntries];

extern const float kFrameTimerUnit;   // time units per second: scale = unit / frequency
extern const float kFrameTimerStart;  // total and frame time before the first update
extern const uint32_t kInitConstant32[8];

struct SettingDefault {
  uint32_t addr;
  int32_t value;
};
// In settings-byte order 0..14.
extern const SettingDefault kSettingDefaults[15];
constexpr int32_t kSettingsArray32Default = 1;

// A run of image bytes at a guest address, already in guest (big-endian) order.
struct ImageDataBlock {
  uint32_t addr;
  std::vector<uint8_t> bytes;
};
std::vector<ImageDataBlock> ShellImageData();
// Lays the blocks straight into guest memory (tests, and runs without a written image).
void ShellLayImageData(uint8_t* base);

}  // namespace quarn::shell
