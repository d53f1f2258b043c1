// The item pop-up: a bar a newly obtained item over the main game screen, sliding in from the
// left, staying and sliding out again; the scene frame steps and draws it.
#include <algorithm>

#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

using namespace quarn::screens;

namespace {

// Laid over guest memory, so the fields are big-endian and the size must stay 12 bytes.
struct ItemPopupEntry {
  rex::be<uint32_t> item;
  rex::be<uint32_t> timer;  // frames left; drawn while 1..239
  rex::be<uint32_t> width;  // the wider of the heading and the name at size 20
};
static_assert(sizeof(ItemPopupEntry) == 12);
constexpr uint32_t kPopupRoom = gItemPopupList.size / sizeof(ItemPopupEntry);

constexpr uint32_t kFlagItemFirst = 2510, kFlagNewsWanted = 1906;
constexpr uint32_t kNameBank = 2, kHeadingSpecial = 79, kHeadingItem = 80, kFirstName = 81;
constexpr uint32_t kTextSize = 20;
constexpr uint32_t kTimer = 240, kStagger = 3;

// Does no range check; callers keep i below kPopupRoom.
ItemPopupEntry& Entry(uint8_t* base, uint32_t i) {
  return rex::GuestRef<ItemPopupEntry>(base, gItemPopupList.addr + sizeof(ItemPopupEntry) * i);
}
// The stored count is capped to the list's room, so the update and draw loops can't run past its
// end.
uint32_t Count(uint8_t* base) { return std::min(Word(base, gItemPopupCount), kPopupRoom); }
uint32_t Heading(uint32_t item) { return item < kFirstCollectionItem ? kHeadingSpecial : kHeadingItem; }

uint32_t Measure(PPCContext& ctx, uint8_t* base, uint32_t entry) {
  uint32_t text = rex::Call(ctx, base, MsgTextAddress, kNameBank, entry);
  return rex::Call(ctx, base, MsgMeasureText, text, 255u, kTextSize);
}

// The item's flag must be set before this call, because ScreenCollectionGather reads the flags to
// build the owned bytes. The variable lets ScreenCollectionOpen place its cursor on the item in
// modes 2 and 3.
void MarkNewEntry(PPCContext& ctx, uint8_t* base, uint32_t item) {
  SetVar(base, kVarPopupItem, item);
  if (Flag(ctx, base, kFlagNewsWanted)) SetFlag(ctx, base, kFlagEntryNews, true);
  rex::Call(ctx, base, ScreenCollectionGather);
}

}  // namespace

PPC_FUNC(ScreenItemPopupClear) {
  REX_WATCH_CALL();
  SetWord(base, gItemPopupCount, 0);
}

PPC_FUNC(ScreenItemPopupOpen) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t n = a.u32(1);
  // Has to be read before the next line sets the same flag, otherwise every item would count as
  // already owned.
  bool before = Flag(ctx, base, kFlagItemFirst + n);
  SetFlag(ctx, base, kFlagItemFirst + n, true);

  // With this flag set no bar is ever queued. The item counts as new unless its persistent owned
  // byte is already 3, whatever its own flag said before.
  if (Flag(ctx, base, kFlagPersistentView)) {
    SetVar(base, kVarPopupItem, 0);
    if (n < kFirstCollectionItem) return;
    uint32_t id = ItemCollectionId(base, n, "ScreenItemPopupOpen");
    int32_t i = id ? CollectionIndex(id, "ScreenItemPopupOpen") : -1;
    uint32_t owned = Word(base, gCollectionBytes);
    if (i < 0 || owned == 0) return;
    if (rex::GuestRead8(base, owned + uint32_t(i)) != 3) MarkNewEntry(ctx, base, n);
    return;
  }

  if (before || n < kFirstCollectionItem) {
    SetVar(base, kVarPopupItem, 0);
  } else {
    MarkNewEntry(ctx, base, n);
  }
  if (before) return;

  uint32_t i = Word(base, gItemPopupCount);
  if (i >= kPopupRoom) {
    // Once for good: every item obtained while the list is full would say it again.
    WarnOnce("ScreenItemPopupOpen: the pop-up list is full ({} entries); items obtained meanwhile get no bar",
             kPopupRoom);
    return;
  }
  ItemPopupEntry& e = Entry(base, i);
  e.item = n;
  uint32_t timer = kTimer;
  // Keeps bars from entering together. Three items obtained in one frame get 240, 243 and 246, and
  // since nothing is drawn above 239 each slides in three frames after the last. A previous timer
  // of 236 or less is far enough ahead, and the new bar starts at 240.
  if (i > 0 && Entry(base, i - 1).timer >= kTimer - kStagger) timer = Entry(base, i - 1).timer + kStagger;
  e.timer = timer;
  e.width = std::max(Measure(ctx, base, Heading(n)), Measure(ctx, base, kFirstName + n));
  SetWord(base, gItemPopupCount, i + 1);
}

PPC_FUNC(ScreenItemPopupUpdate) {
  REX_WATCH_CALL();
  uint32_t count = Count(base);
  // While messages are hidden the timers stand still, so a bar carries on where it stopped.
  if (count == 0 || Flag(ctx, base, kFlagMessageHidden)) return;
  bool running = false;
  for (uint32_t i = 0; i < count; ++i) {
    ItemPopupEntry& e = Entry(base, i);
    if (e.timer != 0) e.timer = e.timer - 1;
    running |= e.timer != 0;
  }
  // The list is emptied only when every timer has run out. A finished entry keeps its place until
  // then, so the bars below it don't jump up.
  if (!running) SetWord(base, gItemPopupCount, 0);
}

PPC_FUNC(ScreenItemPopupDraw) {
  REX_WATCH_CALL();
  uint32_t count = Count(base);
  if (count == 0 || Flag(ctx, base, kFlagMessageHidden)) return;
  struct Look {
    int32_t alpha, dx;
  };
  auto look = [](uint32_t t) -> Look {
    // The entry runs from alpha 16 and 300 pixels to the left at t = 239 to alpha 240 and 20
    // pixels at t = 225. The exit mirrors it from t = 15 down to 1.
    if (t >= 225 && t <= 239) return {16 * (240 - int32_t(t)), 20 * (224 - int32_t(t))};
    if (t >= 1 && t <= 15) return {16 * int32_t(t), 20 * (int32_t(t) - 16)};
    if (t >= 16 && t <= 224) return {256, 0};
    return {0, 0};
  };
  for (uint32_t i = 0; i < count; ++i) {
    const ItemPopupEntry& e = Entry(base, i);
    if (e.timer < 1 || e.timer > 239) continue;
    Look l = look(e.timer);
    // Only the bar's right end shows, and its position follows the text width. For width 200 at
    // rest x is -509 and the right edge -509 + 829 = 320, while the text runs from 72 to 272.
    rex::Call(ctx, base, DrawSlotRect, kWindowSheet, 1u, 535u, 829u, 69u, uint32_t(int32_t(e.width) - 709 + l.dx),
              uint32_t(72 + 75 * i), kWhite, uint32_t(l.alpha), kIconPair);
  }
  // All bars are drawn before any text, so the font sheet is bound just once.
  rex::Call(ctx, base, DrawBindSlotShader, kFontSheet);
  for (uint32_t i = 0; i < count; ++i) {
    const ItemPopupEntry& e = Entry(base, i);
    // Entries still waiting for their turn are skipped; a finished one goes through with alpha 0.
    if (e.timer >= 240) continue;
    Look l = look(e.timer);
    int32_t x = 72 + l.dx, y = 107 + 75 * int32_t(i);
    uint32_t item = e.item;
    uint32_t heading = rex::Call(ctx, base, MsgTextAddress, kNameBank, Heading(item));
    rex::Call(ctx, base, MsgDrawText, kFontSheet, uint32_t(x), uint32_t(y - 24), heading, 0u,
              item < kFirstCollectionItem ? 0xAAAAFFu : 0xFFAAAAu, kTextSize, uint32_t(l.alpha));
    uint32_t name = rex::Call(ctx, base, MsgTextAddress, kNameBank, kFirstName + item);
    rex::Call(ctx, base, MsgDrawText, kFontSheet, uint32_t(x), uint32_t(y), name, 0u, kWhite, kTextSize,
              uint32_t(l.alpha));
  }
}
