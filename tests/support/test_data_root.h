#pragma once
// A game root of the tests' own data (QUARN_TEST_DATA) copied into a test's folder, with start-up
// scripts of the test's own in place of the data's.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quarn::test {

// `scripts` are assembled script files by number (362 is the start-up script); gives `dir`.
inline std::filesystem::path TestDataWithScripts(const std::filesystem::path& dir,
                                                 const std::map<int, std::vector<uint8_t>>& scripts) {
  namespace fs = std::filesystem;
  fs::copy(QUARN_TEST_DATA, dir, fs::copy_options::recursive);
  for (const auto& [n, file] : scripts) {
    std::ofstream(dir / "script" / (std::to_string(n) + ".qsc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  return dir;
}

}  // namespace quarn::test
