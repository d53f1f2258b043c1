#pragma once
// What the subcommands share: how they name a failure, read their options and their input
// files. Their usage text is main.cpp's: --help is answered from it before a subcommand runs,
// and a usage error (kUsageError) is followed by it.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/quarn_data/file_bytes.h"

namespace quarn::data {

// "quarn-data COMMAND: WHAT: WHY" on stderr; gives the exit code of a failure, 1.
inline int Fail(const std::string& command, const std::string& what, const std::string& why) {
  std::fprintf(stderr, "quarn-data %s: %s: %s\n", command.c_str(), what.c_str(), why.c_str());
  return 1;
}

// The exit code of a usage error; main.cpp then prints the subcommand's usage.
constexpr int kUsageError = 2;

// Reads a whole input file; false after naming it (no such file, or it cannot be read).
inline bool ReadInput(const std::string& command, const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Fail(command, path, "no such file"), false;
  if (std::filesystem::is_directory(path, ec)) return Fail(command, path, "is a folder, not a file"), false;
  if (!ReadFile(path, bytes)) return Fail(command, path, "cannot be read"), false;
  return true;
}

// A subcommand's arguments, read in order: an option takes its values with Text, Number or
// Size; the others are its plain arguments. A missing or bad value is named on stderr and the
// read is a usage error from then on (ok() false, Next() ends).
class ArgReader {
 public:
  ArgReader(std::string command, int argc, char** argv) : command_(std::move(command)), argc_(argc), argv_(argv) {}

  // The next argument; false at the end or after an error.
  bool Next(std::string& arg) {
    if (!ok_ || i_ >= argc_) return false;
    arg = argv_[i_++];
    return true;
  }
  // The value that follows `option`.
  bool Text(const std::string& option, std::string& value) {
    if (!ok_) return false;
    if (i_ >= argc_) return Bad(option, "needs a value");
    value = argv_[i_++];
    return true;
  }
  // A whole number from lo to hi (decimal, or hexadecimal after 0x).
  bool Number(const std::string& option, uint32_t lo, uint32_t hi, uint32_t& value) {
    std::string text;
    if (!Text(option, text)) return false;
    if (!ParseNumber(text, lo, hi, value)) {
      return Bad(option,
                 "takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text);
    }
    return true;
  }
  // A whole number from lo to hi, which may be negative.
  bool Signed(const std::string& option, int32_t lo, int32_t hi, int32_t& value) {
    std::string text;
    if (!Text(option, text)) return false;
    bool negative = !text.empty() && text[0] == '-';
    uint32_t magnitude = 0;
    bool ok = ParseNumber(text.substr(negative ? 1 : 0), 0, UINT32_MAX, magnitude);
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (!ok || v < lo || v > hi) {
      return Bad(option,
                 "takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text);
    }
    value = int32_t(v);
    return true;
  }
  // WxH, each side from lo to hi.
  bool Size(const std::string& option, uint32_t lo, uint32_t hi, uint32_t& w, uint32_t& h) {
    std::string text;
    if (!Text(option, text)) return false;
    size_t x = text.find('x');
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), lo, hi, w) ||
        !ParseNumber(text.substr(x + 1), lo, hi, h)) {
      return Bad(option, "takes WxH, each from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text);
    }
    return true;
  }
  // Names a value that was read but cannot be taken.
  bool Bad(const std::string& option, const std::string& why) {
    if (ok_) std::fprintf(stderr, "quarn-data %s: %s %s\n", command_.c_str(), option.c_str(), why.c_str());
    ok_ = false;
    return false;
  }
  bool ok() const { return ok_; }

  static bool ParseNumber(const std::string& text, uint32_t lo, uint32_t hi, uint32_t& value) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[hex ? 2 : 0]))) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (*end || errno == ERANGE || v < lo || v > hi) return false;
    value = uint32_t(v);
    return true;
  }

 private:
  std::string command_;
  int argc_;
  char** argv_;
  int i_ = 0;
  bool ok_ = true;
};

}  // namespace quarn::data
