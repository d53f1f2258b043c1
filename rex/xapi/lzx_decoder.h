#pragma once
// One block of the console's framed LZX: frames of 32 KiB of output, each led by its
// compressed size as a big-endian 16-bit word, or by 0xFF, the frame's 16-bit output size and
// its 16-bit compressed size. Every block starts from a fresh decoder state.
#include <cstddef>
#include <cstdint>

namespace rex::xapi {

constexpr uint32_t kLzxFrameSize = 0x8000;
constexpr uint32_t kLzxDefaultWindow = 0x20000;
constexpr uint32_t kLzxDefaultPartition = 0x80000;

// log2 of a window size of 32 KiB to 2 MiB (a power of two); false for any other size.
bool LzxWindowBits(uint32_t window_size, int& bits);

// Decodes up to `dst_size` bytes: the block's frames may end before that (a short block), and
// `produced` is then what they hold. False (and `produced` 0) on corrupt input; never writes
// past dst + dst_size.
bool LzxDecodeBlock(int window_bits, uint32_t partition_size, const uint8_t* src, size_t src_size, uint8_t* dst,
                    size_t dst_size, size_t& produced);

}  // namespace rex::xapi
