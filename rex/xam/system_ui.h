#pragma once
// What the system shows over the game: message boxes, the achievements view, short notices
// and the disc-error message. The overlay layer implements this; until it does, the default
// answers every message box at once with its focus button and logs what would be shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rex::xam {

struct MessageBoxRequest {
  uint32_t user = 0;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  uint32_t focus_button = 0;
  uint32_t flags = 0;
};

class SystemUi {
 public:
  virtual ~SystemUi() = default;
  // Shows the box; `done` gets the chosen button once the player closes it (any thread, once).
  virtual void ShowMessageBox(const MessageBoxRequest& request, std::function<void(uint32_t button)> done);
  virtual void ShowAchievements(uint32_t user);
  virtual void ShowNotice(const std::string& text);
  // An achievement newly written (its first unlock only), with its time in seconds since 1970.
  virtual void AchievementUnlocked(uint32_t /*id*/, int64_t /*unix_time*/) {}
  virtual void ShowDiscError(const std::string& text);
};

}  // namespace rex::xam
