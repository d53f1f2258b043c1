// The eight sprite objects and the flash and flare layer, both drawn from the sprite sheet.
#include "title/render2d/render2d.h"
#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"

namespace quarn::scene {

namespace {

// Draws 64-pixel cells of the sprite sheet, placed by script variables that are read afresh on
// each call. One function draws a single rotated and scaled object from its block of ten
// variables; the other draws a full-screen flash, a glow with rings, and a row of ghosts. Neither
// keeps state between calls apart from a logged flag.
constexpr uint32_t kSpriteVars = 2900, kSpriteVarsEach = 10, kSpriteObjects = 8;
constexpr int32_t kCell = 64;

// A factor in thousandths as a scale in 1/256; 0 means the cell's own size.
int32_t Scale(int32_t factor) { return factor ? int32_t(int64_t(factor) * 256 / 1000) : 256; }

void Scaled(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, int32_t left, int32_t top, int32_t right,
            int32_t bottom, uint32_t rgb, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRectScaled, kSpriteSheet, u, v, uint32_t(kCell), uint32_t(kCell), left, top, right,
            bottom, rgb, alpha, kSpritePair);
}

// The flare pieces in the sheet's fourth row.
constexpr uint32_t kFlareRow = 192, kGlowU = 64, kRingU = 128, kGhostU = 192;

}  // namespace
}  // namespace quarn::scene

using namespace quarn::scene;

// The argument is an offset into the variables, not an object number: object 3 is passed as 30,
// and the last one starts at 70.
PPC_FUNC(SceneDrawSpriteObject) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  if (i > kSpriteVarsEach * (kSpriteObjects - 1)) {
    static bool logged = false;
    if (!logged) Log()->warn("SceneDrawSpriteObject: offset {} names no sprite object; nothing drawn", i);
    logged = true;
    return;
  }
  auto var = [&](uint32_t k) { return VarS(base, kSpriteVars + i + k); };
  int32_t opacity = var(5);
  if (opacity == 0) return;
  int32_t cell = var(6);
  // The sheet has eight cells to a row, so cell 10 is column 2 of row 1, at 128, 64.
  int32_t u = kCell * (cell % 8), v = kCell * (cell / 8);
  // The variables hold the middle of the cell, hence the 32 pixels taken off each way. A scale
  // factor of 1500 becomes 384, one and a half times 256.
  rex::Call(ctx, base, DrawSlotRotatedD, kSpriteSheet, u, v, uint32_t(kCell), uint32_t(kCell),
            WrapAdd(var(0), -kCell / 2), WrapAdd(var(1), -kCell / 2), kWhite, opacity, kSpritePair,
            uint32_t(var(2)) & 0xFFFF, Scale(var(3)), Scale(var(4)));
}

PPC_FUNC(SceneDrawScreenFade) {
  const int32_t x = VarS(base, 3010), y = VarS(base, 3011), x2 = VarS(base, 3012), y2 = VarS(base, 3013);
  const uint32_t strength = Var(base, 3014), colour = Var(base, 3015), alpha = Var(base, 3016);
  if (alpha == 0) return;
  // Strength is in thousandths: alpha 256 at strength 500 gives 128000, so the flash is drawn at
  // 128 and the glow at 182.
  const uint32_t p = alpha * strength;
  rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, kWhite, p / 1000, 1u);
  auto around = [&](uint32_t u, int32_t cx, int32_t cy, int32_t lo, int32_t hi, uint32_t rgb, uint32_t al) {
    Scaled(ctx, base, u, kFlareRow, WrapAdd(cx, -lo), WrapAdd(cy, -lo), WrapAdd(cx, hi), WrapAdd(cy, hi), rgb, al);
  };
  // The limit is where the division would first give 257: 179899 / 700 is still 256.
  around(kGlowU, x, y, 400, 400, kWhite, p > 179899 ? 256 : p / 700);
  around(kGlowU, x, y, 90, 100, kWhite, alpha);  // the core sits 10 pixels right of and below centre
  around(kRingU, x, y, 100, 100, kWhite, alpha);
  struct Ghost {
    int32_t hundredths, half;
  };
  // Each ghost sits at a percentage of the way from the first point to the second. With x at 100
  // and x2 at 1100, the 15 puts it at 250.
  for (Ghost g : {Ghost{15, 40}, Ghost{35, 30}, Ghost{70, 35}, Ghost{92, 60}}) {
    int32_t cx = int32_t(x + (int64_t(x2) - x) * g.hundredths / 100);
    int32_t cy = int32_t(y + (int64_t(y2) - y) * g.hundredths / 100);
    around(kGhostU, cx, cy, g.half, g.half, colour, alpha >> 1);
  }
  around(kRingU, x2, y2, 90, 90, colour, alpha);
}
