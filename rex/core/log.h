#pragma once
// Log categories: one spdlog logger per category, sharing the sinks set up by the app.
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace rex {

std::shared_ptr<spdlog::logger> RegisterLogCategory(const std::string& name);

namespace log {
// The logger of a category, registered on first use.
std::shared_ptr<spdlog::logger> Get(const std::string& category);
// Replaces the sinks that every present and future category logger writes to.
void SetSinks(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level);
void FlushAll();
}  // namespace log

}  // namespace rex
