/*
 * Keeps the state behind the system calls: a timer thread for delayed jobs, the offline profile,
 * its achievements, and the count of system dialogs on screen. Install builds a XamSystem,
 * registers it and its input as services, then hooks up UI events and the content manager's
 * profile id. Showing or hiding system UI passes through SetSystemUiVisible, which switches the
 * input focus and tells the listeners. The profile is loaded before the achievements, because its
 * id is part of their path.
 */
#include "rex/xam/xam.h"

#include <SDL2/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/content.h"
#include "rex/xapi/file_system.h"

namespace rex::xam {

namespace fs = std::filesystem;

namespace {
auto& Log() {
  static auto logger = rex::log::Get("xam");
  return logger;
}

// Sixteen upper-case hex digits, padded with zeros, so the text works both as a folder name and as
// the value read back from the profile.
std::string XuidText(uint64_t xuid) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, xuid);
  return buf;
}
}  // namespace

// --- Scheduler ------------------------------------------------------------------------------

Scheduler::Scheduler() : thread_([this] { Run(); }) {}

// Jobs still waiting are dropped without running, and one already running is finished before join
// returns. It must not be called from a job, as the thread cannot join itself.
Scheduler::~Scheduler() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void Scheduler::After(std::chrono::milliseconds delay, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  }
  // Wakes the thread even when it is sleeping towards a later job, so that a new earlier one is
  // not missed.
  cv_.notify_all();
}

// Runs the waiting jobs on the calling thread, earliest due first, without waiting for their
// times. Jobs that these add are run too; one the scheduler thread has already taken is not waited
// for.
void Scheduler::RunAllNow() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
    }
    job();
  }
}

void Scheduler::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (jobs_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto due = jobs_.begin()->first;
    // After either wait the loop starts over, since the thread may have been woken by a stop, an
    // earlier job or nothing at all.
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    auto job = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    // Unlocked while the job runs, so the job can call After and other threads can add jobs.
    lock.unlock();
    job();
    lock.lock();
  }
}

// --- Profile and achievements ---------------------------------------------------------------

Profile Profile::LoadOrCreate(const fs::path& root) {
  Profile p;
  fs::path file = root / "profile.txt";
  std::ifstream in(file);
  std::string key, value;
  // The file is pairs of words separated by white space, so a gamertag ends at its first space. It
  // is cut to 15 characters to fit the sign-in record.
  while (in >> key >> value) {
    if (key == "xuid") p.xuid = std::strtoull(value.c_str(), nullptr, 16);
    if (key == "gamertag") p.gamertag = value.substr(0, 15);
  }
  if (p.xuid >> 60 == 0xE) return p;
  // Offline ids start with 0xE; the rest only has to stay the same across runs.
  std::random_device rd;
  // Keeps 48 random bits below the 0xE prefix: random words 0x12345678 and 0x9ABCDEF0 give
  // 0xE00056789ABCDEF0.
  p.xuid = 0xE000000000000000ull | ((uint64_t(rd()) << 32 | rd()) & 0x0000FFFFFFFFFFFFull);
  std::error_code ec;
  fs::create_directories(root, ec);
  std::string text = "xuid " + XuidText(p.xuid) + "\ngamertag " + p.gamertag + "\n";
  // An empty root skips the write, so no profile lands in the working directory. After a failure
  // the new id still serves for this run.
  if (root.empty() || !rex::xapi::WriteFileAtomically(file, text.data(), text.size()))
    Log()->warn("the profile cannot be kept in {}; its id changes next run", file.string());
  return p;
}

Achievements::Achievements(fs::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  uint32_t id;
  int64_t t;
  while (in >> id >> t) unlocked_.emplace(id, t);
}

bool Achievements::Unlock(uint32_t id, int64_t unix_time) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so the first unlock time is kept and a repeat does not
  // touch the file.
  if (!unlocked_.emplace(id, unix_time).second) return false;
  std::ostringstream out;
  for (auto& [k, v] : unlocked_) out << k << ' ' << v << '\n';
  std::string text = out.str();
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // The whole list is rewritten for each new unlock, still under the lock, so two threads cannot
  // save out of order. If saving fails, the unlock stands in memory and true is returned.
  if (!rex::xapi::WriteFileAtomically(file_, text.data(), text.size()))
    Log()->error("achievements cannot be saved to {}", file_.string());
  return true;
}

bool Achievements::IsUnlocked(uint32_t id) const {
  std::lock_guard lock(mutex_);
  return unlocked_.count(id) > 0;
}

// Returns a copy, so the caller can go through it without the lock.
std::map<uint32_t, int64_t> Achievements::All() const {
  std::lock_guard lock(mutex_);
  return unlocked_;
}

// --- XamSystem ------------------------------------------------------------------------------

XamSystem::XamSystem(const XamConfig& config)
    : config_(config),
      profile_(Profile::LoadOrCreate(config.user_data_root)),
      achievements_(config.user_data_root / XuidText(profile_.xuid) / config.title_id / "achievements.txt") {
  // SDL_PushEvent copies the event and may be called from any thread, so a guest thread can ask
  // for the quit.
  request_quit = [] {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  };
  Log()->info("profile {} ({}) signed in", profile_.gamertag, XuidText(profile_.xuid));
}

XamSystem::~XamSystem() {
  if (ui_handler_ >= 0) {
    config_.events.remove(ui_handler_);
    std::lock_guard lock(ui_link_->mutex);  // waits for a handler that is running now
    // The handler shares ownership of the link, so a late call still finds a valid mutex, sees the
    // null input and does nothing.
    ui_link_->input = nullptr;
  }
  // Cleared only if they still point here, so a system installed later keeps its registration.
  if (rex::GetService<XamSystem>() == this) rex::SetService<XamSystem>(nullptr);
  if (rex::GetService<InputSystem>() == &input_) rex::SetService<InputSystem>(nullptr);
}

void XamSystem::ConnectToUi() {
  // A second call does nothing. Both functions are required, because the destructor needs `remove`
  // to undo `add`.
  if (ui_handler_ >= 0 || !config_.events.add || !config_.events.remove) return;
  ui_link_ = std::make_shared<UiLink>();
  ui_link_->input = &input_;
  // Registered before the overlays' handler (handlers run in the order added), so a key that closes a
  // box is down here before the box gives the focus back, and stays hidden from the title.
  ui_handler_ = config_.events.add([link = ui_link_](const SDL_Event& e) {
    std::lock_guard lock(link->mutex);
    if (link->input) link->input->HandleEvent(e);
  });
}

void XamSystem::SetSystemUi(SystemUi* ui) { ui_ = ui; }

SystemUi& XamSystem::system_ui() {
  // Loaded once, so a change of UI between the test and the use cannot yield null.
  SystemUi* ui = ui_.load();
  return ui ? *ui : default_ui_;
}

// Counts what is on screen. With a box and the selector up together the count goes 0, 1, 2, 1, 0,
// and only the first and last steps switch the focus and notify. The lock is held throughout, so
// changes from two threads reach the input and the listeners in order.
void XamSystem::SetSystemUiVisible(bool visible) {
  std::lock_guard lock(mutex_);
  int before = visible_count_;
  // An unmatched hide stops at 0 and does not cancel the next show.
  visible_count_ = std::max(0, visible_count_ + (visible ? 1 : -1));
  if ((before == 0) != (visible_count_ == 0)) {
    input_.SetSystemUiFocus(visible_count_ != 0);
    notifications_.Broadcast(kNotifySystemUi, visible_count_ ? 1 : 0);
  }
}

bool XamSystem::TryOpenMessageBox() {
  std::lock_guard lock(mutex_);
  if (message_box_open_) return false;
  message_box_open_ = true;
  return true;
}

void XamSystem::CloseMessageBox() {
  std::lock_guard lock(mutex_);
  message_box_open_ = false;
}

// The caller owns the system; the services hold plain pointers that the destructor clears. The
// file system has to be registered before this call, or the content manager gets no profile id.
std::unique_ptr<XamSystem> Install(const XamConfig& config) {
  auto xam = std::make_unique<XamSystem>(config);
  rex::SetService<XamSystem>(xam.get());
  rex::SetService<InputSystem>(&xam->input());
  xam->ConnectToUi();
  if (auto* fsys = rex::GetService<rex::xapi::FileSystem>(); fsys && fsys->content()) {
    uint64_t xuid = xam->profile().xuid;
    // Captures the id by value, so this function stays usable after the XamSystem is gone.
    fsys->content()->user_xuid = [xuid](uint32_t user) -> std::optional<uint64_t> {
      if (user >= InputSystem::kPads) return std::nullopt;  // signed in on every index
      return xuid;
    };
  } else {
    Log()->warn("no file system yet: content packages have no profile");
  }
  return xam;
}

}  // namespace rex::xam
