// The gallery viewer's picture: scaled by its zoom about the screen centre, a texture-held picture
// cut into tiles of at most 256 texels, a multi-part one built by the scene's part drawer, and
// the screen around it darkened at the same opacity.
#include <algorithm>
#include <bit>
#include <cmath>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/screens/gallery/gallery.h"
#include "title/screens/globals.h"

namespace {

// Draws one gallery picture by building quads in the scene's shared vertex buffer.
// ScreenEffectRender picks a pass by the picture's kind; the pass darkens the surroundings through
// Start, fills the buffer in picture pixels, moves the vertices to the screen with Transform and
// submits them four at a time. Each pass builds from vertex 0 and so overwrites the vertices of
// the one before.
constexpr uint32_t kMaxListEntries = 12;  // 11 tiles an axis (a half, for two textures)
constexpr uint32_t kWorkVertices = kSceneWorkBufferBytes / 36;

float F(uint8_t* base, const rex::GuestGlobal& g) { return std::bit_cast<float>(rex::GuestRead32(base, g.addr)); }

DrawTextureSlot& SlotRecord(uint8_t* base, uint32_t slot) {
  return rex::GuestRef<DrawTextureSlot>(base, rex::GuestRead32(base, gDrawSlots.addr) + 36 * slot);
}

uint32_t Work(uint8_t* base) { return rex::GuestRead32(base, gSceneVertexWork.addr); }
// The work buffer comes with the scene's start-up; without it no tile can be built.
bool HaveWork(uint8_t* base) {
  // The passes ask this after Start, so without the buffer the surroundings are still darkened.
  // The warning is logged once, not at every frame.
  if (Work(base)) return true;
  static bool said = false;
  if (!said) rex::log::Get("screens")->warn("gallery: the scene's work buffer is missing; no picture drawn");
  said = true;
  return false;
}
DrawVertex& Vertex(uint8_t* base, uint32_t i) { return rex::GuestRef<DrawVertex>(base, Work(base) + 36 * i); }

// What every pass does first: the tile colour, the scale and the darkened surroundings.
struct Common {
  uint32_t alpha, colour;
  float scale;
};
Common Start(PPCContext& ctx, uint8_t* base, uint32_t w, uint32_t h, int32_t cx, int32_t cy, uint32_t zoom,
             uint32_t opacity) {
  Common c;
  // Callers pass 256 for full opacity. Shifted into the colour's top byte, 256 would wrap to 0 and
  // make the picture invisible.
  c.alpha = std::min(opacity, 255u);
  c.colour = c.alpha << 24 | 0xFFFFFF;
  c.scale = float(zoom) * F(base, gDrawConstScaleUnit);
  // The picture's edges on screen, with the point (cx, cy) at the screen centre. A width of 1280
  // with cx 640 and zoom 500 has scale 0.5, so left is 320 and right is 960.
  float left = std::fma(-float(cx), c.scale, F(base, gDrawConstCentreLeftX));
  float top = std::fma(-float(cy), c.scale, F(base, gDrawConstCentreTopY));
  float right = std::fma(float(w - uint32_t(cx)), c.scale, F(base, gDrawConstCentreRightX));
  float bottom = std::fma(float(h - uint32_t(cy)), c.scale, F(base, gDrawConstCentreBottomY));
  rex::Call(ctx, base, ScreenEffectMask, left, top, right, bottom, c.alpha);
  return c;
}

// Positions in picture pixels from `from` in steps of 256 to `from + length`, and their texture
// coordinates from texel row `texel` of a texture of `allocated` texels.
struct Axis {
  // n tiles have n + 1 edges, so the lists hold one entry more than the tiles.
  uint32_t n = 0;  // tiles
  float pos[kMaxListEntries], tex[kMaxListEntries];
};
Axis Tiles(uint8_t* base, uint32_t from, uint32_t length, uint32_t texel, float allocated) {
  Axis a;
  // A length of 600 gives two full tiles and one of 88, with edges at 0, 256, 512 and 600. A
  // length of 0 gives no tile. Past 2816 the count stays at 11 and the last tile stretches to the
  // end.
  a.n = std::min((length >> 8) + ((length & 255) != 0), kMaxListEntries - 1);
  float step = F(base, gDrawConstUnit) / allocated;
  for (uint32_t i = 0; i < a.n; ++i) {
    a.pos[i] = float(from + 256 * i);
    a.tex[i] = float(texel + 256 * i) * step;
  }
  a.pos[a.n] = float(from + length);
  a.tex[a.n] = float(texel + length) / allocated;
  return a;
}

// Appends the tiles of one texture to the work buffer from vertex `at`; returns the next free one.
uint32_t Build(uint8_t* base, uint32_t at, const Axis& xs, const Axis& ys, uint32_t colour) {
  float z = F(base, gDrawConstDepth), w = F(base, gDrawConstUnit);
  for (uint32_t j = 0; j < ys.n; ++j) {
    for (uint32_t i = 0; i < xs.n; ++i) {
      // Top left, bottom left, top right, bottom right: the order in which a strip of two
      // triangles covers the tile. Neighbouring tiles repeat their shared corners from the same
      // list entries, so no gap opens between them.
      const uint32_t corner[4][2] = {{i, j}, {i, j + 1}, {i + 1, j}, {i + 1, j + 1}};
      for (const auto& k : corner) {
        DrawVertex& v = Vertex(base, at++);
        v.x = xs.pos[k[0]];
        v.y = ys.pos[k[1]];
        v.z = z;
        v.w = w;
        v.colour = colour;
        v.tu0 = xs.tex[k[0]];
        v.tv0 = ys.tex[k[1]];
      }
    }
  }
  return at;
}

// Works in place, so it must run exactly once after a build; a second run would scale the picture
// again. With cx 640 and scale 2, x = 600 becomes -40 * 2 + 639.5 = 559.5.
void Transform(uint8_t* base, uint32_t count, int32_t cx, int32_t cy, float scale) {
  float ox = F(base, gDrawConstTileCentreX), oy = F(base, gDrawConstTileCentreY);
  for (uint32_t i = 0; i < count; ++i) {
    DrawVertex& v = Vertex(base, i);
    v.x = (float(v.x) - float(cx)) * scale + ox;
    v.y = (float(v.y) - float(cy)) * scale + oy;
  }
}

// The range is in vertices, and both ends must be multiples of 4, as Build leaves them.
void DrawTiles(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t from, uint32_t to) {
  rex::Call(ctx, base, DrawBindSlot, slot);
  for (uint32_t q = from; q < to; q += 4) rex::Call(ctx, base, DrawStrip, slot, Work(base) + 36 * q, 2u, 1u);
}

float AllocW(uint8_t* base, uint32_t slot) { return SlotRecord(base, slot).alloc_width_f; }
float AllocH(uint8_t* base, uint32_t slot) { return SlotRecord(base, slot).alloc_height_f; }

}  // namespace

PPC_FUNC(ScreenEffectMask) {
  rex::Args a(ctx, base, rex::FloatArgs(1, 2, 3, 4));
  float L = a.f(1), T = a.f(2), R = a.f(3), B = a.f(4);
  uint32_t alpha = a.u32(5);
  // The constant that gives the tiles their depth serves here as the left and top screen edge.
  float s0 = F(base, gDrawConstDepth), sr = F(base, gDrawConstScreenRight), sb = F(base, gDrawConstScreenBottom);
  float A = F(base, gDrawConstBandStart), K = F(base, gDrawConstBandExtra);
  float re = F(base, gDrawConstRightBandEnd), be = F(base, gDrawConstBottomBandEnd);
  auto fill = [&](float x, float y, float w, float h) { rex::Call(ctx, base, DrawFillRectF, x, y, w, h, 0u, alpha); };
  // The side bands span only T to B and the upper and lower ones only L to R; the corners are
  // filled separately below. No area is covered twice, which would show as a darker patch at
  // partial opacity. With L = 320 the left band starts at -16 and is 336 wide, so it ends at the
  // picture.
  if (L > s0) fill(A, T, L + K, B - T);
  if (R < sr) fill(R, T, re - R, B - T);
  if (T > s0) fill(L, A, R - L, T + K);
  if (B < sb) fill(L, B, R - L, be - B);
  if (L > s0 && T > s0) fill(A, A, L + K, T + K);
  if (L > s0 && B < sb) fill(A, B, L + K, be - B);
  if (R < sr && T > s0) fill(R, A, re - R, T + K);
  if (R < sr && B < sb) fill(R, B, re - R, be - B);
}

PPC_FUNC(ScreenEffectPassA) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), w = a.u32(2), h = a.u32(3);
  int32_t cx = a.s32(4), cy = a.s32(5);
  uint32_t zoom = a.u32(6), opacity = a.u32(7);
  Common c = Start(ctx, base, w, h, cx, cy, zoom, opacity);
  if (!HaveWork(base)) return;
  Axis xs = Tiles(base, 0, w, 0, AllocW(base, slot)), ys = Tiles(base, 0, h, 0, AllocH(base, slot));
  uint32_t n = Build(base, 0, xs, ys, c.colour);
  if (n == 0) return;  // no tile: no second mask either
  Transform(base, n, cx, cy, c.scale);
  float d = F(base, gDrawConstHalfPixel);
  // Build goes row by row and ends each tile at its bottom right, so these two vertices are
  // opposite corners of the whole picture. They are screen positions only after Transform.
  const DrawVertex &first = Vertex(base, 0), &last = Vertex(base, n - 1);
  rex::Call(ctx, base, ScreenEffectMask, float(first.x) + d, float(first.y) + d, float(last.x) - d, float(last.y) - d,
            c.alpha);
  DrawTiles(ctx, base, slot, 0, n);
}

PPC_FUNC(ScreenEffectPassB) {
  rex::Args a(ctx, base);
  uint32_t upper = a.u32(1), lower = a.u32(2), w = a.u32(3), h = a.u32(4), split = a.u32(5);
  int32_t cx = a.s32(6), cy = a.s32(7);
  uint32_t zoom = a.u32(8), opacity = a.u32(9);
  Common c = Start(ctx, base, w, h, cx, cy, zoom, opacity);
  if (!HaveWork(base)) return;
  // T and B are the heights taken from the upper and lower texture, r the first texel row used in
  // the lower one. In split mode a height of 1440 has bit 16 clear and divides into 728 and 712,
  // while 1040 has it set and stays at 520 and 520.
  uint32_t T = h >> 1, B = h >> 1, r = 1;
  if (split != 0) {
    r = 8;
    if ((h & 16) == 0) T = (h >> 1) + 8, B = (h >> 1) - 8;
  }
  // One column list serves both textures, so they must have the same allocated width.
  Axis xs = Tiles(base, 0, w, 0, AllocW(base, upper));
  uint32_t n1 = Build(base, 0, xs, Tiles(base, 0, T, 0, AllocH(base, upper)), c.colour);
  // Starts at the position where the upper part ends, and both parts are transformed together, so
  // the seam stays closed at any zoom.
  uint32_t n2 = Build(base, n1, xs, Tiles(base, T, B, r, AllocH(base, lower)), c.colour);
  Transform(base, n2, cx, cy, c.scale);
  DrawTiles(ctx, base, upper, 0, n1);
  DrawTiles(ctx, base, lower, n1, n2);
}

PPC_FUNC(ScreenEffectPassC) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), mask = a.u32(2), pose = a.u32(3), w = a.u32(4), h = a.u32(5);
  int32_t cx = a.s32(6), cy = a.s32(7);
  uint32_t zoom = a.u32(8), opacity = a.u32(9);
  Common c = Start(ctx, base, w, h, cx, cy, zoom, opacity);
  if (!HaveWork(base)) return;
  // Transform and the draw loop below read from vertex 0, so the part drawer has to start counting
  // there.
  rex::GuestWrite32(base, gSceneVertexCount.addr, 0);
  rex::GuestWrite32(base, gSceneQuadCount.addr, 0);
  rex::Call(ctx, base, ScenePartsDraw, slot, mask, pose, 0u, 0u, 0u, c.colour);
  // The counts come from guest memory: the caps keep the loops inside the work buffer and the
  // quads within the transformed vertices.
  uint32_t vertices = std::min(rex::GuestRead32(base, gSceneVertexCount.addr), kWorkVertices);
  uint32_t quads = std::min(rex::GuestRead32(base, gSceneQuadCount.addr), vertices / 4);
  Transform(base, vertices, cx, cy, c.scale);
  rex::Call(ctx, base, DrawBindSlot, slot);
  for (uint32_t q = 0; q < quads; ++q) {
    uint32_t v = Work(base) + 36 * 4 * q;
    if (rex::Call(ctx, base, DrawSetVertexColours, v, 4u).u32()) rex::Call(ctx, base, DrawStrip, slot, v, 2u, 1u);
  }
}

PPC_FUNC(ScreenEffectRender) {
  rex::Args a(ctx, base);
  uint32_t set = a.u32(1), opacity = a.u32(2), kind = a.u32(3), w = a.u32(4), h = a.u32(5);
  int32_t cx = a.s32(6), cy = a.s32(7);
  uint32_t zoom = a.u32(8), pose = a.u32(9), mask = a.u32(10);
  // Each set has its own slots, so two pictures can be held during a cross-fade: 0 and 1 or 2 and
  // 3 for textures, 4 or 5 for parts.
  uint32_t one = set ? 2 : 0, two = set ? 3 : 1;
  switch (kind) {
    case 0: rex::Call(ctx, base, ScreenEffectPassA, one, w, h, cx, cy, zoom, opacity); break;
    case 1: rex::Call(ctx, base, ScreenEffectPassB, one, two, w, h, 0u, cx, cy, zoom, opacity); break;
    case 3:
      // Up to 1024 rows one texture holds the picture; from 1025 on it is drawn from two in split
      // mode.
      if (h < 1025) {
        rex::Call(ctx, base, ScreenEffectPassA, one, w, h, cx, cy, zoom, opacity);
      } else {
        rex::Call(ctx, base, ScreenEffectPassB, one, two, w, h, 1u, cx, cy, zoom, opacity);
      }
      break;
    case 4: rex::Call(ctx, base, ScreenEffectPassC, set ? 5u : 4u, mask, pose, w, h, cx, cy, zoom, opacity); break;
    // The start state's kind 255 ends here, with neither picture nor mask drawn.
    default: break;
  }
}
