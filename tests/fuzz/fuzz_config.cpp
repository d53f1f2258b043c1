// The configuration file (TOML) as the command line's --config reads it. Any file gives a
// usage exit or a start; never a crash or an escaping exception.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "rex/app/cvar_registry.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::string ConfigPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && dir[0] ? dir : "/tmp") + "/quarn_fuzz_config_" + std::to_string(getpid()) + ".toml";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The usage messages of every refused file would drown the fuzzer's own output.
  static NullBuffer sink;
  std::cerr.rdbuf(&sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ConfigPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::string program = "quarn", config = "--config", file = path;
  char* argv[] = {program.data(), config.data(), file.data(), nullptr};
  auto code = rex::cvar::ParseCommandLine(3, argv, program);
  if (code && *code != 2) {
    std::fprintf(stderr, "fuzz_config: exit code %d for a configuration file\n", *code);
    std::abort();
  }
  std::cerr.clear();
  std::remove(path.c_str());
  return 0;
}
