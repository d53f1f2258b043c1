// Weak stand-ins for functions of the parts of this subsystem that are still being built, so
// that each part links and runs before its neighbours land; a real definition replaces one.
// They have no guest address. This file goes once every name here has its definition.
#include "rex/core/ppc_context.h"
#include "title/common/placeholder.h"
#include "title/scene/scene.h"

#define QUARN_PENDING(name) \
  [[gnu::weak]] void name(PPCContext& ctx, uint8_t* base) { \
    quarn::shell::PlaceholderReached("scene", #name, ctx, base); \
  }

QUARN_PENDING(SceneMapSetHeader)
QUARN_PENDING(SceneMaskFill)
QUARN_PENDING(SceneMapBlit)
QUARN_PENDING(SceneMapRefresh)
QUARN_PENDING(SceneMaskCompose)
QUARN_PENDING(SceneMapViewReset)
QUARN_PENDING(SceneMapViewUpdate)
QUARN_PENDING(SceneMapViewRefresh)

#include "title/scene/image_data.h"

namespace quarn::scene {
[[gnu::weak]] void LaySceneGalleryData(uint8_t*) {}
}  // namespace quarn::scene
