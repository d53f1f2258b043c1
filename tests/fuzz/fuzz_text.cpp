// A message text through the whole layout pipeline into a slot, then into the history and its
// view's page. The input gives the parse mode,
// the break flag, the box width, a layout record and the two break-list texts; the rest is the
// text, laid so that it ends on the last byte of a committed page (a read past it faults).
//   byte 0 mode, 1 break flag, 2-3 box width (LE), 4 slot, 5 group, 6-49 record,
//   50 length a, a bytes of list A, length b, b bytes of list B, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/script/script.h"
#include "title/shell/shell.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kTextPage = 0x60000000, kListAPage = 0x60002000, kListBPage = 0x60004000;  // gaps between

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  uint32_t record;

  Env() {
    quarn::test::LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Call(MsgInit);
    env.Call(ScriptInitThreads);
    for (uint32_t p : {kTextPage, kListAPage, kListBPage})
      env.memory().Commit(p, kPage, rex::Protect::kReadWrite, "fuzz");
    record = env.heap().Alloc(44, true);
  }
  // Lays bytes so that they end at the end of the page; returns their address.
  uint32_t AtPageEnd(uint32_t page, const uint8_t* data, size_t size) {
    if (size > kPage) size = kPage;
    uint32_t at = page + kPage - uint32_t(size);
    std::memset(rex::GuestHost(base, page), 0, kPage);
    std::memcpy(rex::GuestHost(base, at), data, size);
    return at;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* e = new Env();
  if (size < 51) return 0;
  uint32_t mode = data[0] % 6, flag = data[1] & 1, box = data[2] | data[3] << 8, slot = data[4] % 11;
  uint32_t group = data[5];
  std::memcpy(rex::GuestHost(e->base, e->record), data + 6, 44);
  size_t at = 50;
  size_t lenA = data[at++];
  if (at + lenA >= size) return 0;
  uint32_t listA = e->AtPageEnd(kListAPage, data + at, lenA);
  at += lenA;
  size_t lenB = data[at++];
  if (at + lenB > size) return 0;
  uint32_t listB = e->AtPageEnd(kListBPage, data + at, lenB);
  at += lenB;
  uint32_t text = e->AtPageEnd(kTextPage, data + at, size - at);

  auto& env = e->env;
  uint32_t layout = mode == 0 ? 0 : 8;
  env.Call(MsgLayoutLoad, layout, e->record);
  env.Call(MsgSetBreakCharLists, listA, listB);
  if (slot < 10) env.Call(MsgSlotReset, slot);
  uint32_t steps = env.Call(MsgParseText, text, mode, uint32_t(data[5]));
  env.Call(MsgClassifyChars, flag);
  env.Call(MsgBreakLines, box);
  env.Call(MsgRevealTiming, steps * 1536);
  if (mode == 0) {
    env.Call(MsgPlaceMainText, slot, layout);
  } else {
    env.Call(MsgPlaceText, layout);
  }
  env.Call(MsgMarkSpan, 24u);
  env.Call(MsgSlotStoreGlyphs, slot, group);
  env.Call(MsgSlotStoreGlyphs, slot, group);  // appends up to the slot's capacity
  env.Call(MsgSlotRevealStep, slot);

  // The same text into the history with the input's record, and the view's page over it.
  env.Call(MsgLayoutLoad, 9u, e->record);
  if (mode == 3) {
    env.Call(MsgLogAppendQuoted, text, 0xFFFFu);
  } else if (mode >= 4) {
    env.Call(MsgLogAppendVariant, text, 0xFFFFFFFFu, 0xFFFFu, uint32_t(data[5]), 24u, mode - 4);
  } else {
    env.Call(MsgLogAppend, text, uint32_t(data[5]), 0u);
  }
  env.Call(MsgLogOpen);
  env.Call(MsgLogLayoutPage);
  env.Call(MsgLogScroll);

  Check(env.Read32(gMsgCodeCount) <= kMsgSlotGlyphs);
  Check(env.Read32(gMsgRevealCount) <= 255 * kMsgSlotGlyphs + kMsgSlotGlyphs);
  Check(env.Read32(gMsgExprCount) <= kMsgExprCapacity);
  Check(env.Read32(gMsgNoBreakBeforeCount) <= kMsgBreakListCapacity);
  Check(env.Read32(gMsgNoBreakAfterCount) <= kMsgBreakListCapacity);
  Check(env.Read32(gMsgLogEntryCount) <= kMsgLogEntries);
  Check(env.Read32(gMsgLogCharTotal) <= kMsgLogRing);
  Check(env.Read32(gMsgLogFirst) < env.Read32(gMsgLogEntryCount) || env.Read32(gMsgLogEntryCount) == 0);
  for (uint32_t s = 0; s < kMsgSlotCount; ++s) {
    auto& rec = rex::GuestRef<quarn::text::MsgSlot>(e->base, env.Read32(gMsgSlots) + sizeof(quarn::text::MsgSlot) * s);
    Check(rec.glyph_count <= kMsgSlotGlyphs);
  }
  return 0;
}
