// The collection screen: the window of 11 list rows over the backdrop, the column headers, the
// row brackets with their labels, the scroll bar, the cursor frame and the information box.
#include <algorithm>

#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kNameBank = 2, kDescriptionBank = 1;
constexpr uint32_t kTextSize = 14;

struct Fade {
  int32_t a, b, c, s;  // main, inner and cursor alpha; vertical slide
};

// The alphas and the slide for transition counter v and opacity a; false when nothing is drawn.
bool CollectionFade(int32_t v, int32_t a, Fade* f) {
  // The counter's visible span is 48..1015, split into a slide in up to 63, a settled stretch up
  // to 999 and a slide out from 1000.
  if (v < 48 || v > 1015) return false;
  // Only the main alpha moves here. At v = 56 with a = 256 it is 256 * 8 / 16 = 128 and the table
  // stands 80 pixels below its resting place.
  if (v < 64) {
    *f = {a * (v - 48) / 16, 0, 0, (64 - v) * 10};
  } else if (v < 1000) {
    // The inner parts start once the table has settled, going from 0 at v = 64 to the full opacity
    // at v = 80, where the min holds them. At v = 72 they have half of a.
    int32_t inner = a * std::min(16 * v - 1024, 256) / 256;
    *f = {a, inner, inner, 0};
  } else {
    // At v = 1000 this still gives a * 16 / 16 and a slide of 0, so the change from the settled
    // stretch shows no jump. At v = 1008 half the opacity is left and the slide is 80.
    int32_t out = a * (1016 - v) / 16;
    *f = {out, out, a, (v - 1000) * 10};
  }
  return true;
}

// The header texel u of columns 4..13 of the main table (the default when its byte is 0) and the
// number of its label in text bank 2 (from entry 145).
struct Header {
  uint32_t byte, u, label;
  // The second byte is looked at only when the first is set, so it can replace a header but can't
  // bring one in by itself.
  uint32_t second, secondU, secondLabel;  // a second byte that changes both, or 0
};
// For example column 9 shows u 586 with label 6 when only byte 505 is set, and u 911 with label 7
// when 506 is set too.
constexpr Header kHeaders[10] = {
    {500, 261, 1, 0, 0, 0},  {501, 326, 2, 0, 0, 0},     {502, 391, 3, 0, 0, 0}, {503, 456, 4, 0, 0, 0},
    {504, 521, 5, 0, 0, 0},  {505, 586, 6, 506, 911, 7}, {507, 651, 8, 0, 0, 0}, {508, 716, 10, 509, 976, 9},
    {510, 781, 11, 0, 0, 0}, {511, 846, 12, 0, 0, 0},
};
constexpr uint32_t kHeaderDefaultU = 1041, kAltHeaderDefaultU = 651, kLabelNone = 13;

// Header texel u and label number of column c (the first group: label 0 or 14).
void ColumnLook(uint8_t* base, bool alt, uint32_t c, uint32_t* u, uint32_t* label) {
  if (alt) {
    // The alternative table's first group is five columns wide. Column 7 then looks at byte 492
    // and, when that is set, takes u = 326 + 130 = 456 and label 17.
    if (c < 5) {
      *u = 1, *label = 14;
    } else if (ViewByte(base, 490 + c - 5)) {
      *u = 326 + 65 * (c - 5), *label = 15 + c - 5;
    } else {
      *u = kAltHeaderDefaultU, *label = kLabelNone;
    }
    return;
  }
  if (c < 4) {
    *u = 1, *label = 0;
    return;
  }
  // There is no bounds check on the ten entries, so c has to be 4..13 here. The cursor column
  // passed in for the information box is kept within the table by ScreenCollectionOpen and
  // ScreenCollectionInput.
  const Header& h = kHeaders[c - 4];
  if (!ViewByte(base, h.byte)) {
    *u = kHeaderDefaultU, *label = kLabelNone;
  } else if (h.second && ViewByte(base, h.second)) {
    *u = h.secondU, *label = h.secondLabel;
  } else {
    *u = h.u, *label = h.label;
  }
}

void Text(PPCContext& ctx, uint8_t* base, uint32_t bank, uint32_t entry, int32_t x, int32_t y, int32_t alpha) {
  uint32_t text = rex::Call(ctx, base, MsgTextAddress, bank, entry);
  rex::Call(ctx, base, MsgDrawText, kFontSheet, uint32_t(x), uint32_t(y), text, 0u, kWhite, kTextSize, uint32_t(alpha));
}

// Draws from back to front, so a later rectangle covers an earlier one. The table takes the main
// alpha, the highlights and the box depend on the inner one. The backdrop comes before the fade
// test and is therefore drawn even when the collection isn't.
void DrawCollection(PPCContext& ctx, uint8_t* base, int32_t a, bool alt) {
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(a));
  Fade f;
  if (!CollectionFade(int32_t(Var(base, kVarTransition)), a, &f)) return;
  uint32_t top = Word(base, gCollectionTop), line = Word(base, gCollectionRow), col = Word(base, gCollectionColumn);
  uint32_t cols = alt ? kCollectionAltCols : kCollectionCols;
  uint32_t drawnCols = alt || ViewByte(base, 510) ? cols : 12;  // the main table's 12 and 13 with byte 510
  // Column 6 of the row information holds the bracket shape: 0 a row standing alone, 1 the first
  // row of a group, 2 a middle row, 3 the last row.
  auto shape = [&](uint32_t r) { return CollectionRowInfo(base, alt, top + r, 6); };

  Rect(ctx, base, kScreenSheet, 1281, 121, 44, 490, 1189, 203, f.b);

  // The lines of the cursor's group.
  bool marked[kCollectionLines] = {};
  if (line < kCollectionLines) {
    uint8_t g = shape(line);
    marked[line] = true;
    if (g == 1 || g == 2) {
      for (uint32_t r = line; r < kCollectionLines; ++r) {
        marked[r] = true;
        if (shape(r) == 3) break;
      }
    }
    if (g == 2 || g == 3) {
      for (int32_t r = int32_t(line); r >= 0; --r) {
        marked[r] = true;
        if (shape(uint32_t(r)) == 1) break;
      }
    }
  }

  for (uint32_t r = 0; r < kCollectionLines; ++r) {
    int32_t y = f.s + 220 + 40 * int32_t(r);
    // The lit picture waits until the inner alpha has left 0, so no bracket is highlighted while
    // the table slides in.
    uint32_t u = f.b != 0 && marked[r] ? 1393 : 1281;
    switch (shape(r)) {
      // A lone row is put together from the top 36 texel rows of the opening bracket and the last
      // 4 of the closing one (81 + 36 = 117), which gives the usual height of 40.
      case 0:
        Rect(ctx, base, kScreenSheet, u, 1, 110, 36, 148, y, f.a);
        Rect(ctx, base, kScreenSheet, u, 117, 110, 4, 148, y + 36, f.a);
        break;
      case 1: Rect(ctx, base, kScreenSheet, u, 1, 110, 40, 148, y, f.a); break;
      case 2: Rect(ctx, base, kScreenSheet, u, 41, 110, 40, 148, y, f.a); break;
      case 3: Rect(ctx, base, kScreenSheet, u, 81, 110, 40, 148, y, f.a); break;
      default: break;
    }
    for (uint32_t j = 0; j < 6; ++j) {
      // Columns 0..5 are label glyph numbers, each glyph 18 texels after the one before. Values of
      // 13 and above leave the place blank.
      uint32_t b = CollectionRowInfo(base, alt, top + r, j);
      if (b < 13) Rect(ctx, base, kScreenSheet, 1505 + 18 * b, 1, 16, 40, 155 + 16 * int32_t(j), y, f.a);
    }
  }

  // Column headers: the first group in one piece, then one a column.
  int32_t hy = f.s + 91;
  uint32_t group = alt ? 5 : 4;
  auto headerV = [&](bool lit) { return f.b != 0 && lit ? 721u : 831u; };
  Rect(ctx, base, kScreenSheet, 1, headerV(col < group), alt ? 325 : 260, 110, 270, hy, f.a);
  for (uint32_t c = group; c < cols; ++c) {
    if (!alt && c >= 12 && !ViewByte(base, 510 + (c - 12))) continue;
    uint32_t u, label;
    ColumnLook(base, alt, c, &u, &label);
    Rect(ctx, base, kScreenSheet, u, headerV(col == c), 65, 110, 270 + 65 * int32_t(c), hy, f.a);
  }

  for (uint32_t r = 0; r < kCollectionLines; ++r) {
    for (uint32_t c = 0; c < drawnCols; ++c) {
      uint32_t id = CollectionCell(base, alt, top + r, c);
      uint32_t v = 721;
      if (id) {
        int32_t i = CollectionIndex(id, "ScreenCollectionFrame");
        uint8_t owned = i >= 0 ? ViewByte(base, uint32_t(i)) : 0;
        // The cell pictures lie 41 texel rows apart: 721 no entry, 762 not owned, 803 for an owned
        // byte of 2, 844 for 3.
        v = owned == 3 ? 844 : owned == 2 ? 803 : 762;
      }
      // Lights the cursor's whole line and whole column, making a cross that meets at the cursor.
      uint32_t u = f.b != 0 && (c == col || r == line) ? 1208 : 1142;
      Rect(ctx, base, kScreenSheet, u, v, 65, 40, 270 + 65 * int32_t(c), f.s + 220 + 40 * int32_t(r), f.a);
    }
  }

  // The frame is 14 pixels wider and higher than a cell of 65 by 40, hence the offset of 7 to the
  // left and up from the cell origin at 270, 220.
  Rect(ctx, base, kScreenSheet, 1281, 721, 79, 54, 65 * int32_t(col) + 263, f.s + 213 + 40 * int32_t(line), f.c);
  // The thumb travels 365 pixels. The main list's last top row is 222, so the divisor 222 is split
  // into 2 and 111; top 111 gives 182 and top 222 gives 365.
  int32_t thumb = alt ? int32_t(top) * 365 / 29 : int32_t(top) * 365 / 2 / 111;
  Rect(ctx, base, kScreenSheet, 1108, 721, 32, 32, 1195, f.s + 245 + thumb, f.b);

  uint32_t id = CollectionCell(base, alt, top + line, col);
  if (id == 0) return;
  int32_t i = CollectionIndex(id, "ScreenCollectionFrame");
  if (i < 0 || ViewByte(base, uint32_t(i)) == 0) return;
  int32_t bx = col < 6 ? 65 * int32_t(col) + 345 : 65 * int32_t(col) - 50;
  int32_t by = line < 4 ? 40 * int32_t(line) + 269 : 40 * int32_t(line) + 154;
  Rect(ctx, base, kScreenSheet, 1, 943, 300, 50, bx, by, f.b);
  rex::Call(ctx, base, DrawBindSlotShader, kFontSheet);
  Text(ctx, base, kNameBank, CollectionRowInfo(base, alt, top + line, 7), bx + 25, by + 6, f.b);
  uint32_t u, label;
  ColumnLook(base, alt, col, &u, &label);
  Text(ctx, base, kNameBank, 145 + label, bx + 145, by + 6, f.b);
  uint32_t desc = rex::Call(ctx, base, MsgTextAddress, kDescriptionBank, id - kCollectionFirstId);
  rex::Call(ctx, base, MsgDrawTextBox, kFontSheet, uint32_t(bx + 25), uint32_t(by + 25), 271u, desc, 0u, kWhite,
            kTextSize, uint32_t(f.b));
}

}  // namespace

PPC_FUNC(ScreenCollectionFrame) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t opacity = a.s32(1);
  // ScreenCollectionOpen sets kind 2 when the alternative table is in force, so callers can use
  // this one entry point for both tables.
  if (Word(base, gCollectionKind) == 2) {
    rex::Call(ctx, base, ScreenCollectionAltFrame, uint32_t(opacity));
    return;
  }
  DrawCollection(ctx, base, opacity, false);
}

PPC_FUNC(ScreenCollectionAltFrame) {
  rex::Args a(ctx, base);
  DrawCollection(ctx, base, a.s32(1), true);
}
