#pragma once
// The graphics family on the `null` plug-in, unpaced and without overlays: for tests and fuzz
// targets whose draws need a device but no pixels.
#include <memory>

#include "rex/gpu/graphics_system.h"

namespace quarn::test {

inline std::unique_ptr<rex::gpu::GraphicsSystem> InstallNullGraphics(bool draw_log = false) {
  rex::gpu::GraphicsOptions o;
  o.plugin = "null";
  o.pace_presents = false;
  o.draw_log = draw_log;
  o.overlays = false;
  return rex::gpu::Install(std::move(o));
}

}  // namespace quarn::test
