#pragma once
// The system-application family: controllers, the one offline profile, achievements,
// notifications and the system dialogs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "rex/xam/input.h"
#include "rex/xam/notifications.h"
#include "rex/xam/system_ui.h"

namespace rex::xam {

// Runs system-side completions later, on a thread of its own (a dialog that closes on a
// later frame).
class Scheduler {
 public:
  Scheduler();
  ~Scheduler();  // drops what has not run
  void After(std::chrono::milliseconds delay, std::function<void()> job);
  // Runs every scheduled job now, on the calling thread.
  void RunAllNow();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// The local offline profile, created once and kept in user_data_root/profile.txt.
struct Profile {
  uint64_t xuid = 0;
  std::string gamertag = "Player";
  static Profile LoadOrCreate(const std::filesystem::path& user_data_root);
};

// Unlocked achievements with their times, kept across runs.
class Achievements {
 public:
  explicit Achievements(std::filesystem::path file);
  // False when it was unlocked already (nothing changes).
  bool Unlock(uint32_t id, int64_t unix_time);
  bool IsUnlocked(uint32_t id) const;
  std::map<uint32_t, int64_t> All() const;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<uint32_t, int64_t> unlocked_;
};

// Where the UI thread's events come from: adds a handler and gives its id, and removes it (the
// program hands in rex::ui's event handlers). Unset: the input hears no events but its own calls.
struct EventSource {
  std::function<int(std::function<void(const SDL_Event&)>)> add;
  std::function<void(int id)> remove;
};

struct XamConfig {
  std::filesystem::path user_data_root;
  EventSource events;
  std::string title_id = "quarn";
  // How long the device selector stays up: it answers on a later frame.
  std::chrono::milliseconds selector_delay{50};
};

class XamSystem {
 public:
  explicit XamSystem(const XamConfig& config);
  ~XamSystem();

  InputSystem& input() { return input_; }
  Notifications& notifications() { return notifications_; }
  Scheduler& scheduler() { return scheduler_; }
  const Profile& profile() const { return profile_; }
  Achievements& achievements() { return achievements_; }
  const XamConfig& config() const { return config_; }

  // The profile is signed in on every user index, whichever controller the player picks.
  bool IsSignedIn(uint32_t user) const { return user < InputSystem::kPads; }

  // The presenter of dialogs (not owned; null = the built-in one that answers at once).
  void SetSystemUi(SystemUi* ui);
  SystemUi& system_ui();
  // Every overlay and dialog reports its opening and closing here (notification 9).
  void SetSystemUiVisible(bool visible);

  // One message box at a time.
  bool TryOpenMessageBox();
  void CloseMessageBox();

  // Ends the title (XShowDirtyDiscErrorUI never returns). Default: asks SDL to quit.
  std::function<void()> request_quit;

  // Feeds the input system from the config's event source until this object goes.
  void ConnectToUi();

 private:
  XamConfig config_;
  InputSystem input_;
  Notifications notifications_;
  Profile profile_;
  Achievements achievements_;
  SystemUi default_ui_;
  std::atomic<SystemUi*> ui_{nullptr};
  std::mutex mutex_;
  int visible_count_ = 0;
  bool message_box_open_ = false;
  struct UiLink {
    std::mutex mutex;
    InputSystem* input = nullptr;
  };
  std::shared_ptr<UiLink> ui_link_;
  int ui_handler_ = -1;
  Scheduler scheduler_;  // last: its thread stops before the rest goes
};

// Brings the family up, registers XamSystem and InputSystem as services and feeds the input
// from the config's event source. Call after rex::xapi::InstallFileSystem: it tells the content
// packages whose profile they belong to.
std::unique_ptr<XamSystem> Install(const XamConfig& config);

}  // namespace rex::xam
