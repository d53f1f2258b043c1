// The passes' part of the title image: the streak lanes' depths and the type-1 pass's framed
// rectangles.
#include "rex/core/guest.h"
#include "title/scene/globals.h"
#include "title/scene/image_data.h"
#include "title/scene/passes/passes.h"

namespace quarn::scene {

namespace {

// Far lanes first; entry 16, the deepest, is the unit the lane tables scale by.
constexpr int32_t kLaneDepths[kSceneStreakLaneCount] = {60,  110, 160, 210, 260, 320, 380, 440,  500,
                                                        560, 620, 690, 760, 830, 900, 960, 1000, 30};
static_assert(kLaneDepths[kSceneLaneUnitEntry] != 0);

// Two 16:9 frames side by side, each showing a whole 1280 x 720 picture.
constexpr int32_t kFrames[2][8] = {
    {64, 200, 624, 515, 0, 0, 1280, 720},
    {656, 205, 1216, 520, 0, 0, 1280, 720},
};

}  // namespace

void LayScenePassData(uint8_t* base) {
  for (uint32_t i = 0; i < kSceneStreakLaneCount; ++i) {
    rex::GuestWrite32(base, gSceneLaneDepthTable + 4 * i, uint32_t(kLaneDepths[i]));
  }
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t k = 0; k < 8; ++k)
      rex::GuestWrite32(base, gSceneStreakFrames + 32 * r + 4 * k, uint32_t(kFrames[r][k]));
  }
}

}  // namespace quarn::scene
