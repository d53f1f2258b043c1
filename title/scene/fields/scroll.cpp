// The scroll layers: a source window moved over a picture of one texture or two side by side
// or one above the other, stretched onto a screen rectangle and cut into the pieces that lie
// on the picture's textures.
#include "title/render2d/globals.h"
#include "title/render2d/render2d.h"
#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"

namespace quarn::scene {

namespace {

constexpr uint32_t kLayerAVars = 3030, kLayerBVars = 3070, kLayerStride = 20;
constexpr uint32_t kEffectTextureVars = 1800, kEntryTextureVars = 1850;
constexpr uint32_t kTextureIndices = 8;  // effect slots and picture entries: indices 0-7
constexpr int32_t kLayerBWidth = 1280;

enum ScrollMode : uint32_t { kOff = 0, kOne = 1, kSideBySide = 2, kAboveBelow = 3 };

void LogBadIndex(const char* layer, uint32_t t) {
  static bool logged = false;
  if (!logged) Log()->warn("{}: texture index {} names no picture; that piece is not drawn", layer, t);
  logged = true;
}

// The texture slot of a piece's index, or -1.
int32_t PieceSlot(uint8_t* base, uint32_t vars, int32_t k, const char* piece) {
  if (k < 0 || uint32_t(k) >= kTextureIndices) {
    LogBadIndex(piece, uint32_t(k));
    return -1;
  }
  return VarS(base, vars + uint32_t(k));
}

void DrawPiece(PPCContext& ctx, uint8_t* base, uint32_t vars, const char* name) {
  rex::Args a(ctx, base);
  const int32_t k = a.s32(1), u = a.s32(2), v = a.s32(3), sw = a.s32(4), sh = a.s32(5), x = a.s32(6), y = a.s32(7),
                dw = a.s32(8), dh = a.s32(9), alpha = a.s32(10);
  const int32_t slot = PieceSlot(base, vars, k, name);
  if (slot < 0) return;
  if (sw == dw && sh == dh) {
    rex::Call(ctx, base, DrawSlotRect, slot, u, v, sw, sh, x, y, kWhite, alpha, kSpritePair);
  } else {
    rex::Call(ctx, base, DrawSlotRectScaled, slot, u, v, sw, sh, x, y, WrapAdd(x, dw), WrapAdd(y, dh), kWhite, alpha,
              kSpritePair);
  }
}

struct Rect {
  int64_t x, y, w, h;
};

// Cuts the layer's source window to one piece of the picture with extent [x0, x1) by [y0, y1)
// and draws what is left; the destination must meet [0, w) by [0, h).
void Piece(PPCContext& ctx, uint8_t* base, PPCFunc* draw, uint32_t t, Rect src, Rect dst, int64_t x0, int64_t y0,
           int64_t x1, int64_t y1, int64_t w, int64_t h, int32_t alpha) {
  int64_t sx = src.x, sy = src.y, sx2 = src.x + src.w, sy2 = src.y + src.h;
  int64_t dx = dst.x, dy = dst.y, dx2 = dst.x + dst.w, dy2 = dst.y + dst.h;
  if (!(sx < x1 && sx2 > x0 && sy < y1 && sy2 > y0 && src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0)) return;
  if (!(dx < w && dx2 > 0 && dy < h && dy2 > 0)) return;
  if (sx < x0) {
    dx -= (sx - x0) * dst.w / src.w;
    sx = x0;
  }
  if (sy < y0) {
    dy -= (sy - y0) * dst.h / src.h;
    sy = y0;
  }
  if (sx2 > x1) {
    dx2 -= (sx2 - x1) * dst.w / src.w;
    sx2 = x1;
  }
  if (sy2 > y1) {
    dy2 -= (sy2 - y1) * dst.h / src.h;
    sy2 = y1;
  }
  const int64_t pw = sx2 - sx, ph = sy2 - sy, qw = dx2 - dx, qh = dy2 - dy;
  if (pw <= 0 || ph <= 0 || qw <= 0 || qh <= 0) return;
  rex::Call(ctx, base, draw, t, int32_t(sx - x0), int32_t(sy - y0), int32_t(pw), int32_t(ph), int32_t(dx), int32_t(dy),
            int32_t(qw), int32_t(qh), alpha);
}

// One layer's record at `vars`; the picture is `w` by `h`, or measured from the first
// texture's slot when `w` is 0.
void DrawLayer(PPCContext& ctx, uint8_t* base, uint32_t vars, PPCFunc* draw, uint32_t texture_vars, int64_t w,
               const char* name) {
  auto word = [&](uint32_t k) { return int64_t(VarS(base, vars + k)); };
  const uint32_t head = Var(base, vars);
  const uint32_t mode = (head >> 16) & 0xFF, t1 = (head >> 8) & 0xFF, t2 = head & 0xFF;
  const int32_t alpha = int32_t(word(9));
  if (mode == kOff || alpha == 0 || mode > kAboveBelow) return;
  int64_t h = word(11);
  if (w == 0) {
    if (t1 >= kTextureIndices) return LogBadIndex(name, t1);
    int32_t slot = VarS(base, texture_vars + t1);
    uint32_t slots = rex::GuestRead32(base, gDrawSlots);
    if (slot < 0 || slot >= int32_t(kDrawSlotCount) || !slots) {
      static bool logged = false;
      if (!logged) Log()->warn("{}: texture slot {} does not exist; the layer is not drawn", name, slot);
      logged = true;
      return;
    }
    const auto& rec = rex::GuestRef<DrawTextureSlot>(base, slots + 36 * uint32_t(slot));
    w = rec.image_width;
    h = rec.image_height;
  }
  const Rect src{word(1), word(2), word(3), word(4)}, dst{word(5), word(6), word(7), word(8)};
  Piece(ctx, base, draw, t1, src, dst, 0, 0, w, h, w, h, alpha);
  if (mode == kSideBySide) Piece(ctx, base, draw, t2, src, dst, w, 0, 2 * w, h, w, h, alpha);
  if (mode == kAboveBelow) Piece(ctx, base, draw, t2, src, dst, 0, h, w, 2 * h, w, h, alpha);
}

}  // namespace
}  // namespace quarn::scene

using namespace quarn::scene;

PPC_FUNC(SceneDrawScrollPieceA) { DrawPiece(ctx, base, kEffectTextureVars, "SceneDrawScrollPieceA"); }

// Picture entry k keeps its texture slot in variable 1850 + k.
PPC_FUNC(SceneDrawScrollPieceB) { DrawPiece(ctx, base, kEntryTextureVars, "SceneDrawScrollPieceB"); }

PPC_FUNC(SceneDrawScrollLayerA) {
  rex::Args a(ctx, base);
  uint32_t vars = kLayerAVars + (a.u32(1) ? kLayerStride : 0);
  DrawLayer(ctx, base, vars, SceneDrawScrollPieceA, kEffectTextureVars, 0, "SceneDrawScrollLayerA");
}

PPC_FUNC(SceneDrawScrollLayerB) {
  rex::Args a(ctx, base);
  uint32_t vars = kLayerBVars + (a.u32(1) ? kLayerStride : 0);
  DrawLayer(ctx, base, vars, SceneDrawScrollPieceB, kEntryTextureVars, kLayerBWidth, "SceneDrawScrollLayerB");
}
