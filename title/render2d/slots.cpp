// Texture slots: create, release, fill, upload, copy, lock. Every rectangle is clipped to the
// slot's texture, and slot numbers outside 0-199 are refused: both come from script data.
#include <algorithm>
#include <cstring>

#include "rex/gpu/d3d.h"
#include "rex/gpu/xgraphics.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

// Manages texture slots, from creating a slot's texture through writing and copying texels to
// releasing it. The fill and upload calls share one path: FilledSlot turns away slots without a
// texture, ClipTo cuts the rectangle to the allocated size, LogClipped reports a cut, and texels
// are written between LockLevel0 and UnlockLevel0. The allocated size can be larger than the image
// size asked for, and clipping goes by the former. DrawSlotLock instead leaves the texture locked
// and keeps its address in the record until DrawSlotUnlock.
constexpr int32_t kMaxSlotSize = 4096;
constexpr uint32_t kCopyFlags = 16;

// A rectangle clipped to a w x h texture; `dx`, `dy` are how far its origin moved.
struct Clip {
  int32_t x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};
// Works in 64 bits so that x + w cannot overflow before it is cut. With x -10, w 50 and a texture
// 32 wide, the span 0 to 40 is cut to 0 to 32, giving x 0, w 32 and dx 10. A negative size counts
// as 0, and a rectangle wholly outside comes back with size 0, which empty() reports.
Clip ClipTo(int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw, int32_t th) {
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(x) + std::max(w, 0), tw),
          y1 = std::min<int64_t>(int64_t(y) + std::max(h, 0), th);
  Clip c;
  c.x = int32_t(x0);
  c.y = int32_t(y0);
  c.w = int32_t(std::max<int64_t>(x1 - x0, 0));
  c.h = int32_t(std::max<int64_t>(y1 - y0, 0));
  c.dx = int32_t(x0 - x);
  c.dy = int32_t(y0 - y);
  return c;
}

void LogClipped(const char* operation, int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h, const Clip& c) {
  // A negative size is reported too, since ClipTo turns it into 0 and the two then differ.
  if (c.dx || c.dy || c.w != w || c.h != h) {
    Log()->warn("{}: rectangle ({}, {}) {} x {} clipped to the texture of slot {}: ({}, {}) {} x {}", operation, x, y,
                w, h, slot, c.x, c.y, std::max(c.w, 0), std::max(c.h, 0));
  }
}

uint8_t* Host(uint8_t* base, uint32_t addr) { return rex::GuestHost(base, addr); }

// A non-empty slot's record, or 0.
uint32_t FilledSlot(uint8_t* base, int32_t slot, const char* operation) {
  uint32_t rec = SlotRecord(base, slot, operation);
  // Kind and texture are both tested because DrawSlotCreate sets the kind before it has a texture,
  // so a slot can have a kind and still hold no texture.
  if (!rec || Slot(base, rec).kind == kDrawSlotEmpty || !Slot(base, rec).texture) return 0;
  return rec;
}

// Rounds up to a power of two, at least 256: 200 gives 256, 257 gives 512, and the largest slot
// size, 4096, stays 4096.
uint32_t AllocSize(int32_t size) {
  uint32_t a = 256;
  while (int64_t(a) < size) a *= 2;
  return a;
}

}  // namespace

PPC_FUNC(DrawSlotCreate) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1), width = a.s32(2), height = a.s32(3), bits = a.s32(4);
  uint32_t rec = SlotRecord(base, slot, "DrawSlotCreate");
  if (!rec) return;
  // Checked before the old texture is released, so a refused size leaves the slot with what it
  // held. The message spells the limit out and has to change with kMaxSlotSize.
  if (width < 1 || width > kMaxSlotSize || height < 1 || height > kMaxSlotSize) {
    Log()->error("DrawSlotCreate: slot {} of {} x {} refused: sizes run from 1 to 4096", slot, width, height);
    return;
  }
  auto& s = Slot(base, rec);
  // A slot created again gives up the texture it holds: scripts create over slots in use.
  if (uint32_t old = s.texture) {
    rex::Call(ctx, base, D3DResource_Release, old);
    s.texture = 0u;
  }
  // Any depth other than 8 makes a 32-bit slot; the other calls go by the kind set here and not by
  // the depth.
  bool eight = bits == 8;
  uint32_t format = eight ? rex::gpu::kFormatLinear8 : rex::gpu::kFormatLinearARGB;
  s.kind = eight ? kDrawSlot8 : kDrawSlot32;
  // The image size is what the caller asked for, the allocated size what the texture really has.
  // DrawSlotCopy needs the first for a whole-image copy, and the clipping needs the second.
  s.image_width = width;
  s.image_height = height;
  uint32_t aw = AllocSize(width), ah = AllocSize(height);
  s.alloc_width = int32_t(aw);
  s.alloc_height = int32_t(ah);
  s.alloc_width_f = float(aw);
  s.alloc_height_f = float(ah);
  s.texture = uint32_t(rex::Call(ctx, base, D3DDevice_CreateTexture, aw, ah, 1u, 1u, 0u, format, 0u, 3u));
}

PPC_FUNC(DrawSlotRelease) {
  rex::Args a(ctx, base);
  uint32_t rec = SlotRecord(base, a.s32(1), "DrawSlotRelease");
  if (!rec) return;
  auto& s = Slot(base, rec);
  // A second release ends here, so the texture is given up once. The sizes stay in the record;
  // kind and texture are what mark it empty.
  if (s.kind == kDrawSlotEmpty) return;
  s.kind = kDrawSlotEmpty;
  if (uint32_t t = s.texture) {
    rex::Call(ctx, base, D3DResource_Release, t);
    s.texture = 0u;
  }
}

PPC_FUNC(DrawSlotFill) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1), x = a.s32(2), y = a.s32(3), w = a.s32(4), h = a.s32(5);
  uint8_t red = uint8_t(a.u32(6)), green = uint8_t(a.u32(7)), blue = uint8_t(a.u32(8)), alpha = uint8_t(a.u32(9));
  uint32_t rec = FilledSlot(base, slot, "DrawSlotFill");
  if (!rec) return;
  auto& s = Slot(base, rec);
  // A zero width or height means the whole allocated texture, padding beyond the image included. A
  // negative size does not: it clips to nothing and the call returns before locking.
  if (w == 0 || h == 0) x = 0, y = 0, w = s.alloc_width, h = s.alloc_height;
  Clip c = ClipTo(x, y, w, h, s.alloc_width, s.alloc_height);
  LogClipped("DrawSlotFill", slot, x, y, w, h, c);
  if (c.empty()) return;
  uint32_t texture = s.texture;
  Locked l = LockLevel0(ctx, base, texture);
  for (int32_t row = 0; row < c.h; ++row) {
    uint8_t* p = Host(base, l.bits + uint32_t(c.y + row) * l.pitch);
    if (s.kind == kDrawSlot32) {
      for (int32_t i = 0; i < c.w; ++i) {
        uint8_t* t = p + 4 * uint32_t(c.x + i);
        // Texel bytes run alpha, red, green, blue in memory, the order the uploads below have to
        // produce as well.
        t[0] = alpha, t[1] = red, t[2] = green, t[3] = blue;
      }
    } else {
      // An 8-bit slot takes a vertical ramp: the row's index in the rectangle.
      std::memset(p + c.x, uint8_t(c.dy + row), size_t(c.w));
    }
  }
  UnlockLevel0(ctx, base, texture);
}

PPC_FUNC(DrawSlotUpload) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  int32_t slot = a.s32(2), w = a.s32(3), h = a.s32(4);
  uint32_t pitch = a.u32(5), plain = a.u32(6);
  int32_t bits = a.s32(7);
  uint32_t rec = FilledSlot(base, slot, "DrawSlotUpload");
  if (!rec) return;
  auto& s = Slot(base, rec);
  // Uploads go to the slot's top left corner, so clipping can only shorten the source on the right
  // and at the bottom.
  Clip c = ClipTo(0, 0, w, h, s.alloc_width, s.alloc_height);
  LogClipped("DrawSlotUpload", slot, 0, 0, w, h, c);
  uint32_t texture = s.texture;
  Locked l = LockLevel0(ctx, base, texture);
  if (!c.empty()) {
    // Three combinations write texels: 24-bit or 32-bit data that is not plain into a 32-bit slot,
    // and plain data into an 8-bit slot. With any other the texture is locked and unlocked
    // unchanged.
    if (s.kind == kDrawSlot32 && !plain && bits == 24) {
      for (int32_t row = 0; row < c.h; ++row) {
        const uint8_t* in = Host(base, src + uint32_t(row) * pitch);
        uint8_t* out = Host(base, l.bits + uint32_t(row) * l.pitch);
        // Texel bytes 255, B, G, R from R, G, B: a 4-byte load swapped puts them in place but
        // for the first, so the row's last texel (whose load would pass the row) goes by bytes.
        int32_t i = 0;
        for (; i + 1 < c.w; ++i, in += 3, out += 4) {
          // On a little-endian host, source bytes 10 20 30 and the next pixel's 40 (hex) load as
          // 40302010. Swapped that is 10203040, the OR makes it 102030FF, and it is stored as FF
          // 30 20 10.
          uint32_t v;
          std::memcpy(&v, in, 4);
          v = __builtin_bswap32(v) | 0xFFu;
          std::memcpy(out, &v, 4);
        }
        if (i < c.w) out[0] = 255, out[1] = in[2], out[2] = in[1], out[3] = in[0];
      }
    } else if (s.kind == kDrawSlot32 && !plain && bits == 32) {
      rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DPoint) + sizeof(rex::gpu::D3DRect));
      uint32_t point = frame.addr(), rect = frame.addr() + sizeof(rex::gpu::D3DPoint);
      rex::GuestRef<rex::gpu::D3DPoint>(base, point) = {0, 0};
      // Right and bottom are exclusive, so the clipped size serves directly as the far corner.
      rex::GuestRef<rex::gpu::D3DRect>(base, rect) = {0, 0, c.w, c.h};
      rex::Call(ctx, base, XGCopySurface, l.bits, l.pitch, uint32_t(c.w), uint32_t(c.h), rex::gpu::kFormatLinearARGB,
                point, src, pitch, rex::gpu::kFormatLinearARGB, rect, kCopyFlags, ImageFloat(base, gDrawVertexDepth));
    } else if (s.kind != kDrawSlot32 && plain) {
      for (int32_t row = 0; row < c.h; ++row) {
        std::memcpy(Host(base, l.bits + uint32_t(row) * l.pitch), Host(base, src + uint32_t(row) * pitch), size_t(c.w));
      }
    }
  }
  UnlockLevel0(ctx, base, texture);
}

PPC_FUNC(DrawSlotUploadIndexed) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1), palette = a.u32(2);
  int32_t slot = a.s32(3), w = a.s32(4), h = a.s32(5);
  uint32_t pitch = a.u32(6);
  uint32_t rec = FilledSlot(base, slot, "DrawSlotUploadIndexed");
  if (!rec) return;
  auto& s = Slot(base, rec);
  Clip c = ClipTo(0, 0, w, h, s.alloc_width, s.alloc_height);
  LogClipped("DrawSlotUploadIndexed", slot, 0, 0, w, h, c);
  uint32_t texture = s.texture;
  Locked l = LockLevel0(ctx, base, texture);
  if (s.kind == kDrawSlot32 && !c.empty()) {
    const uint8_t* pal = Host(base, palette);
    for (int32_t row = 0; row < c.h; ++row) {
      const uint8_t* in = Host(base, src + uint32_t(row) * pitch);
      uint8_t* out = Host(base, l.bits + uint32_t(row) * l.pitch);
      for (int32_t i = 0; i < c.w; ++i, out += 4) {
        // Palette entries are 4 bytes, read as blue, green, red, alpha and stored reversed. Alpha
        // comes from the palette here and is not forced to 255. The palette has to reach as far as
        // the highest index in the data.
        const uint8_t* p = pal + 4 * in[i];
        out[0] = p[3], out[1] = p[2], out[2] = p[1], out[3] = p[0];
      }
    }
  }
  UnlockLevel0(ctx, base, texture);
}

PPC_FUNC(DrawSlotUploadRect) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  int32_t slot = a.s32(2), w = a.s32(3), h = a.s32(4), x = a.s32(5), y = a.s32(6);
  uint32_t pitch = a.u32(7);
  uint32_t rec = FilledSlot(base, slot, "DrawSlotUploadRect");
  if (!rec) return;
  auto& s = Slot(base, rec);
  Clip c = ClipTo(x, y, w, h, s.alloc_width, s.alloc_height);
  LogClipped("DrawSlotUploadRect", slot, x, y, w, h, c);
  if (c.empty()) return;
  uint32_t texture = s.texture;
  Locked l = LockLevel0(ctx, base, texture);
  uint32_t bpp = s.kind == kDrawSlot32 ? 4 : 1;
  for (int32_t row = 0; row < c.h; ++row) {
    // The source skips what was cut off at the top and left, so the rest keeps its place: at x -5
    // with 4 bytes a texel, reading starts 20 bytes into the row while writing starts at column 0.
    const uint8_t* in = Host(base, src + uint32_t(c.dy + row) * pitch + bpp * uint32_t(c.dx));
    uint8_t* out = Host(base, l.bits + uint32_t(c.y + row) * l.pitch + bpp * uint32_t(c.x));
    if (bpp == 1) {
      std::memcpy(out, in, size_t(c.w));
      continue;
    }
    // The first byte of each source pixel gives way to an opaque alpha.
    for (int32_t i = 0; i < c.w; ++i, in += 4, out += 4) out[0] = 255, out[1] = in[1], out[2] = in[2], out[3] = in[3];
  }
  UnlockLevel0(ctx, base, texture);
}

PPC_FUNC(DrawSlotCopy) {
  rex::Args a(ctx, base);
  int32_t sa = a.s32(1), sb = a.s32(2), sx = a.s32(3), sy = a.s32(4), w = a.s32(5), h = a.s32(6), dx = a.s32(7),
          dy = a.s32(8);
  uint32_t ra = FilledSlot(base, sa, "DrawSlotCopy"), rb = SlotRecord(base, sb, "DrawSlotCopy");
  if (!ra || !rb) return;
  auto& A = Slot(base, ra);
  auto& B = Slot(base, rb);
  // The destination needs no separate test for an empty slot: the source is known to be filled, so
  // an empty destination differs in kind.
  if (A.kind != B.kind || !B.texture) return;
  // All six numbers zero ask for the whole image, and the destination then takes over the source's
  // image size. A zero width or height beside other non-zero values copies nothing.
  if (!sx && !sy && !w && !h && !dx && !dy) {
    w = A.image_width, h = A.image_height;
    B.image_width = int32_t(A.image_width);
    B.image_height = int32_t(A.image_height);
  }
  // Clip to the source texture, then the destination, moving both corners together.
  Clip cs = ClipTo(sx, sy, w, h, A.alloc_width, A.alloc_height);
  // Whatever the source clip cut off shifts the destination, and what the destination clip cuts
  // shifts the source back. With sx -4, dx -10, w 100 and both textures 256 wide, the first clip
  // leaves 96 from column 0, the second starts at -6 and leaves 90, so column 6 goes to column 0.
  Clip cd = ClipTo(dx + cs.dx, dy + cs.dy, cs.w, cs.h, B.alloc_width, B.alloc_height);
  int32_t x0 = cs.x + cd.dx, y0 = cs.y + cd.dy;
  if (cs.dx || cs.dy || cd.dx || cd.dy || cd.w != w || cd.h != h) {
    Log()->warn("DrawSlotCopy: {} x {} from slot {} ({}, {}) to slot {} ({}, {}) clipped to {} x {}", w, h, sa, sx, sy,
                sb, dx, dy, std::max(cd.w, 0), std::max(cd.h, 0));
  }
  if (cd.empty()) return;
  uint32_t ta = A.texture, tb = B.texture;
  Locked la = LockLevel0(ctx, base, ta);
  // A copy within one slot shares a single lock, and the unlocking at the end makes the same
  // distinction, so locks and unlocks stay paired.
  Locked lb = ra == rb ? la : LockLevel0(ctx, base, tb);
  if (A.kind == kDrawSlot32) {
    rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DPoint) + sizeof(rex::gpu::D3DRect));
    uint32_t point = frame.addr(), rect = frame.addr() + sizeof(rex::gpu::D3DPoint);
    rex::GuestRef<rex::gpu::D3DPoint>(base, point) = {cd.x, cd.y};
    rex::GuestRef<rex::gpu::D3DRect>(base, rect) = {x0, y0, x0 + cd.w, y0 + cd.h};
    rex::Call(ctx, base, XGCopySurface, lb.bits, lb.pitch, uint32_t(cd.w), uint32_t(cd.h), rex::gpu::kFormatLinearARGB,
              point, la.bits, la.pitch, rex::gpu::kFormatLinearARGB, rect, kCopyFlags,
              ImageFloat(base, gDrawVertexDepth));
  } else {
    for (int32_t row = 0; row < cd.h; ++row) {
      std::memmove(Host(base, lb.bits + uint32_t(cd.y + row) * lb.pitch + uint32_t(cd.x)),
                   Host(base, la.bits + uint32_t(y0 + row) * la.pitch + uint32_t(x0)), size_t(cd.w));
    }
  }
  if (rb != ra) UnlockLevel0(ctx, base, tb);
  UnlockLevel0(ctx, base, ta);
}

PPC_FUNC(DrawSlotLock) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t pitch_out = a.u32(2);
  uint32_t rec = FilledSlot(base, slot, "DrawSlotLock");
  if (!rec) return rex::Return(ctx, 0);
  auto& s = Slot(base, rec);
  // Locks do not nest: a slot already locked hands back the held address, and a single
  // DrawSlotUnlock ends it however often it was asked for.
  if (uint32_t held = s.lock) return rex::Return(ctx, held);
  Locked l = LockLevel0(ctx, base, s.texture);
  rex::GuestWrite32(base, pitch_out, l.pitch);
  s.lock = l.bits;
  rex::Return(ctx, l.bits);
}

PPC_FUNC(DrawSlotUnlock) {
  rex::Args a(ctx, base);
  // Looks the slot up with SlotRecord and not FilledSlot, so the held address is forgotten even
  // when the slot no longer has a texture to unlock.
  uint32_t rec = SlotRecord(base, a.s32(1), "DrawSlotUnlock");
  if (!rec) return;
  auto& s = Slot(base, rec);
  if (!s.lock) return;
  s.lock = 0u;
  if (s.texture) UnlockLevel0(ctx, base, s.texture);
}
