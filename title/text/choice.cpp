// The choice window: options laid out into slot 1 as one group each, in fixed places for one
// to five options (arrangement 0) or a centred column in a box (arrangement 1).
#include "rex/core/call_watch.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

using namespace quarn::text;

namespace {

constexpr uint32_t kChoiceRecord = 8;

// The shift dx is relative to the option's centred position, but y is the final top on the screen.
struct Place {
  int32_t dx, y;
};
// Arrangement 0 by option count: each option's shift from the centre and its top.
constexpr Place kPlaces[5][5] = {
    {{0, 344}},
    {{-30, 279}, {30, 410}},
    {{-60, 213}, {0, 344}, {60, 475}},
    {{-90, 148}, {-30, 279}, {30, 410}, {90, 541}},
    {{-120, 82}, {-60, 213}, {0, 344}, {60, 475}, {120, 606}},
};
struct Point {
  int32_t x, y;
};
// Top left corners of the panels behind the options, indexed like kPlaces. Each x is 228 plus the
// dx of the matching place, and each y is 17 or 19 above its text, so change the two tables
// together.
constexpr Point kPanels[5][5] = {
    {{228, 327}},
    {{198, 260}, {258, 391}},
    {{168, 196}, {228, 327}, {288, 458}},
    {{138, 129}, {198, 260}, {258, 391}, {318, 522}},
    {{108, 65}, {168, 196}, {228, 327}, {288, 458}, {348, 589}},
};

uint32_t Shown(const MsgChoice& c) {
  uint32_t n = c.shown_count;
  return n < kMsgWindowItems ? n : kMsgWindowItems;
}

}  // namespace

// Call this before laying out a new set of options, since MsgChoiceLayout appends to whatever the
// window holds.
PPC_FUNC(MsgChoiceReset) {
  MsgChoice& c = Choice(base);
  for (MsgWindowItem& item : c.items) item.width = 0, item.height = 0, item.x = 0, item.y = 0;
  c.option_count = 0;
  c.shown_count = 0;
  c.max_width = 0;
  c.total_height = 0;
  c.cursor = -1;
  rex::Call(ctx, base, MsgSlotReset, 1u);
}

// Adds one option, shown or hidden. The k arrays are indexed by place on screen and lead back to
// the script's entry, line and option number.
PPC_FUNC(MsgChoiceLayout) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1);
  uint32_t shown = a.u32(2);
  int32_t entry = a.s32(3);
  int32_t line = a.s32(4);
  MsgChoice& c = Choice(base);
  uint32_t option = c.option_count;
  // Counted before any return, so an option that is hidden or cannot be laid out still uses up its
  // number. If the second of three is hidden, option_numbers holds 0 and 2.
  c.option_count = option + 1;
  if (shown == 0) return;
  uint32_t k = c.shown_count;
  if (k >= kMsgWindowItems) {
    Log()->warn("MsgChoiceLayout: the window shows {} options; option {} is not shown", kMsgWindowItems, option);
    return;
  }
  if (!LayOut(ctx, base, text, 2, 0, kChoiceRecord)) return;
  rex::Call(ctx, base, MsgPlaceText, kChoiceRecord);
  rex::Call(ctx, base, MsgSlotStoreGlyphs, 1u, k);
  rex::Call(ctx, base, MsgSlotSetGroupVisible, 1u, k, 255u);
  MsgWindowItem& item = c.items[k];
  uint32_t width = Word(base, gMsgPlacedWidth);
  item.width = width;
  item.height = int32_t(Word(base, gMsgPlacedHeight));
  item.x = 640 - int32_t(width >> 1);
  if (width > c.max_width) c.max_width = width;
  c.entry_numbers[k] = entry;
  c.line_numbers[k] = line;
  c.option_numbers[k] = int32_t(option);
  c.texts[k] = text;
  c.shown_count = k + 1;
}

PPC_FUNC(MsgChoiceUpdate) {
  MsgChoice& c = Choice(base);
  uint32_t n = Shown(c);
  if (n == 0) return;
  const MsgLayout* l = Layout(base, kChoiceRecord, "MsgChoiceUpdate");
  int32_t gap = l ? int32_t(l->u(21)) : 0;
  int32_t min_x = 1280, total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (c.items[i].x < min_x) min_x = c.items[i].x;
    total += c.items[i].height + gap;
  }
  // Taken before arrangement 0 shifts the options; only the box of arrangement 1 is drawn from it.
  c.min_x = min_x;
  c.total_height = total - gap;
  uint32_t arrangement = Var(base, 1032);
  if (arrangement == 1) {
    // Centres the column on a screen 720 high: a total height of 200 puts the first top at 260.
    int32_t y = (720 - int32_t(c.total_height)) / 2;
    c.top_y = y;
    for (uint32_t i = 0; i < n; ++i) {
      c.items[i].y = y;
      rex::Call(ctx, base, MsgSlotMoveGroup, 1u, i, 0u, uint32_t(y));
      y += c.items[i].height + gap;
    }
  } else if (arrangement == 0 && n <= 5) {
    for (uint32_t i = 0; i < n; ++i) {
      Place p = kPlaces[n - 1][i];
      // The shift is added to the stored x, so run this once for each set of laid-out options. The
      // first of two options, centred at 500, goes to 470, and another run would take it to 440.
      c.items[i].x = c.items[i].x + p.dx;
      c.items[i].y = p.y;
      rex::Call(ctx, base, MsgSlotMoveGroup, 1u, i, uint32_t(p.dx), uint32_t(p.y));
    }
  }
}

PPC_FUNC(MsgChoiceDraw) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t alpha = Alpha(a.s32(1));
  if (alpha == 0 || !Slot(base, 1, "MsgChoiceDraw")) return;
  MsgChoice& c = Choice(base);
  uint32_t n = Shown(c);
  int32_t cursor = c.cursor;
  bool highlight = cursor >= 0 && uint32_t(cursor) < n;
  uint32_t arrangement = Var(base, 1032);
  if (arrangement == 1) {
    SheetBox(ctx, base, kChoiceFrameU, kChoiceFrameV, c.min_x, c.top_y, int32_t(c.max_width), c.total_height, alpha);
    if (highlight) {
      const MsgWindowItem& it = c.items[cursor];
      SheetRectScaled(ctx, base, kCellHighlight.u, kCellHighlight.v, kCellHighlight.w, kCellHighlight.h, it.x, it.y,
                      it.x + int32_t(it.width), it.y + it.height, alpha);
    }
  } else if (arrangement == 0) {
    // The tables have no row for more than five options, so such a window gets no panels, though
    // the marks beside the selected option are still drawn.
    if (n >= 1 && n <= 5) {
      for (uint32_t i = 0; i < n; ++i) {
        Point p = kPanels[n - 1][i];
        SheetRect(ctx, base, kCellChoicePanel.u, kCellChoicePanel.v, kCellChoicePanel.w, kCellChoicePanel.h, p.x, p.y,
                  0xFFFFFF, alpha);
      }
    }
    if (highlight) {
      // Word 0 counts draws down and word 1 is the animation frame. A change sets the count to 8
      // and the next change comes when it is found at 0, so each frame lasts nine draws and the
      // ten frames take ninety. The count moves only while a highlighted option is drawn.
      uint32_t tick = Word(base, gMsgWaitMark, 0), frame = Word(base, gMsgWaitMark, 1);
      if (tick != 0) {
        --tick;
      } else {
        tick = 8;
        frame = frame < 9 ? frame + 1 : 0;
      }
      SetWord(base, gMsgWaitMark, tick, 0);
      SetWord(base, gMsgWaitMark, frame, 1);
      // Corrects only the local copy; the stored word returns to 0 at the next frame change,
      // because it fails the test against 9.
      if (frame > 9) frame = 0;  // left by the wait mark's longer cycle
      const MsgWindowItem& it = c.items[cursor];
      SheetRect(ctx, base, kMarkU + kMarkSize * frame, kMarkSecondV, kMarkSize, kMarkSize, it.x - 28, it.y + 6,
                0xFFFFFF, alpha);
      // The right mark steps through the sheet leftwards from 683 while the left one steps
      // rightwards from kMarkU. It starts at the text's right edge; the left one starts 28 before
      // the text.
      SheetRect(ctx, base, 683 - kMarkSize * frame, kMarkSecondV, kMarkSize, kMarkSize, it.x + int32_t(it.width),
                it.y + 6, 0xFFFFFF, alpha);
    }
  }
}
