// Effect handlers that draw the slot's pictures as whole rectangles: plain, fade, echo, the mask
// blends and shades, the rotated grid, and the soft box that clips them to growing bands.
#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kOpaque = 256;
constexpr uint32_t kPlainPair = 1;

struct Piece {
  int32_t texture, u, v, w, h, x, y, dw, dh;
};
Piece First(const SceneEffectParams& p) {
  return {p.texture, p.srcX, p.srcY, p.srcW, p.srcH, p.dstX, p.dstY, p.dstW, p.dstH};
}
Piece Second(const SceneEffectParams& p) {
  return {p.texture2, p.src2X, p.src2Y, p.src2W, p.src2H, p.dst2X, p.dst2Y, p.dst2W, p.dst2H};
}

// A rectangle with a source is drawn 1:1 when its sizes agree, else stretched between the
// destination's corners.
void DrawPiece(PPCContext& ctx, uint8_t* base, const Piece& r, int32_t alpha) {
  if (r.w == 0 || r.h == 0) return;
  if (r.w == r.dw && r.h == r.dh) {
    rex::Call(ctx, base, DrawSlotRect, r.texture, r.u, r.v, r.w, r.h, r.x, r.y, kWhite, alpha, kPlainPair);
  } else {
    rex::Call(ctx, base, DrawSlotRectScaled, r.texture, r.u, r.v, r.w, r.h, r.x, r.y, Add(r.x, r.dw), Add(r.y, r.dh),
              kWhite, alpha, kPlainPair);
  }
}

void DrawBoth(PPCContext& ctx, uint8_t* base, int32_t alpha) {
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  DrawPiece(ctx, base, First(p), alpha);
  DrawPiece(ctx, base, Second(p), alpha);
}

// The shader draws at the effect's progress as their level: with the mask picture of texture
// slot 18 as second texture (the blends), or on the picture alone (the shades).
void ShadedPieces(PPCContext& ctx, uint8_t* base, int32_t variant, bool with_mask) {
  if (Params(base).progress == 0) return;
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  const int32_t level = p.progress;
  for (const Piece& r : {First(p), Second(p)}) {
    if (r.w == 0 || r.h == 0) continue;
    const bool unscaled = r.w == r.dw && r.h == r.dh;
    if (with_mask && unscaled) {
      rex::Call(ctx, base, DrawSlotRectShaded, r.texture, kMaskTextureSlot, r.u, r.v, r.w, r.h, r.x, r.y, kWhite,
                kOpaque, variant, level);
    } else if (with_mask) {
      rex::Call(ctx, base, DrawSlotRectShadedB, r.texture, kMaskTextureSlot, r.u, r.v, r.w, r.h, r.x, r.y,
                Add(r.x, r.dw), Add(r.y, r.dh), kWhite, kOpaque, variant, level);
    } else if (unscaled) {
      rex::Call(ctx, base, DrawSlotRectShadedC, r.texture, r.u, r.v, r.w, r.h, r.x, r.y, kWhite, kOpaque, variant,
                level);
    } else {
      rex::Call(ctx, base, DrawSlotRectShadedD, r.texture, r.u, r.v, r.w, r.h, r.x, r.y, Add(r.x, r.dw), Add(r.y, r.dh),
                kWhite, kOpaque, variant, level);
    }
  }
}

// The echoes read the first rectangle as corners: source (srcX, srcY)-(srcW, srcH), destination
// (dstX, dstY)-(dstW, dstH), which is what the stretch view leaves when the area words give the
// source's corners. Translucent copies, one per started 16 of progress, grow (out) or shrink
// (in) by r pixels on every side. A script's progress can be anything up to 2^31 - 1, so the
// series starts at its largest radius up to 4,096 in the same phase: at most 256 copies a frame.
void Echo(PPCContext& ctx, uint8_t* base, int32_t sign) {
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  const int32_t u = p.srcX, v = p.srcY, w = Sub(p.srcW, p.srcX), h = Sub(p.srcH, p.srcY);
  const int32_t x0 = p.dstX, y0 = p.dstY, x1 = p.dstW, y1 = p.dstH;
  if (p.srcW != 0 && p.srcH != 0) {
    rex::Call(ctx, base, DrawSlotRectScaled, int32_t(p.texture), u, v, w, h, x0, y0, x1, y1, kWhite, kOpaque,
              kPlainPair);
  }
  constexpr int32_t kEchoAlpha = 64, kEchoStep = 16, kEchoMaxRadius = 4096;
  int32_t first = p.progress;
  if (first > kEchoMaxRadius) {
    const int64_t steps = (int64_t(first) - kEchoMaxRadius + kEchoStep - 1) / kEchoStep;
    first = int32_t(first - steps * kEchoStep);
  }
  for (int32_t r = first; r > 0; r -= kEchoStep) {
    int32_t d = Mul(sign, r);
    rex::Call(ctx, base, DrawSlotRectScaled, int32_t(p.texture), u, v, w, h, Sub(x0, d), Sub(y0, d), Add(x1, d),
              Add(y1, d), kWhite, kEchoAlpha, kPlainPair);
  }
}

// One picture of the soft box through the sixteen bands from (L, T, R, B), each one wider than
// the last by `grow` on every side; returns the band after the last.
struct Band {
  int32_t l, t, r, b;
};
void SoftBoxPicture(PPCContext& ctx, uint8_t* base, const Piece& s, Band& band, int32_t grow, bool outer_fade) {
  int32_t a = outer_fade ? 128 : kOpaque;
  for (int i = 0; i < 16; ++i) {
    if (band.l >= 0 && band.l < 320) {
      int32_t x = s.x, y = s.y, u = s.u, v = s.v, w = s.w, h = s.h;
      // The left and top cuts compare the screen position with the band but move the source to
      // the band's edge; they cut exactly where the picture is drawn at its own place.
      if (x < band.l) {
        w = Sub(w, Sub(band.l, u));
        x = Add(x, Sub(band.l, u));
        u = band.l;
      }
      if (band.r < Add(x, w)) w = Sub(band.r, x);
      if (y < band.t) {
        h = Sub(h, Sub(band.t, v));
        y = Add(y, Sub(band.t, v));
        v = band.t;
      }
      if (band.b < Add(y, h)) h = Sub(band.b, y);
      int32_t alpha = outer_fade && i == 0 ? kOpaque : a;
      if (w > 0 && h > 0) {
        rex::Call(ctx, base, DrawSlotRect, s.texture, u, v, w, h, x, y, kWhite, alpha, kPlainPair);
      }
      a = outer_fade ? a - 8 : 16;
    }
    band = {Sub(band.l, grow), Sub(band.t, grow), Add(band.r, grow), Add(band.b, grow)};
  }
}

}  // namespace

PPC_FUNC(SceneEffectPlain) { DrawBoth(ctx, base, kOpaque); }

PPC_FUNC(SceneEffectFade) {
  int32_t alpha = Params(base).progress;
  if (alpha != 0) DrawBoth(ctx, base, alpha);
}

PPC_FUNC(SceneEffectEchoOut) { Echo(ctx, base, 1); }
PPC_FUNC(SceneEffectEchoIn) { Echo(ctx, base, -1); }

PPC_FUNC(SceneEffectMaskBlendA) { ShadedPieces(ctx, base, 0, true); }
PPC_FUNC(SceneEffectMaskBlendB) { ShadedPieces(ctx, base, 1, true); }

PPC_FUNC(SceneEffectShadeA) { ShadedPieces(ctx, base, 0, false); }
PPC_FUNC(SceneEffectShadeB) { ShadedPieces(ctx, base, 1, false); }

// The slot's own picture over the whole screen, as the block came from the slot: no selector,
// no view.
PPC_FUNC(SceneEffectHandlerPrimitive) {
  const SceneEffectParams& p = Params(base);
  rex::Call(ctx, base, DrawRotatedQuadBatch, int32_t(p.texture), int32_t(p.progress), int32_t(p.angle));
}

// A box about (319.5, 223.5) whose width grows by two pixels per unit of progress and its height
// by 240/336 of that; the first picture opaque inside, fading over fifteen outer bands.
PPC_FUNC(SceneEffectSoftBox) {
  const int32_t n = Params(base).progress;
  if (n == 0) return;
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  const int32_t e = Div(Mul(n, 240), 336);
  Band band{Sub(335, n), Sub(239, e), Add(n, 304), Add(e, 208)};
  auto drawable = [](const Piece& s) { return s.w != 0 && s.h != 0 && s.w == s.dw && s.h == s.dh; };
  if (Piece s = First(p); drawable(s)) SoftBoxPicture(ctx, base, s, band, 1, true);
  if (Piece s = Second(p); drawable(s)) SoftBoxPicture(ctx, base, s, band, -1, false);
}
