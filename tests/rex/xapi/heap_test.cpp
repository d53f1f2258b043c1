/*
 * Exercises heap allocation by two routes: guest calls such as HeapAlloc and XPhysicalAlloc made
 * through env.Call, and direct calls on Heap objects. The fixture fetches the process heap handle
 * for the guest route, while some tests build a private Heap over a small range at 0x50000000,
 * where exact addresses and exhaustion are easy to arrange. Block contents are written and
 * compared through host pointers from GuestHost. The last test uses no fixture, because it has to
 * outlive the environment it checks.
 */
#include <cstring>
#include <vector>

#include "rex/core/service.h"
#include "rex/xapi/heap.h"
#include "tests/support/guest_fixture.h"

namespace {
using quarn::test::GuestTest;
using rex::xapi::Heap;
using rex::xapi::PhysicalHeap;
// The HEAP_ZERO_MEMORY bit of the HeapAlloc flags argument.
constexpr uint32_t kZero = 8;

class HeapTest : public GuestTest {
 protected:
  // This initializer makes a guest call, which works because the base fixture, and env with it, is
  // constructed first.
  uint32_t heap = env.Call(GetProcessHeap);
};

TEST_F(HeapTest, ProcessHeapIsTheInstalledDefaultHeap) {
  EXPECT_EQ(heap, env.heap().handle());
  uint32_t a = env.Call(HeapAlloc, heap, 0u, 100u);
  EXPECT_GE(a, rex::guest_map::kHeapBase);
  EXPECT_LT(a + 100, rex::guest_map::kHeapBase + quarn::test::GuestEnv::kDefaultHeapSize);
  EXPECT_EQ(uint32_t(env.Call(HeapSize, heap, 0u, a)), 100u);
}

TEST_F(HeapTest, ZeroFlagClearsARecycledBlock) {
  uint32_t a = env.Call(HeapAlloc, heap, 0u, 4096u);
  std::memset(rex::GuestHost(base, a), 0xAA, 4096);
  ASSERT_EQ(uint32_t(env.Call(HeapFree, heap, 0u, a)), 1u);
  uint32_t b = env.Call(HeapAlloc, heap, kZero, 4096u);
  ASSERT_EQ(b, a);  // the same space, so the fill really had to clear it
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, b), zeros.data(), 4096), 0);
}

// Only memory handed out before is filled: a zero block over a used and a fresh part, and a heap
// over a range that held bytes before it.
TEST_F(HeapTest, ZeroBlocksReadZeroOverUsedFreshAndEarlierBytes) {
  constexpr uint32_t kBase = 0x50000000, kSize = 0x10000;
  ASSERT_TRUE(env.memory().Commit(kBase, kSize, rex::Protect::kReadWrite, "earlier"));
  std::memset(rex::GuestHost(base, kBase), 0xEE, kSize);
  Heap h(env.memory(), kBase, kSize);
  std::vector<uint8_t> zeros(0x3000, 0);
  // Pass one reuses only space that was handed out before. Pass two covers 0x1000 used bytes and
  // 0x1000 never handed out, and pass three 0x2000 used and 0x1000 new.
  for (uint32_t size : {0x1000u, 0x2000u, 0x3000u}) {
    uint32_t a = h.Alloc(0x1000);
    ASSERT_EQ(a, kBase);
    std::memset(rex::GuestHost(base, a), 0xAA, 0x1000);
    ASSERT_TRUE(h.Free(a));
    uint32_t b = h.Alloc(size, true);
    ASSERT_EQ(b, kBase) << size;
    EXPECT_EQ(std::memcmp(rex::GuestHost(base, b), zeros.data(), size), 0) << size;
    std::memset(rex::GuestHost(base, b), 0xBB, size);
    ASSERT_TRUE(h.Free(b));
  }
  // The request equals the whole range, so it succeeds only if the heap's bookkeeping takes no
  // bytes from that range.
  uint32_t rest = h.Alloc(kSize, true);
  ASSERT_EQ(rest, kBase);
  zeros.assign(kSize, 0);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, rest), zeros.data(), kSize), 0);
}

TEST_F(HeapTest, BlocksAreAlignedAndDisjoint) {
  Heap& h = env.heap();
  struct Block {
    uint32_t addr, size;
  };
  std::vector<Block> blocks;
  for (uint32_t align : {16u, 32u, 256u, 4096u, 65536u}) {
    for (uint32_t size : {0u, 1u, 15u, 17u, 1000u}) {
      uint32_t a = h.Alloc(size, false, align);
      ASSERT_NE(a, 0u);
      EXPECT_EQ(a % align, 0u) << "align " << align << " size " << size;
      // An empty block counts as one byte here. With size 0 the overlap check would accept two
      // blocks at the same address, since a + 0 <= a holds.
      blocks.push_back({a, size ? size : 1});
    }
  }
  EXPECT_EQ(h.Alloc(1, false, 8) % 16, 0u) << "small alignments still give 16";
  // Ranges are half open, so blocks that merely touch pass.
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = i + 1; j < blocks.size(); ++j)
      EXPECT_TRUE(blocks[i].addr + blocks[i].size <= blocks[j].addr ||
                  blocks[j].addr + blocks[j].size <= blocks[i].addr)
          << i << " overlaps " << j;
  EXPECT_EQ(h.Alloc(64, false, 24), 0u) << "alignment that is not a power of two";
}

TEST_F(HeapTest, FreedNeighboursMergeForALargerBlock) {
  // Three blocks of 0x1000 fill this range exactly, leaving no room even for 16 bytes.
  Heap h(env.memory(), 0x50000000, 0x3000);
  uint32_t a = h.Alloc(0x1000), b = h.Alloc(0x1000), c = h.Alloc(0x1000);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(h.Alloc(16), 0u);
  // Free in an order that needs merging on both sides.
  EXPECT_TRUE(h.Free(a));
  EXPECT_TRUE(h.Free(c));
  // Freeing b has to join a before it and c after it. With either join missing, the longest free
  // run would be 0x2000 and the 0x3000 request below would fail.
  EXPECT_TRUE(h.Free(b));
  EXPECT_EQ(h.bytes_in_use(), 0u);
  EXPECT_EQ(h.Alloc(0x3000), 0x50000000u);
}

TEST_F(HeapTest, ExhaustionGivesZeroAndTheHeapRecovers) {
  Heap h(env.memory(), 0x50000000, 0x10000);
  uint32_t big = h.Alloc(0xC000);
  ASSERT_NE(big, 0u);
  // Only 0x4000 bytes remain after the 0xC000 block.
  EXPECT_EQ(h.Alloc(0x8000), 0u);
  // Rounding 0xFFFFFFFF up to a multiple of 16 wraps to 0 in 32 bits, which could then pass for a
  // tiny request.
  EXPECT_EQ(h.Alloc(0xFFFFFFFFu), 0u) << "a size that overflows when rounded";
  EXPECT_NE(h.Alloc(0x4000), 0u) << "the rest is still usable";
  EXPECT_TRUE(h.Free(big));
  EXPECT_NE(h.Alloc(0x8000), 0u);
}

TEST_F(HeapTest, FreeAndSizeRejectWhatIsNotALiveBlock) {
  uint32_t a = env.Call(HeapAlloc, heap, 0u, 0u);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(uint32_t(env.Call(HeapSize, heap, 0u, a)), 0u) << "a live zero-byte block";
  // Zero is a valid size, so HeapSize reports failure as 0xFFFFFFFF, whereas HeapFree reports it
  // as 0.
  EXPECT_EQ(uint32_t(env.Call(HeapSize, heap, 0u, a + 16)), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(env.Call(HeapFree, heap, 0u, a + 16)), 0u);
  EXPECT_EQ(uint32_t(env.Call(HeapFree, heap, 0u, a)), 1u);
  EXPECT_EQ(uint32_t(env.Call(HeapFree, heap, 0u, a)), 0u) << "double free";
  EXPECT_EQ(uint32_t(env.Call(HeapSize, heap, 0u, a)), 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t(env.Call(HeapFree, heap, 0u, 0u)), 1u) << "freeing null is allowed";
  EXPECT_EQ(uint32_t(env.Call(HeapAlloc, heap + 4, 0u, 16u)), 0u) << "unknown heap handle";
}

TEST_F(HeapTest, PhysicalAllocHonoursLimitAndPageAlignment) {
  // The arguments are size, highest physical address, alignment and protection. An alignment of 0
  // must still give a 4 KiB page boundary.
  uint32_t a = env.Call(XPhysicalAlloc, 100u, 0xFFFFFFFFu, 0u, 4u);
  EXPECT_GE(a, rex::guest_map::kPhysicalBase);
  EXPECT_EQ(a % 0x1000, 0u);
  uint32_t b = env.Call(XPhysicalAlloc, 0x10000u, 0xFFFFFFFFu, 0x10000u, 4u);
  EXPECT_EQ(b % 0x10000, 0u);
  // The block must end at or below the highest physical address given.
  uint32_t c = env.Call(XPhysicalAlloc, 0x1000u, 0x1FFEu, 0u, 4u);
  // The second page spans 0x1000 to 0x1FFF, so it misses the limit by a single byte.
  EXPECT_EQ(c, 0u) << "the first page is taken, the second would end past 0x1FFE";
  env.Call(XPhysicalFree, a);
  // The limit is inclusive: a page at physical 0 ends exactly at 0xFFF. It counts from the start
  // of physical memory, while the returned guest address has kPhysicalBase added.
  c = env.Call(XPhysicalAlloc, 0x1000u, 0xFFFu, 0u, 4u);
  EXPECT_EQ(c, rex::guest_map::kPhysicalBase);
  env.Call(XPhysicalFree, c);
  env.Call(XPhysicalFree, b);
  EXPECT_EQ(env.physical_heap().bytes_in_use(), 0u);
}

TEST(HeapFixture, ServicesAreRemovedWithTheEnvironment) {
  {
    quarn::test::GuestEnv env(false);
    EXPECT_EQ(rex::GetService<Heap>(), &env.heap());
    EXPECT_EQ(rex::GetService<PhysicalHeap>(), &env.physical_heap());
  }
  EXPECT_EQ(rex::GetService<Heap>(), nullptr);
  EXPECT_EQ(rex::GetService<PhysicalHeap>(), nullptr);
}

}  // namespace
