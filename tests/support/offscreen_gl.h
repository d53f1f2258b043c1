#pragma once
// A 1280x720 window on SDL's offscreen driver with the graphics family installed on the `gl`
// plug-in: what the title's own drawing runs on in tests, with read-back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "rex/ui/window.h"

namespace quarn::test {

class OffscreenGl {
 public:
  OffscreenGl() = default;
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;
  ~OffscreenGl() { Close(); }
  void Close() {
    gfx.reset();
    if (helper) SDL_DestroyWindow(helper);
    if (window) SDL_DestroyWindow(window);
    window = helper = nullptr;
  }

  // Call with ASSERT_NO_FATAL_FAILURE; `o`'s plug-in and window are set here.
  void Open(rex::gpu::GraphicsOptions o, const char* title = "quarn test") {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    rex::gpu::SetGlWindowAttributes();
    window = SDL_CreateWindow(title, 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    o.plugin = "gl";
    o.window = [w = window] { return w; };
    helper = rex::ui::CreateHelperWindow();
    o.helper_window = [w = helper] { return w; };
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
  }

  SDL_Window* window = nullptr;
  SDL_Window* helper = nullptr;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

}  // namespace quarn::test
