// The particle burst: thirty pieces fly out of the screen centre and twenty drop from above,
// drawn over every draw level.
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"
#include "title/scene/passes/passes.h"
#include "title/scene/passes/passes_internal.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

using quarn::scene::passes::Add;

namespace {

// Keeps one burst of sprites in guest memory, started, stepped, drawn and stopped by separate
// entry points. The opacity word doubles as the running flag: start sets it, and update and draw
// do nothing while it is 0. Update counts frames, lowers one fade factor per group and clears the
// opacity at frame 176, so the burst ends by itself.
constexpr int32_t kFixed = 65536;
constexpr uint32_t kSheetSlot = 30;
constexpr int32_t kImageU = 1832, kImageW = 216, kImageH = 224;
constexpr int32_t kFadeAStart = 60, kFadeBStart = 160, kEnd = 176;

SceneBurstParticle& Particle(uint8_t* base, uint32_t i) {
  return rex::GuestRef<SceneBurstParticle>(base, gSceneBurstParticles + 36 * i);
}
int32_t Word(uint8_t* base, uint32_t addr) { return int32_t(rex::GuestRead32(base, addr)); }
void SetWord(uint8_t* base, uint32_t addr, int32_t v) { rex::GuestWrite32(base, addr, uint32_t(v)); }

}  // namespace

PPC_FUNC(SceneBurstStart) {
  rex::Args a(ctx, base);
  int32_t opacity = a.s32(1);
  SetWord(base, gSceneBurstOpacity, opacity);
  if (opacity == 0) return;
  SetWord(base, gSceneBurstFrame, 0);
  SetWord(base, gSceneBurstFadeA, 256);
  SetWord(base, gSceneBurstFadeB, 256);
  auto random = [&](int32_t n) { return rex::Call(ctx, base, GameRandom, n).s32(); };
  // The falling group first: the random sequence is drawn in this order.
  for (uint32_t i = 0; i < kSceneBurstParticles - kSceneBurstFlying; ++i) {
    auto& p = Particle(base, kSceneBurstFlying + i);
    // Left edges run from -108 to 1387, so pieces also drop partly or wholly beside a 1280-wide
    // screen.
    p.x = (random(1496) - 108) * kFixed;
    p.y = -400 * kFixed;
    p.size = random(70) + 80;
    p.angle = random(2048) * 32;
    int32_t vx = random(20) * 4096 + 204800;
    p.vx = random(10) < 5 ? -vx : vx;
    // Hundredths of a pixel turned into 16.16: 10.20 to 12.59 pixels a frame.
    p.vy = int32_t(uint32_t((random(240) + 1020) * kFixed) / 100u);
    p.delay = int32_t(30 + 8 * i);
    p.image = random(2);
    p.spin = random(200) + 300;
  }
  for (uint32_t i = 0; i < kSceneBurstFlying; ++i) {
    auto& p = Particle(base, i);
    // Centres the unscaled image on 1280 x 720: (1280 - 216) / 2 = 532 and (720 - 224) / 2 = 248.
    p.x = 532 * kFixed;
    p.y = 248 * kFixed;
    p.size = random(40) + 40;
    p.angle = random(2048) * 32;
    // Both velocity components share this divisor and the angle drawn next, so the divisor changes
    // only the speed, not the direction.
    int32_t s = random(30) + 10;
    int32_t d = random(2048) * 32;
    p.vx = rex::Call(ctx, base, GameSin, d).s32() * 360 / s;
    p.vy = rex::Call(ctx, base, GameCos, d).s32() * 360 / s;
    p.delay = 0;
    p.image = random(2);
    p.spin = random(200) + 300;
  }
}

PPC_FUNC(SceneBurstStop) { SetWord(base, gSceneBurstOpacity, 0); }

PPC_FUNC(SceneBurstUpdate) {
  if (Word(base, gSceneBurstOpacity) == 0) return;
  int32_t c = Word(base, gSceneBurstFrame) + 1;
  SetWord(base, gSceneBurstFrame, c);
  // Frame 61 gives 16 x 15 = 240 and frame 75 gives 16; from frame 76 the flying group is gone.
  if (c > kFadeAStart) SetWord(base, gSceneBurstFadeA, c < kFadeAStart + 16 ? 16 * (kFadeAStart + 16 - c) : 0);
  if (c > kFadeBStart) SetWord(base, gSceneBurstFadeB, c < kEnd ? 16 * (kEnd - c) : 0);
  if (c >= kEnd) {
    SetWord(base, gSceneBurstOpacity, 0);
    SetWord(base, gSceneBurstFrame, 0);
    return;
  }
  for (uint32_t i = 0; i < kSceneBurstParticles; ++i) {
    auto& p = Particle(base, i);
    // The update that brings the delay to 0 does not move the piece, so it is first drawn at its
    // starting place.
    if (p.delay != 0) {
      p.delay = p.delay - 1;
      continue;
    }
    p.x = Add(p.x, p.vx);
    p.y = Add(p.y, p.vy);
    p.angle = Add(p.angle, p.spin);
  }
}

PPC_FUNC(SceneBurstDraw) {
  uint32_t opacity = uint32_t(Word(base, gSceneBurstOpacity));
  if (opacity == 0) return;
  // A fade of 256 leaves the opacity unchanged; 240 with opacity 255 gives 239.
  uint32_t alpha[2] = {uint32_t(Word(base, gSceneBurstFadeA)) * opacity >> 8,
                       uint32_t(Word(base, gSceneBurstFadeB)) * opacity >> 8};
  for (uint32_t group = 0; group < 2; ++group) {
    if (alpha[group] == 0) continue;
    uint32_t first = group ? kSceneBurstFlying : 0, end = group ? kSceneBurstParticles : kSceneBurstFlying;
    for (uint32_t i = first; i < end; ++i) {
      const auto& p = Particle(base, i);
      if (p.delay != 0) continue;
      int32_t v = kImageH * p.image;
      // Size is per cent while the draw takes 256 as full size: 80 becomes 204.
      rex::Call(ctx, base, DrawSlotRotated, kSheetSlot, kImageU, v, kImageW, kImageH, p.x / kFixed, p.y / kFixed,
                0xFFFFFFu, alpha[group], 1u, uint32_t(p.angle) & 0xFFFF, p.size * 256 / 100);
    }
  }
}
