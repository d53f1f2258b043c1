// Bounded copies, appends and formatting over the C runtime's bounded routines, and the two
// number-to-text helpers of the library.
#include <algorithm>
#include <array>
#include <optional>

#include "rex/core/memory.h"
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Every caller relies on a copy or append that does not fit being cut at size - 1 characters and
// kept (paths, report texts), so the unbounded forms use the runtime's truncating count.
constexpr uint32_t kTruncate = 0xFFFFFFFFu;

}  // namespace

// Gives a guest argument list (consecutive 8-byte slots, each value in the slot's low word) of
// the variable arguments from position `first` on. The frame must live until the list is used.
// Positions up to 16 are taken; stack slots are read only where the stack is mapped.
uint32_t BuildVaList(PPCContext& ctx, uint8_t* base, const rex::Args& args, std::optional<rex::GuestStackFrame>& frame,
                     int first) {
  constexpr int kPositions = 16;
  std::array<uint64_t, kPositions> words{};
  rex::Memory* memory = rex::Memory::FromBase(base);
  for (int pos = first; pos <= kPositions; ++pos) {
    if (pos > 8) {
      uint32_t slot = rex::StackArgSlot(args.entry_r1(), uint32_t(pos - 9));
      if (memory && !memory->IsAccessible(slot, 8, rex::Protect::kRead)) break;
    }
    words[pos - first] = args.u64(pos);
  }
  frame.emplace(ctx, 8 * kPositions);
  for (int i = 0; i < kPositions; ++i) rex::GuestWrite64(base, frame->addr() + 8 * i, words[i]);
  return frame->addr();
}

}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwStrCopy) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), src = a.u32(3);
  rex::Call(ctx, base, strncpy_s, dst, size, src, kTruncate);
}

PPC_FUNC(PmwStrCopyN) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), src = a.u32(3), n = a.u32(4);
  rex::Call(ctx, base, strncpy_s, dst, size, src, n);
}

PPC_FUNC(PmwStrCat) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), src = a.u32(3);
  rex::Call(ctx, base, strncat_s, dst, size, src, kTruncate);
}

PPC_FUNC(PmwStrCatN) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), src = a.u32(3), n = a.u32(4);
  rex::Call(ctx, base, strncat_s, dst, size, src, n);
}

PPC_FUNC(PmwFormat) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), format = a.u32(3);
  std::optional<rex::GuestStackFrame> frame;
  uint32_t va = BuildVaList(ctx, base, a, frame, 4);
  int32_t n = rex::Call(ctx, base, vsprintf_s, dst, size, format, va);
  frame.reset();
  rex::ReturnS(ctx, n);
}

PPC_FUNC(PmwFormatV) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), size = a.u32(2), format = a.u32(3), va = a.u32(4);
  rex::Call(ctx, base, vsprintf_s, dst, size, format, va);
}

// Keeps the lowest size - 1 digits when the number does not fit.
PPC_FUNC(PmwIntToText) {
  rex::Args a(ctx, base);
  int32_t value = a.s32(1);
  uint32_t dst = a.u32(2), size = a.u32(3);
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
  char* out = Str(base, dst);
  for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

PPC_FUNC(PmwFormatError) {
  rex::Args a(ctx, base);
  int32_t first = a.s32(1), second = a.s32(2);
  uint32_t dst = a.u32(3), size = a.u32(4);
  if (size == 0) return;
  rex::Call(ctx, base, PmwIntToText, first, dst, size);
  uint32_t length = StrLen(base, dst);
  rex::Call(ctx, base, PmwStrCatN, dst, size, Text(kTxtFormatErrorSeparator), size - length - 1);
  length = StrLen(base, dst);
  rex::Call(ctx, base, PmwIntToText, second, dst + length, size - length);
}
