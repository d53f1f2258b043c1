// Bounded copies, appends and formatting over the C runtime's bounded routines, and the two
// number-to-text helpers of the library.
#include <algorithm>
#include <array>
#include <optional>

#include "rex/core/memory.h"
#include "title/pmw/internal.h"

namespace pmw {

// Gives a guest argument list (consecutive 8-byte slots, each value in the slot's low word) of
// the variable arguments from position `first` on. The frame must live until the list is used.
// Up to 16 positions are taken; stack slots are read only where the stack is mapped.
uint32_t BuildVaList(PPCContext& ctx, uint8_t* base, std::optional<rex::GuestStackFrame>& frame, int first) {
  constexpr int kPositions = 16;
  std::array<uint64_t, kPositions> words{};
  rex::Memory* memory = rex::Memory::FromBase(base);
  for (int pos = first; pos < kPositions; ++pos) {
    if (pos < 8) {
      words[pos - first] = ctx.gpr(3 + pos).u64;
    } else {
      uint32_t slot = rex::StackArgSlot(ctx.r1.u32, uint32_t(pos - 8));
      if (memory && !memory->IsAccessible(slot, 8, rex::Protect::kRead)) break;
      words[pos - first] = rex::GuestRead64(base, slot);
    }
  }
  frame.emplace(ctx, 8 * kPositions);
  for (int i = 0; i < kPositions; ++i) rex::GuestWrite64(base, frame->addr() + 8 * i, words[i]);
  return frame->addr();
}

}  // namespace pmw

// Every caller relies on a copy or append that does not fit being cut at size - 1 characters and
// kept (paths, report texts), so the unbounded forms use the runtime's truncating count.
constexpr uint32_t kTruncate = 0xFFFFFFFFu;

PPC_FUNC(PmwStrCopy) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, src = ctx.r5.u32;
  rex::Call(ctx, base, strncpy_s, dst, size, src, kTruncate);
}

PPC_FUNC(PmwStrCopyN) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, src = ctx.r5.u32, n = ctx.r6.u32;
  rex::Call(ctx, base, strncpy_s, dst, size, src, n);
}

PPC_FUNC(PmwStrCat) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, src = ctx.r5.u32;
  rex::Call(ctx, base, strncat_s, dst, size, src, kTruncate);
}

PPC_FUNC(PmwStrCatN) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, src = ctx.r5.u32, n = ctx.r6.u32;
  rex::Call(ctx, base, strncat_s, dst, size, src, n);
}

PPC_FUNC(PmwFormat) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, format = ctx.r5.u32;
  std::optional<rex::GuestStackFrame> frame;
  uint32_t va = pmw::BuildVaList(ctx, base, frame, 3);
  int32_t n = rex::Call(ctx, base, vsprintf_s, dst, size, format, va);
  frame.reset();
  rex::ReturnS(ctx, n);
}

PPC_FUNC(PmwFormatV) {
  uint32_t dst = ctx.r3.u32, size = ctx.r4.u32, format = ctx.r5.u32, va = ctx.r6.u32;
  rex::Call(ctx, base, vsprintf_s, dst, size, format, va);
}

// Keeps the lowest size - 1 digits when the number does not fit.
PPC_FUNC(PmwIntToText) {
  int32_t value = ctx.r3.s32;
  uint32_t dst = ctx.r4.u32, size = ctx.r5.u32;
  if (size == 0) return;  // no room even for the terminator
  char digits[34];
  int count = 0;
  int64_t v = value < 0 ? -int64_t(value) : int64_t(value);
  do {
    digits[count++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0 && count < 32);
  if (value < 0) digits[count++] = '-';
  uint32_t n = std::min<uint32_t>(uint32_t(count), size - 1);
  char* out = pmw::Str(base, dst);
  for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

PPC_FUNC(PmwFormatError) {
  int32_t first = ctx.r3.s32, second = ctx.r4.s32;
  uint32_t dst = ctx.r5.u32, size = ctx.r6.u32;
  if (size == 0) return;
  rex::Call(ctx, base, PmwIntToText, first, dst, size);
  uint32_t length = pmw::StrLen(base, dst);
  rex::Call(ctx, base, PmwStrCatN, dst, size, pmw::Text(pmw::kTxtFormatErrorSeparator), size - length - 1);
  length = pmw::StrLen(base, dst);
  rex::Call(ctx, base, PmwIntToText, second, dst + length, size - length);
}
