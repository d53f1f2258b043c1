#pragma once
// The title's executable image (default.xex): an XEX2 container whose basefile is stored raw.
//
// File layout, all words big-endian:
//   0x00  "XEX2"
//   0x04  module flags (1 = title)
//   0x08  file offset of the basefile
//   0x0C  0
//   0x10  file offset of the security info
//   0x14  optional header count n
//   0x18  n optional headers {key, value}: the key's low byte is the size of the data in
//         words; 0x00 means the value is the data itself, 0xFF that the value is the file
//         offset of a block that starts with its own size in bytes.
//   ...   the blocks, then the statics data, then (at a 4 KiB boundary) the basefile, which
//         runs to the end of the file.
// Security info: {block size (16), image size, load address, 0}.
// File format info (key 0x000003FF): {block size (8), encryption type (16-bit), compression
// type (16-bit)}; only 0 / 0 (none, stored raw) can be loaded.
// Image check (key 0x00F000FF, required): {block size (20), file size, function table
// fingerprint (64-bit), CRC-32}. The CRC-32 (zlib's) is over the whole file with its own four
// bytes taken as zero.
// Statics blocks (key 0x00F001FF, optional): {block size (4 + 12n), n entries {guest address,
// size, file offset}}, ascending and apart, each inside the statics region and its data in the
// file between the headers and the basefile.
// The basefile is the image from its load address on; bytes past its end up to the image
// size are zero. Statics outside the blocks are left as they are (zero in fresh memory).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rex/core/function_table.h"
#include "rex/core/memory.h"

namespace rex::xex {

constexpr uint32_t kMagic = 0x58455832;  // "XEX2"
constexpr uint32_t kModuleFlagTitle = 1;
constexpr uint32_t kHeaderFileFormatInfo = 0x000003FF;
constexpr uint32_t kHeaderEntryPoint = 0x00010100;
constexpr uint32_t kHeaderImageBaseAddress = 0x00010201;
constexpr uint32_t kHeaderDefaultStackSize = 0x00020200;
constexpr uint32_t kHeaderImageCheck = 0x00F000FF;
constexpr uint32_t kHeaderStaticsBlocks = 0x00F001FF;
constexpr uint32_t kBasefileAlignment = 0x1000;
// Room for the headers, the whole image range and the whole statics region; a larger file is
// refused from its size before it is read.
constexpr uint64_t kMaxFileSize = 32u << 20;

// Where a block of initialised statics lies in guest memory and in the file.
struct StaticsBlock {
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t file_offset = 0;  // set by Write and Parse
};

// Statics data to write: a guest address and its bytes.
struct StaticsData {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

struct ImageHeader {
  uint32_t module_flags = kModuleFlagTitle;
  uint32_t entry_point = 0;
  uint32_t image_base = 0;
  uint32_t image_size = 0;
  uint32_t stack_size = 0;  // 0: not given
  uint16_t encryption = 0;
  uint16_t compression = 0;
  uint64_t table_fingerprint = 0;  // of the function table the image was built with
  uint32_t basefile_offset = 0;
  uint32_t basefile_size = 0;
  uint32_t file_size = 0;
  uint32_t checksum = 0;
  std::vector<StaticsBlock> statics;
};

// The file for a header, a basefile and blocks of statics (offsets, sizes and the checksum are
// filled in).
std::vector<uint8_t> Write(const ImageHeader& header, std::span<const uint8_t> basefile,
                           std::span<const StaticsData> statics = {});

// Reads the header of a file; nullopt with `error` set for anything that is not a whole,
// well-formed container (bad magic, a header or block outside the file, a file cut short or
// extended, a checksum that does not match).
std::optional<ImageHeader> Parse(std::span<const uint8_t> file, std::string* error);

// Checks a file against the image layout and the function table the program was built for and
// maps its basefile and statics blocks into guest memory. Refuses, with `error` set and memory
// untouched, a file that does not parse, an encrypted or compressed basefile, another table
// fingerprint, a load address or image size other than `info`'s, a basefile larger than the
// image, an entry point outside the code range, or a range that is not mapped.
std::optional<ImageHeader> Load(std::span<const uint8_t> file, const PPCImageInfo& info, uint64_t table_fingerprint,
                                Memory& memory, std::string* error);

// Load of the file at `path`; a file larger than kMaxFileSize is refused before it is read.
std::optional<ImageHeader> LoadFile(const std::filesystem::path& path, const PPCImageInfo& info,
                                    uint64_t table_fingerprint, Memory& memory, std::string* error);

}  // namespace rex::xex
