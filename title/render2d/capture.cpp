// Screen capture: the frame so far resolved into the capture texture and drawn back scaled, for
// the save thumbnail, a slot holding the screen and the two softening effects.
#include <algorithm>
#include <cstdint>

#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/xgraphics.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Copies the render target into a texture, then either draws that texture back at another size or
// untiles it for the CPU. The capture texture is the shared state: DrawMakeThumbnail and
// DrawSlotFromCapture use what the last capture left there, so DrawCaptureScreen has to run before
// them. The two effects capture for themselves and overwrite the texture's upper-left part with a
// reduced picture, so a full-screen capture is needed again after them. Both textures used here
// are created by DrawInit.
constexpr int32_t kScreenWidth = 1280, kScreenHeight = 720;
// These must match the size DrawInit gives the capture texture, because untiling computes texel
// addresses from them.
constexpr int32_t kCaptureWidth = 2048, kCaptureHeight = 1024;
// The 160 x 90 picture fills only the upper-left part of the 256 x 256 thumbnail texture.
constexpr int32_t kThumbSize = 256, kThumbWidth = 160, kThumbHeight = 90;
constexpr uint32_t kThumbPitch = 4 * kThumbWidth;
constexpr uint32_t kCapturePair = 1;
constexpr uint32_t kMaxPasses = 20;

// Copies the top-left w x h of the render target into `texture` at (0, 0).
void Resolve(PPCContext& ctx, uint8_t* base, uint32_t texture, int32_t w, int32_t h) {
  // The call takes guest addresses, so the rectangle and the point are built in a guest stack
  // frame that lives until it returns.
  rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DRect) + sizeof(rex::gpu::D3DPoint));
  uint32_t rect = frame.addr(), point = frame.addr() + sizeof(rex::gpu::D3DRect);
  rex::GuestRef<rex::gpu::D3DRect>(base, rect) = rex::gpu::D3DRect{0, 0, w, h};
  rex::GuestRef<rex::gpu::D3DPoint>(base, point) = rex::gpu::D3DPoint{0, 0};
  rex::Call(ctx, base, D3DDevice_Resolve, Device(base), 0u, rect, texture, point, 0u, 0u, 0u,
            ImageFloat(base, gDrawVertexDepth), 0u, 0u);
}

// Untiles the rectangle (0, 0, w, h) of a tiled tw x th surface into linear rows.
void Untile(PPCContext& ctx, uint8_t* base, uint32_t dest, uint32_t pitch, uint32_t tiled, int32_t tw, int32_t th,
            int32_t w, int32_t h) {
  rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DRect) + sizeof(rex::gpu::D3DPoint));
  uint32_t rect = frame.addr(), point = frame.addr() + sizeof(rex::gpu::D3DRect);
  rex::GuestRef<rex::gpu::D3DRect>(base, rect) = rex::gpu::D3DRect{0, 0, w, h};
  rex::GuestRef<rex::gpu::D3DPoint>(base, point) = rex::gpu::D3DPoint{0, 0};
  // The tiled layout depends on the size of the whole surface, so tw and th are the texture's
  // dimensions and not the rectangle's. The final 4 is the bytes per texel.
  rex::Call(ctx, base, XGUntileSurface, dest, pitch, point, tiled, uint32_t(tw), uint32_t(th), rect, 4u);
}

uint32_t CaptureTexture(uint8_t* base) { return rex::GuestRead32(base, gDrawCaptureTexture); }

void CaptureScaled(PPCContext& ctx, uint8_t* base, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  rex::Call(ctx, base, DrawCaptureScaled, uint32_t(sw), uint32_t(sh), uint32_t(dw), uint32_t(dh));
}

}  // namespace

PPC_FUNC(DrawCaptureScreen) { Resolve(ctx, base, CaptureTexture(base), kScreenWidth, kScreenHeight); }

PPC_FUNC(DrawCaptureRect) {
  rex::Args a(ctx, base);
  // Up to a multiple of 8, worked in 64 bits so that the largest sizes do not wrap.
  auto up8 = [](int32_t v) { return int32_t(std::min<int64_t>((int64_t(v) + 7) & ~int64_t(7), 0x7FFFFFF8)); };
  // The platform's resolve works on rectangles aligned to 8 pixels. A reduced picture of 426 x 240
  // is copied as 432 x 240, and one of 64 x 36 as 64 x 40.
  Resolve(ctx, base, CaptureTexture(base), up8(a.s32(1)), up8(a.s32(2)));
}

// Draws the capture's upper-left sw x sh texels over the target's upper-left dw x dh pixels, as
// one textured rectangle.
PPC_FUNC(DrawCaptureScaled) {
  rex::Args a(ctx, base);
  float sw = float(a.s32(1)), sh = float(a.s32(2)), dw = float(a.s32(3)), dh = float(a.s32(4));
  float edge = ImageFloat(base, gDrawCaptureEdge), off = ImageFloat(base, gDrawPixelOffset);
  float depth = ImageFloat(base, gDrawVertexDepth), w = ImageFloat(base, gDrawVertexW);
  float u1 = sw * ImageFloat(base, gDrawCaptureUScale), v1 = sh * ImageFloat(base, gDrawCaptureVScale);
  float x1 = dw - off, y1 = dh - off;
  rex::GuestStackFrame frame(ctx, 4 * sizeof(DrawVertex));
  // Top left, bottom left, top right, bottom right: the order in which a strip of two triangles
  // covers the rectangle. The depth constant also serves as the left and top texture coordinate,
  // so changing it would shift the picture too.
  const float corners[4][4] = {
      {edge, edge, depth, depth}, {edge, y1, depth, v1}, {x1, edge, u1, depth}, {x1, y1, u1, v1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const float* c = corners[i];
    // Nine 4-byte values make up the 36-byte stride that is also passed to the draw call.
    rex::GuestRef<DrawVertex>(base, frame.addr() + 36 * i) =
        DrawVertex{c[0], c[1], depth, w, 0xFFFFFFFFu, c[2], c[3], 0.0f, 0.0f};
  }
  uint32_t device = Device(base);
  // The capture stays bound to sampler 0 after the draw, until another texture is set there or
  // DrawFrameEnd clears it.
  rex::Call(ctx, base, D3DDevice_SetTexture, device, 0u, CaptureTexture(base), SamplerMask(0));
  rex::Call(ctx, base, D3DDevice_SetFVF, device, kDrawFvfVertex);
  rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleStrip, 2u, frame.addr(), 36u, kCapturePair);
}

PPC_FUNC(DrawMakeThumbnail) {
  REX_WATCH_CALL();
  // The target itself is the scratch area: the capture is shrunk into its corner, and the resolve
  // below picks it up from there. Anything drawn on that corner since the capture is lost.
  CaptureScaled(ctx, base, kScreenWidth, kScreenHeight, kThumbWidth, kThumbHeight);
  Resolve(ctx, base, rex::GuestRead32(base, gDrawThumbTexture), kThumbSize, kThumbSize);
  // The capture's own corner drawn back 1:1 puts back what the frame showed there.
  CaptureScaled(ctx, base, kThumbWidth, kThumbHeight, kThumbWidth, kThumbHeight);
}

// The destination must hold 90 rows of 640 bytes, 57600 in all. If the lock fails it is left
// untouched.
PPC_FUNC(DrawReadThumbnail) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1);
  uint32_t thumb = rex::GuestRead32(base, gDrawThumbTexture);
  Locked l = LockLevel0(ctx, base, thumb);
  if (!l.bits) {
    Log()->error("DrawReadThumbnail: the thumbnail texture cannot be read; nothing copied");
    return;
  }
  Untile(ctx, base, dest, kThumbPitch, l.bits, kThumbSize, kThumbSize, kThumbWidth, kThumbHeight);
  UnlockLevel0(ctx, base, thumb);
}

PPC_FUNC(DrawSlotFromCapture) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t rec = SlotRecord(base, slot, "DrawSlotFromCapture");
  if (!rec) return;
  auto& s = Slot(base, rec);
  if (s.kind == kDrawSlotEmpty) return;
  // The copy writes 1280 x 720 texels of 4 bytes: anything smaller would be overrun.
  if (s.kind != kDrawSlot32 || s.alloc_width < kScreenWidth || s.alloc_height < kScreenHeight) {
    Log()->error("DrawSlotFromCapture: slot {} ({} x {}, kind {}) cannot hold a 32-bit 1280 x 720 copy; refused", slot,
                 int32_t(s.alloc_width), int32_t(s.alloc_height), uint32_t(s.kind));
    return;
  }
  uint32_t device = Device(base);
  // A texture should not be locked while it is still bound to the device, and DrawCaptureScaled
  // leaves the capture on sampler 0.
  rex::Call(ctx, base, D3DDevice_SetTexture, device, 0u, 0u, SamplerMask(0));
  rex::Call(ctx, base, D3DDevice_SetTexture, device, 1u, 0u, SamplerMask(1));
  uint32_t capture = CaptureTexture(base), texture = s.texture;
  Locked from = LockLevel0(ctx, base, capture);
  Locked to = LockLevel0(ctx, base, texture);
  if (!from.bits || !to.bits) {
    Log()->error("DrawSlotFromCapture: the capture or slot {} cannot be locked; nothing copied", slot);
    // One of the two locks may have succeeded, and only that one is released.
    if (to.bits) UnlockLevel0(ctx, base, texture);
    if (from.bits) UnlockLevel0(ctx, base, capture);
    return;
  }
  Untile(ctx, base, to.bits, to.pitch, from.bits, kCaptureWidth, kCaptureHeight, kScreenWidth, kScreenHeight);
  s.image_width = kScreenWidth;
  s.image_height = kScreenHeight;
  // The target's alpha is whatever its clear left; the slot's picture is opaque.
  for (int32_t y = 0; y < kScreenHeight; ++y) {
    // Rows are stepped by the locked pitch, which can be wider than 1280 * 4 bytes. Alpha is the
    // first byte of each big-endian texel.
    uint8_t* row = rex::GuestHost(base, to.bits + uint32_t(y) * to.pitch);
    for (int32_t x = 0; x < kScreenWidth; ++x) row[4 * x] = 255;
  }
  UnlockLevel0(ctx, base, texture);
  UnlockLevel0(ctx, base, capture);
}

PPC_FUNC(DrawCaptureEffectA) {
  rex::Args a(ctx, base);
  // The strength is read unsigned, so a negative one counts as the maximum of 20. The zero test
  // below also keeps the divisions from dividing by zero.
  uint32_t n = std::min(a.u32(1), kMaxPasses);
  if (n == 0) {
    Log()->warn("DrawCaptureEffectA: a strength of 0 has no size; nothing drawn");
    return;
  }
  rex::Call(ctx, base, DrawCaptureScreen);
  // A larger strength gives a smaller picture and so a coarser result: 3 gives 426 x 240, and 20
  // gives 64 x 36.
  int32_t w = int32_t(uint32_t(kScreenWidth) / n), h = int32_t(uint32_t(kScreenHeight) / n);
  CaptureScaled(ctx, base, kScreenWidth, kScreenHeight, w, h);
  rex::Call(ctx, base, DrawCaptureRect, uint32_t(w), uint32_t(h));
  CaptureScaled(ctx, base, w, h, kScreenWidth, kScreenHeight);
}

PPC_FUNC(DrawCaptureBlur) {
  rex::Args a(ctx, base);
  uint32_t n = std::min(a.u32(1), kMaxPasses);
  for (uint32_t i = 0; i < n; ++i) {
    // Each pass captures the result of the one before, so the softening builds up. A pass costs
    // two resolves and two draws; a count of 0 draws nothing.
    rex::Call(ctx, base, DrawCaptureScreen);
    CaptureScaled(ctx, base, kScreenWidth, kScreenHeight, kScreenWidth / 2, kScreenHeight / 2);
    rex::Call(ctx, base, DrawCaptureRect, uint32_t(kScreenWidth / 2), uint32_t(kScreenHeight / 2));
    CaptureScaled(ctx, base, kScreenWidth / 2, kScreenHeight / 2, kScreenWidth, kScreenHeight);
  }
}
