#include "rex/core/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <map>
#include <mutex>

namespace rex {
namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
  spdlog::level::level_enum level = spdlog::level::info;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives static destructors of other objects that log
  return *r;
}
}  // namespace

std::shared_ptr<spdlog::logger> RegisterLogCategory(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(name);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(name, r.sinks.begin(), r.sinks.end());
  logger->set_level(r.level);
  r.loggers.emplace(name, logger);
  return logger;
}

namespace log {
std::shared_ptr<spdlog::logger> Get(const std::string& category) { return RegisterLogCategory(category); }

void SetSinks(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks = std::move(sinks);
  r.level = level;
  for (auto& [name, logger] : r.loggers) {
    logger->sinks() = r.sinks;
    logger->set_level(level);
  }
}

void FlushAll() {
  auto& r = registry();
  std::unique_lock lock(r.mutex, std::try_to_lock);  // may run from a fault handler
  if (!lock.owns_lock()) return;
  for (auto& [name, logger] : r.loggers) logger->flush();
}
}  // namespace log

}  // namespace rex
