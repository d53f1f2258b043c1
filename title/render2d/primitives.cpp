// Vertices and primitive drawing: binding a slot, a shader pair, and strips and lists of
// caller-built vertices.
#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Draws vertices that the caller has laid out in guest memory, and binds the slot and shaders they
// need. DrawStrip and DrawTriangleList reorder their arguments for DrawPrimitives, which sets the
// shader pair and turns a primitive count into a vertex count. None of the draws here sets a
// texture or vertex format, so those must be bound beforehand. DrawStripSlotCoords also leaves the
// shader pair as it finds it.
constexpr uint32_t kPrimitiveTypes = 8;

// Binds a slot's texture to sampler 0 and the textured vertex format; false for a refused slot.
bool BindSlot(PPCContext& ctx, uint8_t* base, int32_t slot, const char* operation) {
  uint32_t rec = SlotRecord(base, slot, operation);
  if (!rec) return false;
  uint32_t device = Device(base);
  rex::Call(ctx, base, D3DDevice_SetTexture, device, 0u, uint32_t(Slot(base, rec).texture), SamplerMask(0));
  rex::Call(ctx, base, D3DDevice_SetFVF, device, kDrawFvfVertex);
  return true;
}

}  // namespace

PPC_FUNC(DrawPrimitives) {
  rex::Args a(ctx, base);
  uint32_t type = a.u32(1);
  uint32_t count = a.u32(2);
  uint32_t vertices = a.u32(3), stride = a.u32(4), pair = a.u32(5);
  uint32_t device = Device(base);
  rex::Call(ctx, base, DrawSetShaderPair, device, pair);
  // The type indexes a table of eight-byte entries, so a larger value would read words from
  // outside it. The shader pair has already changed by this point, even for a refused type.
  if (type >= kPrimitiveTypes) {
    Log()->error("DrawPrimitives: primitive type {} has no vertex count; not drawn", type);
    return;
  }
  // The signed multiply and add, wrapping as the console's do.
  uint32_t mul = rex::GuestRead32(base, gDrawPrimitiveCounts + 8 * type);
  uint32_t add = rex::GuestRead32(base, gDrawPrimitiveCounts + 8 * type + 4);
  // Each entry is a multiplier and an addend. A strip needs 1 and 2, for instance, so that 10
  // triangles give 1 * 10 + 2 = 12 vertices.
  uint32_t n = mul * count + add;
  rex::Call(ctx, base, D3DDevice_DrawVerticesUP, device, type, n, vertices, stride);
}

PPC_FUNC(DrawBindSlot) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  BindSlot(ctx, base, a.s32(1), "DrawBindSlot");
}

PPC_FUNC(DrawBindSlotShader) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  // A refused slot leaves the current shader pair alone.
  if (BindSlot(ctx, base, a.s32(1), "DrawBindSlotShader")) rex::Call(ctx, base, DrawSetShaderPair, Device(base), 4u);
}

PPC_FUNC(DrawStrip) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  // Vertices and count arrive in the opposite order to the one DrawPrimitives takes, hence
  // argument 3 before 2. The stride of 36 is one DrawVertex.
  rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleStrip, a.u32(3), a.u32(2), 36u, a.u32(4));
}

PPC_FUNC(DrawTriangleList) {
  rex::Args a(ctx, base);
  rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleList, a.u32(3), a.u32(2), 36u, a.u32(4));
}

PPC_FUNC(DrawStripSlotCoords) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t vertices = a.u32(2);
  int32_t count = a.s32(3);
  uint32_t rec = SlotRecord(base, slot, "DrawStripSlotCoords");
  if (!rec) return;
  // The count is signed and must be stopped here: -5 would become 4294967293 vertices after the
  // conversion and the + 2 below.
  if (count < 1) {
    Log()->warn("DrawStripSlotCoords: {} triangles; nothing drawn", count);
    return;
  }
  uint32_t n = uint32_t(count) + 2;
  for (uint32_t i = 0; i < n; ++i) {
    auto& v = rex::GuestRef<DrawVertex>(base, vertices + 36 * i);
    const auto& s = Slot(base, rec);
    // Texture coordinates follow from the screen position and overwrite those in the caller's
    // vertices. With an allocated width of 1024, a vertex at x 512 gets 0.5.
    v.tu1 = float(v.x) / float(s.alloc_width_f);
    v.tv1 = float(v.y) / float(s.alloc_height_f);
  }
  rex::Call(ctx, base, D3DDevice_DrawVerticesUP, Device(base), rex::gpu::kTriangleStrip, n, vertices, 36u);
}

PPC_FUNC(DrawSetVertexColours) {
  rex::Args a(ctx, base);
  uint32_t vertices = a.u32(1), count = a.u32(2);
  // The constant used elsewhere as vertex depth is the lower bound for both x and y here.
  double lo = ImageFloat(base, gDrawVertexDepth);
  double max_x = ImageFloat(base, gDrawBoundsMaxX), max_y = ImageFloat(base, gDrawBoundsMaxY);
  for (uint32_t i = 0; i < count; ++i) {
    const auto& v = rex::GuestRef<DrawVertex>(base, vertices + 36 * i);
    double x = float(v.x), y = float(v.y);
    // The bounds are inclusive, and the first vertex inside ends the search. A NaN coordinate
    // fails all four comparisons and so counts as inside. With a count of 0 the answer is 0.
    if (!(lo > x || x > max_x || lo > y || y > max_y)) return rex::Return(ctx, 1);
  }
  rex::Return(ctx, 0);
}
