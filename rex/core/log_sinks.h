#pragma once
// The back end of the log categories, for the few places that set up where lines go (the app's
// logging set-up, the console overlay, the tests' log capture).
#include <spdlog/sinks/sink.h>

#include <vector>

#include "rex/core/log.h"

namespace rex::log {

// Replaces the sinks that every present and future category logger writes to.
void SetSinks(std::vector<spdlog::sink_ptr> sinks, Level level);
std::vector<spdlog::sink_ptr> Sinks();
Level CurrentLevel();
// Adds a sink beside the present ones (once, however often it is asked); RemoveSink takes it out.
void AddSink(const spdlog::sink_ptr& sink);
void RemoveSink(const spdlog::sink_ptr& sink);

}  // namespace rex::log
