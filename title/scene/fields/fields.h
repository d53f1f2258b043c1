#pragma once
// The scene's command queues, sprite objects, flash and flare layer, point fields, drifting
// sprites and scroll layers: their records and what their files share.
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/ppc_context.h"
#include "title/scene/globals.h"
#include "title/shell/globals.h"

// Of one queue: the load of a script list and the frames it has left.
PPC_EXTERN_FUNC(SceneQueueLoad);       // (queue 0-7, list address)
PPC_EXTERN_FUNC(SceneQueueRemaining);  // (queue 0-7) -> frames

namespace quarn::scene {

inline constexpr uint32_t kSceneQueueCount = 8;
inline constexpr uint32_t kSceneQueueLength = 80;
// The remaining-time scan looks at no more than this many records of a queue.
inline constexpr uint32_t kSceneQueueScanLimit = 40;
inline constexpr int32_t kSceneQueueFull = 256 << 16;  // opacity 256 in 16.16

enum SceneQueueKind : uint16_t {
  kQueueEnd = 0,
  kQueueMove = 1,
  kQueuePlace = 2,
  kQueueShow = 3,
  kQueueHide = 4,
  kQueueFadeIn = 5,
  kQueueFadeOut = 6,
  kQueueMoveFadeZoom = 7,
  kQueueKinds = 8,  // this and above: never executed, the queue stays on it
};

struct SceneQueueCommand {
  rex::be<uint16_t> kind, arg1, arg2, arg3, arg4;
  rex::be<int16_t> frames;
};
static_assert(sizeof(SceneQueueCommand) == 12);

// Values, steps and targets in 16.16.
struct SceneQueueMotion {
  rex::be<int32_t> x, y, x_step, y_step, x_target, y_target;
  rex::be<int32_t> opacity, opacity_step, opacity_target;
  rex::be<int32_t> scale, scale_step, scale_target;
  rex::be<int32_t> frames_left;
};
static_assert(sizeof(SceneQueueMotion) == 52);

struct PointFieldAPoint {
  rex::be<float> x, y, z;
};
static_assert(sizeof(PointFieldAPoint) == 12);

struct PointFieldBPoint {
  rex::be<float> x, y, z, dx, dy;
};
static_assert(sizeof(PointFieldBPoint) == 20);

inline constexpr uint32_t kPointFieldSets = 2;
inline constexpr uint32_t kPointFieldPoints = 2000;
inline constexpr uint32_t kPointFieldAVars = 3110, kPointFieldAVarsPerSet = 13;
inline constexpr uint32_t kPointFieldBVars = 3136, kPointFieldBVarsPerSet = 11;
inline constexpr uint32_t kDriftSprites = 1000;

// Texture slot 32, the sprite sheet of 64 x 64 cells.
inline constexpr uint32_t kSpriteSheet = 32;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kSpritePair = 1;

inline auto Log() { return rex::log::Get("scene"); }

// Script variable n, 0 while the variables are not allocated.
inline uint32_t Var(uint8_t* base, uint32_t n) {
  uint32_t vars = rex::GuestRead32(base, gScriptVars);
  return vars && n < uint32_t(kScriptVarCount) ? rex::GuestRead32(base, vars + 4 * n) : 0;
}
inline int32_t VarS(uint8_t* base, uint32_t n) { return int32_t(Var(base, n)); }
inline void SetVar(uint8_t* base, uint32_t n, uint32_t v) {
  uint32_t vars = rex::GuestRead32(base, gScriptVars);
  if (vars && n < uint32_t(kScriptVarCount)) rex::GuestWrite32(base, vars + 4 * n, v);
}

inline float ImageFloat(uint8_t* base, uint32_t addr) { return rex::GuestReadF32(base, addr); }

// A float to a 32-bit integer, rounding toward zero and saturating; NaN gives 0.
inline int32_t Truncate(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// 32-bit products and sums wrap as the console's do.
inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace quarn::scene
