#pragma once
// What the subcommands share: how they name a failure and read their input files. Their usage
// text is main.cpp's: --help is answered from it before a subcommand runs, and a usage error
// (kUsageError) is followed by it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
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

}  // namespace quarn::data
