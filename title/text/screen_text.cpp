// Short texts of the screens, drawn one line at a time with the glyph sheet the caller bound:
// no layout pipeline and no message slots.
#include <cstdio>

#include "title/render2d/render2d.h"
#include "title/script/globals.h"
#include "title/script/script.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

// Draws and measures short texts directly from their bytes. The functions for two-byte texts share
// ForEachChar, which decodes and measures a character and hands it to the caller's lambda, and
// DrawGlyph, which finds its cell on the sheet. MsgNumberToText writes a number in the same
// encoding, while MsgDrawAsciiText has its own loop for single-byte strings. The drawing functions
// return the x behind the last glyph, so calls can be chained.
constexpr uint32_t kBankCount = 3;
constexpr uint32_t kBoxChars = 256;

struct Glyph {
  uint32_t code, texel_width, width;
};

// Glyph code c at size s: its texel width and drawn width.
Glyph Measure(uint8_t* base, uint32_t c, uint32_t size) {
  // Codes past the width table use the full cell and are as wide as they are high.
  if (c >= kMsgGlyphWidthCount) return {c, 30, size};
  uint32_t w = rex::GuestRead8(base, gMsgGlyphWidths.addr + c);
  // The source leaves out a texel on both sides, and widths under 2 give 0 instead of wrapping. A
  // width of 20 reads 18 texels and draws 10 wide at size 16.
  return {c, w < 2 ? 0 : w - 2, w * size >> 5};
}

// Calls `each(glyph)` for the two-byte characters of a text, at most limit + 1 of them.
template <typename F>
void ForEachChar(uint8_t* base, uint32_t text, uint32_t limit, uint32_t size, const char* who, F each) {
  TextReader r(base, text, who);
  uint32_t p = text;
  for (uint32_t count = 0; count <= limit; ++count) {
    uint8_t b0, b1;
    // A character whose second byte cannot be read is dropped.
    if (!r.Byte(p, &b0) || b0 == kTextEnd || !r.Byte(p + 1, &b1)) return;
    p += 2;
    each(Measure(base, uint32_t(b0 & 0x7F) << 8 | b1, size));
  }
}

void DrawGlyph(PPCContext& ctx, uint8_t* base, uint32_t slot, const Glyph& g, int32_t x, int32_t y, uint32_t width,
               uint32_t rgb, uint32_t size, uint32_t alpha) {
  // The sheet has 64 cells of 32 texels in a row: code 130 is column 2 of row 2, read from (65,
  // 65).
  rex::Call(ctx, base, DrawBoundQuad, slot, 32 * (g.code & 63) + 1, 32 * (g.code >> 6) + 1, g.texel_width, 30u,
            uint32_t(x), uint32_t(y), uint32_t(x + int32_t(width)), uint32_t(y + int32_t(size)), rgb, alpha);
}

}  // namespace

PPC_FUNC(MsgTextAddress) {
  rex::Args a(ctx, base);
  uint32_t bank = a.u32(1);
  uint32_t e = a.u32(2);
  if (bank >= kBankCount) {
    Log()->warn("MsgTextAddress: there is no text bank {}; no text", int32_t(bank));
    return rex::Return(ctx, 0u);
  }
  // The table holds the slots of the three banks, then their first entries: bank 1 uses words 1
  // and 4.
  uint32_t slot = Word(base, gTextBanks, bank), first = Word(base, gTextBanks, kBankCount + bank);
  rex::Return(ctx, rex::Call(ctx, base, ScriptTextTableAddress, slot, e + first).u32());
}

PPC_FUNC(MsgDrawText) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t x = a.s32(2), y = a.s32(3);
  uint32_t text = a.u32(4), limit = a.u32(5), rgb = a.u32(6), size = a.u32(7), alpha = a.u32(8);
  if (limit == 0) limit = 0xFFFF;
  ForEachChar(base, text, limit, size, "MsgDrawText", [&](const Glyph& g) {
    DrawGlyph(ctx, base, slot, g, x, y, g.width, rgb, size, alpha);
    x += int32_t(g.width);
  });
  rex::Return(ctx, uint32_t(x));
}

PPC_FUNC(MsgMeasureText) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1), limit = a.u32(2), size = a.u32(3);
  // A limit of 0 stands for 255 here, but for 0xFFFF in MsgDrawText.
  if (limit == 0) limit = 255;
  uint32_t total = 0;
  ForEachChar(base, text, limit, size, "MsgMeasureText", [&](const Glyph& g) { total += g.width; });
  rex::Return(ctx, total);
}

PPC_FUNC(MsgDrawTextBox) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t x = a.s32(2), y = a.s32(3);
  uint32_t width = a.u32(4), text = a.u32(5), limit = a.u32(6), rgb = a.u32(7), size = a.u32(8), alpha = a.u32(9);
  if (width == 0) width = 1280;
  // ForEachChar may deliver one more than the limit, so 255 is the largest that keeps to the 256
  // glyphs of the array.
  if (limit == 0 || limit > kBoxChars - 1) limit = kBoxChars - 1;
  Glyph glyphs[kBoxChars];
  uint32_t n = 0, total = 0;
  ForEachChar(base, text, limit, size, "MsgDrawTextBox", [&](const Glyph& g) {
    glyphs[n++] = g;
    total += g.width;
  });
  // Drawing waits for a second pass because the squeeze needs the total width. With 200 for a
  // total of 300, a glyph of 30 is drawn 20 wide; rounding down keeps the text inside the width,
  // and its height does not change.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w = width < total ? uint32_t(uint64_t(glyphs[i].width) * width / total) : glyphs[i].width;
    DrawGlyph(ctx, base, slot, glyphs[i], x, y, w, rgb, size, alpha);
    x += int32_t(w);
  }
  rex::Return(ctx, uint32_t(x));
}

PPC_FUNC(MsgNumberToText) {
  rex::Args a(ctx, base);
  int32_t value = a.s32(1);
  uint32_t out = a.u32(2), columns = a.u32(3), zero_fill = a.u32(4);
  if (columns > 10) columns = 10;
  if (value < -999999999) value = -999999999;  // keeps the field at ten characters
  char field[16];
  std::snprintf(field, sizeof field, "%10d", value);
  uint32_t from = 0;
  if (columns == 0) {
    while (from < 10 && field[from] == ' ') ++from;
  } else {
    // Keeps the rightmost columns, so 1234 in 3 columns comes out as 234.
    from = 10 - columns;
  }
  for (uint32_t i = from; i < 10; ++i) {
    uint8_t ch = uint8_t(field[i]);
    // The digit 0 is glyph 67, the others follow it, and the minus sign is 64. Leading spaces
    // become the digit 0 or glyph 0.
    uint32_t g = ch == ' ' ? (zero_fill ? 67u : 0u) : ch + 19u;
    // Glyph 67 is written as 0x80 0x43. With the end byte the output takes up to 21 bytes.
    rex::GuestWrite8(base, out++, uint8_t(0x80 | (g >> 8)));
    rex::GuestWrite8(base, out++, uint8_t(g));
  }
  rex::GuestWrite8(base, out, kTextEnd);
}

PPC_FUNC(MsgDrawAsciiText) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t x = a.s32(2), y = a.s32(3);
  uint32_t str = a.u32(4), rgb = a.u32(5), limit = a.u32(6), size = a.u32(7), alpha = a.u32(8);
  if (alpha > 255) alpha = 255;
  TextReader r(base, str, "MsgDrawAsciiText");
  for (uint32_t count = 0; count < limit; ++count) {
    uint8_t ch;
    if (!r.Byte(str + count, &ch) || ch == 0) break;
    // The list length stands for a character that was not found.
    uint32_t g = kMsgCharListALength;
    for (uint32_t k = 0; k < kMsgCharListALength; ++k) {
      if (rex::GuestRead8(base, gMsgCharListA.addr + k) == ch) {
        g = k;
        break;
      }
    }
    // Characters not in the list are drawn lower, by 15 at size 32. This has to be worked out
    // before the next line can replace g.
    int32_t lower = g == kMsgCharListALength ? int32_t(size * 15 / 32) : 0;
    if (g >= 67) g = 0;
    // Takes the left half of the cell, and so moves on by half the size. Codes 64 to 66 are in the
    // second row.
    rex::Call(ctx, base, DrawBoundQuad, slot, 32 * (g & 63), g < 64 ? 1u : 33u, 16u, 30u, uint32_t(x),
              uint32_t(y + lower), uint32_t(x + int32_t(size / 2)), uint32_t(y + lower + int32_t(size)), rgb, alpha);
    x += int32_t(size / 2);
  }
  rex::Return(ctx, uint32_t(x));
}
