#pragma once
// The four host overlays (Dear ImGui, SDL2 + OpenGL3 back ends), drawn over the presented
// frame: debug (frame time, frames per second), console (recent log lines), settings (the
// configuration values) and achievements (those written so far). Each is toggled by its key.
// They are also the system's own UI: message boxes as a dialog the player answers, and short
// notices.
//
// Threads: HandleEvent, AddAchievement, SetSettingsSource and the SystemUi calls may come
// from any thread (the UI thread feeds events); AttachRenderer, Render and DetachRenderer run on the thread
// that owns the GL context (the title's main thread, inside Present).
#include <SDL2/SDL.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rex/xam/system_ui.h"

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
  uint64_t heap_in_use_bytes = 0, physical_in_use_bytes = 0;  // the guest heaps' blocks
  uint64_t resident_bytes = 0;                                // the process's
};

class Overlays final : public rex::xam::SystemUi {
 public:
  static constexpr size_t kConsoleLines = 200;
  static constexpr std::chrono::seconds kNoticeTime{4};

  explicit Overlays(const OverlayBindings& bindings = {});
  ~Overlays() override;
  Overlays(const Overlays&) = delete;
  Overlays& operator=(const Overlays&) = delete;

  // A key press of a binding toggles its overlay; while a message box is up, arrows, Tab and
  // the pad's d-pad move between its buttons and Enter, Space or the pad's A choose. Every
  // event also goes to ImGui (the mouse picks a button there).
  void HandleEvent(const SDL_Event& event);
  bool visible(OverlayKind kind) const { return visible_[uint32_t(kind)].load(); }
  void Toggle(OverlayKind kind);
  void SetVisible(OverlayKind kind, bool visible);
  bool any_visible() const;
  // Told once each time one of the overlays opens (true) or closes (false).
  void SetVisibilityListener(std::function<void(bool)> listener);

  void AddAchievement(std::string line);
  std::vector<std::string> achievements() const;
  // The achievements overlay's line for one unlock.
  static std::string AchievementLine(uint32_t id, int64_t unix_time);

  // The message box now up and its highlighted button; nullopt when none is.
  std::optional<uint32_t> dialog_selection() const;
  // The notices still on screen, oldest first.
  std::vector<std::string> notices() const;

  // rex::xam::SystemUi. Without a renderer a message box is answered at once, as the
  // built-in one does, since nobody could see it.
  void ShowMessageBox(const rex::xam::MessageBoxRequest& request, std::function<void(uint32_t)> done) override;
  void ShowAchievements(uint32_t user) override;
  void ShowNotice(const std::string& text) override;
  void ShowDiscError(const std::string& text) override;
  void AchievementUnlocked(uint32_t id, int64_t unix_time) override;
  // Name and value pairs for the settings overlay, asked each frame it shows.
  void SetSettingsSource(std::function<std::vector<std::pair<std::string, std::string>>()> source);
  // The console overlay's lines: add this sink to the log sinks (InstallLogSink does).
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_sink() const { return log_sink_; }
  // Adds log_sink() to every category logger's sinks, keeping the ones in place.
  void InstallLogSink();

  // GL thread.
  bool AttachRenderer(SDL_Window* window, void* gl_context);
  bool renderer_attached() const { return imgui_.load() != nullptr; }
  // Draws the visible overlays, the message box and the notices into the current framebuffer
  // (the window's), sized w x h.
  void Render(const OverlayFrameStats& stats, int width, int height);
  // Whether Render would draw anything now: an overlay is open, or a message box or a notice is up.
  bool HasSomethingToDraw() const;
  // A message box still up is answered with its focus button: it can no longer be shown.
  void DetachRenderer();

 private:
  struct Dialog {
    rex::xam::MessageBoxRequest request;
    uint32_t selected = 0;
    std::function<void(uint32_t)> done;
  };
  struct Notice {
    std::string text;
    std::chrono::steady_clock::time_point until;
  };

  bool HandleDialogEvent(const SDL_Event& event);  // true when a button was chosen
  void MoveSelection(int step);
  void ChooseButton(std::optional<uint32_t> button);  // nullopt: the highlighted one
  void DrawDebug(const OverlayFrameStats& stats);
  void DrawConsole();
  void DrawSettings();
  void DrawAchievements();
  std::optional<uint32_t> DrawDialog(const Dialog& dialog);
  void DrawNotices(const std::vector<std::string>& texts);

  std::array<SDL_Keycode, kOverlayCount> keys_{};
  std::array<std::atomic<bool>, kOverlayCount> visible_{};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_sink_;

  mutable std::mutex mutex_;
  std::vector<SDL_Event> pending_;
  std::vector<std::string> achievements_;
  std::function<std::vector<std::pair<std::string, std::string>>()> settings_;
  std::function<void(bool)> visibility_listener_;
  std::optional<Dialog> dialog_;
  std::vector<Notice> notices_;

  std::atomic<void*> imgui_{nullptr};  // ImGuiContext
  SDL_Window* window_ = nullptr;
};

}  // namespace rex::ui
