/*
 * Fills the guest image by handing one base pointer to the subsystems' data functions in turn,
 * with shell and sound contributing two calls each, and names the start-up routine as the image's
 * entry point.
 */
#include "title/image/image.h"

#include "title/pmw/image_data.h"
#include "title/render2d/image_data.h"
#include "title/scene/image_data.h"
#include "title/screens/image_data.h"
#include "title/script/image_data.h"
#include "title/shell/image_data.h"
#include "title/shell/save.h"
#include "title/sound/image_data.h"
#include "title/sound/volume_data.h"
#include "title/text/image_data.h"

namespace quarn::image {

// One line a subsystem: its data function from its image_data.h.
void LayImage(uint8_t* base) {
  quarn::shell::ShellLayImageData(base);
  quarn::shell::SaveLayImageData(base);
  quarn::pmw::PmwLayImageData(base);
  quarn::render2d::Render2dLayImageData(base);
  quarn::script::ScriptLayImageData(base);
  quarn::sound::SoundLayImageData(base);
  quarn::sound::SoundLayVolumeData(base);
  quarn::text::TextLayImageData(base);
  quarn::scene::SceneLayImageData(base);
  quarn::screens::ScreensLayImageData(base);
}

// Returns the routine's address without running it, so the caller decides when the title starts.
PPCFunc* EntryPoint() { return SdkTitleStartup; }

}  // namespace quarn::image
