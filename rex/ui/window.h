#pragma once
// The program's one window (SDL, made with SDL_WINDOW_OPENGL for the graphics family's GL
// context). Made and destroyed on the UI thread; its size may be read from any thread.
// Service: rex::GetService<rex::ui::Window>().
#include <SDL2/SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rex::ui {

class Window;
class WindowedAppContext;

// Window events, on the UI thread.
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // The user asked to close the window.
  virtual void OnClosing(Window&) {}
  virtual void OnResized(Window&, int /*width*/, int /*height*/) {}
  virtual void OnFocusChanged(Window&, bool /*focused*/) {}
};

// Keyboard events of the window, on the UI thread.
class WindowInputListener {
 public:
  virtual ~WindowInputListener() = default;
  virtual void OnKeyDown(Window&, const SDL_KeyboardEvent&) {}
  virtual void OnKeyUp(Window&, const SDL_KeyboardEvent&) {}
};

// A hidden 1 x 1 window for the graphics plug-in's second GL context (null if it cannot be made);
// made where the window that is shown is made, with the same GL attributes.
SDL_Window* CreateHelperWindow();

class Window {
 public:
  struct Options {
    std::string title;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
  };
  // UI thread. Null with `error` when SDL cannot make the window.
  static std::unique_ptr<Window> Create(WindowedAppContext& context, const Options& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SDL_Window* sdl_window() const { return window_; }
  // Hidden, never shown: a surface for the graphics plug-in's second GL context (null if it
  // could not be made).
  SDL_Window* helper_sdl_window() const { return helper_window_; }
  uint32_t id() const { return id_; }
  int width() const { return width_.load(std::memory_order_relaxed); }
  int height() const { return height_.load(std::memory_order_relaxed); }

  void AddListener(WindowListener* l);
  void RemoveListener(WindowListener* l);
  void AddInputListener(WindowInputListener* l);
  void RemoveInputListener(WindowInputListener* l);

 private:
  Window() = default;
  void OnEvent(const SDL_Event& e);

  SDL_Window* window_ = nullptr;
  SDL_Window* helper_window_ = nullptr;
  uint32_t id_ = 0;
  int handler_ = 0;
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::mutex mutex_;
  std::vector<WindowListener*> listeners_;
  std::vector<WindowInputListener*> input_listeners_;
};

}  // namespace rex::ui
