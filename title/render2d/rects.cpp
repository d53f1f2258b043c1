// Rectangles and sprites: one quad a call, four vertices built in the stack frame and drawn as
// a strip of two triangles.
#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Turns rectangle arguments into guest vertices along two paths. Textured calls look up the slot,
// give up if it is refused, and have Quad::Lay write 36-byte vertices; DrawTextured then binds and
// draws them, except in DrawBoundQuad, which relies on the caller's bindings. Untextured calls
// pass positions and colours to DrawUntextured, which writes 20-byte vertices. In a strip the two
// triangles share the middle two vertices, so the first and last corners must lie diagonally
// opposite.
constexpr uint32_t kUntexturedPair = 5;

// Alpha above 255 is held there; below 0 it is not raised, and rgb is not masked.
uint32_t ColourWord(uint32_t rgb, int32_t alpha) { return uint32_t(alpha > 255 ? 255 : alpha) << 24 | rgb; }

// Integer edge sums wrap as 32-bit adds do.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// One corner before scaling: the position is already in screen units, while u and v stay whole
// texels until Lay multiplies them by the slot's scale.
struct Corner {
  float x, y;
  int32_t u, v;  // texel position
  uint32_t colour;
};

// The shared parts of a textured quad: the frame constants and the slot's texel scale.
struct Quad {
  // Members are initialised in the order declared here, and su and sv are computed from w, so w
  // must stay ahead of them.
  float depth, w, offset, su, sv;

  // The divisor is the slot's allocated size. With w at 1 and an allocated width of 256, su is
  // 1/256 and texel 64 lands at 0.25.
  Quad(uint8_t* base, const DrawTextureSlot& s)
      : depth(ImageFloat(base, gDrawVertexDepth)),
        w(ImageFloat(base, gDrawVertexW)),
        offset(ImageFloat(base, gDrawPixelOffset)),
        su(w / float(s.alloc_width_f)),
        sv(w / float(s.alloc_height_f)) {}

  // Lays the four corners in the order given; `shift` subtracts the pixel offset.
  void Lay(uint8_t* base, uint32_t at, const Corner (&c)[4], bool shift) const {
    // Only positions are shifted, never texture coordinates: an offset of 0.5 would put a corner
    // given at 100 on 99.5 and leave its texel alone.
    float off = shift ? offset : 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
      // Nine four-byte fields make the 36-byte stride. The last two are written as zero so that no
      // old stack contents go to the draw.
      rex::GuestRef<DrawVertex>(base, at + 36 * i) = DrawVertex{
          c[i].x - off, c[i].y - off, depth, w, c[i].colour, float(c[i].u) * su, float(c[i].v) * sv, 0.0f, 0.0f};
    }
  }
};

// Binds the slot's texture to `sampler` with the textured format and draws the strip with `pair`.
void DrawTextured(PPCContext& ctx, uint8_t* base, const DrawTextureSlot& s, uint32_t sampler, uint32_t vertices,
                  uint32_t pair) {
  uint32_t device = Device(base);
  rex::Call(ctx, base, D3DDevice_SetTexture, device, sampler, uint32_t(s.texture), SamplerMask(sampler));
  rex::Call(ctx, base, D3DDevice_SetFVF, device, kDrawFvfVertex);
  // The 2 counts triangles, not vertices. DrawPrimitives derives the vertex count and also binds
  // the pair, which is why no shader call appears here.
  rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleStrip, 2u, vertices, 36u, pair);
}

// An untextured quad: pair 5, no texture, the colour format; corners in strip order.
void DrawUntextured(PPCContext& ctx, uint8_t* base, const float (&xy)[4][2], const uint32_t (&colour)[4]) {
  // A vertex here is four floats and a colour word, 20 bytes without texture coordinates. The
  // size, the format set below and the stride of the draw must change together.
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawColourVertex));
  float depth = ImageFloat(base, gDrawVertexDepth), w = ImageFloat(base, gDrawVertexW);
  for (uint32_t i = 0; i < 4; ++i) {
    rex::GuestRef<DrawColourVertex>(base, frame.addr() + 20 * i) =
        DrawColourVertex{xy[i][0], xy[i][1], depth, w, colour[i]};
  }
  rex::Call(ctx, base, DrawSetShaderPair, Device(base), kUntexturedPair);
  // A null texture takes off whatever an earlier textured draw left on sampler 0.
  rex::Call(ctx, base, D3DDevice_SetTexture, Device(base), 0u, 0u, SamplerMask(0));
  rex::Call(ctx, base, D3DDevice_SetFVF, Device(base), kDrawFvfColourVertex);
  // The count is given in vertices here, since this call bypasses DrawPrimitives and its table.
  rex::Call(ctx, base, D3DDevice_DrawVerticesUP, Device(base), rex::gpu::kTriangleStrip, 4u, frame.addr(), 20u);
}

}  // namespace

PPC_FUNC(DrawSlotRect) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t slot = a.s32(1), u = a.s32(2), v = a.s32(3), w = a.s32(4), h = a.s32(5), x = a.s32(6), y = a.s32(7);
  // With rgb 0x102030, an alpha of 128 packs to 0x80102030, and an alpha of 300 is held at 255 and
  // packs to 0xFF102030.
  uint32_t colour = ColourWord(a.u32(8), a.s32(9));
  uint32_t pair = a.u32(10);
  uint32_t rec = SlotRecord(base, slot, "DrawSlotRect");
  if (!rec) return;
  const auto& s = Slot(base, rec);
  // The far edges are summed as integers and converted afterwards: x 100 and w 50 give 150.0, and
  // a sum that overflows wraps.
  float x0 = float(x), y0 = float(y), x1 = float(Add(x, w)), y1 = float(Add(y, h));
  int32_t u1 = Add(u, w), v1 = Add(v, h);
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  // The corners run down the left side and then down the right: LT, LB, RT, RB. DrawSlotRectScaled
  // goes across instead, which covers the same area.
  Quad(base, s).Lay(
      base, frame.addr(),
      {{x0, y0, u, v, colour}, {x0, y1, u, v1, colour}, {x1, y0, u1, v, colour}, {x1, y1, u1, v1, colour}}, true);
  // The sampler is the one the shader pair reads its texture from; DrawSlotRectScaled and
  // DrawSlotQuad use sampler 0 whatever the pair.
  uint32_t sampler = rex::Call(ctx, base, DrawGetSamplerRegister, pair, 0u);
  DrawTextured(ctx, base, s, sampler, frame.addr(), pair);
}

PPC_FUNC(DrawSlotRectScaled) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t slot = a.s32(1), u = a.s32(2), v = a.s32(3), sw = a.s32(4), sh = a.s32(5);
  // The target is given by its two edges on each axis, not by a size, and the stretch follows from
  // the difference: a source 64 texels wide between x 100 and 228 is drawn at twice its width.
  float x0 = float(a.s32(6)), y0 = float(a.s32(7)), x1 = float(a.s32(8)), y1 = float(a.s32(9));
  uint32_t colour = ColourWord(a.u32(10), a.s32(11));
  uint32_t pair = a.u32(12);
  uint32_t rec = SlotRecord(base, slot, "DrawSlotRectScaled");
  if (!rec) return;
  const auto& s = Slot(base, rec);
  int32_t u1 = Add(u, sw), v1 = Add(v, sh);
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  Quad(base, s).Lay(
      base, frame.addr(),
      {{x0, y0, u, v, colour}, {x1, y0, u1, v, colour}, {x0, y1, u, v1, colour}, {x1, y1, u1, v1, colour}}, true);
  DrawTextured(ctx, base, s, 0, frame.addr(), pair);
}

PPC_FUNC(DrawSlotQuad) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1), u = a.s32(2), v = a.s32(3), w = a.s32(4), h = a.s32(5);
  float px[4], py[4];
  uint32_t colour[4];
  // Positions are x, y pairs in arguments 6 to 13 and colours are rgb, alpha pairs in 14 to 21.
  // Corner 2, for example, reads its position from 10 and 11 and its colour from 18 and 19.
  for (int i = 0; i < 4; ++i) {
    px[i] = float(a.s32(6 + 2 * i));
    py[i] = float(a.s32(7 + 2 * i));
    colour[i] = ColourWord(a.u32(14 + 2 * i), a.s32(15 + 2 * i));
  }
  uint32_t pair = a.u32(22);
  uint32_t rec = SlotRecord(base, slot, "DrawSlotQuad");
  if (!rec) return;
  const auto& s = Slot(base, rec);
  int32_t u1 = Add(u, w), v1 = Add(v, h);
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  // Texels are assigned by position in the list, so the caller must pass its corners as LT, LB,
  // RT, RB. Another order would twist the image.
  Quad(base, s).Lay(base, frame.addr(),
                    {{px[0], py[0], u, v, colour[0]},
                     {px[1], py[1], u, v1, colour[1]},
                     {px[2], py[2], u1, v, colour[2]},
                     {px[3], py[3], u1, v1, colour[3]}},
                    true);
  DrawTextured(ctx, base, s, 0, frame.addr(), pair);
}

PPC_FUNC(DrawBoundQuad) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1), u = a.s32(2), v = a.s32(3), w = a.s32(4), h = a.s32(5);
  float x0 = float(a.s32(6)), y0 = float(a.s32(7)), x1 = float(a.s32(8)), y1 = float(a.s32(9));
  uint32_t colour = ColourWord(a.u32(10), a.s32(11));
  uint32_t rec = SlotRecord(base, slot, "DrawBoundQuad");
  if (!rec) return;
  int32_t u1 = Add(u, w), v1 = Add(v, h);
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  // The slot is looked up only for its texel scale, so the texture the caller bound has to be this
  // slot's for the coordinates to fit. The final false leaves out the pixel offset.
  Quad(base, Slot(base, rec))
      .Lay(base, frame.addr(),
           {{x0, y0, u, v, colour}, {x1, y0, u1, v, colour}, {x0, y1, u, v1, colour}, {x1, y1, u1, v1, colour}}, false);
  // The texture, format and shader pair are whatever the caller bound.
  rex::Call(ctx, base, D3DDevice_DrawVerticesUP, Device(base), rex::gpu::kTriangleStrip, 4u, frame.addr(), 36u);
}

PPC_FUNC(DrawFillRect) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t x = a.s32(1), y = a.s32(2), w = a.s32(3), h = a.s32(4);
  uint32_t c = ColourWord(a.u32(5), a.s32(6));
  float x0 = float(x), y0 = float(y), x1 = float(Add(x, w)), y1 = float(Add(y, h));
  // Untextured corners go to the device as given, without the pixel offset that the textured
  // rectangles subtract.
  DrawUntextured(ctx, base, {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}, {c, c, c, c});
}

PPC_FUNC(DrawFillRectF) {
  // Arguments 1 to 4 are read as floats, while the colour and alpha keep positions 5 and 6 as
  // integers.
  rex::Args a(ctx, base, rex::FloatArgs(1, 2, 3, 4));
  // The edges are float sums, so fractions survive: x 10.25 with a width of 0.5 ends at 10.75.
  float x0 = a.f(1), y0 = a.f(2), x1 = x0 + a.f(3), y1 = y0 + a.f(4);
  uint32_t c = ColourWord(a.u32(5), a.s32(6));
  DrawUntextured(ctx, base, {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}, {c, c, c, c});
}

PPC_FUNC(DrawGradientRect) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t x = a.s32(1), y = a.s32(2), w = a.s32(3), h = a.s32(4);
  // Corners in strip order LT, LB, RT, RB; rgb words at 5-8, alphas at 9-12.
  uint32_t c[4];
  // Each corner has its own colour and alpha: i = 3, the right bottom one, reads arguments 8 and
  // 12.
  for (int i = 0; i < 4; ++i) c[i] = ColourWord(a.u32(5 + i), a.s32(9 + i));
  float x0 = float(x), y0 = float(y), x1 = float(Add(x, w)), y1 = float(Add(y, h));
  // The positions must follow the same order as c, or the colours would land on the wrong corners.
  // The fills may list theirs across only because their four colours are equal.
  DrawUntextured(ctx, base, {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}}, c);
}
