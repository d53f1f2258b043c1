// Drawing a message slot: one quad a glyph from the bound glyph sheet, shadows first.
#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

// Draws a slot in two passes over its glyphs, so that a glyph's shadow cannot cover a neighbour
// drawn before it. The first pass puts two shadow quads a glyph, offset by (-1, -1) and (1, 1);
// the second puts the glyph itself.
PPC_FUNC(MsgSlotDraw) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t sheet = a.u32(1);
  uint32_t slotNumber = a.u32(2);
  int32_t alpha = a.s32(3);
  MsgSlot* s = Slot(base, slotNumber, "MsgSlotDraw");
  if (!s) return;
  if (alpha < 0) alpha = 0;  // a window's opacity may be computed below 0
  uint32_t n = s->glyph_count;
  if (n > kMsgSlotGlyphs) n = kMsgSlotGlyphs;
  auto quad = [&](uint32_t k, int32_t dx, int32_t dy, uint32_t colour) {
    int32_t x = s->x[k] + dx, y = s->y[k] + dy;
    // The slider alpha and the glyph's own opacity multiply: alpha 255 with opacity 128 gives
    // 32640 >> 8 = 127.
    uint32_t quadAlpha = uint32_t(alpha) * s->opacity[k] >> 8;
    // Cells are 32 texels apart; the inset skips a one-texel border, so column 3 is read from u =
    // 97.
    rex::Call(ctx, base, DrawBoundQuad, sheet, s->glyph_column[k] * 32u + 1, s->glyph_row[k] * 32u + 1,
              uint32_t(s->glyph_width[k] - 2), uint32_t(s->glyph_height[k] - 2), uint32_t(x), uint32_t(y),
              uint32_t(x + s->width[k]), uint32_t(y + s->height[k]), colour, quadAlpha);
  };
  for (uint32_t k = 0; k < n; ++k) {
    if (s->opacity[k] == 0 || s->shadow_colour[k] == kNoShadow) continue;
    quad(k, -1, -1, s->shadow_colour[k]);
    quad(k, 1, 1, s->shadow_colour[k]);
  }
  for (uint32_t k = 0; k < n; ++k) quad(k, 0, 0, s->colour[k]);
}
