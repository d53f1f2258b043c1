#include <gtest/gtest.h>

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

using GuestMemoryDeathTest = GuestTest;
TEST_F(GuestMemoryDeathTest, FaultInsideReservationNamesTheGuestAddress) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(rex::GuestWrite32(base, 0x00002340, 1), "guest memory fault at guest address 0x00002340");
}

}  // namespace
