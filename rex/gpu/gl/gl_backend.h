#pragma once
// The `gl` plug-in: OpenGL 3.3 core through libepoxy, on an SDL GL context that it creates on
// the calling thread (the title's main thread) for the presentation window.
//
// The back buffer is a framebuffer object of the device's size, stored top row first (GL row 0
// is the screen's top row), so textures, resolves and read-backs need no flips; Present blits
// it into the window scaled to fit with its aspect ratio kept, flipping it once.
#include <SDL2/SDL.h>

#include <atomic>
#include <functional>
#include <memory>

#include "rex/gpu/backend.h"

namespace rex::ui {
class Overlays;
}

namespace rex::gpu {

struct GlBackendOptions {
  std::function<SDL_Window*()> window;  // asked once, on the thread that initialises the plug-in
  bool fullscreen = false;
  rex::ui::Overlays* overlays = nullptr;  // drawn over every presented frame when set
  // Set (from any thread) when the window lost what it showed (exposed, restored, resized): the
  // next present copies the picture into it again even if the picture has not changed.
  std::shared_ptr<std::atomic<bool>> window_lost_picture;
  // A hidden window (made with the same attributes) for a second context that shares the first's
  // objects and makes new large textures' stores on a thread of its own; null: none.
  std::function<SDL_Window*()> helper_window;
};

std::unique_ptr<Backend> CreateGlBackend(GlBackendOptions options);

// Where a width x height frame lands in a window's drawable of dw x dh pixels: as large as fits,
// aspect ratio kept, centred (bars fill the rest).
struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ViewRect&) const = default;
};
ViewRect Letterbox(int dw, int dh, int width, int height);

// GL attributes the presentation window must be created with (call before SDL_CreateWindow,
// which needs SDL_WINDOW_OPENGL): a 3.3 core context, 8-bit RGBA, double-buffered. Limits the
// software rasteriser's threads as well.
void SetGlWindowAttributes();

// Sets LP_NUM_THREADS (Mesa's software rasteriser: 2 to 4 workers) unless it is set; only takes
// effect before the first GL window is made, and only call it while no other thread reads the
// environment.
void LimitSoftwareRasteriserThreads();

}  // namespace rex::gpu
