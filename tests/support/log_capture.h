#pragma once
// Collects the lines one log category writes while the capture lives.
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

class LogCapture {
 public:
  explicit LogCapture(std::string category);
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
};

}  // namespace quarn::test
