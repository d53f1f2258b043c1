// The type-11 pass: the first picture, a full-screen layout of lines and blocks, is typed out on
// black behind a caret and unrolled; the second picture fades in on the right; from frame 140 the
// whole stands still, echoes outward from the screen centre and a last piece is revealed.
#include <algorithm>

#include "rex/core/call.h"
#include "title/scene/passes/passes.h"
#include "title/scene/passes/passes_internal.h"

using namespace quarn::scene::passes;

namespace {

constexpr Texels kCaret{1280, 64, 32, 8};
constexpr Texels kLine1{43, 14, 299, 24}, kLine2{43, 64, 414, 24};
constexpr Texels kBlock3{42, 113, 380, 88}, kBlock4{42, 201, 84, 70}, kBlock5{42, 373, 332, 210};
constexpr Texels kBlock6{42, 583, 550, 72}, kBlock7{392, 254, 186, 210}, kBlock8{1078, 28, 166, 102};
constexpr Texels kBlock9{1102, 544, 153, 170};
constexpr Texels kLeft{0, 0, 580, 720}, kRightA{620, 0, 720, 720}, kRightB{0, 0, 620, 720};
constexpr Texels kReveal{1345, 1, 702, 394};

// A layout piece sits on screen where it lies in the picture.
void Piece(Draw& d, int32_t ta, Texels t, int32_t alpha) { d.Rect(ta, t, t.u, t.v, alpha); }
// Cut to a width or height (0 draws nothing).
Texels Width(Texels t, int32_t w) { return {t.u, t.v, w, t.h}; }
void Unroll(Draw& d, int32_t ta, Texels t, int32_t h, int32_t alpha) {
  if (h != 0) Piece(d, ta, {t.u, t.v, t.w, h}, alpha);
}

void Typing(Draw& d, int32_t ta, int32_t f, int32_t alpha) {
  int32_t cx, cy;
  if (f < 16) {
    cx = 201, cy = 32;
  } else if (f < 28) {
    cx = ((f - 16) >> 1) * 23 + 201, cy = 32;
  } else if (f < 32) {
    cx = 339, cy = 32;
  } else if (f < 50) {
    cx = ((f - 32) >> 1) * 23 + 247, cy = 81;
  } else {
    cx = 454, cy = 81;
  }
  d.Rect(ta, kCaret, cx, cy, alpha);
  Piece(d, ta, Width(kLine1, f < 18 ? 158 : f < 28 ? ((f - 16) >> 1) * 23 + 158 : 296), alpha);
  if (f < 32) return;
  Piece(d, ta, Width(kLine2, f < 50 ? (((f - 32) >> 1) + 9) * 23 : 414), alpha);
}

void Building(Draw& d, int32_t ta, int32_t tb, int32_t f, int32_t alpha) {
  if (f < 54) {
    Typing(d, ta, f, alpha);
    return;  // nothing else starts before frame 81
  }
  Piece(d, ta, kLine1, alpha);
  Piece(d, ta, kLine2, alpha);
  Unroll(d, ta, kBlock3, f < 59 ? 88 * (f - 54) / 5 : 88, alpha);
  if (f >= 59) Unroll(d, ta, kBlock4, f < 63 ? 70 * (f - 59) / 4 : 70, alpha);
  if (f >= 64) Unroll(d, ta, kBlock5, f < 75 ? (f - 63) * 210 / 12 : 210, alpha);
  if (f >= 76) Unroll(d, ta, kBlock6, f < 79 ? (f - 75) * 18 : 72, alpha);
  if (f >= 81) {
    if (f < 100) {
      d.Rect(tb, kRightA, 520, 0, Div(Mul(f - 80, alpha), 20));
    } else if (f < 120) {
      int32_t a = Div(Mul(alpha, f - 100), 20);
      d.Rect(tb, kRightB, 560, 0, a);
      // An opacity above 256 takes a past 256: the fading half stays gone rather than handing
      // the draw a negative alpha, whose low bits would show it again.
      d.Rect(tb, kRightA, 520, 0, std::max(Sub(256, a), 0));
    } else {
      d.Rect(tb, kRightB, 560, 0, alpha);
    }
  }
  if (f >= 121) Unroll(d, ta, kBlock7, f < 132 ? (f - 120) * 210 / 12 : 210, alpha);
  if (f >= 129) Unroll(d, ta, kBlock8, f < 134 ? (f - 128) * 102 / 6 : 102, alpha);
  if (f >= 131) Unroll(d, ta, kBlock9, f < 139 ? (f - 130) * 170 / 9 : 170, alpha);
}

// Each echo piece's pivot is the screen centre in the piece's own texels.
struct EchoPiece {
  bool second;
  Texels t;
  int32_t px, py;
};
constexpr EchoPiece kEchoes[4] = {
    {false, kLeft, 640, 360}, {false, kBlock8, -438, 332}, {false, kBlock9, -462, -184}, {true, kRightB, 80, 360}};

void Still(Draw& d, int32_t ta, int32_t tb, int32_t f, int32_t alpha) {
  int32_t k = Sub(f, 140);
  d.Rect(ta, kLeft, 0, 0, alpha);
  Piece(d, ta, kBlock8, alpha);
  Piece(d, ta, kBlock9, alpha);
  d.Rect(tb, kRightB, 560, 0, alpha);
  for (int32_t i = 0; i < 6; ++i) {
    int32_t scale = Add(65536, Mul(i * 24, k));  // keeps widening
    for (const EchoPiece& e : kEchoes) d.RotatedC(e.second ? tb : ta, e.t, e.px, e.py, 640, 360, 128, 0, scale);
  }
  int32_t a3 = Lsr(Mul(3, alpha), 2);
  if (k < 32) {
    d.ShadedFull(tb, kReveal, a3, Lsr(k * 271, 5));
  } else {
    d.ScaledFull(tb, kReveal, a3);
  }
}

}  // namespace

PPC_FUNC(SceneEntryPassType11) {
  rex::Args a(ctx, base);
  int32_t ta = a.s32(1), tb = a.s32(2), f = a.s32(3), alpha = a.s32(4);
  Draw d(ctx, base);
  d.Fill(0, 0, 1280, 720, 0x000000, alpha);
  if (f < 140) {
    Building(d, ta, tb, f, alpha);
  } else {
    Still(d, ta, tb, f, alpha);
  }
}
