#pragma once
// The scene layers' part of the title image's data: one function a part of the scene.
#include <cstdint>

namespace quarn::scene {

void SceneLayImageData(uint8_t* base);

void LaySceneCoreData(uint8_t* base);     // entry handler table, talk steps, extra-layer masks
void LaySceneEffectData(uint8_t* base);   // effect handler table and the effects' constants
void LayScenePassData(uint8_t* base);     // burst and timed-pass tables
void LaySceneFieldData(uint8_t* base);    // point-field, drift and scroll constants
void LaySceneGalleryData(uint8_t* base);  // gallery cell lists and picture records

}  // namespace quarn::scene
