#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "rex/core/guest.h"
#include "tests/support/guest_fixture.h"

namespace {

using quarn::test::GuestTest;

TEST_F(GuestTest, AddressesFromE0000000AreShiftedByOnePage) {
  EXPECT_EQ(rex::Memory::HostOffset(0xDFFFFFFC), 0xDFFFFFFCull);
  EXPECT_EQ(rex::Memory::HostOffset(0xE0000000), 0xE0001000ull);
  EXPECT_EQ(rex::Memory::HostOffset(0xFFFFFFFF), 0x100000FFFull);
  ASSERT_TRUE(env.memory().Commit(0xE0000000, 0x1000, rex::Protect::kReadWrite, "high"));
  rex::GuestWrite32(base, 0xE0000000, 0xCAFEF00D);
  EXPECT_EQ(rex::load_be<uint32_t>(base + 0xE0001000ull), 0xCAFEF00Du);
  EXPECT_EQ(env.memory().GuestAddress(base + 0xE0001004ull), 0xE0000004u);
}

TEST_F(GuestTest, CheckedAccessRefusesUnmappedAndReadOnly) {
  EXPECT_EQ(rex::checked::Read32(base, 0x00001000), 0u);  // never mapped
  EXPECT_FALSE(rex::checked::Write32(base, 0x00001000, 1));
  // The function table is sealed read-only once registration is done.
  EXPECT_FALSE(rex::checked::Write32(base, rex::guest_map::kFunctionTableBase, 1));
  EXPECT_TRUE(rex::checked::Write32(base, rex::guest_map::kStaticsBase, 0x01020304));
  EXPECT_EQ(rex::checked::Read32(base, rex::guest_map::kStaticsBase), 0x01020304u);
  // A range that runs off the end of a region is refused as a whole.
  EXPECT_FALSE(rex::checked::CanWrite(base, rex::guest_map::kStaticsEnd - 2, 4));
}

// A range committed again takes the later protection over the overlap, and the checks say what
// the host pages allow.
TEST(GuestMemoryTest, CommittingTwiceKeepsTheLaterProtectionForTheChecks) {
  using rex::Protect;
  constexpr uint32_t kA = 0x10000000, kPage = 0x1000;
  struct Commit {
    uint32_t addr, size;
    Protect protect;
  };
  struct Probe {
    uint32_t addr, size;
    bool read, write;
  };
  struct Case {
    const char* what;
    std::vector<Commit> commits;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"read-only, then read-write",
       {{kA, kPage, Protect::kRead}, {kA, kPage, Protect::kReadWrite}},
       {{kA, kPage, true, true}}},
      {"read-write, then read-only",
       {{kA, kPage, Protect::kReadWrite}, {kA, kPage, Protect::kRead}},
       {{kA, kPage, true, false}}},
      {"read-only inside read-write",
       {{kA, 3 * kPage, Protect::kReadWrite}, {kA + kPage, kPage, Protect::kRead}},
       {{kA, kPage, true, true},
        {kA + kPage, kPage, true, false},
        {kA + 2 * kPage, kPage, true, true},
        {kA, 3 * kPage, true, false}}},
      {"read-write over a larger read-only",
       {{kA, 2 * kPage, Protect::kRead}, {kA + kPage, 2 * kPage, Protect::kReadWrite}},
       {{kA, kPage, true, false}, {kA + kPage, 2 * kPage, true, true}, {kA + 3 * kPage, 4, false, false}}},
      {"read-write over a smaller read-only",
       {{kA + kPage, kPage, Protect::kRead}, {kA, 3 * kPage, Protect::kReadWrite}},
       {{kA, 3 * kPage, true, true}}},
  };
  for (const Case& c : cases) {
    rex::Memory memory;
    for (const Commit& k : c.commits) ASSERT_TRUE(memory.Commit(k.addr, k.size, k.protect, "test")) << c.what;
    uint64_t end = 0;
    for (const rex::MemoryRegion& r : memory.Regions()) {
      EXPECT_GE(r.base, end) << c.what << ": regions overlap";
      end = r.base + r.size;
    }
    for (const Probe& p : c.probes) {
      EXPECT_EQ(rex::checked::CanRead(memory.base(), p.addr, p.size), p.read) << c.what << " 0x" << std::hex << p.addr;
      EXPECT_EQ(rex::checked::CanWrite(memory.base(), p.addr, p.size), p.write)
          << c.what << " 0x" << std::hex << p.addr;
      // What the checks allow, the host pages allow.
      if (p.write) std::memset(memory.Translate(p.addr), 0x5A, p.size);
    }
  }
}

TEST(GuestMemoryTest, ProtectionChangesOnlyCommittedPages) {
  rex::Memory memory;
  ASSERT_TRUE(memory.Commit(0x10000000, 0x1000, rex::Protect::kRead, "test"));
  EXPECT_TRUE(memory.SetProtect(0x10000000, 0x2000, rex::Protect::kReadWrite));
  EXPECT_TRUE(memory.IsAccessible(0x10000000, 0x1000, rex::Protect::kReadWrite));
  EXPECT_FALSE(memory.IsAccessible(0x10001000, 4, rex::Protect::kRead));
  ASSERT_EQ(memory.Regions().size(), 1u);
  // Nothing past the end of the address space is committed or changed.
  EXPECT_FALSE(memory.Commit(0xFFFFF000, 0x2000, rex::Protect::kReadWrite, "past the end"));
  EXPECT_FALSE(memory.SetProtect(0xFFFFF000, 0x2000, rex::Protect::kReadWrite));
}

// Guest 0xE0000000 sits one page above 0xDFFFFFFF in host memory: a block copy across it would
// touch the page in between, which no guest address owns.
TEST(GuestMemoryTest, ACheckedRangeAcrossE0000000IsRefused) {
  rex::Memory memory;
  ASSERT_TRUE(memory.Commit(0xDFFFF000, 0x2000, rex::Protect::kReadWrite, "both sides"));
  uint8_t* base = memory.base();
  // Both sides are committed where their host bytes are.
  EXPECT_TRUE(rex::checked::Write32(base, 0xDFFFFFFC, 0x11223344));
  EXPECT_TRUE(rex::checked::Write32(base, 0xE0000000, 0x55667788));
  EXPECT_EQ(rex::load_be<uint32_t>(base + 0xE0001000ull), 0x55667788u);
  EXPECT_TRUE(rex::checked::CanRead(base, 0xDFFFF000, 0x1000));
  EXPECT_TRUE(rex::checked::CanWrite(base, 0xE0000000, 0x1000));
  EXPECT_FALSE(rex::checked::CanRead(base, 0xDFFFFFFC, 8));
  EXPECT_FALSE(rex::checked::CanWrite(base, 0xDFFFF000, 0x2000));
  EXPECT_EQ(rex::checked::Read32(base, 0xDFFFFFFE), 0u);
  EXPECT_FALSE(rex::checked::Write16(base, 0xDFFFFFFF, 1));
  EXPECT_FALSE(memory.IsAccessible(0xDFFFFFFF, 2, rex::Protect::kRead));
}

// The checks read a table the committing thread rewrites: while it changes under them they never
// see a half-made state, and a range over two neighbouring regions passes only while both allow it.
TEST(GuestMemoryTest, ChecksStaySoundWhileAnotherThreadCommits) {
  rex::Memory memory;
  constexpr uint32_t kFixed = 0x10000000, kMoving = 0x20000000;
  ASSERT_TRUE(memory.Commit(kFixed, 0x2000, rex::Protect::kReadWrite, "fixed"));
  ASSERT_TRUE(memory.Commit(kFixed + 0x2000, 0x1000, rex::Protect::kRead, "fixed read-only"));
  std::atomic<bool> stop{false};
  std::thread committer([&] {
    for (int i = 0; i < 2000; ++i) {
      memory.Commit(kMoving + 0x1000 * uint32_t(i % 16), 0x1000, rex::Protect::kReadWrite, "moving");
      memory.SetProtect(kMoving, 0x10000, i % 2 ? rex::Protect::kRead : rex::Protect::kReadWrite);
    }
    stop = true;
  });
  int bad = 0, rounds = 0;
  while (!stop || rounds == 0) {
    ++rounds;
    bad += !memory.IsAccessible(kFixed, 0x3000, rex::Protect::kRead);
    bad += memory.IsAccessible(kFixed + 0x1000, 0x2000, rex::Protect::kReadWrite);
    bad += memory.IsAccessible(kFixed - 4, 8, rex::Protect::kRead);
    bad += memory.IsAccessible(kMoving + 0x10000, 4, rex::Protect::kRead);
  }
  committer.join();
  EXPECT_EQ(bad, 0);
}

// The checks remember, per thread, the region they found last in each part of the address space.
// What they remember must never answer for another memory, for a region whose rights changed,
// or for a range that runs past the remembered region.
TEST(GuestMemoryTest, RememberedRegionsAnswerOnlyForTheTableInHand) {
  using rex::Protect;
  constexpr uint32_t kA = 0x10000000, kPage = 0x1000;
  rex::Memory first;
  ASSERT_TRUE(first.Commit(kA, 4 * kPage, Protect::kReadWrite, "first"));
  ASSERT_TRUE(first.IsAccessible(kA + 8, 4, Protect::kReadWrite));
  ASSERT_TRUE(first.IsAccessible(kA + 3 * kPage, kPage, Protect::kReadWrite));
  EXPECT_FALSE(first.IsAccessible(kA + 3 * kPage, kPage + 1, Protect::kRead));
  {
    // Another memory: the same part of the address space, two regions, the first one page.
    rex::Memory second;
    ASSERT_TRUE(second.Commit(kA - 8 * kPage, kPage, Protect::kRead, "below"));
    ASSERT_TRUE(second.Commit(kA, kPage, Protect::kRead, "small"));
    EXPECT_FALSE(second.IsAccessible(kA + 8, 4, Protect::kReadWrite));
    EXPECT_TRUE(second.IsAccessible(kA + 8, 4, Protect::kRead));
    EXPECT_FALSE(second.IsAccessible(kA + 3 * kPage, 4, Protect::kRead));
    EXPECT_FALSE(second.IsAccessible(kA + kPage - 2, 4, Protect::kRead));
  }
  EXPECT_TRUE(first.IsAccessible(kA + 8, 4, Protect::kReadWrite));
  ASSERT_TRUE(first.SetProtect(kA, kPage, Protect::kRead));
  EXPECT_FALSE(first.IsAccessible(kA + 8, 4, Protect::kReadWrite));
  EXPECT_TRUE(first.IsAccessible(kA + 8, 4, Protect::kRead));
  EXPECT_TRUE(first.IsAccessible(kA + kPage, 4, Protect::kReadWrite));
  EXPECT_FALSE(first.IsAccessible(kA + kPage - 4, 8, Protect::kReadWrite));
  EXPECT_TRUE(first.IsAccessible(kA + kPage - 4, 8, Protect::kRead));
}

// Hundreds of regions (more than the checks keep in their table) are checked under the lock; once
// they merge again the table serves. The answers are the same either way, up to the top page.
TEST(GuestMemoryTest, ChecksAgreeWithManyRegionsAndAtTheTop) {
  rex::Memory memory;
  constexpr uint32_t kFirst = 0x10000000;
  ASSERT_TRUE(memory.Commit(0xFFFFF000, 0x1000, rex::Protect::kReadWrite, "top"));
  auto expect_checks = [&](int pages, bool odd_writable, const char* what) {
    for (int i = 0; i + 1 < pages; i += 37) {
      const uint32_t page = kFirst + 0x1000 * uint32_t(i);
      const bool writable = odd_writable || i % 2 == 0;
      EXPECT_TRUE(memory.IsAccessible(page, 0x1000, rex::Protect::kRead)) << what << " " << i;
      EXPECT_EQ(memory.IsAccessible(page + 0xFFC, 4, rex::Protect::kReadWrite), writable) << what << " " << i;
      EXPECT_TRUE(memory.IsAccessible(page + 0xFFC, 8, rex::Protect::kRead)) << what << " across " << i;
    }
    EXPECT_FALSE(memory.IsAccessible(kFirst + 0x1000 * uint32_t(pages), 1, rex::Protect::kRead)) << what;
    EXPECT_FALSE(memory.IsAccessible(kFirst - 1, 2, rex::Protect::kRead)) << what;
    EXPECT_TRUE(memory.IsAccessible(0xFFFFFFFC, 4, rex::Protect::kReadWrite)) << what;
    EXPECT_FALSE(memory.IsAccessible(0xFFFFEFFC, 8, rex::Protect::kRead)) << what;
  };
  for (int pages : {100, 400}) {
    for (int i = 0; i < pages; ++i) {
      const rex::Protect p = i % 2 ? rex::Protect::kRead : rex::Protect::kReadWrite;
      ASSERT_TRUE(memory.Commit(kFirst + 0x1000 * uint32_t(i), 0x1000, p, "page"));
    }
    ASSERT_EQ(memory.Regions().size(), size_t(pages) + 1);
    expect_checks(pages, false, pages > 256 ? "many" : "few");
  }
  ASSERT_TRUE(memory.SetProtect(kFirst, 400 * 0x1000, rex::Protect::kReadWrite));
  ASSERT_EQ(memory.Regions().size(), 2u);
  expect_checks(400, true, "merged");
}

// A fault ends the program with exit code 1 and one line, never an abort.
using GuestMemoryDeathTest = GuestTest;
TEST_F(GuestMemoryDeathTest, AnAccessRunningOffTheTopFaultsInTheGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(env.memory().Commit(0xFFFFF000, 0x1000, rex::Protect::kReadWrite, "top"));
  rex::GuestWrite32(base, 0xFFFFFFFC, 1);  // the last word is ours
  EXPECT_EXIT(rex::GuestWrite64(base, 0xFFFFFFFC, 1), testing::ExitedWithCode(1),
              "guest memory fault past the end of the guest address space \\(write\\)");
}

TEST_F(GuestMemoryDeathTest, FaultsNameTheAddressTheAccessAndTheThreadsFunction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint32_t addr;
    bool write;
    const char* line;
  };
  const Case cases[] = {
      {0x00002340, true, "guest memory fault at guest address 0x00002340 \\(write\\); the program ends"},
      {0x00002340, false, "guest memory fault at guest address 0x00002340 \\(read\\); the program ends"},
      {0xF0000010, false, "guest memory fault at guest address 0xF0000010 \\(read\\)"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.write) {
            rex::GuestWrite32(base, c.addr, 1);
          } else {
            [[maybe_unused]] volatile uint32_t v = rex::GuestRead32(base, c.addr);
          }
        },
        testing::ExitedWithCode(1), c.line)
        << c.line;
  }
  rex::SetFaultThread(0x82123450, "title main");
  EXPECT_EXIT(rex::GuestWrite32(base, 0x10, 1), testing::ExitedWithCode(1),
              "at guest address 0x00000010 \\(write\\) in guest thread title main from guest function 0x82123450");
  rex::SetFaultThread(0, nullptr);
}

}  // namespace
