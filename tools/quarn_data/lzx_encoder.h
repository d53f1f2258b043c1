#pragma once
// Our own small LZX encoder (verbatim and uncompressed blocks) writing the console's framing:
// frames of 32 KiB of output, each led by its compressed size (2 bytes big-endian, or 0xFF,
// output size, compressed size for a short last frame). Used for fixtures and sample data.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::lzx {

struct EncodeOptions {
  int window_bits = 17;               // 15..21
  uint32_t partition_size = 0x80000;  // the decoder resets every partition (a multiple of 32 KiB)
  bool compress = true;               // false: uncompressed blocks only
};

// One block, as one XMemDecompress call takes it (a fresh decoder state). The frames between two
// decoder resets make one verbatim block where that shrinks them, so the decoder builds one set
// of trees for them.
std::vector<uint8_t> EncodeBlock(const uint8_t* data, size_t size, const EncodeOptions& options = {});

// A compressed item: a 48-byte big-endian header (flags at 8, the codec parameters flags /
// window / partition at 12, sizes at 24..47), then blocks of at most `block_size` bytes of
// output, each led by its compressed length as a 32-bit big-endian word.
std::vector<uint8_t> EncodeItem(const uint8_t* data, size_t size, uint32_t block_size,
                                const EncodeOptions& options = {});

}  // namespace quarn::lzx
