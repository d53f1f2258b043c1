// The backdrop every full-screen screen draws first: the style dispatch, the panel style, the
// line-scan style, and the frame and title strip that all styles bring in with the contents.
#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/screens/transition.h"

using namespace quarn::screens;

namespace {

// Draws layered backdrops whose alpha and position follow from one script variable, v, and the
// caller's alpha; nothing is kept between calls. As v grows, layers come in one after another,
// hold, and leave from about 1000 on, until at 1049 nothing is drawn. A second variable selects
// the style. Both styles drawn here pass v on to DrawFrameAndStrip after their own layers, so the
// frame and strip lie on top.
constexpr uint32_t kNothingFrom = 1049;

// The destination is a pair of corners, unlike Sprite, which takes a position and draws at source
// size.
void Stretched(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x0, int32_t y0,
               int32_t x1, int32_t y1, int32_t alpha) {
  rex::Call(ctx, base, DrawSlotRectScaled, kBackdropSheet, u, v, w, h, x0, y0, x1, y1, kWhite, alpha, kSpritePair);
}

void Sprite(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x,
            int32_t y, int32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, slot, u, v, w, h, x, y, kWhite, alpha, kSpritePair);
}

// The sheet holds these panels in a grid of 640 by 360 cells; the 638 by 358 source leaves a
// one-texel border out.
void FullPanel(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, int32_t alpha) {
  Stretched(ctx, base, u, v, 638, 358, 0, 0, 1280, 720, alpha);
}

void DrawPanelStyle(PPCContext& ctx, uint8_t* base, int32_t a) {
  uint32_t v = Var(base, kTransitionVar);
  if (v >= kNothingFrom) return;

  // The base panel is first in and last out: it fades in up to 16 and fades out from 1033 to 1048,
  // after the other layers have gone.
  int32_t a1 = v <= 16 ? Sixteenths(v, a) : v <= 1032 ? a : Sixteenths(1048 - v, a);
  FullPanel(ctx, base, 1, 1, a1);

  if (v >= 17 && v <= 1032) {
    int32_t a2 = v <= 32 ? Sixteenths(v - 16, a) : v <= 1016 ? a : Sixteenths(1032 - v, a);
    // The angle falls from 3840 at 17 to 0 at 32. On the way out it goes on falling below zero,
    // and the mask wraps it to 16 bits: 1017 gives 65280.
    int32_t angle = v <= 32 ? int32_t(32 - v) * 256 : v <= 1016 ? 0 : int32_t(((1016 - v) * 256) & 0xFFFF);
    rex::Call(ctx, base, ScreenBackdropPiece, a2, angle);
    FullPanel(ctx, base, 641, 361, a2);
    FullPanel(ctx, base, 1, 361, a2);
  }
  if (v >= 33 && v <= 1032) {
    int32_t a3 = v <= 48 ? Sixteenths(v - 32, a) : v <= 1016 ? a : Sixteenths(1032 - v, a);
    FullPanel(ctx, base, 641, 1, a3);
    // Two bands, each 150 pixels high, along the top and bottom edges.
    Stretched(ctx, base, 1281, 401, 638, 75, 0, 0, 1280, 150, a3);
    Stretched(ctx, base, 1281, 478, 638, 75, 0, 570, 1280, 720, a3);
  }
  DrawFrameAndStrip(ctx, base, v, a, false);
}

}  // namespace

namespace quarn::screens {

// While shown, the frame alone has a sub-phase 101..999: it slides down 10 pixels a step and
// fades out by 116; past that its alpha, masked to 24 bits, reads as opaque again.
void DrawFrameAndStrip(PPCContext& ctx, uint8_t* base, uint32_t v, int32_t a, bool from48) {
  // The line-scan style brings the contents in at 48, the panel style one step later.
  if (v < (from48 ? 48u : 49u) || v > 1016) return;
  int32_t stripAlpha, frameAlpha, d, e;
  if (v <= 63) {
    stripAlpha = frameAlpha = int32_t(ContentsAlpha(v, a));
    // The offset shrinks from 160 at 48 to 10 at 63, and is 0 from 64 on.
    d = e = int32_t(64 - v) * 10;
  } else if (v <= 999) {
    stripAlpha = a;
    d = 0;
    if (v <= 100) {
      frameAlpha = a;
      e = 0;
    } else {
      // At 108 the frame is 80 pixels down with 8 sixteenths of its alpha left, while the strip
      // stays put.
      e = int32_t(v - 100) * 10;
      frameAlpha = int32_t(uint32_t(Sixteenths(116 - v, a)) & 0xFFFFFF);
    }
  } else {
    stripAlpha = frameAlpha = Sixteenths(1016 - v, a);
    d = e = int32_t(v - 1000) * 10;
  }
  // The strip enters from the left and the frame from below, and the frame is drawn over the
  // strip.
  Sprite(ctx, base, kCommonSheet, 1149, 943, 898, 80, 41 - d, 8, stripAlpha);
  Sprite(ctx, base, kCommonSheet, 0, 0, 1280, 720, 0, e, frameAlpha);
}

}  // namespace quarn::screens

PPC_FUNC(ScreenBackdrop) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  int32_t a = args.s32(1);
  switch (Var(base, kBackdropStyleVar)) {
    case 0: rex::Call(ctx, base, ScreenBackdropLineScan, a); break;
    case 2: rex::Call(ctx, base, ScreenBackdropAlt, a); break;
    // Style 1 and any unlisted value fall back to the panels.
    default: DrawPanelStyle(ctx, base, a); break;
  }
}

PPC_FUNC(ScreenBackdropLineScan) {
  rex::Args args(ctx, base);
  int32_t a = args.s32(1);
  uint32_t v = Var(base, kTransitionVar);
  if (v >= kNothingFrom) return;

  auto white = [&](int32_t alpha) { rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, kWhite, alpha, 1u); };
  auto ornaments = [&](int32_t alpha) {
    Sprite(ctx, base, kBackdropSheet, 1281, 1, 358, 218, 922, 502, alpha);
    Sprite(ctx, base, kBackdropSheet, 1641, 1, 318, 218, 0, 0, alpha);
  };
  auto picture = [&](int32_t alpha) { Sprite(ctx, base, kBackdropSheet, 0, 0, 1280, 720, 0, 0, alpha); };
  // Draws 45 pairs of lines, the upper of each pair growing from the left edge and the lower from
  // the right. The right-hand ones start at 1280 - length and run on past the screen edge.
  auto lines = [&](int32_t length) {
    int32_t alpha = int32_t(uint32_t(a) >> 1);
    for (int32_t i = 0; i < 45; ++i) {
      rex::Call(ctx, base, DrawFillRect, 0, 6 + 16 * i, length, 2, kWhite, alpha, 1u);
      rex::Call(ctx, base, DrawFillRect, 1280 - length, 14 + 16 * i, 1280, 2, kWhite, alpha, 1u);
    }
  };

  if (v <= 12) {
    int32_t alpha = int32_t(v * uint32_t(a) / 12);
    white(alpha);
    ornaments(alpha);
  } else if (v <= 23) {
    // White stays at full strength beneath the picture as it fades in, so the screen does not
    // darken between the two.
    white(a);
    picture(Sixteenths(v - 12, a));
    ornaments(a);
  } else if (v <= 1032) {
    picture(a);
    ornaments(a);
    // The lines grow from 53 pixels at 25 to 1226 at 47, and are full width from 48, just as the
    // frame starts to appear.
    if (v >= 25 && v <= 47) lines(int32_t((v - 24) * 1280 / 24));
    if (v >= 48 && v <= 1016) lines(1280);
    // They shrink by 80 pixels a step, from 1200 at 1017 to 0 at 1032.
    if (v >= 1017) lines(int32_t(1032 - v) * 80);
    DrawFrameAndStrip(ctx, base, v, a, true);
  } else {
    int32_t alpha = Sixteenths(1048 - v, a);
    picture(alpha);
    ornaments(alpha);
  }
}
