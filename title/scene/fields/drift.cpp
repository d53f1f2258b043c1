// The drifting sprites: 1,000 small sprites rising up the screen on a swaying path, faded in
// and out towards the number the script asks for.
#include <algorithm>

#include "title/render2d/render2d.h"
#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

namespace quarn::scene {

namespace {

// Runs the sprites in three calls over parallel arrays of size, position, phase and alpha. Init
// scatters them with alpha 0; the update moves them, sends those past the top back to the bottom
// and steps their alpha; the draw turns the stored state into rectangles. While the strength
// variable is 0 the update and the draw return at once, so the field stands still and later
// resumes where it was.
constexpr uint32_t kWanted = 3182, kStrength = 3183;
constexpr int32_t kLargeSize = 35;  // from this size on a sprite is large (set 1)

int32_t Get(uint8_t* base, uint32_t array, uint32_t i) { return int32_t(rex::GuestRead32(base, array + 4 * i)); }
void Put(uint8_t* base, uint32_t array, uint32_t i, int32_t v) { rex::GuestWrite32(base, array + 4 * i, uint32_t(v)); }
int32_t Random(PPCContext& ctx, uint8_t* base, int32_t n) { return rex::Call(ctx, base, GameRandom, n).s32(); }

}  // namespace
}  // namespace quarn::scene

using namespace quarn::scene;

PPC_FUNC(SceneDriftSpritesInit) {
  for (uint32_t i = 0; i < kDriftSprites; ++i) {
    Put(base, gSceneDriftSize, i, 10 + Random(ctx, base, 64));
    Put(base, gSceneDriftPos, 2 * i, Random(ctx, base, 1380) - 50);
    Put(base, gSceneDriftPos, 2 * i + 1, Random(ctx, base, 820) - 50);
    Put(base, gSceneDriftPhase, i, 4 * Random(ctx, base, 16384));
    Put(base, gSceneDriftAlpha, i, 0);
  }
}

PPC_FUNC(SceneDriftSpritesUpdate) {
  if (Var(base, kStrength) == 0) return;
  const uint32_t wanted = std::min(Var(base, kWanted), kDriftSprites);
  for (uint32_t i = 0; i < kDriftSprites; ++i) {
    Put(base, gSceneDriftPhase, i, (Get(base, gSceneDriftPhase, i) + 2048) & 0xFFFF);
    const int32_t s = Get(base, gSceneDriftSize, i);
    // A quarter of the size per update: size 40 climbs 10, size 10 only 2, so larger sprites also
    // rise faster.
    const int32_t y = Get(base, gSceneDriftPos, 2 * i + 1) - s / 4;
    Put(base, gSceneDriftPos, 2 * i + 1, y);
    if (y < -s) {
      const int32_t size = 10 + Random(ctx, base, 64);
      Put(base, gSceneDriftSize, i, size);
      Put(base, gSceneDriftPos, 2 * i, Random(ctx, base, 1380) - 50);
      // The draw puts the top at y - size / 2, so a new size of 40 starts at 760 with its top at
      // 740, just below the screen.
      Put(base, gSceneDriftPos, 2 * i + 1, 720 + size);
    }
  }
  for (uint32_t j = 0; j < kDriftSprites; ++j) {
    const int32_t fade = Get(base, gSceneDriftAlpha, j);
    if (j < wanted && fade <= 255) Put(base, gSceneDriftAlpha, j, fade + 4);
    // Both steps are 4, so levels stay multiples of 4 from 0 to 256 and the way down meets 0
    // exactly; unequal steps could jump past it.
    if (j >= wanted && fade != 0) Put(base, gSceneDriftAlpha, j, fade - 4);
  }
}

PPC_FUNC(SceneDriftSpritesDraw) {
  rex::Args a(ctx, base);
  const uint32_t set = a.u32(1);
  const uint32_t strength = Var(base, kStrength);
  if (strength == 0) return;
  for (uint32_t i = 0; i < kDriftSprites; ++i) {
    const int32_t s = Get(base, gSceneDriftSize, i);
    if ((set == 0 && s >= kLargeSize) || (set == 1 && s < kLargeSize)) continue;
    const uint32_t alpha = (strength * uint32_t(Get(base, gSceneDriftAlpha, i))) >> 8;
    if (alpha == 0) continue;
    const int32_t w = rex::Call(ctx, base, GameSin, uint32_t(Get(base, gSceneDriftPhase, i))).s32();
    // Sine times size, less half the size to centre the sprite, rounded: size 40 gives -19 at sine
    // 0 and 20 at sine 65536.
    const int32_t left = Get(base, gSceneDriftPos, 2 * i) + ((w - 32768) * s + 32768) / 65536;
    const int32_t top = Get(base, gSceneDriftPos, 2 * i + 1) - s / 2;
    const bool large = s >= kLargeSize;
    const uint32_t u = large ? 454 : 405, v = large ? 199 : 214, side = large ? 49 : 22;
    rex::Call(ctx, base, DrawSlotRectScaled, kSpriteSheet, u, v, side, side, left, top, left + s, top + s, kWhite,
              alpha, kSpritePair);
  }
}
