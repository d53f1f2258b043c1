// The thumbnail grid of saves: a page of 50 slot records shown 8 at a time with their
// thumbnails (an atlas in texture slot 31), descriptions, play times and dates.
#include <algorithm>

#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"
#include "title/text/text.h"

using namespace quarn::screens;
using quarn::shell::kSaveSlotBytes;
using quarn::shell::kSaveSlotCount;

namespace {

// Browses saves through a window of eight cells, two across, that scrolls over a 50-record page.
// Guest words hold the state: page start plus top plus cursor is the selected record.
// ScreenThumbOpen must run first, since it sets those words and fills the atlas; ScreenThumbInput
// then moves the selection and publishes a chosen record in script variables, from which
// ScreenThumbRefresh redraws one atlas cell. ScreenThumbFrame only reads this state and draws it.
// Top stays even, from 0 to 42, so that the window ends exactly at the page's last record.
constexpr uint32_t kPageLength = 50, kLastTop = 42, kCells = 8;
constexpr uint32_t kFlagSelectedPresent = 1846;
constexpr uint32_t kVarChosenState = 2092, kVarChosenRecord = 2093;
// Start word value that asks for the newest record instead of a fixed index.
constexpr uint32_t kNewest = 0xFFFF;
constexpr uint32_t kGeneralBank = 0, kDescriptionBank = 1;

// Bytes of a slot record; records past the last read as empty.
uint8_t RecordByte(uint8_t* base, uint32_t n, uint32_t at) {
  // The second page runs up to record 99; whatever lies at or above the slot count reads as zero
  // and so counts as not present.
  if (n >= uint32_t(kSaveSlotCount)) return 0;
  return rex::GuestRead8(base, gSaveSlots.addr + kSaveSlotBytes * n + at);
}
bool Present(uint8_t* base, uint32_t n) { return RecordByte(base, n, 0) == 1; }

uint32_t PageStart(uint8_t* base) { return Word(base, gThumbPageStart); }
uint32_t Selected(uint8_t* base) { return PageStart(base) + Word(base, gThumbTop) + Word(base, gThumbCursor); }

// i is the index in the page, not the record number. The atlas holds six cells a row: i = 13 lands
// at (160, 180). ScreenThumbFrame computes the same position when it reads the cell back, so the
// two must change together.
void DrawThumbnail(PPCContext& ctx, uint8_t* base, uint32_t record, uint32_t i) {
  rex::Call(ctx, base, GameDrawSlotThumbnail, record, kThumbAtlas, 160 * (i % 6), 90 * (i / 6));
}

}  // namespace

// Compares the date bytes from the most significant down, starting with the year in byte 8; the
// first difference decides. Equal dates give 0.
PPC_FUNC(ScreenThumbCompare) {
  rex::Args a(ctx, base);
  uint32_t ra = a.u32(1), rb = a.u32(2);
  for (uint32_t at : {8u, 4u, 5u, 6u, 7u, 9u}) {
    uint8_t x = RecordByte(base, ra, at), y = RecordByte(base, rb, at);
    if (x != y) return rex::Return(ctx, uint32_t(y > x));
  }
  rex::Return(ctx, 0u);
}

// Reads the page start and length from guest memory, so both must be set before the call. Ties
// keep the lower index, and a page with no present record gives 0.
PPC_FUNC(ScreenThumbNewestPage) {
  int32_t length = SWord(base, gThumbPageLength);
  uint32_t start = PageStart(base);
  uint32_t best = 0;
  for (int32_t i = 1; i < length; ++i) {
    if (Present(base, start + uint32_t(i)) && rex::Call(ctx, base, ScreenThumbCompare, start + best, start + i).u32()) {
      best = uint32_t(i);
    }
  }
  rex::Return(ctx, best);
}

PPC_FUNC(ScreenThumbOpen) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t p = a.u32(1);
  // Holds until ScreenThumbInput recomputes the flag from the selected record.
  SetFlag(ctx, base, kFlagSelectedPresent, true);
  SetWord(base, gThumbPageSelector, p);
  SetWord(base, gThumbPageStart, p ? kPageLength : 0);
  SetWord(base, gThumbPageLength, kPageLength);
  // Only the second page honours the start word; the first opens on its newest record.
  int32_t d = p ? SWord(base, gThumbStartIndex) : int32_t(kNewest);
  if (d == int32_t(kNewest)) d = rex::Call(ctx, base, ScreenThumbNewestPage).s32();
  if (d < 0 || d >= int32_t(kPageLength)) {
    WarnOnce("ScreenThumbOpen: start record {} is outside the page; starting on the newest", d);
    d = rex::Call(ctx, base, ScreenThumbNewestPage).s32();
  }
  int32_t top, cursor;
  // Splits d into an even top and a cursor, preferring the window's second row so that a row stays
  // visible above: d = 17 gives cursor 3, top 14. The first two records and the last four cannot
  // be placed so and use the window's ends, for example d = 47 with top 42, cursor 5.
  if (d < 2) {
    top = 0, cursor = d;
  } else if (d >= 46) {
    top = int32_t(kLastTop), cursor = d - int32_t(kLastTop);
  } else {
    cursor = 2 + (d & 1), top = d - cursor;
  }
  SetWord(base, gThumbTop, uint32_t(top));
  SetWord(base, gThumbCursor, uint32_t(cursor));
  uint32_t start = PageStart(base);
  for (uint32_t i = 0; i < kPageLength; ++i) {
    if (Present(base, start + i)) DrawThumbnail(ctx, base, start + i, i);
  }
}

PPC_FUNC(ScreenThumbInput) {
  REX_WATCH_CALL();
  uint32_t accel = Word(base, gPadRepeatAccel), steady = Word(base, gPadRepeatSteady);
  uint32_t pressed = Word(base, gPadPressedAll);
  int32_t top = SWord(base, gThumbTop), cursor = SWord(base, gThumbCursor);
  // Up: the cursor climbs to the second row, then the window scrolls, and only at the page's top
  // does the cursor enter the first row.
  if (accel & 0x0001) {
    if (cursor >= 4) {
      cursor -= 2;
    } else if (top >= 2) {
      top -= 2;
    } else if (cursor >= 2) {
      cursor -= 2;
    }
  }
  // Down mirrors this: the cursor stops in the third row while the window scrolls, and enters the
  // fourth only once top is 42.
  if (accel & 0x0002) {
    if (cursor < 4) {
      cursor += 2;
    } else if (top < int32_t(kLastTop)) {
      top += 2;
    } else if (cursor < 6) {
      cursor += 2;
    }
  }
  // The cursor's low bit is the column, so sideways moves stay in their row and do not wrap.
  if ((steady & 0x0004) && (cursor & 1)) cursor &= ~1;
  if ((steady & 0x0008) && !(cursor & 1)) cursor |= 1;
  SetWord(base, gThumbTop, uint32_t(top));
  SetWord(base, gThumbCursor, uint32_t(cursor));
  // Selected reads the words back from guest memory, so it has to follow the two writes above.
  uint32_t record = Selected(base);
  SetFlag(ctx, base, kFlagSelectedPresent, Present(base, record));
  if (pressed & 0x1100) {
    // The state byte is stored as it is, also for a record that is not present.
    SetVar(base, kVarChosenState, RecordByte(base, record, 0));
    SetVar(base, kVarChosenRecord, record);
  }
}

PPC_FUNC(ScreenThumbRefresh) {
  REX_WATCH_CALL();
  // The subtraction is unsigned: a record before the page wraps to a huge j and fails the same
  // range check as one after it.
  uint32_t n = Var(base, kVarChosenRecord), j = n - PageStart(base);
  if (j >= kPageLength || n >= uint32_t(kSaveSlotCount)) {
    WarnOnce("ScreenThumbRefresh: record {} has no cell on the page from {}; nothing redrawn", int32_t(n),
             PageStart(base));
    return;
  }
  DrawThumbnail(ctx, base, n, j);
}

namespace {

// The texts of a cell: each in black one pixel right and below, then in its colour.
class CellText {
 public:
  CellText(PPCContext& ctx, uint8_t* base, uint32_t buffer, int32_t alpha)
      : ctx_(ctx), base_(base), buffer_(buffer), alpha_(alpha) {}
  void Box(uint32_t bank, uint32_t entry, uint32_t width, uint32_t size, int32_t x, int32_t y, uint32_t rgb) {
    uint32_t text = rex::Call(ctx_, base_, MsgTextAddress, bank, entry);
    // The black copy goes first, so that the coloured one covers it.
    for (int k = 0; k < 2; ++k) {
      rex::Call(ctx_, base_, MsgDrawTextBox, kFontSheet, uint32_t(x + 1 - k), uint32_t(y + 1 - k), width, text, 0u,
                k ? rgb : kBlack, size, uint32_t(alpha_));
    }
  }
  void Label(uint32_t entry, int32_t x, int32_t y, uint32_t rgb) { Box(kGeneralBank, entry, 265, 16, x, y, rgb); }
  // A number ending at `right`.
  void Number(uint32_t value, uint32_t columns, bool zeros, int32_t right, int32_t y, uint32_t rgb) {
    rex::Call(ctx_, base_, MsgNumberToText, value, buffer_, columns, uint32_t(zeros));
    int32_t w = rex::Call(ctx_, base_, MsgMeasureText, buffer_, 0u, 16u).s32();
    for (int k = 0; k < 2; ++k) {
      rex::Call(ctx_, base_, MsgDrawText, kFontSheet, uint32_t(right - w + 1 - k), uint32_t(y + 1 - k), buffer_, 0u,
                k ? rgb : kBlack, 16u, uint32_t(alpha_));
    }
  }

 private:
  PPCContext& ctx_;
  uint8_t* base_;
  uint32_t buffer_;
  int32_t alpha_;
};

}  // namespace

PPC_FUNC(ScreenThumbFrame) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  int32_t a = args.s32(1);
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(a));
  int32_t t = int32_t(Var(base, kVarTransition));
  if (t < 48 || t >= 1016) return;
  int32_t alpha, bar, s = 0;
  // The cells fade in first, with the scroll bar hidden; the bar follows from t = 64 to 80,
  // reaching half of a at 72.
  if (t < 64) {
    alpha = ((t - 48) * a) >> 4, bar = 0, s = (64 - t) * 10;
  } else {
    alpha = a, bar = (std::min(16 * t - 1024, 256) * a) >> 8;
  }
  if (t >= 1000) alpha = bar = ((1016 - t) * a) >> 4, s = 10 * t - 10000;
  // A second fade-out inside the steady range: at t = 108 both opacities are half of a and the
  // cells sit 80 pixels low. From 117 on the screen is steady again.
  if (t >= 101 && t <= 116) alpha = bar = ((116 - t) * a) >> 4, s = 10 * t - 1000;

  int32_t top = SWord(base, gThumbTop), cursor = SWord(base, gThumbCursor);
  uint32_t start = PageStart(base);
  Rect(ctx, base, kScreenSheet, 1281, 1, 44, 596, 1177, 88, bar);
  // The knob travels 468 pixels over the 42 steps of top: top = 21 puts it at 131 + 234 = 365.
  Rect(ctx, base, kScreenSheet, 1281, 600, 32, 32, 1180, 131 + 468 * top / 42, bar);

  bool selectedShown = Flag(ctx, base, kFlagSelectedPresent);
  for (int32_t k = 0; k < int32_t(kCells); ++k) {
    int32_t x0 = 153 + 512 * (k % 2), y0 = 102 + s + 141 * (k / 2);
    uint32_t i = uint32_t(top + k), record = start + i, n = i + 1;
    // Kind 3 is the empty look. The selected cell also takes it while the selected-present flag is
    // off, whatever its record holds.
    uint32_t kind = Present(base, record) ? RecordByte(base, record, 18) : 3;
    if (k == cursor && !selectedShown) kind = 3;
    Rect(ctx, base, kScreenSheet, 1, k == cursor ? 852 : 721, 508, 128, x0, y0, alpha);
    Rect(ctx, base, kScreenSheet, kind == 1 ? 40 : kind == 3 ? 79 : 1, 981, 37, 37, x0 + 7, y0 + 45, alpha);
    // Digits are 17 pixels apart in the sheet, one strip for each look. The number shown is the
    // place in the page, 1 to 50, so it restarts on the second page.
    uint32_t digits = kind == 1 ? 287 : kind == 3 ? 457 : 117;
    Rect(ctx, base, kScreenSheet, digits + 17 * (n / 10 % 10), 981, 15, 22, x0 + 8, y0 + 49, alpha);
    Rect(ctx, base, kScreenSheet, digits + 17 * (n % 10), 981, 15, 22, x0 + 23, y0 + 49, alpha);
    if (kind == 3) {
      Rect(ctx, base, kScreenSheet, 511, 721, 178, 108, x0 + 42, y0 + 6, alpha);
    } else {
      // The thumbnail goes before its frame, which overlaps it by 9 pixels on each side.
      Rect(ctx, base, kThumbAtlas, 160 * (i % 6), 90 * (i / 6), 160, 90, x0 + 51, y0 + 15, alpha);
      Rect(ctx, base, kScreenSheet, kind == 1 ? 871 : 691, 721, 178, 108, x0 + 42, y0 + 6, alpha);
    }
  }

  rex::Call(ctx, base, DrawBindSlotShader, kFontSheet);
  rex::GuestStackFrame frame(ctx, 32);  // a number's text
  CellText text(ctx, base, frame.addr(), alpha);
  for (int32_t k = 0; k < int32_t(kCells); ++k) {
    int32_t x0 = 153 + 512 * (k % 2), yt = 102 + s + 141 * (k / 2) + 61;
    uint32_t record = start + uint32_t(top + k);
    // Texts follow the raw state byte, not the kind used above. Records past the last slot read as
    // state 0 and get that text.
    switch (RecordByte(base, record, 0)) {
      case 1: {
        uint32_t rgb = RecordByte(base, record, 18) == 1 ? 0xAAFFAA : 0xFFAAAA;
        uint32_t desc = RecordByte(base, record, 16) + 256 * RecordByte(base, record, 17);
        uint32_t seconds = 0;
        // The play time is stored low byte first, so it is put together by hand: bytes 0x10, 0x0E,
        // 0, 0 make 3600 seconds, one hour.
        for (uint32_t b = 0; b < 4; ++b) seconds |= uint32_t(RecordByte(base, record, 12 + b)) << (8 * b);
        uint32_t hours = seconds / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
        text.Box(kDescriptionBank, desc, 266, 20, x0 + 227, yt - 51, rgb);
        text.Box(kGeneralBank, 2, 265, 16, x0 + 239, yt - 17, rgb);
        text.Number(hours, 4, false, x0 + 380, yt - 1, rgb);
        text.Label(10, x0 + 380, yt - 1, rgb);
        text.Number(minutes, 2, false, x0 + 436, yt - 1, rgb);
        text.Label(8, x0 + 436, yt - 1, rgb);
        text.Number(secs, 2, false, x0 + 476, yt - 1, rgb);
        text.Label(9, x0 + 476, yt - 1, rgb);
        text.Label(3, x0 + 239, yt + 15, rgb);
        int32_t dy = yt + 31;
        // The year byte counts from 2000. Each number ends at the x where its label starts, so the
        // pairs share one coordinate.
        text.Number(RecordByte(base, record, 8) + 2000u, 4, false, x0 + 316, dy, rgb);
        text.Label(4, x0 + 316, dy, rgb);
        text.Number(RecordByte(base, record, 4), 2, false, x0 + 356, dy, rgb);
        text.Label(5, x0 + 356, dy, rgb);
        text.Number(RecordByte(base, record, 5), 2, false, x0 + 396, dy, rgb);
        text.Label(6, x0 + 396, dy, rgb);
        text.Number(RecordByte(base, record, 6), 2, false, x0 + 436, dy, rgb);
        text.Label(7, x0 + 436, dy, rgb);
        text.Number(RecordByte(base, record, 7), 2, true, x0 + 476, dy, rgb);
        text.Label(8, x0 + 476, dy, rgb);
        break;
      }
      case 0: text.Box(kGeneralBank, 1, 265, 24, x0 + 227, yt - 13, kWhite); break;
      case 2: text.Box(kGeneralBank, 0, 265, 24, x0 + 227, yt - 13, kWhite); break;
      default: break;
    }
  }
}
