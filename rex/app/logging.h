#pragma once
// Log set-up of the host program: every category logger (rex::log::Get) writes through one
// asynchronous sink to a coloured console sink and, with log_file, a file sink.
#include <string>

namespace rex {

// Applies log_file, log_level and log_verbose to every present and future category logger.
// False (with a line on the console) when the log file cannot be opened; the console log
// still works then.
bool SetupLogging();
// Writes out every queued line; returns once they are all in their sinks.
void FlushLogging();

}  // namespace rex
