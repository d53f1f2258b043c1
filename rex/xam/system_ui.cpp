/*
 * Answers the system UI calls with log lines alone, for use when no other implementation is set.
 */
#include "rex/xam/system_ui.h"

#include "rex/core/log.h"

namespace rex::xam {

namespace {
auto& Log() {
  static auto logger = rex::log::Get("xam");
  return logger;
}
}  // namespace

// `done` runs before this returns, on the caller's thread, so the caller must have its
// asynchronous record begun and hold no lock that `done` takes.
void SystemUi::ShowMessageBox(const MessageBoxRequest& r, std::function<void(uint32_t)> done) {
  std::string buttons;
  for (auto& b : r.buttons) buttons += (buttons.empty() ? "" : " | ") + b;
  Log()->info("message box \"{}\": {} [{}] -> answered with button {}", r.title, r.text, buttons, r.focus_button);
  done(r.focus_button);
}

void SystemUi::ShowAchievements(uint32_t user) { Log()->info("achievements view for user {}", user); }

void SystemUi::ShowNotice(const std::string& text) { Log()->info("notice: {}", text); }

void SystemUi::ShowDiscError(const std::string& text) { Log()->error("{}", text); }

}  // namespace rex::xam
