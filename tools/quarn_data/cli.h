#pragma once
// What the subcommands share: how they name a failure and read their input files. (--help, for
// every subcommand, is answered before it runs, from its usage in main.cpp.)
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

// A usage message on stderr; gives the exit code of a usage error, 2.
inline int UsageError(const std::string& usage) {
  std::fprintf(stderr, "usage: quarn-data %s\n", usage.c_str());
  return 2;
}

// Reads a whole input file; false after naming it (no such file, or it cannot be read).
inline bool ReadInput(const std::string& command, const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Fail(command, path, "no such file"), false;
  if (std::filesystem::is_directory(path, ec)) return Fail(command, path, "is a folder, not a file"), false;
  if (!ReadFile(path, bytes)) return Fail(command, path, "cannot be read"), false;
  return true;
}

}  // namespace quarn::data
