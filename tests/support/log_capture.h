#pragma once
// Collects the lines one log category writes while the capture lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

// Repeated lines are all written while a capture lives (a test counts each line its calls
// write), unless `hold_repeats` keeps the program's rule of one a second.
class LogCapture {
 public:
  explicit LogCapture(std::string category, bool hold_repeats = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as "[level] text".
  std::vector<std::string> lines() const;
  bool Contains(const std::string& text) const;
  size_t Lines() const { return lines().size(); }

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  uint64_t saved_interval_;
};

}  // namespace quarn::test
