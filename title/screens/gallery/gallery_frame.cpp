// The picture gallery's frame: the grid of cells with its cursor and scroll bar, and the
// viewer's pictures with their cross-fades, drawn from the gallery state that the scene map view
// keeps.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/guest.h"
#include "title/render2d/render2d.h"
#include "title/screens/gallery/gallery.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"
#include "title/text/text.h"

namespace {

// Turns script variable 1903 and the gallery mode into one drawn frame. ScreenEffectFrame derives
// a vertical slide and two opacities from the variable: one goes to ScreenGridLayer, the other,
// which starts later, to the cursor and scroll bar. Pictures come after the grid so that they
// cover it; Render reads their fields from guest memory at each draw.
constexpr uint32_t kWhite = 0xFFFFFF, kCommonSheet = 33, kFontSheet = 29;
// 192 cells are 48 rows of 4, so 45 is the last top row that leaves three rows to show.
constexpr uint32_t kCells = 192, kLastTop = 45, kLastCursor = 11;

// The opacity comes from a script variable: its products are 32-bit and wrap, as the title's do.
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

uint32_t R32(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead32(base, g.addr + 4 * i);
}
uint32_t R16(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead16(base, g.addr + 2 * i);
}
uint32_t Var(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, R32(base, gScriptVars) + 4 * n); }

void Rect(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x,
          int32_t y, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, slot, u, v, w, h, x, y, kWhite, alpha, 1u);
}

// The sheet slot and strip origin of grid row R: 14 rows a sheet, two columns of seven strips.
struct Strip {
  uint32_t slot, x0, y0;
};
// Four cells of 242 texels fill a strip, which puts the second column at 1 + 4 * 242 = 969. Row 20
// gives sheet index 1 (slot 7) and j = 6, so its strip starts at (1, 823).
Strip RowStrip(uint32_t row) {
  static constexpr uint32_t kSheets[4] = {6, 7, 10, 11};
  uint32_t j = row % 14;
  return {kSheets[std::min(row / 14, 3u)], j < 7 ? 1u : 969u, 1 + 137 * (j % 7)};
}

struct Picture {
  const rex::GuestGlobal &kind, &width, &height, &cx, &cy, &zoom, &pose, &mask;
};
const Picture kCurrent{gGalleryKindCurrent,    gGalleryWidthCurrent, gGalleryHeightCurrent, gGalleryCentreXCurrent,
                       gGalleryCentreYCurrent, gGalleryZoomCurrent,  gGalleryPoseCurrent,   gGalleryPartMaskCurrent};
const Picture kIncoming{gGalleryKindIncoming,    gGalleryWidthIncoming,   gGalleryHeightIncoming,
                        gGalleryCentreXIncoming, gGalleryCentreYIncoming, gGalleryZoomIncoming,
                        gGalleryPoseIncoming,    gGalleryPartMaskIncoming};

void Render(PPCContext& ctx, uint8_t* base, const Picture& p, uint32_t set, uint32_t opacity) {
  rex::Call(ctx, base, ScreenEffectRender, set, opacity, R16(base, p.kind), R16(base, p.width), R16(base, p.height),
            R32(base, p.cx), R32(base, p.cy), R32(base, p.zoom), R16(base, p.pose), R16(base, p.mask));
}

}  // namespace

PPC_FUNC(ScreenGridLayer) {
  rex::Args a(ctx, base);
  int32_t s = a.s32(1);
  uint32_t alpha = a.u32(2);
  if (alpha == 0) return;
  uint32_t top = R32(base, gGalleryTop);
  // With top at 45 the largest index is 4 * 47 + 3 = 191, still inside the tables.
  if (top > kLastTop) top = kLastTop;  // the sheets hold 48 rows
  for (uint32_t r = 0; r < 3; ++r) {
    Strip strip = RowStrip(top + r);
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t i = 4 * (top + r) + c;
      if (i >= kCells || R16(base, gGalleryTotals, i) == 0) continue;
      int32_t fx = int32_t(145 + 262 * c), fy = s + int32_t(121 + 188 * r);
      // Frames lie 260 texels apart: 0, 1 and 2 start at 1, 261 and 521, and 3 would land on the
      // unseen cell's cover at 781.
      uint32_t f = R16(base, gGalleryFrames, i);
      Rect(ctx, base, kCommonSheet, 1 + 260 * f, 721, 258, 154, fx, fy, alpha);
      if (R16(base, gGallerySeen, i) != 0) {
        Rect(ctx, base, strip.slot, strip.x0 + 242 * c, strip.y0, 240, 135, int32_t(154 + 262 * c),
             s + int32_t(130 + 188 * r), alpha);
      } else {
        Rect(ctx, base, kCommonSheet, 781, 721, 258, 154, fx, fy, alpha);
      }
    }
  }

  rex::Call(ctx, base, DrawBindSlotShader, kFontSheet);
  rex::GuestStackFrame frame(ctx, 64);
  uint32_t totalText = frame.addr(), seenText = frame.addr() + 32;
  // Shadow up-left and down-right in black, then the text in white; x is its left edge.
  auto draw = [&](uint32_t text, int32_t x, int32_t y) {
    rex::Call(ctx, base, MsgDrawText, kFontSheet, x - 1, y - 1, text, 0u, 0u, 20u, alpha);
    rex::Call(ctx, base, MsgDrawText, kFontSheet, x + 1, y + 1, text, 0u, 0u, 20u, alpha);
    rex::Call(ctx, base, MsgDrawText, kFontSheet, x, y, text, 0u, kWhite, 20u, alpha);
  };
  auto width = [&](uint32_t text) { return rex::Call(ctx, base, MsgMeasureText, text, 0u, 20u).s32(); };
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t i = 4 * (top + r) + c;
      if (i >= kCells) continue;
      uint32_t total = R16(base, gGalleryTotals, i), seen = R16(base, gGallerySeen, i);
      if (total == 0) continue;
      // Laid out from the right: the total ends 16 pixels inside the frame's right edge (145 + 258
      // = 403), the separator starts 20 to the left of the total, and the seen count ends where
      // the separator starts.
      int32_t right = int32_t(387 + 262 * c), y = s + int32_t(239 + 188 * r);
      if (seen == 0) {
        uint32_t locked = rex::Call(ctx, base, MsgTextAddress, 0u, 14u).u32();
        if (locked) draw(locked, right - width(locked), y);
        continue;
      }
      rex::Call(ctx, base, MsgNumberToText, total, totalText, total < 10 ? 1u : 2u, 0u);
      int32_t totalX = right - width(totalText);
      draw(totalText, totalX, y);
      int32_t sepX = totalX - 20;
      if (uint32_t sep = rex::Call(ctx, base, MsgTextAddress, 0u, 13u).u32()) draw(sep, sepX, y);
      rex::Call(ctx, base, MsgNumberToText, seen, seenText, 2u, 0u);
      draw(seenText, sepX - width(seenText), y);
    }
  }
}

PPC_FUNC(ScreenEffectFrame) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t alpha = a.s32(1);
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(alpha));
  uint32_t v = Var(base, 1903);
  if (v < 48 || v > 1015) return;
  // Counts 0 to 63, so the test of bit 16 below changes every 16 frames. Outside the variable's
  // range the count stands still.
  rex::GuestWrite32(base, gGalleryBlink.addr, (R32(base, gGalleryBlink) + 1) & 63);

  int32_t g, s, inner;
  int32_t vs = int32_t(v);
  // The grid slides up into place as it fades in: at 56 with alpha 256, g is 8 * 256 / 16 = 128
  // and s is 80. The 24-bit mask keeps g non-negative even if the product wraps.
  if (v <= 63) {
    g = (WrapMul(vs - 48, alpha) >> 4) & 0xFFFFFF;
    s = (64 - vs) * 10;
    inner = 0;
  } else {
    g = alpha;
    s = 0;
    // Starts once the grid is at rest: 0 at 64, half of alpha at 72, all of it from 80 on.
    inner = WrapMul(std::min(16 * vs - 1024, 256), alpha) >> 8;
  }
  if (v >= 1000) {
    s = (vs - 1000) * 10;
    g = (WrapMul(1016 - vs, alpha) >> 4) & 0xFFFFFF;
  }

  uint32_t mode = R32(base, gGalleryMode);
  if (mode == 0 || mode == 2 || mode == 5 || mode == 6) {
    rex::Call(ctx, base, ScreenGridLayer, s, g);
    if (inner != 0) {
      uint32_t cursor = R32(base, gGalleryCursor);
      int32_t X = int32_t(145 + 262 * (cursor & 3)), Y = s + int32_t(121 + 188 * (cursor >> 2));
      uint32_t i = uint32_t(inner);
      if (cursor > kLastCursor) {
        // Past the 4 by 3 cells in view: it would be drawn below the grid, so none is.
      } else if (R32(base, gGalleryBlink) & 16) {
        Rect(ctx, base, kCommonSheet, 1041, 721, 258, 154, X, Y, i);
      } else {
        // The other blink phase: the same frame cut into quarters, each moved out by 2 pixels,
        // hence 129 + 2 = 131 and 77 + 2 = 79.
        Rect(ctx, base, kCommonSheet, 1041, 721, 129, 77, X - 2, Y - 2, i);
        Rect(ctx, base, kCommonSheet, 1170, 721, 129, 77, X + 131, Y - 2, i);
        Rect(ctx, base, kCommonSheet, 1041, 798, 129, 77, X - 2, Y + 79, i);
        Rect(ctx, base, kCommonSheet, 1170, 798, 129, 77, X + 131, Y + 79, i);
      }
      Rect(ctx, base, kCommonSheet, 1641, 1, 44, 597, 1187, 92, i);
      uint32_t top = std::min(R32(base, gGalleryTop), kLastTop);
      // Multiplied before the integer division to keep the knob's steps fine: top 22 gives 135 +
      // 228 = 363, top 45 gives 602.
      Rect(ctx, base, kCommonSheet, 1641, 601, 32, 32, 1189, int32_t(135 + top * 467 / 45), i);
    }
  }

  // The flip names the texture set of the current picture, and the incoming one takes the other.
  // It must be 0 or 1, since ScreenEffectRender only tests the set for nonzero.
  uint32_t flip = R16(base, gGalleryFlip);
  uint32_t fade = R32(base, gGalleryFade);
  if (R32(base, gGalleryMode) == 2) Render(ctx, base, kIncoming, 1 - flip, 256 - fade);
  // Read again from guest memory, so a change made during a called draw counts from the next test
  // on.
  mode = R32(base, gGalleryMode);
  if (mode == 3 || mode == 7) Render(ctx, base, kCurrent, flip, 256);
  if (R32(base, gGalleryMode) == 4) {
    // The current picture stays at full opacity underneath while the incoming one gains opacity as
    // the fade value falls; fading both would let the backdrop show through.
    Render(ctx, base, kCurrent, flip, 256);
    Render(ctx, base, kIncoming, 1 - flip, 256 - fade);
  }
  if (R32(base, gGalleryMode) == 5) Render(ctx, base, kCurrent, flip, fade);
}
