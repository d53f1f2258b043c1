/*
 * Gives out one logger per category and sends its lines to spdlog. A registry under one lock owns
 * the loggers, the shared sinks and the level; Get builds a logger from them, and a change of
 * sinks or level is applied to the loggers already made. Repeated warnings go through Admit first,
 * which keeps its own table under a second lock.
 */
#include "rex/core/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "rex/core/log_sinks.h"

namespace rex::log {

struct Logger::Backend {
  std::shared_ptr<spdlog::logger> logger;
};

void SetLevelOf(Logger& logger, Level level) {
  // The front's copy lets should_log turn a line away before formatting; spdlog filters by its own
  // level again, so the two are set together. The cast needs Level to keep spdlog's numbering.
  logger.level_.store(level, std::memory_order_relaxed);
  logger.backend_->logger->set_level(spdlog::level::level_enum(level));
}

namespace {
struct Entry {
  Logger::Backend backend;
  std::unique_ptr<Logger> front;
};
struct Registry {
  std::mutex mutex;
  // Nodes of std::map do not move, so the Backend pointer inside a Logger and the Logger pointers
  // given out stay valid as categories are added.
  std::map<std::string, Entry, std::less<>> loggers;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
  Level level = Level::kInfo;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives static destructors of other objects that log
  return *r;
}

// With the registry locked.
void Apply(Registry& r) {
  for (auto& [name, e] : r.loggers) {
    e.backend.logger->sinks() = r.sinks;
    SetLevelOf(*e.front, r.level);
  }
}
}  // namespace

namespace {
std::atomic<uint64_t> g_repeat_interval{1'000'000'000};
struct Repeat {
  uint64_t last_ns = 0;
  uint64_t held = 0;
  bool seen = false;
};
struct RepeatKey {
  // Compared as an address, not by its characters.
  const void* format;
  size_t cause;
  bool operator==(const RepeatKey&) const = default;
};
struct RepeatKeyHash {
  size_t operator()(const RepeatKey& k) const { return std::hash<const void*>{}(k.format) ^ (k.cause * 31); }
};
struct Repeats {
  std::mutex mutex;
  std::unordered_map<RepeatKey, Repeat, RepeatKeyHash> lines;
};
Repeats& repeats() {
  static Repeats* r = new Repeats;
  return *r;
}
}  // namespace

void SetRepeatInterval(uint64_t nanoseconds) { g_repeat_interval.store(nanoseconds, std::memory_order_relaxed); }
uint64_t RepeatInterval() { return g_repeat_interval.load(std::memory_order_relaxed); }

bool Logger::Admit(const void* key, size_t cause, uint64_t* held) {
  const uint64_t interval = RepeatInterval();
  if (interval == 0) return true;
  const uint64_t now =
      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count());
  auto& r = repeats();
  std::lock_guard lock(r.mutex);
  // Clearing also forgets the held counts, so a line seen before is written at once when it next
  // comes.
  if (r.lines.size() >= 4096) r.lines.clear();  // lines whose text is their cause can be many
  Repeat& line = r.lines[RepeatKey{key, cause}];
  // last_ns stays put while lines are held, so a steady stream still gets a line an interval. With
  // one second, warnings at 0, 0.3, 0.6 and 1.2 s write the first and the last, the last with held
  // = 2.
  if (line.seen && now - line.last_ns < interval) {
    ++line.held;
    return false;
  }
  line.seen = true;
  line.last_ns = now;
  *held = line.held;
  line.held = 0;
  return true;
}

void Logger::Write(Level level, std::string_view text) {
  backend_->logger->log(spdlog::level::level_enum(level), spdlog::string_view_t(text.data(), text.size()));
}

Logger* Get(std::string_view category) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(category);
  if (it != r.loggers.end()) return it->second.front.get();
  std::string name(category);
  Entry& e = r.loggers[name];
  e.backend.logger = std::make_shared<spdlog::logger>(name, r.sinks.begin(), r.sinks.end());
  e.front = std::make_unique<Logger>(name, &e.backend, r.level);
  // A new spdlog logger starts at its own default level, so the registry's is set on it here.
  SetLevelOf(*e.front, r.level);
  return e.front.get();
}

void SetSinks(std::vector<spdlog::sink_ptr> sinks, Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
  r.level = level;
  Apply(r);
}

std::vector<spdlog::sink_ptr> Sinks() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.sinks;
}

Level CurrentLevel() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.level;
}

void AddSink(const spdlog::sink_ptr& sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // A sink listed twice would write each line twice.
  if (std::find(r.sinks.begin(), r.sinks.end(), sink) != r.sinks.end()) return;
  r.sinks.push_back(sink);
  Apply(r);
}

void RemoveSink(const spdlog::sink_ptr& sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink), r.sinks.end());
  Apply(r);
}

void FlushAll() {
  auto& r = registry();
  std::unique_lock lock(r.mutex, std::try_to_lock);  // may run from a fault handler
  // A fault can strike while the lock is held, and waiting for it could hang; only the flush is
  // lost.
  if (!lock.owns_lock()) return;
  for (auto& [name, e] : r.loggers) e.backend.logger->flush();
}

}  // namespace rex::log
