// Bounded random numbers from the C runtime's sequence, and fixed-point sine and cosine from
// the quarter-wave table in the image.
#include "rex/crt/crt.h"
#include "title/shell/image_data.h"
#include "title/shell/platform.h"
#include "title/shell/shell_internal.h"

using namespace quarn::shell;

namespace {

// Turns a 65536-unit angle into one of 4096 steps, whose top two bits pick a quadrant, then
// mirrors or negates it onto the one stored quarter. Results are 16.16 fixed point, with the peaks
// written out because a 16-bit entry cannot hold 0x10000.
constexpr int32_t kOne = 0x10000;

int32_t Quarter(uint8_t* base, uint32_t i) { return int32_t(rex::GuestRead16(base, kSineTableAddr + 2 * i)); }

// Rounds to the nearest step and wraps: 0xFFF8 becomes 0x1000, masked to step 0.
uint32_t AngleStep(uint32_t a) { return ((a + 8) >> 4) & 0xFFF; }

}  // namespace

PPC_FUNC(GameRandom) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  uint64_t r = rex::Call(ctx, base, rand).u32() & 0x7FFF;
  // A bound of 64 gives 0 to 63, as 64 * 0x7FFF >> 15 is 63; a bound of 0 gives 0.
  rex::Return(ctx, uint32_t((uint64_t(n) * r) >> 15) & 0x1FFFF);
}

PPC_FUNC(GameSin) {
  rex::Args a(ctx, base);
  uint32_t i = AngleStep(a.u32(1));
  int32_t v;
  switch (i & 0xC00) {
    case 0x000: v = Quarter(base, i); break;
    case 0x400: v = i == 1024 ? kOne : Quarter(base, 2048 - i); break;
    case 0x800: v = -Quarter(base, i - 2048); break;
    default: v = i == 3072 ? -kOne : -Quarter(base, 4096 - i); break;
  }
  rex::ReturnS(ctx, v);
}

PPC_FUNC(GameCos) {
  rex::Args a(ctx, base);
  uint32_t i = AngleStep(a.u32(1));
  int32_t v;
  switch (i & 0xC00) {
    case 0x000: v = i == 0 ? kOne : Quarter(base, 1024 - i); break;
    case 0x400: v = -Quarter(base, i - 1024); break;
    case 0x800: v = i == 2048 ? -kOne : -Quarter(base, 3072 - i); break;
    default: v = Quarter(base, i - 3072); break;
  }
  rex::ReturnS(ctx, v);
}
