#include "rex/ui/overlay.h"

#include <algorithm>
#include <cctype>

#include "rex/core/log.h"
#include "rex/ui/overlay_imgui.h"

namespace rex::ui {
namespace {

auto Log() { return rex::log::Get("ui"); }

constexpr size_t kMaxPendingEvents = 256;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ImGuiContext* Context(void* p) { return static_cast<ImGuiContext*>(p); }

}  // namespace

SDL_Keycode KeyFromBindingName(const std::string& name) {
  if (name.empty()) return SDLK_UNKNOWN;
  std::string l = Lower(name);
  if (l == "backtick" || l == "grave" || l == "`") return SDLK_BACKQUOTE;
  return SDL_GetKeyFromName(name.c_str());
}

Overlays::Overlays(const OverlayBindings& bindings)
    : log_sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kConsoleLines)) {
  keys_[uint32_t(OverlayKind::kDebug)] = KeyFromBindingName(bindings.debug);
  keys_[uint32_t(OverlayKind::kConsole)] = KeyFromBindingName(bindings.console);
  keys_[uint32_t(OverlayKind::kSettings)] = KeyFromBindingName(bindings.settings);
  keys_[uint32_t(OverlayKind::kAchievements)] = KeyFromBindingName(bindings.achievements);
  const char* names[] = {bindings.debug.c_str(), bindings.console.c_str(), bindings.settings.c_str(),
                         bindings.achievements.c_str()};
  for (uint32_t i = 0; i < kOverlayCount; ++i) {
    visible_[i] = false;
    if (keys_[i] == SDLK_UNKNOWN && *names[i]) Log()->warn("overlay key '{}' is not a key name; unbound", names[i]);
  }
  log_sink_->set_pattern("%H:%M:%S %n %l: %v");
}

Overlays::~Overlays() { DetachRenderer(); }

bool Overlays::any_visible() const {
  for (auto& v : visible_) {
    if (v.load()) return true;
  }
  return false;
}

void Overlays::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN && !event.key.repeat) {
    for (uint32_t i = 0; i < kOverlayCount; ++i) {
      if (keys_[i] != SDLK_UNKNOWN && event.key.keysym.sym == keys_[i]) Toggle(OverlayKind(i));
    }
  }
  std::lock_guard lock(mutex_);
  if (pending_.size() < kMaxPendingEvents) pending_.push_back(event);
}

void Overlays::AddAchievement(std::string line) {
  std::lock_guard lock(mutex_);
  achievements_.push_back(std::move(line));
}

std::vector<std::string> Overlays::achievements() const {
  std::lock_guard lock(mutex_);
  return achievements_;
}

void Overlays::SetSettingsSource(std::function<std::vector<std::pair<std::string, std::string>>()> source) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(source);
}

void Overlays::InstallLogSink() {
  auto logger = rex::log::Get("ui");
  auto sinks = logger->sinks();
  if (std::find(sinks.begin(), sinks.end(), spdlog::sink_ptr(log_sink_)) == sinks.end()) sinks.push_back(log_sink_);
  rex::log::SetSinks(sinks, logger->level());
}

bool Overlays::AttachRenderer(SDL_Window* window, void* gl_context) {
  if (imgui_) return true;
  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written beside the game
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) {
    ImGui::DestroyContext(ctx);
    return false;
  }
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    return false;
  }
  imgui_ = ctx;
  window_ = window;
  return true;
}

void Overlays::DetachRenderer() {
  if (!imgui_) return;
  ImGui::SetCurrentContext(Context(imgui_));
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(Context(imgui_));
  imgui_ = nullptr;
  window_ = nullptr;
}

void Overlays::Render(const OverlayFrameStats& stats, int width, int height) {
  if (!imgui_) return;
  ImGui::SetCurrentContext(Context(imgui_));
  std::vector<SDL_Event> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(pending_);
  }
  for (const SDL_Event& e : events) ImGui_ImplSDL2_ProcessEvent(&e);
  if (!any_visible() || width <= 0 || height <= 0) return;

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (visible(OverlayKind::kDebug)) DrawDebug(stats);
  if (visible(OverlayKind::kConsole)) DrawConsole();
  if (visible(OverlayKind::kSettings)) DrawSettings();
  if (visible(OverlayKind::kAchievements)) DrawAchievements();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Overlays::DrawDebug(const OverlayFrameStats& stats) {
  ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.6f);
  ImGui::Begin("Debug", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::Text("frame time %.2f ms", stats.frame_ms);
  ImGui::Text("%.1f frames per second", stats.fps);
  ImGui::Text("frame %llu", static_cast<unsigned long long>(stats.frames));
  ImGui::End();
}

void Overlays::DrawConsole() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(10, io.DisplaySize.y * 0.6f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x - 20, io.DisplaySize.y * 0.4f - 10), ImGuiCond_FirstUseEver);
  ImGui::Begin("Console");
  for (const std::string& line : log_sink_->last_formatted()) ImGui::TextUnformatted(line.c_str());
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::End();
}

void Overlays::DrawSettings() {
  std::function<std::vector<std::pair<std::string, std::string>>()> source;
  {
    std::lock_guard lock(mutex_);
    source = settings_;
  }
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.55f, 10), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.45f - 10, io.DisplaySize.y * 0.5f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Settings");
  if (!source) {
    ImGui::TextUnformatted("no settings available");
  } else if (ImGui::BeginTable("settings", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
    for (const auto& [name, value] : source()) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(name.c_str());
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(value.c_str());
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

void Overlays::DrawAchievements() {
  auto list = achievements();
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.3f, io.DisplaySize.y * 0.2f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Achievements", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
  if (list.empty()) ImGui::TextUnformatted("none written yet");
  for (const std::string& line : list) ImGui::BulletText("%s", line.c_str());
  ImGui::End();
}

}  // namespace rex::ui
