// The transform effect: the slot's picture cut into square cells that are zoomed about a pivot,
// turned and placed, and drawn a cell at a time where a corner lies on the screen.
#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

constexpr uint32_t kQuadBytes = 4 * sizeof(DrawVertex);
// Rounded down to whole cells, so a remainder of fewer than four vertices stays unused.
constexpr uint32_t kWorkQuads = kVertexWorkVertices / 4;

// SceneEffectTransformDraw only fills the work buffer; the drawing happens here. The quad count
// must be read after that call, which resets it and then stores the new one.
void DrawCells(PPCContext& ctx, uint8_t* base, int32_t texture, uint32_t alpha) {
  rex::Call(ctx, base, SceneEffectTransformDraw, texture, alpha);
  rex::Call(ctx, base, DrawBindSlot, texture);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  uint32_t quads = rex::GuestRead32(base, gSceneQuadCount);
  if (!work) return;
  // The count comes from guest memory, so the loop is also held to what the work buffer can
  // contain.
  for (uint32_t i = 0; i < quads && i < kWorkQuads; ++i) {
    uint32_t quad = work + kQuadBytes * i;
    if (rex::Call(ctx, base, DrawSetVertexColours, quad, 4u).u32())
      rex::Call(ctx, base, DrawStrip, texture, quad, 2u, 1u);
  }
}

}  // namespace

// Lays out the cells from the origin, then moves each vertex about the pivot. It uses the
// parameter block without SceneEffectSetup, so view mode, clip sizes and selector have no effect
// here.
PPC_FUNC(SceneEffectTransformDraw) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t alpha = a.u32(2);
  // Cleared before the first return, so a failed build leaves zero cells and DrawCells does not
  // draw the previous ones again.
  rex::GuestWrite32(base, gSceneVertexCount, 0);
  rex::GuestWrite32(base, gSceneQuadCount, 0);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  uint32_t rec = SlotRecord(base, slot);
  if (!work || !rec) {
    if (work) {
      LogOnce("transform", "SceneEffectTransformDraw: texture slot {} is outside 0-199; no cells built", slot);
    } else {
      LogOnce("transform", "SceneEffectTransformDraw: the scene has no vertex work buffer; no cells built");
    }
    return;
  }
  const SceneEffectParams& p = Params(base);
  const uint32_t colour = (alpha > 255 ? 255u : alpha) << 24 | 0xFFFFFFu;
  const auto& s = rex::GuestRef<DrawTextureSlot>(base, rec);
  const float L = ImageFloat(base, gSceneConstCellEdge);
  const float z0 = ImageFloat(base, gDrawVertexDepth), w1 = ImageFloat(base, gDrawVertexW);
  // One cell steps through L texels of the allocated texture, which keeps the picture 1:1 before
  // the zoom.
  const float du = L / float(s.alloc_width_f), dv = L / float(s.alloc_height_f);
  // Rounded up so that a partial cell still counts: a width of 600 gives 20 columns and 640 gives
  // 22. The count uses the literal 30 while positions advance by L, so the two have to be changed
  // together.
  const int32_t columns = Div(Add(p.areaW, 29), 30), rows = Div(Add(p.areaH, 29), 30);
  if (rows <= 0 || columns <= 0) return;

  // The work buffer bounds the cells: an area larger than it holds is cut off at its end.
  uint64_t cells = uint64_t(rows) * uint64_t(columns);
  if (cells > kWorkQuads) {
    LogOnce("transform cells",
            "SceneEffectTransformDraw: {} x {} cells do not fit the {} of the vertex work buffer; cut off", columns,
            rows, kWorkQuads);
  }
  uint32_t n = 0;
  float y = z0, v = z0;
  for (int32_t r = 0; r < rows && n < kWorkQuads; ++r) {
    float x = z0, u = z0;
    for (int32_t c = 0; c < columns && n < kWorkQuads; ++c) {
      auto* q = &rex::GuestRef<DrawVertex>(base, work + kQuadBytes * n);
      // Upper left, lower left, upper right, lower right: the order in which a strip of two
      // triangles covers the square.
      const float xs[4] = {x, x, x + L, x + L}, ys[4] = {y, y + L, y, y + L};
      const float us[4] = {u, u, u + du, u + du}, vs[4] = {v, v + dv, v, v + dv};
      for (int k = 0; k < 4; ++k) {
        q[k].x = xs[k];
        q[k].y = ys[k];
        q[k].z = z0;
        q[k].w = w1;
        q[k].colour = colour;
        q[k].tu0 = us[k];
        q[k].tv0 = vs[k];
      }
      ++n;
      x += L;
      u += du;
    }
    y += L;
    v += dv;
  }
  const uint32_t vertices = 4 * n;
  rex::GuestWrite32(base, gSceneVertexCount, vertices);
  rex::GuestWrite32(base, gSceneQuadCount, n);

  // The area origin is the pivot. It is subtracted first so that zoom and turn act about it, and x
  // and y are added last. Without zoom or turn, a pivot of 100 and x of 640 take a vertex at 130
  // to 670, less the pixel offset.
  const float px = float(int32_t(p.areaX)), py = float(int32_t(p.areaY));
  // A zoom of 0 means unset and 1000 means natural size; both skip the scaling, so 0 does not
  // collapse the picture to a point.
  const bool zoomed = p.zoom != 0 && p.zoom != 1000;
  const float zoom = float(int32_t(p.zoom)) * ImageFloat(base, gSceneConstZoomUnit);
  const int32_t angle = p.angle;
  if (angle != 0) rex::Call(ctx, base, DrawSetRotationMatrix, 2u, 2u, angle);
  const float cx = float(int32_t(p.x)) - ImageFloat(base, gDrawPixelOffset);
  const float cy = float(int32_t(p.y)) - ImageFloat(base, gDrawPixelOffset);
  rex::GuestStackFrame frame(ctx, 16);
  for (uint32_t i = 0; i < vertices; ++i) {
    uint32_t vert = work + sizeof(DrawVertex) * i;
    auto& d = rex::GuestRef<DrawVertex>(base, vert);
    d.x = float(d.x) - px;
    d.y = float(d.y) - py;
    if (zoomed) {
      d.x = float(d.x) * zoom;
      d.y = float(d.y) * zoom;
    }
    if (angle != 0) {
      // The point turns in place: x and y are the vertex's own words, z a scratch word.
      rex::GuestWriteF32(base, frame.addr(), z0);
      rex::Call(ctx, base, DrawTransformPoints, 2u, vert + offsetof(DrawVertex, x), vert + offsetof(DrawVertex, y),
                frame.addr());
    }
    d.x = float(d.x) + cx;
    d.y = float(d.y) + cy;
  }
}

// 256 is full opacity on the effects' scale and is capped to 255 when the colour is packed.
PPC_FUNC(SceneEffectHandlerTransformA) { DrawCells(ctx, base, Params(base).texture, 256u); }

// Progress is the opacity: 0 draws nothing, 128 gives an alpha byte of 128, and values above 255
// are capped. A negative progress becomes a large unsigned number and so draws opaque.
PPC_FUNC(SceneEffectHandlerTransformB) {
  const SceneEffectParams& p = Params(base);
  if (p.progress != 0) DrawCells(ctx, base, p.texture, uint32_t(int32_t(p.progress)));
}
