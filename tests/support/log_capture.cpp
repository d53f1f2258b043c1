/*
 * Adds a sink to the program's log that keeps the lines of one category in memory, and removes it
 * when the capture goes. Queries work on a copy of the lines taken under the sink's lock, so other
 * threads may go on logging meanwhile.
 */
#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "rex/core/log_sinks.h"

namespace quarn::test {

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  explicit Sink(std::string c) : category_(std::move(c)) {}

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // The base sink calls this with `mutex_` already held; locking it here again would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.logger_name.data(), msg.logger_name.size()) != category_) return;
    auto level = spdlog::level::to_string_view(msg.level);
    lines_.push_back("[" + std::string(level.data(), level.size()) + "] " +
                     std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::string category_;
  std::vector<std::string> lines_;
};

LogCapture::LogCapture(std::string category, bool hold_repeats)
    : sink_(std::make_shared<Sink>(std::move(category))), saved_interval_(rex::log::RepeatInterval()) {
  if (!hold_repeats) rex::log::SetRepeatInterval(0);
  rex::log::AddSink(sink_);
}

// Puts back the interval found at construction, so captures that overlap in time have to end in
// reverse order.
LogCapture::~LogCapture() {
  rex::log::RemoveSink(sink_);
  rex::log::SetRepeatInterval(saved_interval_);
}

std::vector<std::string> LogCapture::lines() const { return sink_->Lines(); }

bool LogCapture::Contains(const std::string& text) const {
  for (const auto& line : sink_->Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quarn::test
