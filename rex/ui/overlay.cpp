/*
 * Draws the host's panels, message box and notices with Dear ImGui and feeds them SDL input.
 * Events arrive in HandleEvent, which toggles panels, steers the message box and queues the event;
 * Render, on the GL thread, takes the queue, copies what it needs under mutex_ and draws one ImGui
 * frame. A message box lives in dialog_ from ShowMessageBox until ChooseButton takes it and calls
 * its callback. Callbacks run with mutex_ released, since it is not recursive and they may call
 * back in. AttachRenderer must succeed before Render draws or a box is held; DetachRenderer ends
 * both.
 */
#include "rex/ui/overlay.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "rex/core/log.h"
#include "rex/core/log_sinks.h"
#include "rex/ui/overlay_imgui.h"

namespace rex::ui {
namespace {

auto Log() { return rex::log::Get("ui"); }

// HandleEvent drops new events once this many wait, so the queue stays bounded while no Render
// call empties it.
constexpr size_t kMaxPendingEvents = 256;

std::string Lower(std::string s) {
  // tolower needs a value that fits an unsigned char, and a plain char above 127 may be negative,
  // hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ImGuiContext* Context(void* p) { return static_cast<ImGuiContext*>(p); }

}  // namespace

// The spoken names of the backtick are matched here in any letter case; other names go to SDL
// unchanged. SDL gives SDLK_UNKNOWN for a name it does not know, and the overlay then stays
// unbound.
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
    // An empty name unbinds an overlay without a warning.
    if (keys_[i] == SDLK_UNKNOWN && *names[i]) Log()->warn("overlay key '{}' is not a key name; unbound", names[i]);
  }
  // Gives console lines such as "12:34:56 ui info: text": time, logger name, level, message.
  log_sink_->set_pattern("%H:%M:%S %n %l: %v");
}

// If a renderer is still attached, this must run where the GL context is current, as the back end
// deletes its GL objects.
Overlays::~Overlays() { DetachRenderer(); }

void Overlays::Toggle(OverlayKind kind) {
  bool was = visible_[uint32_t(kind)].load();
  SetVisible(kind, !was);
}

// exchange hands back the old state, so asking for the state already set returns early: hiding a
// hidden overlay does not call the listener.
void Overlays::SetVisible(OverlayKind kind, bool visible) {
  if (visible_[uint32_t(kind)].exchange(visible) == visible) return;
  std::function<void(bool)> listener;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the function alive for the call below even if another thread replaces the
    // listener meanwhile.
    listener = visibility_listener_;
  }
  if (listener) listener(visible);
}

void Overlays::SetVisibilityListener(std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  visibility_listener_ = std::move(listener);
}

// Expired notices do not count here, though they stay in notices_ until Render erases them.
bool Overlays::HasSomethingToDraw() const {
  if (any_visible()) return true;
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  return dialog_ || std::any_of(notices_.begin(), notices_.end(), [now](const Notice& n) { return n.until > now; });
}

bool Overlays::any_visible() const {
  for (auto& v : visible_) {
    if (v.load()) return true;
  }
  return false;
}

// Bindings are checked first, so an overlay key works even while a message box is up. Repeats are
// skipped, or a held key would flick the overlay on and off. Two overlays bound to one key toggle
// together.
void Overlays::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN && !event.key.repeat) {
    for (uint32_t i = 0; i < kOverlayCount; ++i) {
      if (keys_[i] != SDLK_UNKNOWN && event.key.keysym.sym == keys_[i]) Toggle(OverlayKind(i));
    }
  }
  if (HandleDialogEvent(event)) return;  // the box is gone: ImGui must not see the key too
  std::lock_guard lock(mutex_);
  if (pending_.size() < kMaxPendingEvents) pending_.push_back(event);
}

// Keys that move the selection return false, so ImGui gets them as well. The lock covers just the
// first check, because MoveSelection and ChooseButton take it again and recheck dialog_.
bool Overlays::HandleDialogEvent(const SDL_Event& event) {
  {
    std::lock_guard lock(mutex_);
    if (!dialog_) return false;
  }
  if (event.type == SDL_KEYDOWN) {
    switch (event.key.keysym.sym) {
      case SDLK_LEFT:
      case SDLK_UP: MoveSelection(-1); return false;
      case SDLK_RIGHT:
      case SDLK_DOWN: MoveSelection(1); return false;
      case SDLK_TAB: MoveSelection((event.key.keysym.mod & KMOD_SHIFT) ? -1 : 1); return false;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
      case SDLK_SPACE:
        // A repeat comes from a key held since earlier, perhaps before the box appeared, so an
        // answer takes a fresh press.
        if (event.key.repeat) return false;
        ChooseButton(std::nullopt);
        return true;
      default: return false;
    }
  }
  if (event.type == SDL_CONTROLLERBUTTONDOWN) {
    switch (event.cbutton.button) {
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      case SDL_CONTROLLER_BUTTON_DPAD_UP: MoveSelection(-1); return false;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN: MoveSelection(1); return false;
      case SDL_CONTROLLER_BUTTON_A: ChooseButton(std::nullopt); return true;
      default: return false;
    }
  }
  return false;
}

void Overlays::MoveSelection(int step) {
  std::lock_guard lock(mutex_);
  if (!dialog_ || dialog_->request.buttons.empty()) return;
  int n = int(dialog_->request.buttons.size());
  // The second modulo wraps a step below zero: with 3 buttons, 0 - 1 gives -1 % 3 = -1, then (-1 +
  // 3) % 3 = 2, the last button. From 2, a step of 1 gives 0.
  dialog_->selected = uint32_t(((int(dialog_->selected) + step) % n + n) % n);
}

// Keys, clicks and DetachRenderer all answer a box through here. Taking done and clearing dialog_
// under one lock means that if two threads answer at once, the second finds no box and returns, so
// the callback runs once. As dialog_ is already empty by then, done may open the next box.
void Overlays::ChooseButton(std::optional<uint32_t> button) {
  std::function<void(uint32_t)> done;
  uint32_t chosen = 0;
  {
    std::lock_guard lock(mutex_);
    if (!dialog_) return;
    chosen = button.value_or(dialog_->selected);
    done = std::move(dialog_->done);
    dialog_.reset();
  }
  Log()->info("message box closed with button {}", chosen);
  if (done) done(chosen);
}

std::optional<uint32_t> Overlays::dialog_selection() const {
  std::lock_guard lock(mutex_);
  if (!dialog_) return std::nullopt;
  return dialog_->selected;
}

// Testing imgui_ under mutex_ pairs with DetachRenderer, which clears it under the same lock: a
// box is either stored before that and answered by the detach, or finds no renderer and takes the
// built-in path.
void Overlays::ShowMessageBox(const rex::xam::MessageBoxRequest& request, std::function<void(uint32_t)> done) {
  {
    std::lock_guard lock(mutex_);
    if (imgui_.load() && !dialog_) {
      // A focus index past the end falls back to the first button: with 2 buttons, 5 becomes 0.
      uint32_t focus = request.focus_button < request.buttons.size() ? request.focus_button : 0;
      dialog_ = Dialog{request, focus, std::move(done)};
      return;
    }
  }
  if (imgui_.load()) Log()->warn("a message box is up already; \"{}\" is answered at once", request.title);
  // done is still intact here, as the branch that moves it returns.
  SystemUi::ShowMessageBox(request, std::move(done));
}

void Overlays::ShowAchievements(uint32_t user) {
  SystemUi::ShowAchievements(user);
  SetVisible(OverlayKind::kAchievements, true);
}

void Overlays::ShowNotice(const std::string& text) {
  SystemUi::ShowNotice(text);
  std::lock_guard lock(mutex_);
  // The deadline is on the steady clock, so setting the system time neither cuts a notice short
  // nor prolongs it.
  notices_.push_back({text, std::chrono::steady_clock::now() + kNoticeTime});
}

// Goes through this class's ShowNotice, so the base class receives the text as a disc error and
// again as a notice.
void Overlays::ShowDiscError(const std::string& text) {
  SystemUi::ShowDiscError(text);
  ShowNotice(text);
}

void Overlays::AchievementUnlocked(uint32_t id, int64_t unix_time) { AddAchievement(AchievementLine(id, unix_time)); }

// Id 7 at time 0 gives "Achievement 7, unlocked 1970-01-01 00:00 UTC". If gmtime_r cannot convert
// the time, the date is left empty.
std::string Overlays::AchievementLine(uint32_t id, int64_t unix_time) {
  std::time_t t = std::time_t(unix_time);
  std::tm tm{};
  char when[32] = "";
  if (gmtime_r(&t, &tm)) std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M UTC", &tm);
  return "Achievement " + std::to_string(id) + ", unlocked " + when;
}

std::vector<std::string> Overlays::notices() const {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Notice& n : notices_) {
    if (n.until > now) out.push_back(n.text);
  }
  return out;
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

void Overlays::InstallLogSink() { rex::log::AddSink(log_sink_); }

// A call while attached returns true and ignores its arguments. Each failure undoes the steps
// before it in reverse, so no context is left behind and the call can be tried again.
bool Overlays::AttachRenderer(SDL_Window* window, void* gl_context) {
  if (imgui_.load()) return true;
  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  // CreateContext does not replace a context that is already current, so the new one is selected
  // explicitly.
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
  // Stored after both back ends are up, because a non-null imgui_ lets ShowMessageBox hold a box
  // and Render draw.
  imgui_ = ctx;
  window_ = window;
  return true;
}

void Overlays::DetachRenderer() {
  void* ctx = imgui_.load();
  if (!ctx) return;
  {
    std::lock_guard lock(mutex_);  // no new box takes the renderer from here on
    imgui_ = nullptr;
  }
  ImGui::SetCurrentContext(Context(ctx));
  // Both back ends keep their state in the current ImGui context, so they shut down before it is
  // destroyed.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(Context(ctx));
  window_ = nullptr;
  // As imgui_ is already null, a further box opened by the callback goes to the built-in path and
  // cannot be stranded here.
  ChooseButton(std::nullopt);
}

void Overlays::Render(const OverlayFrameStats& stats, int width, int height) {
  void* ctx = imgui_.load();
  if (!ctx) return;
  ImGui::SetCurrentContext(Context(ctx));
  std::vector<SDL_Event> events;
  std::optional<Dialog> dialog;  // a copy to draw; the answer goes through ChooseButton
  std::vector<std::string> notice_texts;
  {
    std::lock_guard lock(mutex_);
    events.swap(pending_);
    if (dialog_) dialog = Dialog{dialog_->request, dialog_->selected, nullptr};
    auto now = std::chrono::steady_clock::now();
    std::erase_if(notices_, [now](const Notice& n) { return n.until <= now; });
    for (const Notice& n : notices_) notice_texts.push_back(n.text);
  }
  // Events are fed even when nothing will be drawn, so ImGui's view of keys and mouse is current
  // when an overlay opens.
  for (const SDL_Event& e : events) ImGui_ImplSDL2_ProcessEvent(&e);
  // Leaves before NewFrame, because a frame once begun has to be ended.
  if ((!any_visible() && !dialog && notice_texts.empty()) || width <= 0 || height <= 0) return;

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (visible(OverlayKind::kDebug)) DrawDebug(stats);
  if (visible(OverlayKind::kConsole)) DrawConsole();
  if (visible(OverlayKind::kSettings)) DrawSettings();
  if (visible(OverlayKind::kAchievements)) DrawAchievements();
  if (!notice_texts.empty()) DrawNotices(notice_texts);
  std::optional<uint32_t> clicked;
  if (dialog) clicked = DrawDialog(*dialog);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Answered after the frame is finished, so the callback does not run in the middle of ImGui's
  // drawing.
  if (clicked) ChooseButton(clicked);
}

// Works on Render's copy and reports a clicked button without answering the box, so mutex_ is not
// held while ImGui runs.
std::optional<uint32_t> Overlays::DrawDialog(const Dialog& dialog) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Asked for each frame, so an overlay opened later does not cover the box.
  ImGui::SetNextWindowFocus();
  // The fixed id keeps one window whatever the title says.
  std::string title = (dialog.request.title.empty() ? std::string(" ") : dialog.request.title) + "###message box";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  // Text wraps at half the display width but not below 200: 1280 gives 640, 300 gives 200.
  ImGui::PushTextWrapPos(std::max(200.0f, io.DisplaySize.x * 0.5f));
  ImGui::TextUnformatted(dialog.request.text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  std::optional<uint32_t> clicked;
  for (uint32_t i = 0; i < dialog.request.buttons.size(); ++i) {
    if (i) ImGui::SameLine();
    bool selected = i == dialog.selected;
    if (selected) {
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
      ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 1));
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
    }
    // The index after ## keeps ids apart when two buttons share a label; ImGui does not show that
    // part.
    std::string label = dialog.request.buttons[i] + "##button" + std::to_string(i);
    if (ImGui::Button(label.c_str(),
                      ImVec2(std::max(80.0f, ImGui::CalcTextSize(dialog.request.buttons[i].c_str()).x + 20), 0)))
      clicked = i;
    // Matches the pushes above, two colours and one style variable; selected is fixed for the
    // pass, so a click cannot unbalance them.
    if (selected) {
      ImGui::PopStyleVar();
      ImGui::PopStyleColor(2);
    }
  }
  ImGui::End();
  return clicked;
}

void Overlays::DrawNotices(const std::vector<std::string>& texts) {
  ImGuiIO& io = ImGui::GetIO();
  // The pivot (1, 0) pins the window's top right corner, so longer notices grow it to the left and
  // more of them downwards.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 10, 10), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.8f);
  ImGui::Begin("##notices", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
  for (const std::string& t : texts) ImGui::TextUnformatted(t.c_str());
  ImGui::End();
}

void Overlays::DrawDebug(const OverlayFrameStats& stats) {
  // FirstUseEver places the window once; with no ini file, a position the player drags it to lasts
  // as long as the ImGui context.
  ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.6f);
  ImGui::Begin("Debug", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::Text("frame time %.2f ms", stats.frame_ms);
  ImGui::Text("%.1f frames per second", stats.fps);
  ImGui::Text("frame %llu", static_cast<unsigned long long>(stats.frames));
  // Beside the process's resident memory, what the title holds of guest memory.
  ImGui::Text("guest heap %.1f MiB in use, physical %.1f MiB", double(stats.heap_in_use_bytes) / 1048576.0,
              double(stats.physical_in_use_bytes) / 1048576.0);
  ImGui::Text("resident %.1f MiB", double(stats.resident_bytes) / 1048576.0);
  ImGui::End();
}

void Overlays::DrawConsole() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(10, io.DisplaySize.y * 0.6f), ImGuiCond_FirstUseEver);
  // On a display 720 high the top is at 432 and the height 278, which ends 10 above the bottom
  // edge.
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x - 20, io.DisplaySize.y * 0.4f - 10), ImGuiCond_FirstUseEver);
  ImGui::Begin("Console");
  for (const std::string& line : log_sink_->last_formatted()) ImGui::TextUnformatted(line.c_str());
  // Follows new lines while the view is at the bottom; a player who has scrolled up stays where
  // they are.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::End();
}

void Overlays::DrawSettings() {
  std::function<std::vector<std::pair<std::string, std::string>>()> source;
  {
    std::lock_guard lock(mutex_);
    // The copy is called on the rendering thread, so the source must be fit to run there.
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
    // ImGui wants EndTable only after BeginTable returned true, so it stays inside this branch.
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
  // Passed through %s, so a percent sign in a line is printed and not read as a format.
  for (const std::string& line : list) ImGui::BulletText("%s", line.c_str());
  ImGui::End();
}

}  // namespace rex::ui
