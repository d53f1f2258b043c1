#pragma once
// The built title image with the graphics family installed, unpaced and without overlays, and the
// title's device made (DrawInit): what the drawing benchmarks run on. The `gl` plug-in draws
// into a 1280 x 720 window on SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "rex/ui/window.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/render2d/render2d.h"

namespace quarn::test {

struct DrawSession {
  explicit DrawSession(const char* plugin) {
    if (std::string(plugin) != "null") {
      if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
      if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
      rex::gpu::SetGlWindowAttributes();
      window = SDL_CreateWindow("quarn bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL);
      helper = rex::ui::CreateHelperWindow();
    }
    LoadBuiltImage(env);
    rex::gpu::GraphicsOptions o;
    o.plugin = plugin;
    if (window) o.window = [w = window] { return w; };
    if (helper) o.helper_window = [w = helper] { return w; };
    o.pace_presents = false;
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
    env.Call(DrawInit, 1u);
  }
  DrawSession(const DrawSession&) = delete;
  DrawSession& operator=(const DrawSession&) = delete;
  ~DrawSession() {
    gfx.reset();
    if (helper) SDL_DestroyWindow(helper);
    if (window) SDL_DestroyWindow(window);
  }

  GuestEnv env;
  SDL_Window* window = nullptr;
  SDL_Window* helper = nullptr;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

}  // namespace quarn::test
