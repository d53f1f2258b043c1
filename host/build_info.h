#pragma once
// The build's version and the commit it was built from (taken at each build; a build outside a git
// checkout says so, one with uncommitted changes says that too). Linked by quarn and quarn-data.
#include <string>

extern const char* const kQuarnVersion;
extern const char* const kQuarnCommit;

// What --version prints: "PROGRAM VERSION (commit COMMIT)".
inline std::string QuarnVersionLine(const std::string& program) {
  return program + " " + kQuarnVersion + " (commit " + kQuarnCommit + ")";
}
