// The title image's data of the scene frame, the picture entries and the multi-part textures.
#include "rex/core/function_table.h"
#include "title/render2d/globals.h"
#include "title/scene/core.h"
#include "title/scene/image_data.h"

namespace quarn::scene {

namespace {

// Kinds 0..5; the others hold no handler.
PPCFunc* const kEntryHandlers[] = {SceneEntryHandlerMain,  SceneEntryHandlerMainB,  SceneEntryHandlerPlain,
                                   SceneEntryHandlerPlainB, SceneEntryHandlerTinted, SceneEntryHandlerTintedB};

// Talk frame and frames held, step by step: the mouth opens and closes in uneven beats.
constexpr uint32_t kTalkSteps[kSceneTalkSteps][2] = {
    {1, 4}, {2, 4}, {3, 5}, {2, 3}, {1, 4}, {0, 3}, {2, 4}, {3, 4}, {1, 3}, {0, 4},
    {1, 5}, {3, 4}, {2, 3}, {0, 3}, {2, 4}, {1, 4}, {3, 3}, {2, 5}, {1, 4}, {0, 4},
};

}  // namespace

void LaySceneCoreData(uint8_t* base) {
  static_assert(std::size(kEntryHandlers) <= kSceneEntryKinds && gSceneEntryTable.size == 4 * kSceneEntryKinds);
  for (uint32_t k = 0; k < kSceneEntryKinds; ++k) {
    uint32_t f = k < std::size(kEntryHandlers) ? rex::GuestAddressOf(base, kEntryHandlers[k]) : 0;
    rex::GuestWrite32(base, gSceneEntryTable + 4 * k, f);
  }
  for (uint32_t s = 0; s < kSceneTalkSteps; ++s) {
    rex::GuestWrite32(base, gSceneTalkStepTable + 8 * s, kTalkSteps[s][0]);
    rex::GuestWrite32(base, gSceneTalkStepTable + 8 * s + 4, kTalkSteps[s][1]);
  }
  for (uint32_t k = 0; k < kSceneEntries; ++k) rex::GuestWrite32(base, gSceneExtraLayerMasks + 4 * k, 1u << k);
  rex::GuestWrite32(base, gSceneTalkStep, kSceneTalkSteps - 1);
  // Thousandths, for the entries' scale words.
  rex::GuestWriteF32(base, gDrawConstScaleUnit, 0.001f);
  // Sheets of 16-pixel cells, each with a one-texel border of its own edge (18 texels a cell);
  // no real cell lies at a negative coordinate.
  rex::GuestWriteF32(base, gSceneConstCellSize, 16.0f);
  rex::GuestWriteF32(base, gSceneConstCellStep, 18.0f);
  rex::GuestWriteF32(base, gSceneConstEmptyCell, -1.0f);
  // The extra layer: a 256-pixel square at scale 1000.
  rex::GuestWriteF32(base, gSceneConstLayerLo, 0.0f);
  rex::GuestWriteF32(base, gSceneConstLayerHi, 256.0f);
}

}  // namespace quarn::scene
