// Shaded draws: a texel rectangle through a pair whose pixel shader takes a level, alone or with a
// second image sampled at the screen position, so that it lies over the screen pixel for pixel.
#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Draws a textured rectangle through one of the shader pairs that take a level, or only binds such
// a pair for a caller with its own vertices. The four rectangle entries pack their arguments into
// one Shaded record; DrawShaded resolves the slots, builds four vertices on the guest stack, has
// BindShaded set textures and shaders, then submits a strip. DrawSlotRectShadedE stops after
// BindShaded, so its textures, pair and level stay set on the device for the draws that follow.
constexpr int32_t kMaxLevel = 271;
// First pair of each family, to which the draw's mode is added: mode 1 gives pair 3 with two
// textures and pair 7 with one.
constexpr uint32_t kTwoTexturePairs = 2, kOneTexturePairs = 6;

// The entries fill this by position as far as h, so the order of the first eight members matters
// to them.
struct Shaded {
  const char* name = nullptr;
  bool two = false;  // slot B too
  int32_t slot_a = 0, slot_b = 0;
  int32_t u = 0, v = 0, w = 0, h = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t rgb = 0;
  int32_t alpha = 0, mode = 0, level = 0;
};

// The scale runs downwards: level 0 gives 255 units, 255 gives 0, and 271 gives -16 units. Levels
// beyond either end take that end's value.
float LevelValue(uint8_t* base, int32_t level) {
  level = level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level;
  return float(255 - level) * ImageFloat(base, gDrawShadeLevelUnit);
}

// Binds slot A (and B) to the pair's named samplers, the vertex format, the pair and its level.
void BindShaded(PPCContext& ctx, uint8_t* base, uint32_t pair, uint32_t texture_a, const uint32_t* texture_b,
                float level) {
  // The registers are asked of the same pair that is bound below, since each pair has a constant
  // table of its own.
  uint32_t reg_a = rex::Call(ctx, base, DrawGetSamplerRegister, pair, 0u);
  uint32_t reg_b = texture_b ? rex::Call(ctx, base, DrawGetSamplerRegister, pair, 1u).u32() : 0u;
  uint32_t device = Device(base);
  rex::Call(ctx, base, D3DDevice_SetTexture, device, reg_a, texture_a, SamplerMask(reg_a));
  if (texture_b) rex::Call(ctx, base, D3DDevice_SetTexture, device, reg_b, *texture_b, SamplerMask(reg_b));
  rex::Call(ctx, base, D3DDevice_SetFVF, device, kDrawFvfVertex);
  rex::Call(ctx, base, DrawSetShaderPair, device, pair);
  rex::Call(ctx, base, DrawSetPixelShaderFloat, device, pair, 0u, level);
}

void DrawShaded(PPCContext& ctx, uint8_t* base, const Shaded& d) {
  bool two = d.two;
  uint32_t rec_a = SlotRecord(base, d.slot_a, d.name);
  uint32_t rec_b = two ? SlotRecord(base, d.slot_b, d.name) : 0;
  if (!rec_a || (two && !rec_b)) return;
  uint32_t colour = VertexColour(d.rgb, d.alpha);
  // The sum is not range-checked here: mode 8 with two textures gives 10, which the lookups in
  // shaders.cpp replace by pair 0.
  uint32_t pair = uint32_t(d.mode) + (two ? kTwoTexturePairs : kOneTexturePairs);
  float level = LevelValue(base, d.level);

  const auto& a = Slot(base, rec_a);
  TexelScale ta = SlotTexelScale(base, a), tb{};
  if (two) tb = SlotTexelScale(base, Slot(base, rec_b));
  float off = ImageFloat(base, gDrawPixelOffset);
  float z = ImageFloat(base, gDrawVertexDepth), w = ImageFloat(base, gDrawVertexW);
  // The draw takes a guest address, so the vertices lie on the guest stack, and the frame has to
  // outlive that call.
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  // Left-top, left-bottom, right-top, right-bottom.
  const int32_t xs[4] = {d.left, d.left, d.right, d.right}, ys[4] = {d.top, d.bottom, d.top, d.bottom};
  const int32_t us[4] = {d.u, d.u, WrapAdd(d.u, d.w), WrapAdd(d.u, d.w)};
  const int32_t vs[4] = {d.v, WrapAdd(d.v, d.h), d.v, WrapAdd(d.v, d.h)};
  for (uint32_t k = 0; k < 4; ++k) {
    float x = float(xs[k]), y = float(ys[k]);
    float tu = float(us[k]) * ta.su, tv = float(vs[k]) * ta.sv;
    // Slot B's coordinates come from the screen position before the pixel offset is taken off, and
    // do not depend on u and v.
    float tu1 = two ? x * tb.su : 0.0f, tv1 = two ? y * tb.sv : 0.0f;
    rex::GuestRef<DrawVertex>(base, frame.addr() + sizeof(DrawVertex) * k) =
        DrawVertex{x - off, y - off, z, w, colour, tu, tv, tu1, tv1};
  }
  uint32_t texture_b = two ? uint32_t(Slot(base, rec_b).texture) : 0u;
  BindShaded(ctx, base, pair, uint32_t(a.texture), two ? &texture_b : nullptr, level);
  // 36 is the vertex stride, nine 4-byte fields; it has to follow any change to DrawVertex.
  rex::Call(ctx, base, D3DDevice_DrawVerticesUP, Device(base), rex::gpu::kTriangleStrip, 4u, frame.addr(), 36u);
}

}  // namespace

PPC_FUNC(DrawSlotRectShaded) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  Shaded d{"DrawSlotRectShaded", true, a.s32(1), a.s32(2), a.s32(3), a.s32(4), a.s32(5), a.s32(6)};
  d.left = a.s32(7), d.top = a.s32(8);
  // The texel size doubles as the screen size, so the image is drawn unscaled; DrawSlotRectShadedB
  // takes its own right and bottom and can stretch it.
  d.right = WrapAdd(d.left, d.w), d.bottom = WrapAdd(d.top, d.h);
  d.rgb = a.u32(9), d.alpha = a.s32(10), d.mode = a.s32(11), d.level = a.s32(12);
  DrawShaded(ctx, base, d);
}

PPC_FUNC(DrawSlotRectShadedB) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  Shaded d{"DrawSlotRectShadedB", true, a.s32(1), a.s32(2), a.s32(3), a.s32(4), a.s32(5), a.s32(6)};
  d.left = a.s32(7), d.top = a.s32(8), d.right = a.s32(9), d.bottom = a.s32(10);
  d.rgb = a.u32(11), d.alpha = a.s32(12), d.mode = a.s32(13), d.level = a.s32(14);
  DrawShaded(ctx, base, d);
}

PPC_FUNC(DrawSlotRectShadedC) {
  rex::Args a(ctx, base);
  Shaded d{"DrawSlotRectShadedC", false, a.s32(1), 0, a.s32(2), a.s32(3), a.s32(4), a.s32(5)};
  d.left = a.s32(6), d.top = a.s32(7);
  d.right = WrapAdd(d.left, d.w), d.bottom = WrapAdd(d.top, d.h);
  d.rgb = a.u32(8), d.alpha = a.s32(9), d.mode = a.s32(10), d.level = a.s32(11);
  DrawShaded(ctx, base, d);
}

PPC_FUNC(DrawSlotRectShadedD) {
  rex::Args a(ctx, base);
  Shaded d{"DrawSlotRectShadedD", false, a.s32(1), 0, a.s32(2), a.s32(3), a.s32(4), a.s32(5)};
  d.left = a.s32(6), d.top = a.s32(7), d.right = a.s32(8), d.bottom = a.s32(9);
  d.rgb = a.u32(10), d.alpha = a.s32(11), d.mode = a.s32(12), d.level = a.s32(13);
  DrawShaded(ctx, base, d);
}

// Does the binding half of DrawShaded alone. DrawTinted in entries.cpp calls it and then draws its
// own quads, so position and colour come from those vertices.
PPC_FUNC(DrawSlotRectShadedE) {
  rex::Args a(ctx, base);
  int32_t slot_a = a.s32(1), slot_b = a.s32(2), mode = a.s32(3), level = a.s32(4);
  uint32_t rec_a = SlotRecord(base, slot_a, "DrawSlotRectShadedE");
  uint32_t rec_b = SlotRecord(base, slot_b, "DrawSlotRectShadedE");
  if (!rec_a || !rec_b) return;
  uint32_t texture_b = Slot(base, rec_b).texture;
  BindShaded(ctx, base, uint32_t(mode) + kTwoTexturePairs, Slot(base, rec_a).texture, &texture_b,
             LevelValue(base, level));
}
