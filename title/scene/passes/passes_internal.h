#pragma once
// What the timed passes share: the rendering layer's draws with the passes' fixed colour, shader
// pair and mask slot, and 32-bit arithmetic on frame numbers that come from the script.
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/ppc_context.h"
#include "title/render2d/render2d.h"

namespace quarn::scene::passes {

inline constexpr uint32_t kWhite = 0xFFFFFF, kPair = 1, kMaskSlot = 18, kMaskVariant = 1;

// Products of script-set frames and opacities may leave 32 bits; they wrap as the title's
// arithmetic does, never as undefined behaviour.
inline int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Division by a positive constant, truncating toward zero.
inline int32_t Div(int32_t a, int32_t d) { return a / d; }
// Logical shift of the 32-bit value.
inline int32_t Lsr(int32_t a, uint32_t n) { return int32_t(uint32_t(a) >> n); }

struct Texels {
  int32_t u, v, w, h;
};

class Draw {
 public:
  Draw(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) {}

  void Rect(int32_t slot, Texels t, int32_t x, int32_t y, int32_t alpha) {
    rex::Call(ctx_, base_, DrawSlotRect, slot, t.u, t.v, t.w, t.h, x, y, kWhite, alpha, kPair);
  }
  void Scaled(int32_t slot, Texels t, int32_t l, int32_t top, int32_t r, int32_t b, int32_t alpha) {
    rex::Call(ctx_, base_, DrawSlotRectScaled, slot, t.u, t.v, t.w, t.h, l, top, r, b, kWhite, alpha, kPair);
  }
  void Rotated(int32_t slot, Texels t, int32_t x, int32_t y, int32_t alpha, int32_t angle, int32_t scale) {
    rex::Call(ctx_, base_, DrawSlotRotated, slot, t.u, t.v, t.w, t.h, x, y, kWhite, alpha, kPair, angle, scale);
  }
  void RotatedB(int32_t slot, Texels t, int32_t x, int32_t y, int32_t alpha, int32_t angle, int32_t scale) {
    rex::Call(ctx_, base_, DrawSlotRotatedB, slot, t.u, t.v, t.w, t.h, x, y, kWhite, alpha, kPair, angle, scale);
  }
  void RotatedC(int32_t slot, Texels t, int32_t px, int32_t py, int32_t x, int32_t y, int32_t alpha, int32_t angle,
                int32_t scale) {
    rex::Call(ctx_, base_, DrawSlotRotatedC, slot, t.u, t.v, t.w, t.h, px, py, x, y, kWhite, alpha, kPair, angle,
              scale);
  }
  // Through the mask slot.
  void Shaded(int32_t slot, Texels t, int32_t x, int32_t y, int32_t alpha, int32_t level) {
    rex::Call(ctx_, base_, DrawSlotRectShaded, slot, kMaskSlot, t.u, t.v, t.w, t.h, x, y, kWhite, alpha, kMaskVariant,
              level);
  }
  void ShadedFull(int32_t slot, Texels t, int32_t alpha, int32_t level) {
    rex::Call(ctx_, base_, DrawSlotRectShadedB, slot, kMaskSlot, t.u, t.v, t.w, t.h, 0, 0, 1280, 720, kWhite, alpha,
              kMaskVariant, level);
  }
  void ScaledFull(int32_t slot, Texels t, int32_t alpha) { Scaled(slot, t, 0, 0, 1280, 720, alpha); }
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t alpha) {
    rex::Call(ctx_, base_, DrawFillRect, x, y, w, h, colour, alpha, 1u);
  }
  // One colour in all four corners; alphas left-top, left-bottom, right-top, right-bottom.
  void Gradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t lt, int32_t lb, int32_t rt,
                int32_t rb) {
    rex::Call(ctx_, base_, DrawGradientRect, x, y, w, h, colour, colour, colour, colour, lt, lb, rt, rb);
  }

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

// The resting state that the cut-ins of types 0 and 10 end in and their continuations start
// from: the wide piece at its place, then the closed frame (framed_cut_in.cpp).
void DrawCutInRest(Draw& d, bool three_pieces, int32_t ta, int32_t alpha);

}  // namespace quarn::scene::passes
