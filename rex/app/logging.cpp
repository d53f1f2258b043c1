#include "rex/app/logging.h"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "rex/app/host_cvars.h"
#include "rex/core/log_sinks.h"

namespace rex {
namespace {

// Hands each line to a worker thread that writes it to the real sinks, so a slow console or
// disk never stalls a guest thread. A full queue makes the writer wait rather than drop lines.
class AsyncSink final : public spdlog::sinks::sink {
 public:
  static constexpr size_t kCapacity = 8192;

  explicit AsyncSink(std::vector<spdlog::sink_ptr> targets) : targets_(std::move(targets)) {
    worker_ = std::thread([this] { Run(); });
  }
  // Runs when a new set-up replaces this sink: what is queued is written first.
  ~AsyncSink() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    not_empty_.notify_one();
    worker_.join();
  }

  void log(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return queue_.size() < kCapacity; });
    queue_.emplace_back(msg);
    ++queued_;
    not_empty_.notify_one();
  }

  // Waits (a bounded time: this also runs from the fault handler) until every line queued so
  // far is written, then flushes the targets.
  void flush() override {
    std::unique_lock lock(mutex_);
    uint64_t target = queued_;
    not_empty_.notify_one();
    drained_.wait_for(lock, std::chrono::seconds(2), [&] { return written_ >= target; });
    for (auto& s : targets_) s->flush();
  }

  void set_pattern(const std::string& pattern) override {
    std::lock_guard lock(mutex_);
    for (auto& s : targets_) s->set_pattern(pattern);
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    std::lock_guard lock(mutex_);
    for (auto& s : targets_) s->set_formatter(formatter->clone());
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      not_empty_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      spdlog::details::log_msg_buffer msg = std::move(queue_.front());
      queue_.pop_front();
      not_full_.notify_one();
      // Targets are called outside the queue lock, one line at a time, in order.
      lock.unlock();
      for (auto& s : targets_) {
        if (s->should_log(msg.level)) s->log(msg);
      }
      lock.lock();
      ++written_;
      drained_.notify_all();
    }
  }

  std::vector<spdlog::sink_ptr> targets_;
  std::mutex mutex_;
  std::condition_variable not_empty_, not_full_, drained_;
  std::deque<spdlog::details::log_msg_buffer> queue_;
  uint64_t queued_ = 0, written_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

spdlog::level::level_enum LevelOf(const std::string& name) {
  if (name == "warning") return spdlog::level::warn;
  return spdlog::level::from_str(name);  // the flag's check keeps the names valid
}

}  // namespace

bool SetupLogging() {
  bool ok = true;
  const bool verbose = cvars::log_verbose.get();
  const auto level = verbose ? spdlog::level::trace : LevelOf(cvars::log_level.get());
  const std::string pattern = verbose ? "[%H:%M:%S.%e] [%t] [%n] [%^%l%$] %v" : "[%H:%M:%S.%e] [%n] [%^%l%$] %v";

  std::vector<spdlog::sink_ptr> targets{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
  if (!cvars::log_file.get().empty()) {
    try {
      targets.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(cvars::log_file.get(), true));
    } catch (const spdlog::spdlog_ex& e) {
      ok = false;
      targets[0]->log(spdlog::details::log_msg("log", spdlog::level::err,
                                               "cannot open the log file " + cvars::log_file.get() + ": " + e.what()));
    }
  }
  for (auto& s : targets) s->set_pattern(pattern);
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit([] { FlushLogging(); }); });
  log::SetSinks({std::make_shared<AsyncSink>(std::move(targets))}, log::Level(level));
  return ok;
}

void FlushLogging() { log::FlushAll(); }

}  // namespace rex
