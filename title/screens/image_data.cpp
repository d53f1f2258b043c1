// The screens' data in the title image.
#include "title/screens/image_data.h"

namespace quarn::screens {

void ScreensLayImageData(uint8_t* base) {
  LayScreenMenusData(base);
  LayScreenPagesData(base);
  LayScreenGalleryData(base);
}

}  // namespace quarn::screens
