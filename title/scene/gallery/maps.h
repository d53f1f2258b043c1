#pragma once
// The tile map and the scene map view (the picture gallery's logic): what the rest of the scene,
// the data tool and the tests call beyond title/scene/scene.h.
#include <cstdint>

#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SceneMapCopyRect);       // (window, sub-map 1..99): lays the sub-map over the window
PPC_EXTERN_FUNC(SceneMapViewSelect);     // () -> 1 when a seen entry of the cell was chosen
PPC_EXTERN_FUNC(SceneMapViewGridInput);  // (): mode 0
PPC_EXTERN_FUNC(SceneMapViewPanInput);   // (): mode 3
PPC_EXTERN_FUNC(SceneMapViewCommit);     // (): the next view becomes the current one

namespace quarn::scene {

inline constexpr uint32_t kMapDataBytes = 65536;
inline constexpr uint32_t kMapMaxMaps = 100;  // main map and sub-maps 1..99
inline constexpr uint32_t kMapPlaneColumns = 128, kMapPlaneRows = 64;
inline constexpr uint32_t kMapPlaneBytes = 2 * kMapPlaneColumns * kMapPlaneRows;
inline constexpr uint32_t kMapTargetSlots = 4;  // texture slots 0..3 have a shown-cells plane
inline constexpr uint16_t kMapEmptyCell = 0xFFFF;

inline constexpr uint32_t kMapViewCells = 192;
inline constexpr uint32_t kMapViewLastTop = 45;
inline constexpr uint16_t kMapViewNoImage = 0xFFFF;
inline constexpr uint16_t kMapViewNoKind = 255;

// A picture record of the map view, one per entry of a cell's list (title data, big-endian).
struct SceneMapViewRecord {
  rex::be<uint16_t> kind, width, height, image, second, high;
};
static_assert(sizeof(SceneMapViewRecord) == 12);

// The texture slot that a window's target mask names (script variable 1799 + mask index).
uint32_t MapTargetSlot(PPCContext& ctx, uint8_t* base, uint32_t window);

}  // namespace quarn::scene
