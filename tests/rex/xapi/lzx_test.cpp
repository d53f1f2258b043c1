// Our LZX encoder against the XMem decompression calls: round trips at frame-edge sizes,
// windows and partitions, the compressed-item stepping, and corrupt blocks refused.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "rex/xapi/errors.h"
#include "rex/xapi/lzx_decoder.h"
#include "rex/xapi/records.h"
#include "tests/support/guest_fixture.h"
#include "tools/quarn_data/lzx_encoder.h"

PPC_EXTERN_FUNC(XMemCreateDecompressionContext);
PPC_EXTERN_FUNC(XMemDecompress);
PPC_EXTERN_FUNC(XMemDestroyDecompressionContext);

namespace quarn::test {
namespace {

using rex::xapi::kE_FAIL;
using rex::xapi::kE_INVALIDARG;

constexpr uint32_t kParams = 0x83200000, kWords = 0x83200100, kSrc = 0x83300000, kDst = 0x83B00000;
constexpr uint8_t kGuard = 0xCD;

// Text-like data (compresses well) or noise (does not).
std::vector<uint8_t> Sample(size_t n, bool noise, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  static const char* words[] = {"the ", "script ", "thread ", "waits ", "for ", "a ", "frame ", "\n", "menu ", "save "};
  size_t i = 0;
  while (i < n) {
    if (noise) {
      v[i++] = uint8_t(rng());
    } else {
      const char* w = words[rng() % 10];
      for (; *w && i < n; ++w) v[i++] = uint8_t(*w);
    }
  }
  return v;
}

class LzxTest : public GuestTest {
 protected:
  uint32_t Create(uint32_t window, uint32_t partition) {
    auto& p = rex::GuestRef<rex::xapi::X_XMEMCODEC_PARAMETERS_LZX>(base, kParams);
    p.flags = 0;
    p.window_size = window;
    p.partition_size = partition;
    uint32_t r = env.Call(XMemCreateDecompressionContext, 1u, kParams, 0u, kWords);
    EXPECT_EQ(r, 0u);
    return env.Read32(kWords);
  }
  // Decompresses one block into kDst with a guard area after the output size.
  uint32_t Decompress(uint32_t context, const std::vector<uint8_t>& block, uint32_t out_size, uint32_t& produced) {
    if (!block.empty()) std::memcpy(rex::GuestHost(base, kSrc), block.data(), block.size());
    std::memset(rex::GuestHost(base, kDst), kGuard, out_size + 4096);
    env.Write32(kWords + 4, out_size);
    uint32_t r = env.Call(XMemDecompress, context, kDst, kWords + 4, kSrc, uint32_t(block.size()));
    produced = env.Read32(kWords + 4);
    return r;
  }
  bool GuardIntact(uint32_t out_size) {
    const uint8_t* g = rex::GuestHost(base, kDst + out_size);
    return std::all_of(g, g + 4096, [](uint8_t b) { return b == kGuard; });
  }
};

TEST_F(LzxTest, RoundTripAtFrameEdges) {
  struct Case {
    size_t size;
    int window_bits;
    uint32_t partition;
    bool noise, compress;
  };
  const Case cases[] = {
      {1, 17, 0x80000, false, true},
      {100, 15, 0x8000, false, true},
      {32767, 17, 0x80000, false, true},
      {32768, 17, 0x80000, false, true},
      {32769, 16, 0x80000, false, true},
      {100000, 17, 0x80000, false, true},
      {100000, 17, 0x8000, false, true},  // the decoder resets every frame
      {300000, 21, 0x10000, false, true},
      {70000, 17, 0x80000, true, true},
      {70001, 17, 0x80000, false, false},
      {5, 15, 0x8000, true, false},
      {0x80000, 17, 0x80000, false, true},   // whole partitions: the decoder reads
                                             // on for a reset
      {0x100000, 17, 0x80000, false, true},  //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, window " << c.window_bits << ", partition " << c.partition
                                    << (c.noise ? ", noise" : "") << (c.compress ? "" : ", stored"));
    auto data = Sample(c.size, c.noise, uint32_t(c.size));
    quarn::lzx::EncodeOptions opt{c.window_bits, c.partition, c.compress};
    auto block = quarn::lzx::EncodeBlock(data.data(), data.size(), opt);
    if (c.compress && !c.noise && c.size > 1000) {
      EXPECT_LT(block.size(), data.size() / 2);
    }
    uint32_t dc = Create(1u << c.window_bits, c.partition);
    uint32_t produced = 0;
    EXPECT_EQ(Decompress(dc, block, uint32_t(c.size), produced), 0u);
    EXPECT_EQ(produced, c.size);
    EXPECT_EQ(std::memcmp(rex::GuestHost(base, kDst), data.data(), data.size()), 0);
    EXPECT_TRUE(GuardIntact(uint32_t(c.size)));
    env.Call(XMemDestroyDecompressionContext, dc);
  }
}

// The compressed-item format as the sound manager steps through it, one block per call.
TEST_F(LzxTest, ItemStepsBlockByBlock) {
  auto data = Sample(100000, false, 7);
  auto item = quarn::lzx::EncodeItem(data.data(), data.size(), 32768);
  std::memcpy(rex::GuestHost(base, kSrc), item.data(), item.size());
  ASSERT_EQ(env.Read32(kSrc + 28), 100000u);
  ASSERT_EQ(env.Read32(kSrc + 40), 32768u);
  ASSERT_EQ(uint32_t(env.Call(XMemCreateDecompressionContext, 1u, kSrc + 12, env.Read32(kSrc + 8), kWords)), 0u);
  uint32_t dc = env.Read32(kWords);
  uint32_t src = kSrc + 48, dst = kDst, remaining = 100000;
  std::vector<uint32_t> sizes;
  while (remaining) {
    uint32_t out = std::min(remaining, 32768u);
    uint32_t c = env.Read32(src);
    env.Write32(kWords + 4, out);
    ASSERT_EQ(uint32_t(env.Call(XMemDecompress, dc, dst, kWords + 4, src + 4, c)), 0u);
    sizes.push_back(env.Read32(kWords + 4));
    remaining -= env.Read32(kWords + 4);
    dst += out;
    src += 4 + c;
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{32768, 32768, 32768, 1696}));
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kDst), data.data(), data.size()), 0);
  env.Call(XMemDestroyDecompressionContext, dc);
}

// A block whose frames end before the output asked for gives what it holds, and says so.
TEST_F(LzxTest, ShortBlockGivesItsRealSize) {
  struct Case {
    size_t size;
    uint32_t asked;
  };
  const Case cases[] = {{1000, 32768}, {40000, 70000}, {32768, 100000}, {65536, 65537}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes asked as " << c.asked);
    auto data = Sample(c.size, false, uint32_t(c.size));
    auto block = quarn::lzx::EncodeBlock(data.data(), data.size());
    uint32_t dc = Create(0x20000, 0x80000);
    uint32_t produced = 0;
    EXPECT_EQ(Decompress(dc, block, c.asked, produced), 0u);
    EXPECT_EQ(produced, c.size);
    EXPECT_EQ(std::memcmp(rex::GuestHost(base, kDst), data.data(), data.size()), 0);
    EXPECT_EQ(rex::GuestHost(base, kDst)[c.size], kGuard);
    env.Call(XMemDestroyDecompressionContext, dc);
  }
}

TEST_F(LzxTest, CorruptBlocksAreRefusedWithinTheOutput) {
  auto data = Sample(70000, false, 3);
  auto good = quarn::lzx::EncodeBlock(data.data(), data.size());
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
  auto big_frame = good;
  big_frame[0] = 0x7F;  // the first frame claims more bytes than the block has
  cases.push_back({"frame size past the end", big_frame});
  auto bad_type = good;
  bad_type[3] |= 0xE0;  // block type 7 in the first bits
  cases.push_back({"bad block type", bad_type});
  auto noise = Sample(good.size(), true, 9);
  noise[0] = good[0];
  noise[1] = good[1];
  cases.push_back({"noise after a frame header", noise});
  cases.push_back({"empty", {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t dc = Create(0x20000, 0x80000);
    uint32_t produced = 1;
    EXPECT_EQ(Decompress(dc, c.block, 70000, produced), kE_FAIL);
    EXPECT_EQ(produced, 0u);
    EXPECT_TRUE(GuardIntact(70000));
    env.Call(XMemDestroyDecompressionContext, dc);
  }
}

TEST_F(LzxTest, ContextParametersAreChecked) {
  EXPECT_EQ(uint32_t(env.Call(XMemCreateDecompressionContext, 2u, 0u, 0u, kWords)), kE_INVALIDARG);
  auto& p = rex::GuestRef<rex::xapi::X_XMEMCODEC_PARAMETERS_LZX>(base, kParams);
  p.window_size = 0x30000;  // not a power of two
  p.partition_size = 0;
  EXPECT_EQ(uint32_t(env.Call(XMemCreateDecompressionContext, 1u, kParams, 0u, kWords)), kE_INVALIDARG);
  // No parameter record: the defaults.
  ASSERT_EQ(uint32_t(env.Call(XMemCreateDecompressionContext, 1u, 0u, 0u, kWords)), 0u);
  env.Call(XMemDestroyDecompressionContext, env.Read32(kWords));
}

}  // namespace
// A thread decoding one block after another, as the title's loads do, keeps its decoders'
// memory: after the first block of each window size no page is touched fresh (each first touch
// is a page fault, and they cost 1-5 ms a block on a busy machine), even when the allocator
// gives all it can back to the system between blocks, as it does on its own now and then.
TEST(LzxDecoderMemoryTest, BlockAfterBlockTouchesNoFreshPage) {
  auto data = Sample(0x20000, false, 7);
  std::map<int, std::vector<uint8_t>> blocks;
  for (int bits : {17, 21}) blocks[bits] = quarn::lzx::EncodeBlock(data.data(), data.size(), {bits});
  std::vector<uint8_t> out(data.size());
  long faults = -1;
  bool same = true;
  std::thread([&] {
    auto minor = [] {
      rusage u{};
      getrusage(RUSAGE_THREAD, &u);
      return u.ru_minflt;
    };
    for (auto& [bits, block] : blocks) {
      size_t produced = 0;
      same = same &&
             rex::xapi::LzxDecodeBlock(bits, rex::xapi::kLzxDefaultPartition, block.data(), block.size(), out.data(),
                                       out.size(), produced) &&
             out == data;
    }
    long before = minor();
    for (int i = 0; i < 40; ++i) {
      size_t produced = 0;
      int bits = i % 2 ? 17 : 21;
      const auto& block = blocks[bits];
      malloc_trim(0);
      same = same && rex::xapi::LzxDecodeBlock(bits, rex::xapi::kLzxDefaultPartition, block.data(), block.size(),
                                               out.data(), out.size(), produced);
    }
    faults = minor() - before;
  }).join();
  EXPECT_TRUE(same);
  EXPECT_EQ(out, data);
  EXPECT_EQ(faults, 0);
}

}  // namespace quarn::test
