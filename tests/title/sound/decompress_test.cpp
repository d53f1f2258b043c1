// Compressed items stepped block by block, and items that do not fit or do not decompress.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace quarn::test {
namespace {

// The seed alone fixes the bytes, so a failure repeats exactly. Eight letters carry three bits of
// information per byte, which leaves the LZX encoder something to compress.
std::vector<uint8_t> Data(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t("abcdefgh"[rng() % 8]);
  return v;
}

class DecompressTest : public GuestTest {
 protected:
  void SetUp() override { LoadBuiltImage(env); }
  // The item into a heap block as a bank read leaves it; its address.
  uint32_t Place(const std::vector<uint8_t>& item) {
    // Begin is given addresses without sizes, so the heap block is made exactly as long as the
    // item. The tests leave it allocated.
    uint32_t at = env.heap().Alloc(uint32_t(item.size()), true);
    std::memcpy(rex::GuestHost(base, at), item.data(), item.size());
    return at;
  }
  std::vector<uint8_t> Bytes(uint32_t addr, size_t n) {
    const uint8_t* p = rex::GuestHost(base, addr);
    return {p, p + n};
  }
  // 0 means that more blocks remain and 1 that the item has ended. A failed item also gives 1, so
  // the tests below tell failure from success by the log and the output.
  uint32_t Step() { return env.Call(SoundDecompressStep).u32(); }
};

TEST_F(DecompressTest, OneBlockAStep) {
  struct Case {
    size_t size;
    uint32_t block;
    std::vector<uint32_t> asked;  // out size of each step
  };
  // 100000 = 3 x 32768 + 1696, so the fourth step asks for the short remainder. An empty item
  // still takes one step, which asks for 0 bytes and ends it.
  const Case cases[] = {
      {100000, 32768, {32768, 32768, 32768, 1696}},
      {32768, 32768, {32768}},
      {0, 32768, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto data = Data(c.size, uint32_t(c.size));
    auto item = lzx::EncodeItem(data.data(), data.size(), c.block);
    // The 16 extra bytes keep the destination a real heap block when the item is empty.
    uint32_t src = Place(item), dst = env.heap().Alloc(uint32_t(c.size) + 16, true);
    env.Call(SoundDecompressBegin, src, dst);
    std::vector<uint32_t> asked, results;
    // Blocks start after the 48-byte header, each with a 4-byte compressed length in front. The
    // test walks this chain itself instead of trusting the stepper's source pointer.
    uint32_t next = src + 48;
    for (size_t s = 0; s < c.asked.size(); ++s) {
      // Read before the step, because the step moves on to the next block.
      uint32_t len = env.Read32(next);
      results.push_back(Step());
      asked.push_back(env.Read32(gSoundDecompOutSize));
      next += 4 + len;
      EXPECT_EQ(env.Read32(gSoundDecompSource), next) << "each step moves on by 4 + c";
    }
    EXPECT_EQ(asked, c.asked);
    // For 100000 bytes this is 0, 0, 0, 1: the step that writes the last block reports the end
    // itself, with no extra call needed.
    std::vector<uint32_t> want(c.asked.size() - 1, 0);
    want.push_back(1);
    EXPECT_EQ(results, want);
    EXPECT_EQ(Bytes(dst, c.size), data);
    EXPECT_EQ(Step(), 1u) << "after the last block";
  }
}

TEST_F(DecompressTest, ItemsThatCannotBeDecompressedEndAsFailed) {
  auto data = Data(100000, 5);
  auto good = lzx::EncodeItem(data.data(), data.size(), 32768);
  // Item fields are big-endian, as the guest reads them.
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    const uint8_t be[4] = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
    std::copy(be, be + 4, v.begin() + long(at));
  };
  // Offset of the second block's length field: 48 for the header, 4 for the first length, then the
  // first block's c bytes. With c = 1000 it would be 1052.
  auto second_block = [&](const std::vector<uint8_t>& v) {
    size_t c = size_t(v[48]) << 24 | size_t(v[49]) << 16 | size_t(v[50]) << 8 | v[51];
    return 48 + 4 + c;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> item;
    uint32_t room;
    // -1 marks items turned down before any block is decompressed. The step loop then runs zero
    // times, and the output check at the end applies.
    int steps_before;  // steps that go well before the failing one
    const char* logged;
  };
  std::vector<Case> cases;
  cases.push_back({"larger than the destination", good, 99999, -1, "100000 bytes do not fit"});
  auto zero_block = good;
  put32(zero_block, 40, 0);
  cases.push_back({"a block size of 0", zero_block, 100000, -1, "block size of 0"});
  auto corrupt = good;
  // The + 4 skips the length field, which stays valid, so the failure comes from decoding and not
  // from finding the block. The first block is untouched and still succeeds.
  corrupt[second_block(good) + 4 + 3] ^= 0xE0;  // the second block's first LZX bits
  cases.push_back({"a corrupt second block", corrupt, 100000, 1, "gave 0 of 32768 bytes"});
  // The first block holds 1,000 bytes where 32,768 are due.
  auto short_data = Data(1000, 6);
  auto short_block = lzx::EncodeBlock(short_data.data(), short_data.size());
  // The header is kept from the good item, so it still promises 100000 bytes in blocks of 32768;
  // the first block alone breaks that promise.
  auto short_item = std::vector<uint8_t>(good.begin(), good.begin() + 48);
  short_item.resize(52);
  put32(short_item, 48, uint32_t(short_block.size()));
  short_item.insert(short_item.end(), short_block.begin(), short_block.end());
  short_item.insert(short_item.end(), good.begin() + long(second_block(good)), good.end());
  cases.push_back({"a short block", short_item, 100000, 0, "gave 1000 of 32768 bytes"});
  // The item stops right after the second length field, so the huge length put there has no data
  // behind it.
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + long(second_block(good)) + 4);
  put32(cut, second_block(good), 0x7FFFFFFF);
  cases.push_back({"a block length past memory", cut, 100000, 1, "the item fails"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture lines("sound");
    uint32_t src = Place(c.item), dst = env.heap().Alloc(c.room + 4096, true);
    // The room is known from the destination's heap block alone, so this case needs one of exactly
    // 99999 bytes; the 4096 spare bytes of the first allocation would let the item fit.
    if (c.room < 100000) {
      env.heap().Free(dst);
      dst = env.heap().Alloc(c.room, true);
    }
    env.Call(SoundDecompressBegin, src, dst);
    for (int s = 0; s < c.steps_before; ++s) EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(Step(), 1u) << "the failing step ends the item";
    EXPECT_TRUE(lines.Contains(c.logged)) << testing::PrintToString(lines.lines());
    // Taken after the failure, so an unchanged pointer proves that the next call neither retries
    // the block nor skips to the one after it.
    uint32_t after = env.Read32(gSoundDecompDest);
    EXPECT_EQ(Step(), 1u);
    EXPECT_EQ(env.Read32(gSoundDecompDest), after) << "later steps do nothing";
    // The other cases may already have written output before failing, so an untouched destination
    // can be expected just for these.
    if (c.steps_before < 0) {
      EXPECT_EQ(Bytes(dst, 16), std::vector<uint8_t>(16, 0)) << "nothing decompressed";
    }
  }
}

}  // namespace
}  // namespace quarn::test
