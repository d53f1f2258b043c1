/*
 * Lays strings in guest memory, in some cases right against the end of a mapped region, and checks
 * that the readers either return the whole text or fail with an empty result. The last test checks
 * the range predicates on mapped, read-only, wrapping and split ranges. The guest environment and
 * its base come from the GuestTest fixture.
 */
#include "rex/core/guest_string.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rex/core/guest.h"
#include "tests/support/guest_fixture.h"

namespace {

using quarn::test::GuestTest;
namespace gm = rex::guest_map;

// The last bytes before the end of the statics region, after which nothing is mapped.
constexpr uint32_t kEdge = gm::kStaticsEnd;

void Put(uint8_t* base, uint32_t addr, const std::string& bytes) {
  std::memcpy(rex::GuestHost(base, addr), bytes.data(), bytes.size());
}

TEST_F(GuestTest, StringReadsAreBoundedAndRefuseWhatTheyCannotEnd) {
  struct Case {
    const char* what;
    uint32_t addr;
    std::string bytes;  // laid at addr (as far as it is mapped)
    uint32_t max;
    bool ok;
    std::string text;
  };
  // The bound counts the terminator: "abc" fits a bound of 4, "abcd" does not. Lengths are given
  // explicitly because a std::string built from a literal alone would stop at the first zero byte.
  const Case cases[] = {
      {"plain", gm::kStaticsBase, std::string("game:\\a.bin\0", 12), 64, true, "game:\\a.bin"},
      {"empty", gm::kStaticsBase, std::string("\0", 1), 1, true, ""},
      {"exactly fills the bound", gm::kStaticsBase, std::string("abc\0", 4), 4, true, "abc"},
      {"no terminator within the bound", gm::kStaticsBase, std::string("abcd\0", 5), 4, false, ""},
      {"runs into unmapped memory", kEdge - 3, "abc", 64, false, ""},
      {"ends right at the edge", kEdge - 4, std::string("abc\0", 4), 64, true, "abc"},
      {"null", 0, "", 64, false, ""},
      {"never mapped", 0x00001000, "", 64, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows with unmapped addresses have no bytes, since writing there would fault.
    if (!c.bytes.empty()) Put(base, c.addr, c.bytes);
    // A failed read must clear this, not leave it.
    std::string out = "stale";
    EXPECT_EQ(rex::ReadGuestString(base, c.addr, c.max, out), c.ok);
    EXPECT_EQ(out, c.text);
  }
}

TEST_F(GuestTest, StringsThatCrossAPageAreReadWhole) {
  std::string s(5000, 'x');
  s += '\0';
  // From 0xF00 past the base only 256 bytes fit in the first 4 KiB page, so the 5001 bytes reach
  // into a third.
  Put(base, gm::kStaticsBase + 0xF00, s);
  std::string out;
  ASSERT_TRUE(rex::ReadGuestString(base, gm::kStaticsBase + 0xF00, 8000, out));
  EXPECT_EQ(out, std::string(5000, 'x'));
}

TEST_F(GuestTest, WideStringsComeAsUtf8UnderTheSameContract) {
  const uint32_t a = gm::kStaticsBase + 0x100;
  const char16_t text[] = u"Save \u00e9t\u00e9 \U0001F600";
  // Counted in 16-bit units: the emoji takes two, a surrogate pair, which makes 12 here but one
  // four-byte sequence in UTF-8.
  size_t units = sizeof(text) / 2;  // with the terminator
  for (size_t i = 0; i < units; ++i) rex::GuestWrite16(base, a + uint32_t(2 * i), text[i]);
  std::string out;
  ASSERT_TRUE(rex::ReadGuestWideString(base, a, uint32_t(units), out));
  EXPECT_EQ(out, "Save \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_FALSE(rex::ReadGuestWideString(base, a, uint32_t(units - 1), out));  // terminator out of reach
  EXPECT_EQ(out, "");
  // Two units short of the edge, unterminated: the read stops at the unmapped page.
  rex::GuestWrite16(base, kEdge - 4, 'a');
  rex::GuestWrite16(base, kEdge - 2, 'b');
  EXPECT_FALSE(rex::ReadGuestWideString(base, kEdge - 4, 64, out));
  EXPECT_FALSE(rex::ReadGuestWideString(base, 0, 64, out));
}

TEST_F(GuestTest, RangesMustBeMappedContiguousAndNotWrap) {
  EXPECT_TRUE(rex::CanWriteGuest(base, gm::kStaticsBase, 0x1000));
  EXPECT_FALSE(rex::CanWriteGuest(base, kEdge - 2, 4));
  EXPECT_FALSE(rex::CanReadGuest(base, 0xFFFFFFF0, 0x20));            // wraps
  EXPECT_FALSE(rex::CanWriteGuest(base, gm::kFunctionTableBase, 4));  // sealed read-only
  EXPECT_TRUE(rex::CanReadGuest(base, gm::kFunctionTableBase, 4));
  // Both pages are mapped, so the refusal of the crossing range can only come from the host gap at
  // 0xE0000000.
  ASSERT_TRUE(env.memory().Commit(0xDFFFF000, 0x2000, rex::Protect::kReadWrite, "split"));
  EXPECT_TRUE(rex::CanWriteGuest(base, 0xDFFFF000, 0x1000));
  EXPECT_FALSE(rex::CanWriteGuest(base, 0xDFFFFFFC, 8));  // crosses the host shift
}

}  // namespace
