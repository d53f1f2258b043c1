// Read flags: one bit a line of every text the script can show, in the bitmap the save data
// keeps; and the share of read lines over the ratio list.
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

// Maps a line of a text entry to one bit of a bitmap, to test it, set it or count it. Bit does the
// mapping and the range checks for all of them, and its -1 means that no byte may be touched. The
// bitmap is reached through a pointer that can be 0; then nothing reads as read and marking does
// nothing.
constexpr uint32_t kNoEntry = 0xFFFF;

// An entry is 8 bytes: the line count, then its first bit. The entry number is not checked here,
// so callers do that first.
uint32_t LineCount(uint8_t* base, uint32_t e) { return rex::GuestRead32(base, gMsgReadEntries.addr + 8 * e); }

// The bit of line i of entry e, or -1 (logged when `who` is given) when the line has none.
int32_t Bit(uint8_t* base, uint32_t e, uint32_t i, const char* who) {
  auto refuse = [&](const char* why) {
    if (who) Log()->warn("{}: entry {} line {}: {}; no read flag", who, e, i, why);
    return -1;
  };
  if (e >= kMsgReadEntryCount) return refuse("the entry is outside the table");
  int32_t first = int32_t(rex::GuestRead32(base, gMsgReadEntries.addr + 8 * e + 4));
  if (first < 0) return refuse("the entry has no read flags");
  if (i >= LineCount(base, e)) return refuse("the line is past the entry's lines");
  // Added in 64 bits, so a large line number cannot wrap round to a small bit.
  uint64_t b = uint64_t(uint32_t(first)) + i;
  if (b >= kMsgReadBitCount) return refuse("the bit is past the bitmap");
  return int32_t(b);
}

bool IsRead(uint8_t* base, uint32_t e, uint32_t i, const char* who) {
  if (e == kNoEntry) return false;
  uint32_t bits = Word(base, gMsgReadBits);
  int32_t b = Bit(base, e, i, who);
  if (bits == 0 || b < 0) return false;
  // Bit 19 is in byte 2, under mask 3 of the table.
  return rex::GuestRead8(base, bits + (uint32_t(b) >> 3)) & rex::GuestRead8(base, gMsgReadMasks.addr + (b & 7));
}

}  // namespace

PPC_FUNC(MsgIsRead) {
  rex::Args a(ctx, base);
  rex::Return(ctx, uint32_t(IsRead(base, a.u32(1), a.u32(2), "MsgIsRead")));
}

PPC_FUNC(MsgMarkRead) {
  rex::Args a(ctx, base);
  uint32_t e = a.u32(1), i = a.u32(2);
  if (e == kNoEntry) return;
  uint32_t bits = Word(base, gMsgReadBits);
  int32_t b = Bit(base, e, i, "MsgMarkRead");
  if (bits == 0 || b < 0) return;
  uint32_t at = bits + (uint32_t(b) >> 3);
  rex::GuestWrite8(base, at, rex::GuestRead8(base, at) | rex::GuestRead8(base, gMsgReadMasks.addr + (b & 7)));
  // Called after the bit is stored, and also when it was already set.
  rex::Call(ctx, base, GameCheckAchievements, 0u);
}

PPC_FUNC(MsgReadRatio) {
  rex::Args a(ctx, base);
  uint32_t readOut = a.u32(1);
  uint32_t totalOut = a.u32(2);
  uint64_t read = 0, total = 0;
  for (uint32_t k = 0; k < kMsgRatioListWords; ++k) {
    uint32_t e = rex::GuestRead32(base, gMsgRatioList.addr + 4 * k);
    if (e == kNoEntry) break;
    if (e >= kMsgReadEntryCount) continue;
    uint32_t n = LineCount(base, e);
    total += n;
    // The null name keeps refused lines out of the log.
    for (uint32_t i = 0; i < n; ++i) read += IsRead(base, e, i, nullptr);
  }
  if (readOut) rex::GuestWrite32(base, readOut, uint32_t(read));
  if (totalOut) rex::GuestWrite32(base, totalOut, uint32_t(total));
  // In hundredths of a percent: 1 line of 3 gives 3333.
  rex::Return(ctx, total == 0 ? 0u : uint32_t(read * 10000 / total));
}
