// quarn-data lzx [--block-size N] [--window-bits N] [--partition N] [--uncompressed] IN OUT
// Writes IN as a compressed item (48-byte header, then LZX blocks).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace quarn::data {

// Gives kUsageError for bad arguments, which main answers with the usage text, and 1 when a file
// cannot be read or written.
int LzxMain(int argc, char** argv) {
  quarn::lzx::EncodeOptions opt;
  // The parser fills a uint32_t while the option is an int, so the window bits take a detour
  // through this copy. The default block is exactly one 32 KiB frame.
  uint32_t block_size = 0x8000, window_bits = uint32_t(opt.window_bits);
  std::vector<std::string> files;
  ArgReader args("lzx", argc, argv);
  for (std::string a; args.Next(a);) {
    if (a == "--block-size") {
      // The lower bound of 1 matters: EncodeItem throws on a block size of 0.
      args.Number(a, 1, UINT32_MAX, block_size);
    } else if (a == "--window-bits") {
      args.Number(a, 15, 21, window_bits);
    } else if (a == "--partition") {
      // Anything below 32768 rounds down to no partition at all, so a block then has no resets
      // inside it.
      args.Number(a, 0, UINT32_MAX, opt.partition_size);
    } else if (a == "--uncompressed") {
      opt.compress = false;
    } else {
      files.push_back(a);
    }
  }
  if (!args.ok() || files.size() != 2) return kUsageError;
  opt.window_bits = int(window_bits);
  std::vector<uint8_t> data;
  if (!ReadInput("lzx", files[0], data)) return 1;
  auto item = quarn::lzx::EncodeItem(data.data(), data.size(), block_size, opt);
  std::ofstream out(files[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(item.data()), std::streamsize(item.size()));
  // A failed open leaves the stream in a failed state, so this test covers that too.
  return out ? 0 : Fail("lzx", files[1], "cannot be written");
}

}  // namespace quarn::data
