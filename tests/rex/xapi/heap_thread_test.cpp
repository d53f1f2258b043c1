/*
 * Stresses one shared heap with eight threads that allocate, stamp, check and free blocks. Each
 * thread appends only to its own slot of kept, so those lists need no lock, and the surviving
 * blocks are compared once all threads have joined.
 */
#include <algorithm>
#include <thread>
#include <vector>

#include "rex/xapi/heap.h"
#include "tests/support/guest_fixture.h"

namespace {

// Many threads allocating, writing and freeing at once must never get overlapping blocks.
TEST(HeapThreads, ConcurrentBlocksNeverOverlap) {
  quarn::test::GuestEnv env(false, 16u << 20);
  rex::xapi::Heap& heap = env.heap();
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<uint32_t> mine;
      for (int i = 0; i < kRounds; ++i) {
        // Sizes run from 16 to 515; for i = 2 and t = 1 this gives 16 + 85 = 101.
        uint32_t size = 16 + (i * 37 + t * 11) % 500;
        uint32_t a = heap.Alloc(size, true);
        ASSERT_NE(a, 0u);
        // Stamp the block; a block shared with another thread shows up as a torn stamp.
        for (uint32_t k = 0; k < size; ++k) rex::GuestWrite8(env.base(), a + k, uint8_t(t));
        for (uint32_t k = 0; k < size; ++k) ASSERT_EQ(rex::GuestRead8(env.base(), a + k), uint8_t(t));
        // Each thread that finishes its rounds leaves 667 blocks live for the final check.
        if (i % 3 == 0) {
          kept[t].emplace_back(a, size);
        } else {
          ASSERT_TRUE(heap.Free(a));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::pair<uint32_t, uint32_t>> all;
  for (auto& k : kept) all.insert(all.end(), k.begin(), k.end());
  std::sort(all.begin(), all.end());
  // After sorting by address, comparing neighbours is enough to find an overlap.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].first + all[i - 1].second, all[i].first);
  for (auto& [a, size] : all) {
    EXPECT_EQ(heap.Size(a), size);
    EXPECT_TRUE(heap.Free(a));
  }
  EXPECT_EQ(heap.bytes_in_use(), 0u);
}

}  // namespace
