// quarn-data lzx [--block-size N] [--window-bits N] [--partition N] [--uncompressed] IN OUT
// Writes IN as a compressed item (48-byte header, then LZX blocks).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace quarn::data {

int LzxMain(int argc, char** argv) {
  quarn::lzx::EncodeOptions opt;
  uint32_t block_size = 0x8000;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> unsigned long {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quarn-data lzx: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return std::strtoul(argv[++i], nullptr, 0);
    };
    if (a == "--block-size") {
      block_size = uint32_t(value());
    } else if (a == "--window-bits") {
      opt.window_bits = int(value());
    } else if (a == "--partition") {
      opt.partition_size = uint32_t(value());
    } else if (a == "--uncompressed") {
      opt.compress = false;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2 || block_size == 0 || opt.window_bits < 15 || opt.window_bits > 21) {
    return kUsageError;
  }
  std::vector<uint8_t> data;
  if (!ReadInput("lzx", files[0], data)) return 1;
  auto item = quarn::lzx::EncodeItem(data.data(), data.size(), block_size, opt);
  std::ofstream out(files[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(item.data()), std::streamsize(item.size()));
  return out ? 0 : Fail("lzx", files[1], "cannot be written");
}

}  // namespace quarn::data
