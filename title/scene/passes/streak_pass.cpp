// The type-1 pass: two framed pictures, a cross-fade to the first picture, the second revealed
// through the mask slot, and 68 streaks travelling up the screen in 18 lanes. The streaks move
// one step a call, so this pass alone keeps state.
#include <utility>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"
#include "title/scene/passes/passes.h"
#include "title/scene/passes/passes_internal.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

using namespace quarn::scene::passes;

namespace {

// The framed pictures' texture coordinates take this slot's size, whichever slots they draw.
constexpr uint32_t kFrameScaleSlot = 34;
// Both limits are exclusive, and each end fades over 200 units, leaving full opacity from 500 to
// 1500.
constexpr int32_t kShowFrom = 300, kShowTo = 1700, kFadeSpan = 200;

SceneStreakRecord& Streak(uint8_t* base, uint32_t i) {
  return rex::GuestRef<SceneStreakRecord>(base, gSceneStreaks + sizeof(SceneStreakRecord) * i);
}
SceneStreakLanes& Lanes(uint8_t* base) { return rex::GuestRef<SceneStreakLanes>(base, gSceneStreakLanes); }

// Everything but the distance, drawn in record order.
void Respawn(PPCContext& ctx, uint8_t* base, SceneStreakRecord& s, bool with_distance) {
  auto random = [&](int32_t n) { return rex::Call(ctx, base, GameRandom, n).s32(); };
  s.position = random(1000);
  // At the start the streaks are scattered over the whole path. Later ones begin at 2000, outside
  // the shown range, so they come into view by fading in; that case draws no random number for the
  // distance.
  s.distance = with_distance ? random(2000) : 2000;
  s.lane = random(int32_t(kSceneStreakLaneCount));
  s.speed = random(24) + 10;
  s.image = random(4);
}

// Slot 34's allocated size, or false (logged once) while either is 0: the texture coordinates
// would be infinite or not numbers.
bool FrameScale(uint8_t* base, float& su, float& sv) {
  const auto& scale = rex::GuestRef<DrawTextureSlot>(base, rex::GuestRead32(base, gDrawSlots) + 36 * kFrameScaleSlot);
  su = float(scale.alloc_width_f), sv = float(scale.alloc_height_f);
  if (su != 0.0f && sv != 0.0f) return true;
  static bool logged = false;
  if (!std::exchange(logged, true)) {
    rex::log::Get("scene")->warn("type-1 pass: texture slot {} has no size ({} x {}); framed pictures not drawn",
                                 kFrameScaleSlot, su, sv);
  }
  return false;
}

// One framed rectangle as a strip of four vertices at the start of the work buffer.
void DrawFrame(PPCContext& ctx, uint8_t* base, uint32_t which, int32_t slot, uint32_t alpha, float su, float sv) {
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  if (!work) return;  // the scene's blocks are made at start-up
  const auto& r = rex::GuestRef<SceneStreakFrame>(base, gSceneStreakFrames + sizeof(SceneStreakFrame) * which);
  float z = rex::GuestReadF32(base, gDrawVertexDepth), w = rex::GuestReadF32(base, gDrawVertexW);
  // Opacity fills the top byte, so it must not exceed 255: 256 would shift out and leave 0. The
  // caller clamps it.
  uint32_t colour = alpha << 24 | 0xFFFFFF;
  float x0 = float(r.left), y0 = float(r.top), x1 = float(r.right), y1 = float(r.bottom);
  float u0 = float(r.u0) / su, v0 = float(r.v0) / sv, u1 = float(r.u1) / su, v1 = float(r.v1) / sv;
  // Left-top, left-bottom, right-top, right-bottom: the zigzag order a strip needs for its two
  // triangles to fill the rectangle.
  const DrawVertex corners[4] = {{x0, y0, z, w, colour, u0, v0, 0.0f, 0.0f},
                                 {x0, y1, z, w, colour, u0, v1, 0.0f, 0.0f},
                                 {x1, y0, z, w, colour, u1, v0, 0.0f, 0.0f},
                                 {x1, y1, z, w, colour, u1, v1, 0.0f, 0.0f}};
  for (uint32_t i = 0; i < 4; ++i) rex::GuestRef<DrawVertex>(base, work + sizeof(DrawVertex) * i) = corners[i];
  rex::Call(ctx, base, DrawBindSlot, slot);
  rex::Call(ctx, base, DrawStrip, 0u, work, 2u, kPair);
}

void DrawStreaks(Draw& d, uint8_t* base, int32_t ta, int32_t alpha) {
  const auto& lanes = Lanes(base);
  for (uint32_t i = 0; i < kSceneStreaks; ++i) {
    const auto& s = Streak(base, i);
    int32_t dist = s.distance;
    if (dist <= kShowFrom || dist >= kShowTo) continue;
    int32_t a = alpha;
    if (dist < kShowFrom + kFadeSpan) {
      // At distance 400 this gives 100 / 200, half the opacity.
      a = int32_t(uint32_t(Mul(dist - kShowFrom, alpha)) / kFadeSpan);
    } else if (dist > kShowTo - kFadeSpan) {
      a = int32_t(uint32_t(Mul(alpha, kShowTo - dist)) / kFadeSpan);
    }
    int32_t lane = s.lane;
    int32_t cx = lanes.spread[lane] * s.position / 1000 + lanes.base_x[lane];
    // Distance 500 lies at the lane's base height, and a shrinking distance lowers y, which moves
    // the streak up the screen.
    int32_t cy = (dist - 500) * lanes.rise[lane] / 1000 + lanes.base_y[lane];
    int32_t hw = lanes.width[lane] / 2, hh = lanes.height[lane] / 2;
    d.Scaled(ta, {1301 + 48 * s.image, 651, 46, 350}, cx - hw, cy - hh, cx + hw, cy + hh, a);
  }
}

}  // namespace

// Has to run before the pass is first played, because the pass reads both the records and the lane
// tables filled here. The unit depth divides every lane value, so its table entry must not be 0.
PPC_FUNC(SceneType1ParticlesInit) {
  for (uint32_t i = 0; i < kSceneStreaks; ++i) Respawn(ctx, base, Streak(base, i), true);
  auto& lanes = Lanes(base);
  int32_t u = int32_t(rex::GuestRead32(base, gSceneLaneDepthTable + 4 * kSceneLaneUnitEntry));
  for (uint32_t l = 0; l < kSceneStreakLaneCount; ++l) {
    int32_t v = int32_t(rex::GuestRead32(base, gSceneLaneDepthTable + 4 * l));
    int32_t rise = v * 1195 / u + 139;
    lanes.rise[l] = rise;
    // Subtracting the rise makes distance 1500 land at 400 + v x 297 / u in every lane. The unit
    // lane has rise 1334 and base -637, so it passes 697 there and leaves past the top at distance
    // 500.
    lanes.base_y[l] = v * 297 / u - rise + 400;
    lanes.width[l] = v * 45 / u + 3;
    lanes.height[l] = v * 332 / u + 20;
    lanes.spread[l] = v * 770 / u + 105;
    // Shifts left by about half of what the spread gains, keeping lanes roughly centred: the unit
    // lane spans from 191 to about 1066, lane 0 from 562 to about 713.
    lanes.base_x[l] = 585 - v * 394 / u;
  }
}

PPC_FUNC(SceneEntryPassType1) {
  rex::Args a(ctx, base);
  int32_t ta = a.s32(1), tb = a.s32(2), f = a.s32(3), alpha = a.s32(4);
  // Runs before any return below, so the streaks also advance during the opening frames that do
  // not draw them. Movement follows the number of calls, not the frame number: playing a frame
  // twice moves them twice.
  for (uint32_t i = 0; i < kSceneStreaks; ++i) {
    auto& s = Streak(base, i);
    s.distance = s.distance - s.speed;
    if (s.distance < 0) Respawn(ctx, base, s, false);
  }
  Draw d(ctx, base);
  if (f < 48) {
    // Frame 8 with opacity 255 gives 2040 >> 4 = 127; from frame 16 the opacity is used whole.
    uint32_t a1 = f < 16 ? uint32_t(Mul(alpha, f)) >> 4 : uint32_t(alpha);
    if (a1 > 255) a1 = 255;
    if (float su, sv; FrameScale(base, su, sv)) {
      DrawFrame(ctx, base, 0, ta, a1, su, sv);
      DrawFrame(ctx, base, 1, tb, a1, su, sv);
    }
    // From 33 to 47 the framed pictures stay on while the full-screen picture fades in over them.
    if (f < 33) return;
  }
  constexpr Texels kFull{0, 0, 1280, 720};
  // Frame 33 gives 1/16 of the opacity and frame 40 half. The picture stays until 95 as the ground
  // for the reveal.
  if (f < 96) d.Rect(ta, kFull, 0, 0, f < 48 ? Lsr(Mul(alpha, f - 32), 4) : alpha);
  if (f > 64) {
    if (f < 96) {
      // The level climbs from 8 at frame 65 to 262 at frame 95, after which the second picture is
      // drawn plainly and the first is no longer needed.
      d.Shaded(tb, kFull, 0, 0, alpha, Lsr((f - 64) * 271, 5));
    } else {
      d.Rect(tb, kFull, 0, 0, alpha);
    }
  }
  // Last, so the streaks lie over both pictures; their images come from the first picture's slot.
  DrawStreaks(d, base, ta, alpha);
}
