#pragma once
// Controller bits as the shell's masks carry them.
#include <cstdint>

namespace quarn::shell {

constexpr uint32_t kPadUp = 0x0001;
constexpr uint32_t kPadDown = 0x0002;
constexpr uint32_t kPadLeft = 0x0004;
constexpr uint32_t kPadRight = 0x0008;
constexpr uint32_t kPadStart = 0x0010;
constexpr uint32_t kPadLeftShoulder = 0x0100;
constexpr uint32_t kPadRightShoulder = 0x0200;
constexpr uint32_t kPadLeftTrigger = 0x0400;
constexpr uint32_t kPadRightTrigger = 0x0800;
constexpr uint32_t kPadA = 0x1000;
constexpr uint32_t kPadB = 0x2000;
constexpr uint32_t kPadX = 0x4000;
constexpr uint32_t kPadY = 0x8000;

constexpr uint32_t kTriggerThreshold = 30;   // a trigger counts above this (0..255)
constexpr int32_t kStickThreshold = 0x6000;  // a stick axis counts beyond this

// One pad's contribution to the combined held mask: its buttons, the triggers and both sticks.
uint32_t PadCombinedBits(uint32_t buttons, uint32_t left_trigger, uint32_t right_trigger, int32_t lx, int32_t ly,
                         int32_t rx, int32_t ry);

}  // namespace quarn::shell
