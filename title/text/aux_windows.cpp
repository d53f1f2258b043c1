// The two auxiliary windows: lists of up to 30 items in slots 2 and 3, boxed and centred, the
// first items optionally aligned to the widest one's left edge.
#include "rex/core/call_watch.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

using namespace quarn::text;

namespace {

constexpr uint32_t kAuxRecord = 8;

// Window k, or null (logged) for any window but 0 and 1.
MsgAuxWindow* Window(uint8_t* base, uint32_t k, const char* who) {
  // The index is unsigned, so a negative argument arrives as a huge number and is refused here
  // too; the log casts it back to show the sign.
  if (k < 2) return &AuxWindow(base, k);
  Log()->warn("{}: there is no auxiliary window {}; refused", who, int32_t(k));
  return nullptr;
}

// Limits the stored count to the size of the item array, so loops and indexing stay inside it: -1
// counts as 0, and 35 as 30.
uint32_t Items(const MsgAuxWindow& w) {
  int32_t n = w.shown_count;
  return n < 0 ? 0u : n < int32_t(kMsgWindowItems) ? uint32_t(n) : kMsgWindowItems;
}

}  // namespace

// Empties the window and its slot, which is k + 2. The left edge and top are not cleared; they
// keep their old values until an update that finds items.
PPC_FUNC(MsgAuxWindowReset) {
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  MsgAuxWindow* w = Window(base, k, "MsgAuxWindowReset");
  if (!w) return;
  for (MsgWindowItem& item : w->items) item.width = 0, item.height = 0, item.x = 0, item.y = 0;
  w->shown_count = 0;
  w->left_count = 0;
  w->max_width = 0;
  w->total_height = 0;
  w->cursor = -1;
  rex::Call(ctx, base, MsgSlotReset, k + 2);
}

// Appends one text as the next item and stores its glyphs as the group with the same number. The
// count goes up last, so a text that cannot be laid out leaves the window's record as it was.
PPC_FUNC(MsgAuxWindowLayout) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1);
  uint32_t k = a.u32(2);
  MsgAuxWindow* w = Window(base, k, "MsgAuxWindowLayout");
  if (!w) return;
  uint32_t i = Items(*w);
  if (i >= kMsgWindowItems) {
    Log()->warn("MsgAuxWindowLayout: window {} holds {} items; the text at {:#x} is not added", k, kMsgWindowItems,
                text);
    return;
  }
  if (!LayOut(ctx, base, text, 2, 0, kAuxRecord)) return;
  rex::Call(ctx, base, MsgPlaceText, kAuxRecord);
  rex::Call(ctx, base, MsgSlotStoreGlyphs, k + 2, i);
  rex::Call(ctx, base, MsgSlotSetGroupVisible, k + 2, i, 255u);
  MsgWindowItem& item = w->items[i];
  uint32_t width = Word(base, gMsgPlacedWidth);
  item.width = width;
  item.height = int32_t(Word(base, gMsgPlacedHeight));
  // Centres the item on a screen 1280 wide: a width of 301 gives 640 - 150 = 490.
  item.x = 640 - int32_t(width >> 1);
  if (width > w->max_width) w->max_width = width;
  w->shown_count = int32_t(i + 1);
}

// Stacks the items and sets the box that MsgAuxWindowDraw uses, so call it after the last item is
// added and before drawing.
PPC_FUNC(MsgAuxWindowUpdate) {
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  int32_t left = a.s32(2);
  MsgAuxWindow* w = Window(base, k, "MsgAuxWindowUpdate");
  if (!w) return;
  uint32_t n = Items(*w);
  w->total_height = 0;
  // The commands take the left count as the first selectable item: it stays among the items.
  w->left_count = left < 0 ? 0 : left > int32_t(n) ? int32_t(n) : left;
  if (n == 0) return;
  const MsgLayout* l = Layout(base, kAuxRecord, "MsgAuxWindowUpdate");
  int32_t gap = l ? int32_t(l->u(21)) : 0;
  int32_t min_x = 1280, total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (w->items[i].x < min_x) min_x = w->items[i].x;
    total += w->items[i].height + gap;
  }
  w->min_x = min_x;
  // The loop added a gap after the last item too, and it comes off here. Two items 30 high with a
  // gap of 10 sum to 80, leaving 70; the first top is then (720 - 70) / 2 = 325 and the second
  // 365.
  w->total_height = total - gap;
  int32_t y = (720 - int32_t(w->total_height)) / 2;
  w->top_y = y;
  for (uint32_t i = 0; i < n; ++i) {
    // Only the glyph group gets this shift, while the item's x stays centred. With a smallest x of
    // 400, a left-aligned item at 500 is moved by -100.
    int32_t dx = int32_t(i) < w->left_count ? min_x - w->items[i].x : 0;
    w->items[i].y = y;
    rex::Call(ctx, base, MsgSlotMoveGroup, k + 2, i, uint32_t(dx), uint32_t(y));
    y += w->items[i].height + gap;
  }
}

PPC_FUNC(MsgAuxWindowDraw) {
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  REX_WATCH_CALL();
  uint32_t alpha = Alpha(a.s32(2));
  if (alpha == 0) return;
  MsgAuxWindow* w = Window(base, k, "MsgAuxWindowDraw");
  if (!w || !Slot(base, k + 2, "MsgAuxWindowDraw")) return;
  SheetBox(ctx, base, kAuxFrameU, kAuxFrameV, w->min_x, w->top_y, int32_t(w->max_width), w->total_height, alpha);
  int32_t cursor = w->cursor;
  // A cursor of -1, as the reset leaves it, or one past the last item draws the box without a
  // highlight.
  if (cursor >= 0 && uint32_t(cursor) < Items(*w)) {
    const MsgWindowItem& it = w->items[cursor];
    SheetRectScaled(ctx, base, kCellHighlight.u, kCellHighlight.v, kCellHighlight.w, kCellHighlight.h, it.x, it.y,
                    it.x + int32_t(it.width), it.y + it.height, alpha);
  }
}
