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
// Security info: {block size (16), image size, load address, 0}.
// File format info (key 0x000003FF): {block size (8), encryption type (16-bit), compression
// type (16-bit)}; only 0 / 0 (none, stored raw) can be loaded.
// The basefile is the image from its load address on; bytes past its end up to the image
// size are zero.
#include <cstdint>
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
constexpr uint32_t kBasefileAlignment = 0x1000;

struct ImageHeader {
  uint32_t module_flags = kModuleFlagTitle;
  uint32_t entry_point = 0;
  uint32_t image_base = 0;
  uint32_t image_size = 0;
  uint32_t stack_size = 0;  // 0: not given
  uint16_t encryption = 0;
  uint16_t compression = 0;
  uint32_t basefile_offset = 0;
  uint32_t basefile_size = 0;
};

// The file for a header and a basefile (offsets and the basefile size are filled in).
std::vector<uint8_t> Write(const ImageHeader& header, std::span<const uint8_t> basefile);

// Reads the header of a file; nullopt with `error` set for anything that is not a well-formed
// container (bad magic, a header or block outside the file).
std::optional<ImageHeader> Parse(std::span<const uint8_t> file, std::string* error);

// Checks a file against the image layout the program was built for and maps its basefile into
// guest memory. Refuses, with `error` set and memory untouched, a file that does not parse, an
// encrypted or compressed basefile, a load address or image size other than `info`'s, a
// basefile larger than the image, an entry point outside the code range, or an image range
// that is not mapped.
std::optional<ImageHeader> Load(std::span<const uint8_t> file, const PPCImageInfo& info, Memory& memory,
                                std::string* error);

}  // namespace rex::xex
