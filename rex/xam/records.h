/*
 * Byte-exact overlays for guest memory: the be<> fields keep the guest's big-endian order whatever
 * the host's is, and the static_asserts stop the build when a size or a checked offset moves.
 * Calls either access a record in place through a guest reference or build it on the host and copy
 * it whole.
 */
#pragma once
// Records that the controller and user calls fill in guest memory, in the console SDK's layout.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"

namespace rex::xam {

struct X_XINPUT_GAMEPAD {
  be<uint16_t> buttons;
  uint8_t left_trigger;
  uint8_t right_trigger;
  be<int16_t> thumb_lx;
  be<int16_t> thumb_ly;
  be<int16_t> thumb_rx;
  be<int16_t> thumb_ry;
};
static_assert(sizeof(X_XINPUT_GAMEPAD) == 12 && offsetof(X_XINPUT_GAMEPAD, thumb_lx) == 4);

struct X_XINPUT_STATE {
  be<uint32_t> packet_number;
  X_XINPUT_GAMEPAD gamepad;
};
static_assert(sizeof(X_XINPUT_STATE) == 16 && offsetof(X_XINPUT_STATE, gamepad) == 4);

struct X_XINPUT_VIBRATION {
  be<uint16_t> left_motor_speed;
  be<uint16_t> right_motor_speed;
};
static_assert(sizeof(X_XINPUT_VIBRATION) == 4);

// Six 4-byte fields put user_name at offset 24, and its 16 bytes end the record at 40. The name
// has room for 15 characters and the terminating zero.
struct X_XUSER_SIGNIN_INFO {
  be<uint32_t> xuid_high;  // the 64-bit id, split to keep the record 4-aligned
  be<uint32_t> xuid_low;
  be<uint32_t> info_flags;
  be<uint32_t> signin_state;
  be<uint32_t> guest_number;
  be<uint32_t> sponsor_user_index;
  char user_name[16];
};
static_assert(sizeof(X_XUSER_SIGNIN_INFO) == 40 && offsetof(X_XUSER_SIGNIN_INFO, user_name) == 24);

// One entry of the title's list, with a stride of 8 bytes: entry 2 starts 16 bytes in.
struct X_XUSER_ACHIEVEMENT {
  be<uint32_t> user_index;
  be<uint32_t> achievement_id;
};
static_assert(sizeof(X_XUSER_ACHIEVEMENT) == 8);

struct X_MESSAGEBOX_RESULT {
  be<uint32_t> button_pressed;
  be<uint16_t> passcode[4];
};
static_assert(sizeof(X_MESSAGEBOX_RESULT) == 12);

// Controller button bits.
constexpr uint16_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008;
// The bits combine in the buttons field: Start together with A is 0x1010.
constexpr uint16_t kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080;
constexpr uint16_t kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200;
constexpr uint16_t kPadA = 0x1000, kPadB = 0x2000, kPadX = 0x4000, kPadY = 0x8000;

}  // namespace rex::xam
