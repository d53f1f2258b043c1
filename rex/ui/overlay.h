#pragma once
// The four host overlays (Dear ImGui, SDL2 + OpenGL3 back ends), drawn over the presented
// frame: debug (frame time, frames per second), console (recent log lines), settings (the
// configuration values) and achievements (those written so far). Each is toggled by its key.
//
// Threads: HandleEvent, AddAchievement and SetSettingsSource may be called from any thread
// (the UI thread feeds events); AttachRenderer, Render and DetachRenderer run on the thread
// that owns the GL context (the title's main thread, inside Present).
#include <SDL2/SDL.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace rex::ui {

enum class OverlayKind : uint32_t { kDebug = 0, kConsole = 1, kSettings = 2, kAchievements = 3 };
constexpr uint32_t kOverlayCount = 4;

// Key names as the bind_* settings hold them: "F3", "Backtick", "F4", "F7", or any SDL key name.
struct OverlayBindings {
  std::string debug = "F3";
  std::string console = "Backtick";
  std::string settings = "F4";
  std::string achievements = "F7";
};

// SDL key code of a binding name; SDLK_UNKNOWN when the name means no key.
SDL_Keycode KeyFromBindingName(const std::string& name);

struct OverlayFrameStats {
  double frame_ms = 0;
  double fps = 0;
  uint64_t frames = 0;
};

class Overlays {
 public:
  static constexpr size_t kConsoleLines = 200;

  explicit Overlays(const OverlayBindings& bindings = {});
  ~Overlays();
  Overlays(const Overlays&) = delete;
  Overlays& operator=(const Overlays&) = delete;

  // A key press of a binding toggles its overlay; every event also goes to ImGui.
  void HandleEvent(const SDL_Event& event);
  bool visible(OverlayKind kind) const { return visible_[uint32_t(kind)].load(); }
  void Toggle(OverlayKind kind) { visible_[uint32_t(kind)] = !visible_[uint32_t(kind)].load(); }
  bool any_visible() const;

  void AddAchievement(std::string line);
  std::vector<std::string> achievements() const;
  // Name and value pairs for the settings overlay, asked each frame it shows.
  void SetSettingsSource(std::function<std::vector<std::pair<std::string, std::string>>()> source);
  // The console overlay's lines: add this sink to the log sinks (InstallLogSink does).
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_sink() const { return log_sink_; }
  // Adds log_sink() to every category logger's sinks, keeping the ones in place.
  void InstallLogSink();

  // GL thread.
  bool AttachRenderer(SDL_Window* window, void* gl_context);
  bool renderer_attached() const { return imgui_ != nullptr; }
  // Draws the visible overlays into the current framebuffer (the window's), sized w x h.
  void Render(const OverlayFrameStats& stats, int width, int height);
  void DetachRenderer();

 private:
  void DrawDebug(const OverlayFrameStats& stats);
  void DrawConsole();
  void DrawSettings();
  void DrawAchievements();

  std::array<SDL_Keycode, kOverlayCount> keys_{};
  std::array<std::atomic<bool>, kOverlayCount> visible_{};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_sink_;

  mutable std::mutex mutex_;
  std::vector<SDL_Event> pending_;
  std::vector<std::string> achievements_;
  std::function<std::vector<std::pair<std::string, std::string>>()> settings_;

  void* imgui_ = nullptr;  // ImGuiContext
  SDL_Window* window_ = nullptr;
};

}  // namespace rex::ui
