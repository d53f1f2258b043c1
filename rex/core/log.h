#pragma once
// Log categories. Call sites format with fmt and hand the finished line to an out-of-line back
// end (spdlog, behind rex/core/log_sinks.h), so a file that logs does not compile the logging
// library. A line below the category's level is not formatted at all.
#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace rex::log {

// The back end's numbering, from the finest to none.
enum class Level : int { kTrace = 0, kDebug, kInfo, kWarn, kError, kCritical, kOff };

class Logger {
 public:
  struct Backend;
  Logger(std::string name, Backend* backend, Level level) : name_(std::move(name)), backend_(backend), level_(level) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const { return name_; }
  Level level() const { return level_.load(std::memory_order_relaxed); }
  bool should_log(Level level) const { return level >= this->level() && level != Level::kOff; }

  template <typename... A>
  void trace(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kTrace, format, std::forward<A>(args)...);
  }
  template <typename... A>
  void debug(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kDebug, format, std::forward<A>(args)...);
  }
  template <typename... A>
  void info(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kInfo, format, std::forward<A>(args)...);
  }
  template <typename... A>
  void warn(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kWarn, format, std::forward<A>(args)...);
  }
  template <typename... A>
  void error(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kError, format, std::forward<A>(args)...);
  }
  template <typename... A>
  void critical(fmt::format_string<A...> format, A&&... args) {
    Log(Level::kCritical, format, std::forward<A>(args)...);
  }

  // A warning repeated from one place (its format text) is written at most once an
  // interval, the line after a pause saying how many like it were held back.
  template <typename... A>
  void Log(Level level, fmt::format_string<A...> format, A&&... args) {
    if (!should_log(level)) return;
    if (level != Level::kWarn) {
      Write(level, fmt::vformat(format, fmt::make_format_args(args...)));
      return;
    }
    uint64_t held = 0;
    const fmt::string_view text = format;
    std::string line;
    if (text.size() == 2 && text[0] == '{' && text[1] == '}') {
      // A bare placeholder: the line itself is the cause.
      line = fmt::vformat(format, fmt::make_format_args(args...));
      if (!Admit(text.data(), std::hash<std::string>{}(line), &held)) return;
    } else {
      if (!Admit(text.data(), 0, &held)) return;
      line = fmt::vformat(format, fmt::make_format_args(args...));
    }
    if (held != 0) line += fmt::format(" ({} more like this held back)", held);
    Write(level, line);
  }
  // Hands one finished line to the back end.
  void Write(Level level, std::string_view text);
  // Whether a line of format text `key` (and `cause`, a hash of the line for a bare "{}") is
  // written now; when it is, `held` counts the lines of
  // that text held back since the last one written.
  bool Admit(const void* key, size_t cause, uint64_t* held);

 private:
  friend void SetLevelOf(Logger& logger, Level level);
  std::string name_;
  Backend* backend_;
  std::atomic<Level> level_;
};

// The interval of repeated lines (one second; tests shorten or lengthen it), and whether they
// are held back at all.
void SetRepeatInterval(uint64_t nanoseconds);
uint64_t RepeatInterval();

// The logger of a category, registered on first use; it lives as long as the process.
Logger* Get(std::string_view category);
// Writes out what every category has buffered.
void FlushAll();

}  // namespace rex::log

namespace rex {
inline log::Logger* RegisterLogCategory(std::string_view name) { return log::Get(name); }
}  // namespace rex
