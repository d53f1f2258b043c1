// Drawing a movie frame on the back buffer. The graphics family has no call yet that puts a
// host image on the back buffer, so this is the one place to wire it once it has.
#include <atomic>

#include "rex/core/log.h"
#include "rex/video/xmv.h"

namespace rex::video {

void DrawFrameOnBackBuffer(uint32_t /*device*/, const MovieFrame& frame, const Rect& rect) {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    rex::log::Get("video")->warn("movie frames ({}x{} into {},{}-{},{}) are not drawn: no back-buffer image call",
                                 frame.width, frame.height, rect.left, rect.top, rect.right, rect.bottom);
  }
}

}  // namespace rex::video
