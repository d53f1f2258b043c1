#pragma once
// The particle burst, the entry pairs and the timed passes they play: records and the passes'
// own entry points (the rest is declared in scene.h).
#include <cstdint>

#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

// The timed passes, each (first texture slot, second texture slot, frame, opacity).
PPC_EXTERN_FUNC(SceneEntryPassType0);   // framed cut-in, one piece of the first picture
PPC_EXTERN_FUNC(SceneEntryPassType1);   // framed pictures, reveal and streaks
PPC_EXTERN_FUNC(SceneEntryPassType2);   // zoom-out after type 0
PPC_EXTERN_FUNC(SceneEntryPassType10);  // framed cut-in, three pieces of both pictures
PPC_EXTERN_FUNC(SceneEntryPassType11);  // typewriter
PPC_EXTERN_FUNC(SceneEntryPassType12);  // zoom-out after type 10

// One burst sprite; positions and steps in 16.16.
struct SceneBurstParticle {
  rex::be<int32_t> x, y;    // top-left of the unrotated rectangle
  rex::be<int32_t> size;    // per cent of the image's size
  rex::be<int32_t> angle;   // 65,536 a turn; its low 16 bits are drawn
  rex::be<int32_t> vx, vy;  // step per frame
  rex::be<int32_t> delay;   // frames before it moves and shows
  rex::be<int32_t> image;   // 0 or 1
  rex::be<int32_t> spin;    // angle step per frame
};
static_assert(sizeof(SceneBurstParticle) == 36);
inline constexpr uint32_t kSceneBurstParticles = 50, kSceneBurstFlying = 30;

// One streak of the type-1 pass.
struct SceneStreakRecord {
  rex::be<int32_t> position;  // 0..999 across the lane
  rex::be<int32_t> distance;  // 2000 down to below 0 along it; shown inside 300..1700
  rex::be<int32_t> lane;      // 0..17
  rex::be<int32_t> speed;     // distance lost a call
  rex::be<int32_t> image;     // 0..3
};
static_assert(sizeof(SceneStreakRecord) == 20);
inline constexpr uint32_t kSceneStreaks = 68, kSceneStreakLaneCount = 18;
inline constexpr uint32_t kSceneLaneUnitEntry = 16;

// The lane tables, one word a lane each.
struct SceneStreakLanes {
  rex::be<int32_t> rise[18];    // vertical travel per 1000 of distance
  rex::be<int32_t> base_y[18];  // vertical place at distance 500
  rex::be<int32_t> width[18];
  rex::be<int32_t> height[18];
  rex::be<int32_t> spread[18];  // horizontal range of the positions
  rex::be<int32_t> base_x[18];  // horizontal place of position 0
};
static_assert(sizeof(SceneStreakLanes) == 6 * 18 * 4);

// A framed rectangle of the type-1 pass: screen corners and texel edges.
struct SceneStreakFrame {
  rex::be<int32_t> left, top, right, bottom;
  rex::be<int32_t> u0, v0, u1, v1;
};
static_assert(sizeof(SceneStreakFrame) == 32);
