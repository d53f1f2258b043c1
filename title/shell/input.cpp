// Controller input: four pads folded into button masks, with two auto-repeat schedules.
#include <cstddef>

#include "rex/core/log.h"

#include "title/shell/input.h"
#include "title/shell/platform.h"
#include "title/shell/shell_internal.h"

using namespace quarn::shell;

namespace {

// Polls up to four controllers, keeps held and newly pressed buttons for each, and merges them
// with triggers and sticks into one combined mask. The repeat step then turns that mask into a
// steady and an accelerating repeat mask. Presses are found by comparing with the previous poll,
// and hold times count polls, so the timing assumes one poll per frame. The active pad word
// decides who is read: 255 admits all four pads, 0 to 3 just that one.
constexpr uint32_t kNoPad = 255;
constexpr uint32_t kPadCount = 4;
constexpr uint32_t kStart = 0x0010;
constexpr uint32_t kA = 0x1000;

// The two repeat schedules of a held button, in frames held. Both fire on the first frame. The
// steady one then fires every kSteadyPeriod frames from kRepeatFrom on; the accelerating one
// fires with it until kFastFrom, every kFastPeriod frames until kFullFrom, then every frame.
constexpr uint32_t kRepeatFrom = 30;
constexpr uint32_t kFastFrom = 90;
constexpr uint32_t kFullFrom = 180;
constexpr uint32_t kSteadyPeriod = 4;
constexpr uint32_t kFastPeriod = 2;

// The platform's controller state record.
struct PadState {
  rex::be<uint32_t> packet;
  rex::be<uint16_t> buttons;
  uint8_t left_trigger;
  uint8_t right_trigger;
  rex::be<int16_t> left_x, left_y, right_x, right_y;
};
// XInputGetState fills this record in guest memory, so the offsets and big-endian fields must
// match the platform's layout exactly.
static_assert(sizeof(PadState) == 16 && offsetof(PadState, left_trigger) == 6 && offsetof(PadState, right_y) == 14);

struct PadVibration {
  rex::be<uint16_t> left;
  rex::be<uint16_t> right;
};
static_assert(sizeof(PadVibration) == 4);

// Both comparisons are strict, so an axis at exactly 24576 gives no bit. A stick at (-30000,
// 25000) gives left and up together.
uint32_t StickBits(int32_t x, int32_t y) {
  uint32_t bits = 0;
  if (x < -kStickThreshold) bits |= kPadLeft;
  if (x > kStickThreshold) bits |= kPadRight;
  if (y > kStickThreshold) bits |= kPadUp;
  if (y < -kStickThreshold) bits |= kPadDown;
  return bits;
}

}  // namespace

namespace quarn::shell {

uint32_t PadCombinedBits(uint32_t buttons, uint32_t left_trigger, uint32_t right_trigger, int32_t lx, int32_t ly,
                         int32_t rx, int32_t ry) {
  // The button word is taken over unchanged because the masks use the platform's own bit values.
  // Stick directions share the d-pad bits, so callers can't tell the two apart.
  uint32_t bits = buttons;
  if (left_trigger > kTriggerThreshold) bits |= kPadLeftTrigger;
  if (right_trigger > kTriggerThreshold) bits |= kPadRightTrigger;
  return bits | StickBits(lx, ly) | StickBits(rx, ry);
}

}  // namespace quarn::shell

PPC_FUNC(GameInputInit) {
  for (const rex::GuestGlobal* g :
       {&gPadHeld, &gPadPressed, &gPadHeldAll, &gPadPressedAll, &gPadRepeatSteady, &gPadRepeatAccel, &gPadHoldFrames,
        &gPadSteadyCount, &gPadFastCount, &gPadFullCount}) {
    // Dividing the size by four clears single words and arrays alike, for example 4 words for
    // gPadHeld and 32 for gPadHoldFrames.
    for (uint32_t i = 0; i < g->size / 4; ++i) SetWord(base, *g, 0, i);
  }
  // Zero would select pad 0 alone, so this word needs its own value to let every pad in.
  SetWord(base, gActivePad, kNoPad);
}

PPC_FUNC(GameInputPoll) {
  uint32_t previousAll = Word(base, gPadHeldAll);
  uint32_t all = 0;
  uint32_t active = Word(base, gActivePad);
  rex::GuestStackFrame frame(ctx, sizeof(PadState));
  for (uint32_t pad = 0; pad < kPadCount; ++pad) {
    uint32_t previous = Word(base, gPadHeld, pad);
    // A pad that is shut out or fails to answer counts as fully released, so its buttons can't
    // stay stuck down.
    uint32_t held = 0;
    if (active == kNoPad || active == pad) {
      uint32_t result = rex::Call(ctx, base, XInputGetState, pad, frame.addr());
      if (result == 0) {
        const auto& s = rex::GuestRef<PadState>(base, frame.addr());
        // The per-pad words hold just the real buttons; triggers and sticks reach the combined
        // mask alone.
        held = s.buttons;
        all |= PadCombinedBits(held, s.left_trigger, s.right_trigger, s.left_x, s.left_y, s.right_x, s.right_y);
      }
    }
    SetWord(base, gPadHeld, held, pad);
    SetWord(base, gPadPressed, held & ~previous, pad);
  }
  // GameInputRepeat reads this word, so it must be stored before the call or the repeats would lag
  // one poll behind.
  SetWord(base, gPadHeldAll, all);
  rex::Call(ctx, base, GameInputRepeat);
  // A button already held on one pad gives no new combined press when a second pad presses it,
  // though gPadPressed still records it for that pad.
  SetWord(base, gPadPressedAll, all & ~previousAll);
}

PPC_FUNC(GameInputRepeat) {
  uint32_t held = Word(base, gPadHeldAll);
  uint32_t steady = 0, accel = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t bit = 1u << i;
    // Releasing a button clears its counters, so the next press fires at once and waits through
    // the full delay again.
    if (!(held & bit)) {
      for (const rex::GuestGlobal* g : {&gPadHoldFrames, &gPadSteadyCount, &gPadFastCount, &gPadFullCount}) {
        SetWord(base, *g, 0, i);
      }
      continue;
    }
    uint32_t h = Word(base, gPadHoldFrames, i) + 1;
    SetWord(base, gPadHoldFrames, h, i);
    if (h == 1) {
      steady |= bit;
      accel |= bit;
    }
    if (h >= kRepeatFrom) {
      // Counting starts at frame 30 and reaches 4 at frame 33, so the steady mask fires on frames
      // 1, 33, 37, 41 and so on.
      uint32_t c = Word(base, gPadSteadyCount, i) + 1;
      if (c >= kSteadyPeriod) {
        c = 0;
        steady |= bit;
        // From frame 90 the fast counter takes over the accelerating mask, firing on frames 91, 93
        // and so on up to 179, then on every frame from 180.
        if (h < kFastFrom) accel |= bit;
      }
      SetWord(base, gPadSteadyCount, c, i);
    }
    if (h >= kFastFrom && h < kFullFrom) {
      uint32_t c = Word(base, gPadFastCount, i) + 1;
      if (c >= kFastPeriod) {
        c = 0;
        accel |= bit;
      }
      SetWord(base, gPadFastCount, c, i);
    }
    if (h >= kFullFrom) {
      accel |= bit;
      SetWord(base, gPadFullCount, 0, i);  // its period is one frame: the count never rises
    }
  }
  SetWord(base, gPadRepeatSteady, steady);
  SetWord(base, gPadRepeatAccel, accel);
}

// The pad number comes from a script: anything but a pad or "none" would shut every pad out.
PPC_FUNC(GameSetActivePad) {
  rex::Args a(ctx, base);
  uint32_t pad = a.u32(1);
  if (pad >= kPadCount && pad != kNoPad) {
    rex::log::Get("shell")->warn("GameSetActivePad: controller {} is not 0..3 or 255; ignored", int32_t(pad));
    return;
  }
  // Choosing one pad makes the next poll report the others as released; 255 opens all four again.
  SetWord(base, gActivePad, pad);
}

PPC_FUNC(GameFindStartPad) {
  for (uint32_t pad = 0; pad < kPadCount; ++pad) {
    // This tests new presses, not held buttons, and the lowest pad number wins if several press in
    // the same poll.
    if (Word(base, gPadPressed, pad) & (kStart | kA)) return rex::Return(ctx, pad);
  }
  rex::Return(ctx, kNoPad);
}

PPC_FUNC(GameSetVibration) {
  rex::Args a(ctx, base);
  uint32_t pad = a.u32(1);
  uint32_t left = a.u32(2);
  uint32_t right = a.u32(3);
  rex::GuestStackFrame frame(ctx, sizeof(PadVibration));
  auto& v = rex::GuestRef<PadVibration>(base, frame.addr());
  // The casts keep the low 16 bits, so 65535 is the strongest value and 65536 would become 0.
  v.left = uint16_t(left);
  v.right = uint16_t(right);
  rex::Call(ctx, base, ShellSys().XInputSetState, pad, frame.addr());
}
