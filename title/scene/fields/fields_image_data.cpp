// The point fields' constants in the title image.
#include "title/scene/fields/fields_image_data.h"

#include "rex/core/guest.h"
#include "title/render2d/globals.h"
#include "title/scene/fields/fields.h"
#include "title/scene/globals.h"
#include "title/scene/image_data.h"

namespace quarn::scene {

// Writes the point fields' depth, fade and projection constants into guest memory, where the Field
// constructor and the two draws read them back, so it has to run before the fields move or draw.
void LaySceneFieldData(uint8_t* base) {
  struct Constant {
    uint32_t addr;
    float value;
  };
  // Address and value stand side by side, so a new constant needs one entry here and its value in
  // the header.
  const Constant constants[] = {
      {gSceneConstSpeedScale, kFieldSpeedScale}, {gSceneConstStreakHalfLength, kFieldStreakHalfLength},
      {gSceneConstFarDepth, kFieldFarDepth},     {gSceneConstNearLimit, kFieldNearLimit},
      {gSceneConstFadeEnd, kFieldFadeEnd},       {gSceneConstFadeSlope, kFieldFadeSlope},
      {gSceneConstNearClip, kFieldNearClip},     {gSceneConstProjectionScale, kFieldProjectionScale},
      {gSceneConstScreenMin, kFieldScreenMin},   {gSceneConstScreenMaxX, kFieldScreenMaxX},
      {gSceneConstScreenMaxY, kFieldScreenMaxY}, {gDrawConstCentreLeftX, kFieldCentreX},
      {gDrawConstCentreTopY, kFieldCentreY},
  };
  for (const Constant& c : constants) rex::GuestWriteF32(base, c.addr, c.value);
}

}  // namespace quarn::scene
