/*
 * Maps 4 MiB of fresh memory, writes every seventh page, warms the range in two pieces and checks
 * through mincore that all of it is resident with its bytes unchanged.
 */
#include "rex/core/page_warmer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

size_t Resident(const uint8_t* p, size_t bytes) {
  // mincore fills one byte per 4096-byte page, with the low bit set for a resident page; p must
  // lie on a page boundary.
  std::vector<unsigned char> pages(bytes / 4096);
  EXPECT_EQ(mincore(const_cast<uint8_t*>(p), bytes, pages.data()), 0);
  return size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char c) { return c & 1; }));
}

// Fresh pages come in; pages written before keep their bytes, and so do the ranges' ragged ends.
TEST(PageWarmerTest, WarmedPagesAreInAndHoldWhatTheyHeld) {
  constexpr size_t kBytes = 4 << 20, kPages = kBytes / 4096;
  auto* p = static_cast<uint8_t*>(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  for (size_t page = 0; page < kPages; page += 7) std::memset(p + page * 4096, int(page % 251) + 1, 4096);
  const size_t written = Resident(p, kBytes);
  ASSERT_LT(written, kPages / 2);
  {
    rex::PageWarmer warmer;
    warmer.Warm(p + 100, kBytes / 2 - 100);  // starts inside a page
    warmer.Warm(p + kBytes / 2, kBytes / 2);
    warmer.Drain();
    EXPECT_EQ(Resident(p, kBytes), kPages);
    rex::WarmPages(p, 0);  // nothing to do
  }
  // The + 1 keeps written fills between 1 and 251, so they never look like the zeros of a fresh
  // page: page 7 holds 8.
  for (size_t page = 0; page < kPages; ++page) {
    const uint8_t want = page % 7 == 0 ? uint8_t(page % 251 + 1) : 0;
    ASSERT_EQ(p[page * 4096], want) << page;
    ASSERT_EQ(p[page * 4096 + 4095], want) << page;
  }
  munmap(p, kBytes);
}

}  // namespace
