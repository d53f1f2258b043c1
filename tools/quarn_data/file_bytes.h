#pragma once
// A whole file as bytes, for the subcommands that read one.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quarn::data {

// False when the file cannot be opened.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace quarn::data
