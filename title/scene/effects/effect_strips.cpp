// Strip wipes: a mask of screen columns or rows opens in staggered strips of 16 as the progress
// grows, and the pictures are drawn in runs of marked columns or rows.
#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

constexpr int32_t kScreenW = 1280, kScreenH = 720;
constexpr int32_t kStrip = 16;

// How a handler marks its mask. Positions m = 16j + c below `limit` set entry `m` (or
// `flip - m`); a mirrored mask then copies its first `half` entries onto the far end.
struct StripRule {
  bool rows;
  int32_t limit;
  int32_t flip;  // -1: the entry is m itself
  int32_t half;  // 0: no mirror
};

struct Mask {
  uint8_t mark[kScreenW];
  int32_t length;
  // Positions outside the mask (a second picture starts a row above the screen) are unmarked.
  bool at(int64_t p) const { return p >= 0 && p < length && mark[p]; }
};

void BuildMask(int32_t n, const StripRule& rule, Mask& mask) {
  mask.length = rule.rows ? kScreenH : kScreenW;
  std::memset(mask.mark, 0, sizeof mask.mark);
  // Strip j opens once n exceeds j, a place a frame; strips past the limit have nothing to open.
  int32_t strips = std::min(n, (rule.limit + kStrip - 1) / kStrip);
  for (int32_t j = 0; j < strips; ++j) {
    for (int32_t c = 0; c < kStrip && c < n - j; ++c) {
      int32_t m = kStrip * j + c;
      if (m < rule.limit) mask.mark[rule.flip < 0 ? m : rule.flip - m] = 1;
    }
  }
  for (int32_t i = 0; i < rule.half; ++i) mask.mark[mask.length - 1 - i] = mask.mark[i];
}

// Draws one picture 1:1 in the runs of marked screen columns (or rows) that it covers.
void DrawRuns(PPCContext& ctx, uint8_t* base, const Mask& mask, bool rows, int32_t texture, int32_t sx, int32_t sy,
              int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  if (sw == 0 || sh == 0 || sw != dw || sh != dh) return;
  const int64_t start = rows ? dy : dx;
  const int64_t end = std::min<int64_t>(rows ? kScreenH : kScreenW, start + (rows ? sh : sw));
  int64_t p = start, t = rows ? sy : sx;
  if (p < 0) t -= p, p = 0;  // nothing is marked before the screen
  while (p < end) {
    int64_t r = 0;
    while (p + r < end && mask.at(p + r)) ++r;
    if (r == 0) {
      ++p, ++t;
      continue;
    }
    if (rows) {
      rex::Call(ctx, base, DrawSlotRect, texture, sx, int32_t(t), sw, int32_t(r), dx, int32_t(p), 0xFFFFFFu, 256, 1u);
    } else {
      rex::Call(ctx, base, DrawSlotRect, texture, int32_t(t), sy, int32_t(r), sh, int32_t(p), dy, 0xFFFFFFu, 256, 1u);
    }
    p += r + 1;
    t += r + 1;
  }
}

void StripWipe(PPCContext& ctx, uint8_t* base, const StripRule& rule) {
  const int32_t n = Params(base).progress;
  if (n == 0) return;
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  Mask mask;
  BuildMask(n, rule, mask);
  DrawRuns(ctx, base, mask, rule.rows, p.texture, p.srcX, p.srcY, p.srcW, p.srcH, p.dstX, p.dstY, p.dstW, p.dstH);
  DrawRuns(ctx, base, mask, rule.rows, p.texture2, p.src2X, p.src2Y, p.src2W, p.src2H, p.dst2X, p.dst2Y, p.dst2W,
           p.dst2H);
}

}  // namespace

PPC_FUNC(SceneEffectColumnStrips) { StripWipe(ctx, base, {false, kScreenW, -1, 0}); }
PPC_FUNC(SceneEffectColumnStripsFromRight) { StripWipe(ctx, base, {false, kScreenW, kScreenW - 1, 0}); }
PPC_FUNC(SceneEffectRowStrips) { StripWipe(ctx, base, {true, kScreenH, -1, 0}); }
PPC_FUNC(SceneEffectRowStripsFromBottom) { StripWipe(ctx, base, {true, kScreenH, kScreenH - 1, 0}); }
PPC_FUNC(SceneEffectColumnStripsFromEdges) { StripWipe(ctx, base, {false, 640, -1, 640}); }
PPC_FUNC(SceneEffectColumnStripsFromCentre) { StripWipe(ctx, base, {false, 640, 639, 640}); }
// The row halves mark 23 whole strips (368 rows) although the upper half has 360; the mirror then
// overwrites rows 360-367, so the mask is symmetric about the middle of the screen.
PPC_FUNC(SceneEffectRowStripsFromEdges) { StripWipe(ctx, base, {true, 368, -1, 360}); }
PPC_FUNC(SceneEffectRowStripsFromCentre) { StripWipe(ctx, base, {true, 368, 367, 360}); }
