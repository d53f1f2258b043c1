// The scene layers' data in the title image.
#include "title/scene/image_data.h"

namespace quarn::scene {

void SceneLayImageData(uint8_t* base) {
  LaySceneCoreData(base);
  LaySceneEffectData(base);
  LayScenePassData(base);
  LaySceneFieldData(base);
  LaySceneGalleryData(base);
}

}  // namespace quarn::scene
