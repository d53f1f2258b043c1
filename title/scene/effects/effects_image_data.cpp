// The effect slots' data in the title image: the handler table and the effects' constants.
#include <iterator>

#include "rex/core/function_table.h"
#include "rex/core/guest.h"
#include "title/scene/effects/effects.h"
#include "title/scene/image_data.h"
#include "title/scene/scene.h"

namespace quarn::scene {

namespace {

// Fills the handler table and the float constants that the effects read at run time. Each entry
// pairs a function with the index it belongs to, so that compile-time checks can prove the list
// complete and in order before LaySceneEffectData writes it to guest memory. Effects that use the
// constants depend on that write having happened.
struct HandlerEntry {
  SceneEffectHandler index;
  PPCFunc* function;
};

constexpr HandlerEntry kHandlers[] = {
    {kSceneEffectPlain, SceneEffectPlain},
    {kSceneEffectFade, SceneEffectFade},
    {kSceneEffectEchoOut, SceneEffectEchoOut},
    {kSceneEffectEchoIn, SceneEffectEchoIn},
    {kSceneEffectMaskBlendA, SceneEffectMaskBlendA},
    {kSceneEffectMaskBlendB, SceneEffectMaskBlendB},
    {kSceneEffectShadeA, SceneEffectShadeA},
    {kSceneEffectShadeB, SceneEffectShadeB},
    {kSceneEffectRotatedGrid, SceneEffectHandlerPrimitive},
    {kSceneEffectColumnStrips, SceneEffectColumnStrips},
    {kSceneEffectColumnStripsFromRight, SceneEffectColumnStripsFromRight},
    {kSceneEffectRowStrips, SceneEffectRowStrips},
    {kSceneEffectRowStripsFromBottom, SceneEffectRowStripsFromBottom},
    {kSceneEffectColumnStripsFromEdges, SceneEffectColumnStripsFromEdges},
    {kSceneEffectColumnStripsFromCentre, SceneEffectColumnStripsFromCentre},
    {kSceneEffectRowStripsFromEdges, SceneEffectRowStripsFromEdges},
    {kSceneEffectRowStripsFromCentre, SceneEffectRowStripsFromCentre},
    {kSceneEffectSoftBox, SceneEffectSoftBox},
    {kSceneEffectTransformA, SceneEffectHandlerTransformA},
    {kSceneEffectTransformB, SceneEffectHandlerTransformB},
    {kSceneEffectShards, SceneEffectShards},
    {kSceneEffectListA, SceneEffectListA},
};
// Catches entries missing at the end, which InTableOrder cannot notice because it walks only the
// entries present.
static_assert(std::size(kHandlers) == kSceneEffectHandlerCount);
// Entry i must carry index i, so an entry swapped, doubled or left out in the middle stops the
// build.
constexpr bool InTableOrder() {
  for (uint32_t i = 0; i < std::size(kHandlers); ++i) {
    if (kHandlers[i].index != i) return false;
  }
  return true;
}
static_assert(InTableOrder());

}  // namespace

void LaySceneEffectData(uint8_t* base) {
  for (const HandlerEntry& h : kHandlers) {
    // The table holds four-byte guest addresses, so the host pointer is translated first.
    // kSceneEffectListA, index 21, lands at offset 84.
    rex::GuestWrite32(base, gSceneEffectTable + 4 * uint32_t(h.index), rex::GuestAddressOf(base, h.function));
  }
  rex::GuestWriteF32(base, gSceneConstCellEdge, kCellEdge);
  rex::GuestWriteF32(base, gSceneConstZoomUnit, kZoomUnit);
  rex::GuestWriteF32(base, gSceneConstWaveUnit, kWaveUnit);
  // The two mesh steps are one over the gaps between 160 columns and 90 rows; a change of mesh
  // size has to change them too.
  rex::GuestWriteF32(base, gSceneConstMeshColumnStep, kMeshColumnStep);
  rex::GuestWriteF32(base, gSceneConstMeshRowStep, kMeshRowStep);
  rex::GuestWriteF32(base, gSceneConstShardSpeedScale, kShardSpeedScale);
  rex::GuestWriteF32(base, gSceneConstShardSpeedOffset, kShardSpeedOffset);
}

}  // namespace quarn::scene
