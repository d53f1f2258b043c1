/*
 * Makes the program's SDL window plus a hidden helper window and turns SDL events into listener
 * calls. Create sets the GL attributes, makes both windows, then registers OnEvent with the event
 * loop's handlers; the destructor unregisters it before the windows go. OnEvent filters by window
 * id, keeps the size in atomics that other threads may read, and calls the listeners from copies
 * of the lists taken under mutex_.
 */
#include "rex/ui/window.h"

#include <algorithm>

#include "rex/core/log.h"
#include "rex/ui/windowed_app_context.h"

namespace rex::ui {

SDL_Window* CreateHelperWindow() { return SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN); }

std::unique_ptr<Window> Window::Create(WindowedAppContext& context, const Options& options, std::string* error) {
  if (!context.initialized() || !context.IsInUIThread()) {
    if (error) *error = "the window must be made on the UI thread of an initialised context";
    return nullptr;
  }
  // The graphics family makes an OpenGL 3.3 core context on this window.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  // SDL reads these attributes when a window is created, so they are set before both the main and
  // the helper window.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // make_unique cannot reach the private constructor. If the window then fails, the destructor
  // copes with the half-made object: null windows are skipped, and handler_ 0 matches no handler
  // because ids start at 1.
  std::unique_ptr<Window> w(new Window);
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                options.height, flags);
  if (!w->window_) {
    if (error) *error = std::string("the window could not be made: ") + SDL_GetError();
    return nullptr;
  }
  w->helper_window_ = CreateHelperWindow();
  if (!w->helper_window_) log::Get("ui")->warn("no helper window for the graphics plug-in: {}", SDL_GetError());
  w->id_ = SDL_GetWindowID(w->window_);
  int width = 0, height = 0;
  // Read back because the real size may differ from the options, as in full screen.
  SDL_GetWindowSize(w->window_, &width, &height);
  w->width_ = width;
  w->height_ = height;
  // The handler keeps this raw pointer, which stays valid when the unique_ptr is moved.
  Window* self = w.get();
  w->handler_ = AddEventHandler([self](const SDL_Event& e) { self->OnEvent(e); });
  log::Get("ui")->info("window {}x{}{}", width, height, options.fullscreen ? " (full screen)" : "");
  return w;
}

Window::~Window() {
  RemoveEventHandler(handler_);
  if (helper_window_) SDL_DestroyWindow(helper_window_);
  if (window_) SDL_DestroyWindow(window_);
}

void Window::AddListener(WindowListener* l) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(l);
}
// Drops each entry equal to l, so a listener added twice needs one removal.
void Window::RemoveListener(WindowListener* l) {
  std::lock_guard lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}
void Window::AddInputListener(WindowInputListener* l) {
  std::lock_guard lock(mutex_);
  input_listeners_.push_back(l);
}
void Window::RemoveInputListener(WindowInputListener* l) {
  std::lock_guard lock(mutex_);
  input_listeners_.erase(std::remove(input_listeners_.begin(), input_listeners_.end(), l), input_listeners_.end());
}

void Window::OnEvent(const SDL_Event& e) {
  std::vector<WindowListener*> listeners;
  std::vector<WindowInputListener*> inputs;
  {
    std::lock_guard lock(mutex_);
    // With copies, a callback may add or remove listeners; the change counts from the next event.
    listeners = listeners_;
    inputs = input_listeners_;
  }
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == id_) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        for (auto* l : listeners) l->OnClosing(*this);
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Stored before the listeners run, so width() and height() already agree with the size
        // they are given.
        width_ = e.window.data1;
        height_ = e.window.data2;
        for (auto* l : listeners) l->OnResized(*this, e.window.data1, e.window.data2);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        for (auto* l : listeners) l->OnFocusChanged(*this, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
      default: break;
    }
  } else if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.windowID == id_) {
    for (auto* l : inputs) {
      if (e.type == SDL_KEYDOWN) {
        l->OnKeyDown(*this, e.key);
      } else {
        l->OnKeyUp(*this, e.key);
      }
    }
  }
}

}  // namespace rex::ui
