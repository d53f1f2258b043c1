/*
 * Copies rectangles of texels between surfaces in guest memory, for two guest calls that share one
 * row copier. Each call reads its arguments, takes an optional point and rectangle from guest
 * memory, clips the rectangle, and turns both corners into byte addresses. CopyRows then checks
 * the two whole ranges before it writes, so a bad range leaves the destination untouched. No state
 * is kept between calls.
 */
#include "rex/gpu/xgraphics.h"

#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/gpu/d3d.h"

namespace {
using namespace rex::gpu;

auto Log() { return rex::log::Get("gpu"); }

bool ReadRect(uint8_t* base, uint32_t addr, D3DRect& r) {
  if (!rex::checked::CanRead(base, addr, sizeof r)) return false;
  std::memcpy(&r, rex::GuestHost(base, addr), sizeof r);
  return true;
}
bool ReadPoint(uint8_t* base, uint32_t addr, D3DPoint& p) {
  if (!rex::checked::CanRead(base, addr, sizeof p)) return false;
  std::memcpy(&p, rex::GuestHost(base, addr), sizeof p);
  return true;
}

// Copies `rows` rows of `row_bytes`, each range checked as a whole first.
bool CopyRows(uint8_t* base, uint32_t dst, uint32_t dst_pitch, uint32_t src, uint32_t src_pitch, uint32_t row_bytes,
              uint32_t rows, const char* call) {
  if (rows == 0 || row_bytes == 0) return true;
  // The last row counts only its own bytes, not a full pitch: 3 rows of 64 bytes at pitch 256 span
  // 2 * 256 + 64 = 576. The sum is 64-bit so that a large pitch cannot wrap and pass as a small
  // range.
  uint64_t dst_span = uint64_t(dst_pitch) * (rows - 1) + row_bytes;
  uint64_t src_span = uint64_t(src_pitch) * (rows - 1) + row_bytes;
  if (dst_span > 0xFFFFFFFFu || src_span > 0xFFFFFFFFu || !rex::checked::CanWrite(base, dst, uint32_t(dst_span)) ||
      !rex::checked::CanRead(base, src, uint32_t(src_span))) {
    Log()->warn("{}: {} rows of {} bytes from 0x{:08X} to 0x{:08X} leave mapped memory", call, rows, row_bytes, src,
                dst);
    return false;
  }
  for (uint32_t r = 0; r < rows; ++r) {
    std::memmove(rex::GuestHost(base, dst + r * dst_pitch), rex::GuestHost(base, src + r * src_pitch), row_bytes);
  }
  return true;
}

}  // namespace

PPC_FUNC(XGCopySurface) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), dst_pitch = a.u32(2);
  uint32_t width = a.u32(3), height = a.u32(4);
  uint32_t dst_format = a.u32(5), point_addr = a.u32(6);
  uint32_t src = a.u32(7), src_pitch = a.u32(8);
  uint32_t src_format = a.u32(9), rect_addr = a.u32(10);
  uint32_t bpp = BytesPerTexel(dst_format);
  // Only the texel sizes are compared, so two different formats of equal size pass and their bits
  // are copied as they are.
  if (BytesPerTexel(src_format) != bpp) {
    Log()->warn("XGCopySurface: formats 0x{:08X} to 0x{:08X} differ in texel size; not copied", src_format, dst_format);
    return rex::Return(ctx, kFail);
  }
  D3DPoint point{};
  D3DRect rect{0, 0, int32_t(width), int32_t(height)};
  if ((point_addr && !ReadPoint(base, point_addr, point)) || (rect_addr && !ReadRect(base, rect_addr, rect))) {
    return rex::Return(ctx, kInvalidCall);
  }
  int32_t left = rect.left, top = rect.top, dx = point.x, dy = point.y;
  if (left < 0 || top < 0 || dx < 0 || dy < 0) return rex::Return(ctx, kInvalidCall);
  // Width and height limit the size of the rectangle, not its right and bottom edges: left 10,
  // right 50 and width 32 copy 32 texels from column 10. An empty result counts as success.
  int64_t w = std::min<int64_t>(int64_t(rect.right) - left, width);
  int64_t h = std::min<int64_t>(int64_t(rect.bottom) - top, height);
  if (w <= 0 || h <= 0) return rex::Return(ctx, kOk);
  bool ok = CopyRows(base, dst + uint32_t(dy) * dst_pitch + uint32_t(dx) * bpp, dst_pitch,
                     src + uint32_t(top) * src_pitch + uint32_t(left) * bpp, src_pitch, uint32_t(w) * bpp, uint32_t(h),
                     "XGCopySurface");
  rex::Return(ctx, ok ? kOk : kInvalidCall);
}

PPC_FUNC(XGUntileSurface) {
  rex::Args a(ctx, base);
  uint32_t dst = a.u32(1), dst_pitch = a.u32(2);
  uint32_t point_addr = a.u32(3), src = a.u32(4);
  uint32_t width = a.u32(5), height = a.u32(6);
  uint32_t rect_addr = a.u32(7), bpp = a.u32(8);
  // Set once here, so the early returns below also leave 0 for the guest, even when nothing is
  // copied.
  rex::Return(ctx, 0);
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) {
    Log()->warn("XGUntileSurface: {} bytes per texel is not supported", bpp);
    return;
  }
  D3DPoint point{};
  D3DRect rect{0, 0, int32_t(width), int32_t(height)};
  if ((point_addr && !ReadPoint(base, point_addr, point)) || (rect_addr && !ReadRect(base, rect_addr, rect))) return;
  // Here the edges are clipped to the surface: columns -4 to 20 of a 16 wide source become 0 to
  // 16. The destination point does not move with a clipped left or top edge.
  int32_t left = std::max<int32_t>(rect.left, 0), top = std::max<int32_t>(rect.top, 0);
  int64_t right = std::min<int64_t>(rect.right, width), bottom = std::min<int64_t>(rect.bottom, height);
  if (right <= left || bottom <= top || point.x < 0 || point.y < 0) return;
  // Rounds the row size up to the next multiple of the alignment, which must be a power of two for
  // the mask to work; an alignment of 32 would turn 100 bytes into 128.
  uint32_t src_pitch = (width * bpp + kPitchAlignment - 1) & ~(kPitchAlignment - 1);
  CopyRows(base, dst + uint32_t(point.y) * dst_pitch + uint32_t(point.x) * bpp, dst_pitch,
           src + uint32_t(top) * src_pitch + uint32_t(left) * bpp, src_pitch, uint32_t(right - left) * bpp,
           uint32_t(bottom - top), "XGUntileSurface");
}
