#include "title/image/image.h"


namespace quarn::image {

// One line a subsystem: its data function from its image_data.h.
void LayImage(uint8_t* base) { (void)base; }

PPCFunc* EntryPoint() { return SdkTitleStartup; }

}  // namespace quarn::image
