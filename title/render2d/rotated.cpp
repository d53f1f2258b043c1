// Rotated quads: the warp grid that turns every point of a full-screen mesh by its own angle,
// and the sprites that are rotated and scaled about a pivot, cut into pieces of about 16 pixels.
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/vector_math.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"

using namespace quarn::render2d;

namespace {

// Builds rotated meshes in guest memory and draws them as strips. For the warp,
// DrawRotatedQuadBatch has DrawRotateQuadCorners fill a shared grid of screen positions, with
// angles from DrawCurveValue, then writes a quad for each cell into the scene's buffer and draws
// them. The DrawSlotRotated routines translate their arguments into a RotatedSprite, which
// DrawRotated turns into a grid of transformed points, drawn row by row. Matrix 0, the point
// words, the warp grid and the rotation work block are shared globals, overwritten on each use.
constexpr int32_t kWarpKeyRange = 6400;
// This is the last valid index, so the curve is read as 65 entries, 0 to 64.
constexpr uint32_t kWarpCurveLast = 64;
// The key table covers one quadrant up to and including the centre lines, so its last column and
// row are the centre ones.
constexpr uint32_t kWarpCentreColumn = kDrawWarpKeyColumns - 1, kWarpCentreRow = kDrawWarpKeyRows - 1;

float F(uint8_t* base, uint32_t addr) { return ImageFloat(base, addr); }

// Turns (x, y) by matrix 0 and stores its screen position at grid point [i][j].
void WarpPoint(PPCContext& ctx, uint8_t* base, float x, float y, uint32_t i, uint32_t j) {
  rex::GuestWriteF32(base, gDrawPointIn, x);
  rex::GuestWriteF32(base, gDrawPointIn + 4, y);
  rex::Call(ctx, base, SdkVecTransform2, uint32_t(gDrawPointOut), uint32_t(gDrawPointIn), uint32_t(gDrawMatrices));
  float px = rex::GuestReadF32(base, gDrawPointOut), py = rex::GuestReadF32(base, gDrawPointOut + 4);
  // Points with the same i lie side by side in memory, although i is the column on screen. GridX
  // and GridY repeat this address arithmetic and must change with it.
  uint32_t at = kDrawWarpRowBytes * i + 4 * j;
  rex::GuestWriteF32(base, gDrawWarpGridX + at, px + F(base, gDrawWarpOffsetX));
  // Only y is scaled as well as shifted; x above is just shifted. The fused multiply-add rounds
  // once, so a separate multiply and add could differ in the last bit.
  rex::GuestWriteF32(base, gDrawWarpGridY + at, std::fmaf(py, F(base, gDrawWarpScaleY), F(base, gDrawWarpOffsetY)));
}

float GridX(uint8_t* base, uint32_t i, uint32_t j) {
  return rex::GuestReadF32(base, gDrawWarpGridX + kDrawWarpRowBytes * i + 4 * j);
}
float GridY(uint8_t* base, uint32_t i, uint32_t j) {
  return rex::GuestReadF32(base, gDrawWarpGridY + kDrawWarpRowBytes * i + 4 * j);
}

// The rotated sprites' point grid and strip live in the caller's stack frame: 130 columns of 66
// points of four floats, then 260 strip vertices. Larger sprites would run past them.
constexpr uint32_t kGridColumns = 130, kGridRows = 66;
// A point takes 16 bytes, so the grid is 130 * 66 * 16 = 137280 bytes, and the strip starts right
// behind it.
constexpr uint32_t kGridBytes = kGridColumns * kGridRows * 16;
constexpr uint32_t kStripVertices = 2 * kGridColumns;
// These limits are exclusive. A width of 2079 makes 129 pieces and 130 points, which just fills
// the columns; 2080 would need 131.
constexpr int32_t kMaxWidth = 16 * int32_t(kGridColumns), kMaxHeight = 16 * int32_t(kGridRows);

// The position is split in two: x0 and y0 go through the scale and rotation, while cx and cy are
// added afterwards. That keeps the pivot fixed on screen whatever the angle or scale.
struct RotatedSprite {
  const char* name = nullptr;
  int32_t slot = 0, u = 0, v = 0, w = 0, h = 0;
  float cx = 0, cy = 0;  // the pivot's screen position
  float x0 = 0, y0 = 0;  // the first grid point, relative to the pivot
  uint32_t colour = 0, pair = 0;
  int32_t angle = 0;
  float sx = 0, sy = 0;  // scale factors
};

// A size of 63 stays in one piece, 64 gives 4 and 100 gives 6 of about 16.7 pixels. The result is
// at least 1 even for zero or negative sizes, which the divisions by nx and ny depend on.
int32_t Pieces(int32_t size) { return size >= 64 ? size >> 4 : 1; }

void DrawRotated(PPCContext& ctx, uint8_t* base, const RotatedSprite& s) {
  // This must come before the stack frame is filled, because the loops below trust nx and ny to
  // fit the grid and strip.
  if (s.w >= kMaxWidth || s.h >= kMaxHeight) {
    static std::set<std::string_view> logged;  // once a routine: a scene object draws every frame
    if (logged.insert(s.name).second) {
      Log()->warn("{}: a sprite of {} x {} is larger than {} x {}; not drawn", s.name, s.w, s.h, kMaxWidth - 1,
                  kMaxHeight - 1);
    }
    return;
  }
  uint32_t rec = SlotRecord(base, s.slot, s.name);
  if (!rec) return;
  const auto& slot = Slot(base, rec);
  int32_t nx = Pieces(s.w), ny = Pieces(s.h);
  auto& work = rex::GuestRef<DrawRotateWork>(base, gDrawRotateWork);
  uint32_t rotation = gDrawRotateWork + offsetof(DrawRotateWork, rotation);
  uint32_t scaling = gDrawRotateWork + offsetof(DrawRotateWork, scaling);
  uint32_t product = gDrawRotateWork + offsetof(DrawRotateWork, product);
  float theta = float(s.angle) * F(base, gDrawAngleScale);
  rex::Call(ctx, base, SdkMatRotationZ, rotation, theta);
  rex::Call(ctx, base, SdkMatScaling, scaling, s.sx, s.sy, F(base, gDrawVertexW));
  // Scaling stands first in the product, so the sprite is stretched along its own axes and then
  // turned. The other order would skew it whenever sx and sy differ.
  rex::Call(ctx, base, SdkMatMultiply, product, scaling, rotation);

  work.dx = float(s.w) / float(nx);
  work.dy = float(s.h) / float(ny);
  work.x0 = s.x0;
  work.y0 = s.y0;
  rex::GuestStackFrame frame(ctx, kGridBytes + kStripVertices * sizeof(DrawVertex));
  uint32_t grid = frame.addr(), strip = frame.addr() + kGridBytes;
  // A column takes kGridRows points however few are used, so point(1, 0) lies 66 * 16 = 1056 bytes
  // after point(0, 0).
  auto point = [&](int32_t i, int32_t j) { return grid + 16 * (kGridRows * uint32_t(i) + uint32_t(j)); };
  // Running sums, as the grid steps are added point by point.
  work.y = s.y0;
  // Both loops include their upper bound, since n pieces have n + 1 edges.
  for (int32_t j = 0; j <= ny; ++j) {
    work.x = s.x0;
    for (int32_t i = 0; i <= nx; ++i) {
      // The input vector is the start of the work block itself, so work.x and work.y have to be up
      // to date before each call.
      rex::Call(ctx, base, SdkVecTransform2, point(i, j), uint32_t(gDrawRotateWork), product);
      work.x = float(work.x) + float(work.dx);
    }
    work.y = float(work.y) + float(work.dy);
  }

  uint32_t device = Device(base);
  rex::Call(ctx, base, D3DDevice_SetTexture, device, 0u, uint32_t(slot.texture), SamplerMask(0));
  rex::Call(ctx, base, D3DDevice_SetFVF, device, kDrawFvfVertex);

  TexelScale ts = SlotTexelScale(base, slot);
  float tu_left = float(s.u) * ts.su, tv_top = float(s.v) * ts.sv;
  // This is the texture width of one piece. With u 0, w 128 and su 1/256, the sprite spans 0.5,
  // and its 8 pieces take 0.0625 each.
  float du = std::fmaf(float(WrapAdd(s.u, s.w)), ts.su, -tu_left) / float(nx);
  float dv = std::fmaf(float(WrapAdd(s.v, s.h)), ts.sv, -tv_top) / float(ny);
  float z = F(base, gDrawVertexDepth), w = F(base, gDrawVertexW);
  float tv = tv_top;
  // Each row of pieces is a strip of its own, written over the previous one in the same memory
  // once that has been drawn.
  for (int32_t j = 0; j < ny; ++j) {
    float tv_next = tv + dv, tu = tu_left;
    for (int32_t i = 0; i <= nx; ++i) {
      // The upper point comes first and the lower second, which gives the strip its zigzag. For nx
      // pieces that makes 2 * nx + 2 vertices and 2 * nx triangles; at the limit of 129 pieces,
      // all 260 vertices are used.
      for (int32_t k = 0; k < 2; ++k) {
        uint32_t p = point(i, j + k);
        float x = rex::GuestReadF32(base, p) + s.cx, y = rex::GuestReadF32(base, p + 4) + s.cy;
        rex::GuestRef<DrawVertex>(base, strip + sizeof(DrawVertex) * uint32_t(2 * i + k)) =
            DrawVertex{x, y, z, w, s.colour, tu, k ? tv_next : tv, 0.0f, 0.0f};
      }
      tu = tu + du;
    }
    rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleStrip, uint32_t(2 * nx), strip, 36u, s.pair);
    tv = tv + dv;
  }
}

// The pivot at the rectangle's centre: the halves are truncated, subtracted and added back.
RotatedSprite CentredSprite(const rex::Args& a, const char* name, float unit, int32_t scale, float offset) {
  RotatedSprite s{name, a.s32(1), a.s32(2), a.s32(3), a.s32(4), a.s32(5)};
  int32_t x = a.s32(6), y = a.s32(7);
  // With w 101 and x 200 the pivot is at 250 and x0 is -50, so the unrotated left edge falls back
  // on 200 before the offset. Using the same truncated half in both places is what makes odd sizes
  // come out right.
  s.cx = float(WrapAdd(s.w / 2, x)) - offset;
  s.cy = float(WrapAdd(s.h / 2, y)) - offset;
  s.x0 = float(-(s.w / 2));
  s.y0 = float(-(s.h / 2));
  s.colour = VertexColour(a.u32(8), a.s32(9));
  s.pair = a.u32(10);
  s.angle = a.s32(11);
  s.sx = s.sy = float(scale) * unit;
  return s;
}

}  // namespace

PPC_FUNC(DrawCurveValue) {
  rex::Args a(ctx, base);
  int32_t x = a.s32(1), range = a.s32(2), amount = a.s32(3);
  // Keys at or beyond the range are not turned at all.
  if (x >= range) return rex::ReturnS(ctx, 0);
  int32_t index = 0;
  if (range == 0) {
    Log()->error("DrawCurveValue: division by zero (key {}); curve entry 0 used", x);
  } else {
    // Adding half the range rounds to the nearest entry: with a range of 6400, key 150 gives (9600
    // + 3200) / 6400 = 2, where 1.5 would have been cut to 1. The sum is kept to 32 bits before it
    // is widened.
    int64_t num = int64_t(int32_t(uint32_t(x) * 64u + uint32_t(range / 2)));
    index = int32_t(num / range);  // 64-bit, so the most negative key over -1 cannot trap
  }
  // Key 6399 of 6400 still reaches entry 64, the last one. A negative key can fall below 0, and
  // this check keeps the read inside the table.
  if (index < 0 || uint32_t(index) > kWarpCurveLast) {
    Log()->warn("DrawCurveValue: key {} of {} falls outside the curve; angle 0", x, range);
    return rex::ReturnS(ctx, 0);
  }
  int32_t curve = int32_t(rex::GuestRead32(base, gDrawWarpCurve + 4 * uint32_t(index)));
  // The product wraps at 32 bits and the signed division drops the fraction: amount 7200 with a
  // curve value of 100 gives 200.
  rex::ReturnS(ctx, int32_t(uint32_t(amount) * uint32_t(curve)) / 3600);
}

PPC_FUNC(DrawRotateQuadCorners) {
  rex::Args a(ctx, base);
  int32_t amount = a.s32(1);
  float start = F(base, gDrawWarpStart), step_x = F(base, gDrawWarpStepX), step_y = F(base, gDrawWarpStepY);
  float scale = F(base, gDrawAngleScale);
  const uint32_t last_i = kDrawWarpColumns - 1, last_j = kDrawWarpRows - 1;
  float y = start;
  for (uint32_t j = 0; j < kDrawWarpKeyRows; ++j) {
    float x = start;
    for (uint32_t i = 0; i < kDrawWarpKeyColumns; ++i) {
      int32_t key = int32_t(rex::GuestRead32(base, gDrawWarpKeys + 4 * (kDrawWarpKeyColumns * j + i)));
      // Only the low 16 bits are kept, so a result of -1 becomes 65535 before it is scaled.
      uint32_t angle = rex::Call(ctx, base, DrawCurveValue, key, kWarpKeyRange, amount).u32() & 0xFFFF;
      // Matrix 0 is refilled for each key, and the WarpPoint calls that follow all read it, so it
      // has to be set before them.
      rex::Call(ctx, base, SdkMatRotationZ, uint32_t(gDrawMatrices), float(angle) * scale);
      // One quadrant is turned; the other three are its mirrors through the centre point.
      WarpPoint(ctx, base, x, y, i, j);
      // Points on a centre line have no separate mirror across it, so those writes are skipped.
      if (i != kWarpCentreColumn) WarpPoint(ctx, base, -x, y, last_i - i, j);
      if (j != kWarpCentreRow) WarpPoint(ctx, base, x, -y, i, last_j - j);
      if (i != kWarpCentreColumn && j != kWarpCentreRow) WarpPoint(ctx, base, -x, -y, last_i - i, last_j - j);
      x = x + step_x;
    }
    y = y + step_y;
  }
}

PPC_FUNC(DrawRotatedQuadBatch) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t alpha = a.u32(2);
  int32_t amount = a.s32(3);
  if (!rex::GuestRead32(base, gSceneBuffers)) {
    static bool logged = false;  // once: the effect draws every frame
    if (!std::exchange(logged, true))
      Log()->error("DrawRotatedQuadBatch: the scene's work buffer is not allocated; not drawn");
    return;
  }
  uint32_t rec = SlotRecord(base, slot, "DrawRotatedQuadBatch");
  if (!rec) return;
  // The grid has to be complete before the cells below read it. It is filled only once the buffer
  // and slot checks have passed.
  rex::Call(ctx, base, DrawRotateQuadCorners, amount);
  const auto& s = Slot(base, rec);
  double cell = F(base, gDrawWarpStepX);
  // Texture advance for one cell: a step of 16 over an allocated width of 1024 gives 0.015625. The
  // X step serves for both axes.
  float su = float(cell / double(float(s.alloc_width_f))), sv = float(cell / double(float(s.alloc_height_f)));
  // Alpha is unsigned here, so a negative argument counts as above 255 and is drawn opaque.
  uint32_t colour = (alpha > 255 ? 255u : alpha) << 24 | 0xFFFFFFu;
  float z = F(base, gDrawVertexDepth), w = F(base, gDrawVertexW);
  // The depth constant doubles as the texture origin, for v here and for u at the start of each
  // row.
  float v = z;
  for (uint32_t j = 0; j + 1 < kDrawWarpRows; ++j) {
    float v_next = v + sv, u = z;
    for (uint32_t i = 0; i + 1 < kDrawWarpColumns; ++i) {
      float u_next = u + su;
      uint32_t buffer = rex::GuestRead32(base, gSceneBuffers);
      // Cells are stored row by row, one fewer to a row than there are grid columns.
      uint32_t at = buffer + kDrawWarpCellBytes * ((kDrawWarpColumns - 1) * j + i);
      // The corners run LT, LB, RT, RB: k below 2 is the left side and odd k the bottom, which the
      // texture coordinates below follow.
      const uint32_t ci[4] = {i, i, i + 1, i + 1}, cj[4] = {j, j + 1, j, j + 1};
      for (uint32_t k = 0; k < 4; ++k) {
        rex::GuestRef<DrawVertex>(base, at + sizeof(DrawVertex) * k) =
            DrawVertex{GridX(base, ci[k], cj[k]), GridY(base, ci[k], cj[k]), z,    w,   colour,
                       k < 2 ? u : u_next,        k & 1 ? v_next : v,        0.0f, 0.0f};
      }
      u = u_next;
    }
    v = v_next;
  }
  rex::Call(ctx, base, DrawBindSlot, slot);
  uint32_t buffer = rex::GuestRead32(base, gSceneBuffers);
  // Drawing starts after all cells are written, each as its own strip of two triangles with shader
  // pair 1.
  for (uint32_t c = 0; c < kDrawWarpCells; ++c)
    rex::Call(ctx, base, DrawPrimitives, rex::gpu::kTriangleStrip, 2u, buffer + kDrawWarpCellBytes * c, 36u, 1u);
}

PPC_FUNC(DrawSlotRotated) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  DrawRotated(ctx, base,
              CentredSprite(a, "DrawSlotRotated", F(base, gDrawScaleUnitA), a.s32(12), F(base, gDrawPixelOffset)));
}

PPC_FUNC(DrawSlotRotatedB) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  // Differs from DrawSlotRotated only in the constant that converts the scale argument.
  DrawRotated(ctx, base,
              CentredSprite(a, "DrawSlotRotatedB", F(base, gDrawScaleUnitB), a.s32(12), F(base, gDrawPixelOffset)));
}

// The pivot is a point of the rectangle, placed at a screen point.
PPC_FUNC(DrawSlotRotatedC) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  RotatedSprite s{"DrawSlotRotatedC", a.s32(1), a.s32(2), a.s32(3), a.s32(4), a.s32(5)};
  int32_t pivot_x = a.s32(6), pivot_y = a.s32(7), screen_x = a.s32(8), screen_y = a.s32(9);
  float offset = F(base, gDrawPixelOffset);
  s.cx = float(screen_x) - offset;
  s.cy = float(screen_y) - offset;
  // Negating the pivot puts the rectangle's corner relative to it: a pivot_x of 30 starts the grid
  // at -30, so that point of the sprite lands on screen_x. Unsigned arithmetic lets the most
  // negative value wrap.
  s.x0 = float(int32_t(0u - uint32_t(pivot_x)));
  s.y0 = float(int32_t(0u - uint32_t(pivot_y)));
  s.colour = VertexColour(a.u32(10), a.s32(11));
  s.pair = a.u32(12);
  s.angle = a.s32(13);
  s.sx = s.sy = float(a.s32(14)) * F(base, gDrawScaleUnitB);
  DrawRotated(ctx, base, s);
}

// Stretched along the sprite's own axes before it turns; no pixel offset.
PPC_FUNC(DrawSlotRotatedD) {
  rex::Args a(ctx, base);
  float unit = F(base, gDrawScaleUnitA);
  RotatedSprite s = CentredSprite(a, "DrawSlotRotatedD", unit, a.s32(12), 0.0f);
  // CentredSprite has set both factors from argument 12, so the vertical one is replaced here.
  s.sy = float(a.s32(13)) * unit;
  DrawRotated(ctx, base, s);
}
