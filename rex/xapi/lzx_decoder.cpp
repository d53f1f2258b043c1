// The only file that knows libmspack's LZX decoder.
#include "rex/xapi/lzx_decoder.h"

#include <mspack.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
struct lzxd_stream;
struct lzxd_stream* lzxd_init(struct mspack_system* system, struct mspack_file* input, struct mspack_file* output,
                              int window_bits, int reset_interval, int input_buffer_size, off_t output_length,
                              char is_delta);
int lzxd_decompress(struct lzxd_stream* lzx, off_t out_bytes);
void lzxd_free(struct lzxd_stream* lzx);
}

namespace rex::xapi {

namespace {

struct MemFile {
  const uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

int MemRead(mspack_file* f, void* buf, int bytes) {
  auto* m = reinterpret_cast<MemFile*>(f);
  if (!m->in || bytes < 0) return -1;
  size_t n = std::min(size_t(bytes), m->size - m->pos);
  std::memcpy(buf, m->in + m->pos, n);
  m->pos += n;
  return int(n);
}

int MemWrite(mspack_file* f, void* buf, int bytes) {
  auto* m = reinterpret_cast<MemFile*>(f);
  if (!m->out || bytes < 0 || size_t(bytes) > m->size - m->pos) return -1;
  std::memcpy(m->out + m->pos, buf, size_t(bytes));
  m->pos += size_t(bytes);
  return bytes;
}

// libmspack allocates every decoder's window (128 KiB to 2 MiB) and buffers, and each block
// makes a decoder. Handed back to the allocator, those pages went back to the system often
// enough that blocks paid their first touches again (1-5 ms a block on a busy machine); a
// thread's freed decoder memory is kept for its next decoders instead, a few blocks of each size.
constexpr size_t kHeader = 16;  // the block's size, in front of it; keeps malloc's alignment
constexpr size_t kKeptBytes = 4u << 20, kKeptBlocks = 8;

struct KeptBlocks {
  std::vector<std::pair<size_t, uint8_t*>> blocks;
  size_t bytes = 0;
  ~KeptBlocks() {
    for (auto& b : blocks) std::free(b.second);
  }
};
thread_local KeptBlocks t_kept;

void* Alloc(mspack_system*, size_t bytes) {
  auto& kept = t_kept.blocks;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].first != bytes) continue;
    uint8_t* p = kept[i].second;
    kept.erase(kept.begin() + ptrdiff_t(i));
    t_kept.bytes -= bytes;
    return p + kHeader;
  }
  auto* p = static_cast<uint8_t*>(std::malloc(bytes + kHeader));
  if (!p) return nullptr;
  std::memcpy(p, &bytes, sizeof(bytes));
  return p + kHeader;
}

void Free(void* q) {
  if (!q) return;
  uint8_t* p = static_cast<uint8_t*>(q) - kHeader;
  size_t bytes = 0;
  std::memcpy(&bytes, p, sizeof(bytes));
  if (t_kept.blocks.size() < kKeptBlocks && t_kept.bytes + bytes <= kKeptBytes) {
    t_kept.blocks.emplace_back(bytes, p);
    t_kept.bytes += bytes;
    return;
  }
  std::free(p);
}

void Copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }
void Message(mspack_file*, const char*, ...) {}

mspack_system MakeSystem() {
  mspack_system s{};
  s.read = MemRead;
  s.write = MemWrite;
  s.alloc = Alloc;
  s.free = Free;
  s.copy = Copy;
  s.message = Message;
  return s;
}

// Joins the frames' LZX data into the one bit stream that the decoder reads, and counts the
// bytes they decode to: at most `dst_size`, fewer when the block ends early on a frame's end
// (its last frame then short, or whole).
bool Unframe(const uint8_t* src, size_t src_size, size_t dst_size, std::vector<uint8_t>& stream, size_t& total) {
  size_t pos = 0;
  total = 0;
  while (total < dst_size && (total == 0 || pos < src_size)) {
    size_t expect = std::min<size_t>(dst_size - total, kLzxFrameSize);
    if (pos + 2 > src_size) return false;
    size_t csize, usize = expect;
    if (src[pos] == 0xFF) {
      if (pos + 5 > src_size) return false;
      usize = (size_t(src[pos + 1]) << 8) | src[pos + 2];
      csize = (size_t(src[pos + 3]) << 8) | src[pos + 4];
      pos += 5;
      if (usize == 0 || usize > expect) return false;
    } else {
      csize = (size_t(src[pos]) << 8) | src[pos + 1];
      pos += 2;
    }
    if (csize == 0 || csize > src_size - pos) return false;
    stream.insert(stream.end(), src + pos, src + pos + csize);
    pos += csize;
    total += usize;
    if (usize < kLzxFrameSize && total < dst_size) break;  // a short frame ends the block
  }
  return true;
}

}  // namespace

bool LzxWindowBits(uint32_t window_size, int& bits) {
  for (int b = 15; b <= 21; ++b) {
    if (window_size == (1u << b)) {
      bits = b;
      return true;
    }
  }
  return false;
}

bool LzxDecodeBlock(int window_bits, uint32_t partition_size, const uint8_t* src, size_t src_size, uint8_t* dst,
                    size_t dst_size, size_t& produced) {
  produced = 0;
  if (dst_size == 0) return true;
  thread_local std::vector<uint8_t> stream;  // kept, as the decoders' memory is
  stream.clear();
  size_t total = 0;
  if (!Unframe(src, src_size, dst_size, stream, total)) return false;
  mspack_system sys = MakeSystem();
  MemFile in{stream.data(), nullptr, stream.size(), 0};
  MemFile out{nullptr, dst, total, 0};
  int reset_frames = int(partition_size / kLzxFrameSize);
  lzxd_stream* lzx = lzxd_init(&sys, reinterpret_cast<mspack_file*>(&in), reinterpret_cast<mspack_file*>(&out),
                               window_bits, reset_frames, 4096, off_t(total), 0);
  if (!lzx) return false;
  int rc = lzxd_decompress(lzx, off_t(total));
  lzxd_free(lzx);
  // At a partition's end the decoder reads on for the next reset and fails there after writing
  // every byte: the output is whole all the same.
  if (out.pos != total || (rc != MSPACK_ERR_OK && total % partition_size != 0)) return false;
  produced = total;
  return true;
}

}  // namespace rex::xapi
