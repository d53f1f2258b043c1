// Layout records and the two lists of glyphs that may not begin or end a line.
#include "rex/core/memory.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

// Fills the layout records that the text code reads by field number, and replaces the two break
// lists. MsgLayoutLoad decodes one record from the caller's operand bytes, while
// MsgSetBreakCharLists runs the loader here twice, once for each list with its own count. A load
// starts from nothing and writes the count last, so an empty text leaves a list of 0 glyphs.
void LoadBreakList(uint8_t* base, uint32_t text, const rex::GuestGlobal& list, const rex::GuestGlobal& count) {
  TextReader r(base, text, "MsgSetBreakCharLists");
  uint32_t n = 0;
  uint8_t hi = 0, lo = 0;
  for (uint32_t at = text; r.Byte(at, &hi) && hi != kTextEnd; at += 2) {
    if (!r.Byte(at + 1, &lo)) break;
    if (!(hi & 0x80)) continue;
    if (n == kMsgBreakListCapacity) {
      Log()->warn("MsgSetBreakCharLists: the list at {:#x} has more than {} glyphs; the rest are left out", text,
                  kMsgBreakListCapacity);
      break;
    }
    // The high bit only marks a glyph pair and is dropped: the bytes 0x81 0x05 are stored as
    // 0x0105.
    rex::GuestWrite16(base, list.addr + 2 * n++, uint16_t((hi & 0x7F) << 8 | lo));
  }
  SetWord(base, count, n);
}

}  // namespace

PPC_FUNC(MsgLayoutLoad) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  uint32_t operands = a.u32(2);
  const MsgLayout* l = Layout(base, record, "MsgLayoutLoad");
  if (!l) return;
  // The full length is checked before the first write, so a record is not left half loaded.
  if (!rex::checked::CanRead(base, operands, 2 * kMsgLayoutFields)) {
    Log()->warn("MsgLayoutLoad: the operands at {:#x} cannot be read; record {} is left as it was", operands, record);
    return;
  }
  auto& fields = const_cast<MsgLayout*>(l)->field;
  for (uint32_t k = 0; k < kMsgLayoutFields; ++k) {
    // Low byte first: 0x34 0x12 gives 0x1234.
    fields[k] = uint16_t(rex::GuestRead8(base, operands + 2 * k) | rex::GuestRead8(base, operands + 2 * k + 1) << 8);
  }
}

PPC_FUNC(MsgLayoutGetFirstWord) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  uint32_t selector = a.u32(2);
  const MsgLayout* l = Layout(base, record, "MsgLayoutGetFirstWord");
  rex::Return(ctx, l && selector == 0 ? l->u(0) : 0u);
}

PPC_FUNC(MsgSetBreakCharLists) {
  rex::Args a(ctx, base);
  uint32_t before = a.u32(1);
  uint32_t after = a.u32(2);
  LoadBreakList(base, before, gMsgNoBreakBefore, gMsgNoBreakBeforeCount);
  LoadBreakList(base, after, gMsgNoBreakAfter, gMsgNoBreakAfterCount);
}
