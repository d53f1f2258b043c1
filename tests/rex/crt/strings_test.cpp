/*
 * Checks the guest string and memory routines by placing text in guest memory, calling them
 * through env.Call and reading back the result and the bytes. A parameterised table drives the
 * bounded copies and appends, with guard bytes after the destination to catch overruns. Several
 * other tests reuse one buffer through a chain of calls, so their expected texts depend on the
 * order. Bad arguments are expected to come back as an error code, the destination address or 0.
 */
#include <algorithm>
#include <string>

#include "rex/crt/crt.h"
#include "tests/rex/crt/crt_fixture.h"

namespace {
using quarn::test::CrtTest;
using rex::crt::kEINVAL;
using rex::crt::kERANGE;
using rex::crt::kSTRUNCATE;

enum class Op { kCpy, kNCpy, kCat, kNCat };

// size counts the terminating NUL, so a size of 8 holds seven characters. n is used only by kNCpy
// and kNCat; rows for the other two leave it 0.
struct BoundedCase {
  const char* what;
  Op op;
  uint32_t size;
  std::string dest;  // initial content
  std::string src;
  uint32_t n;
  uint32_t result;
  std::string expect;
};

// GoogleTest finds this overload when it prints a parameter and so shows the case's name instead
// of its raw bytes.
void PrintTo(const BoundedCase& c, std::ostream* os) { *os << c.what; }

class BoundedStrings : public CrtTest, public ::testing::WithParamInterface<BoundedCase> {};

TEST_P(BoundedStrings, CopyAndAppendWithinTheSize) {
  const BoundedCase& c = GetParam();
  const uint32_t buf = kScratch;
  // Guard bytes right after the destination must survive every case.
  const uint32_t guard = std::max<uint32_t>(c.size, uint32_t(c.dest.size() + 1));
  // The guard starts past whichever is longer, the size or the initial text: the row with size 4
  // and "abcdefg" has its guard at byte 8. The fill has to come first, as the text is laid over
  // it.
  std::memset(rex::GuestHost(base, buf), '#', guard + 8);
  std::memcpy(rex::GuestHost(base, buf), c.dest.c_str(), c.dest.size() + 1);
  uint32_t src = Str(c.src);
  uint32_t r = 0;
  switch (c.op) {
    case Op::kCpy: r = env.Call(strcpy_s, buf, c.size, src); break;
    case Op::kNCpy: r = env.Call(strncpy_s, buf, c.size, src, c.n); break;
    case Op::kCat: r = env.Call(strcat_s, buf, c.size, src); break;
    case Op::kNCat: r = env.Call(strncat_s, buf, c.size, src, c.n); break;
  }
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(Read(buf), c.expect);
  for (uint32_t k = 0; k < 8; ++k) ASSERT_EQ(rex::GuestRead8(base, buf + guard + k), '#') << "wrote past the size";
}

const std::string k300(300, 'm');

// The copies and appends without n empty the destination when the text does not fit, while those
// with n keep what fits and return kSTRUNCATE: 200 + 55 characters and the NUL fill 256 bytes.
// Stopping because n ran out is success, as with n 255 into 256.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedStrings,
    ::testing::Values(BoundedCase{"cpy fits", Op::kCpy, 8, "", "abcdefg", 0, 0, "abcdefg"},
                      BoundedCase{"cpy one too long empties", Op::kCpy, 8, "old", "abcdefgh", 0, kERANGE, ""},
                      BoundedCase{"ncpy 300 into 256 with n 255", Op::kNCpy, 256, "", k300, 255, 0,
                                  k300.substr(0, 255)},
                      BoundedCase{"ncpy n shorter than source", Op::kNCpy, 16, "", "abcdef", 3, 0, "abc"},
                      BoundedCase{"ncpy n past size cuts", Op::kNCpy, 4, "", "abcdef", 10, kSTRUNCATE, "abc"},
                      BoundedCase{"cat fits exactly", Op::kCat, 8, "abc", "defg", 0, 0, "abcdefg"},
                      BoundedCase{"cat too long empties", Op::kCat, 8, "abc", "defgh", 0, kERANGE, ""},
                      BoundedCase{"ncat limited by n", Op::kNCat, 16, "ab", "cdef", 2, 0, "abcd"},
                      BoundedCase{"ncat cut at size - 1", Op::kNCat, 256, std::string(200, 'a'), std::string(100, 'b'),
                                  255, kSTRUNCATE, std::string(200, 'a') + std::string(55, 'b')},
                      BoundedCase{"ncat into a full buffer", Op::kNCat, 4, "abc", "d", 1, kSTRUNCATE, "abc"},
                      BoundedCase{"ncat unterminated destination", Op::kNCat, 4, "abcdefg", "x", 1, kEINVAL, ""}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "cpy fits"
      // becomes "cpy_fits"; two names must not become the same.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(CrtTest, BoundedRoutinesRefuseBadArguments) {
  const uint32_t buf = Str("keep");
  EXPECT_EQ(uint32_t(env.Call(strcpy_s, buf, 0u, Str("x"))), kEINVAL);
  EXPECT_EQ(Read(buf), "keep") << "a zero size writes nothing";
  EXPECT_EQ(uint32_t(env.Call(strcpy_s, 0u, 16u, Str("x"))), kEINVAL);
  EXPECT_EQ(uint32_t(env.Call(strncat_s, buf, 16u, 0u, 4u)), kEINVAL);
  EXPECT_EQ(Read(buf), "") << "a null source empties the destination";
  EXPECT_EQ(uint32_t(env.Call(strcpy_s, 0x00001000u, 16u, Str("x"))), kEINVAL) << "unmapped destination";
  EXPECT_EQ(uint32_t(env.Call(strcpy_s, buf, 16u, 0x00001000u)), kEINVAL) << "unmapped source";
}

TEST_F(CrtTest, BlockRoutinesHandleOverlapAndRefuseUnmappedRanges) {
  uint32_t a = Str("0123456789");
  EXPECT_EQ(uint32_t(env.Call(memmove, a + 2, a, 6u)), a + 2);
  EXPECT_EQ(Read(a), "0101234589");
  env.Call(memcpy, a, a + 2, 6u);  // overlapping memcpy behaves as memmove
  EXPECT_EQ(Read(a), "0123454589");
  EXPECT_EQ(uint32_t(env.Call(memset, a + 1, 0x141u, 3u)), a + 1) << "only the low byte is the fill";
  EXPECT_EQ(Read(a), "0AAA454589");
  // Refused: unmapped, wrapping the address space, crossing the 0xE0000000 split.
  for (uint32_t dest : {0x00002000u, 0xFFFFFFF0u, 0xDFFFFFF8u}) {
    // Refused calls still return their destination. Of the two ranges that start high, 0xFFFFFFF0
    // + 32 passes the end of the address space by 16 bytes and 0xDFFFFFF8 + 32 passes the split by
    // 24.
    EXPECT_EQ(uint32_t(env.Call(memcpy, dest, a, 32u)), dest);
    EXPECT_EQ(uint32_t(env.Call(memset, dest, 0u, 32u)), dest);
  }
  env.Call(memcpy, a, 0x00002000u, 4u);
  EXPECT_EQ(Read(a), "0AAA454589") << "unreadable source: nothing copied";
  // The forward copy moves an overlapping range toward lower addresses without smearing.
  EXPECT_EQ(uint32_t(env.Call(SdkCopyForward, a, a + 3, 7u)), a);
  EXPECT_EQ(Read(a), "A454589589");
  EXPECT_EQ(uint32_t(env.Call(SdkCopyForward, 0x00002000u, a, 4u)), 0x00002000u) << "unmapped: refused";
  env.Call(memcpy, 0u, 0u, 0u);  // a zero length touches nothing
}

TEST_F(CrtTest, UnboundedStringRoutines) {
  uint32_t buf = kScratch;
  env.Call(strcpy, buf, Str("abc"));
  EXPECT_EQ(uint32_t(env.Call(strcat, buf, Str("de"))), buf);
  EXPECT_EQ(Read(buf), "abcde");
  EXPECT_EQ(uint32_t(env.Call(strlen, buf)), 5u);
  EXPECT_EQ(uint32_t(env.Call(strlen, Str(""))), 0u);
  EXPECT_EQ(uint32_t(env.Call(strlen, 0x00003000u)), 0u) << "unmapped: logged, no fault";
  // Results are exactly -1, 0 or 1, and bytes compare unsigned: 0xC0 is 192 and sorts after 'a'
  // (97), where a signed char would put it before.
  struct {
    const char *a, *b;
    int32_t r;
  } cmp[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
             {"abc", "ab", 1},  {"\xC0", "a", 1},   {"", "", 0}};
  for (auto& c : cmp) EXPECT_EQ(int32_t(env.Call(strcmp, Str(c.a), Str(c.b))), c.r) << c.a << " vs " << c.b;
}

TEST_F(CrtTest, StrnicmpFoldsAsciiCaseOverAtMostNBytes) {
  // '[' and '{' lie 0x20 apart, just as a capital and its small letter do, so folding by that bit
  // alone would make them equal.
  struct {
    const char *a, *b;
    uint32_t n;
    int32_t r;
  } cases[] = {{"GAME:\\x", "game:", 5, 0},
               {"game", "GAMX", 4, -1},
               {"GAMX", "game", 4, 1},
               {"ab", "abc", 5, -1},
               {"abc", "ABD", 2, 0},
               {"x", "y", 0, 0},
               {"[", "{", 1, -1},  // '[' (0x5B) is below '{' (0x7B): only letters fold
               {"", "", 3, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(int32_t(env.Call(_strnicmp, Str(c.a), Str(c.b), c.n)), c.r) << c.a << " vs " << c.b << " n " << c.n;
  }
  // An unterminated string is read no further than n bytes: right before unmapped memory.
  uint32_t edge = 0x83FFFFFCu;
  std::memcpy(rex::GuestHost(base, edge), "ABCD", 4);
  EXPECT_EQ(int32_t(env.Call(_strnicmp, edge, Str("abcd"), 4u)), 0);
}

TEST_F(CrtTest, StrtoulParsesLikeTheRuntime) {
  // consumed is the distance from the text's start to the address stored through the end pointer.
  // It is 0 when no digit is read or the radix is 1, and "0x" alone stops after its 0. Too large a
  // value gives 0xFFFFFFFF but still passes all its digits, 20 in the longest row.
  struct {
    const char* text;
    int radix;
    uint32_t value;
    uint32_t consumed;
  } cases[] = {
      {"123", 10, 123, 3},
      {"  42xyz", 10, 42, 4},
      {"0x1F", 16, 31, 4},
      {"0x1F", 0, 31, 4},
      {"017", 0, 15, 3},
      {"17", 0, 17, 2},
      {"-1", 10, 0xFFFFFFFF, 2},
      {"+7", 10, 7, 2},
      {"4294967295", 10, 0xFFFFFFFF, 10},
      {"4294967296", 10, 0xFFFFFFFF, 10},
      {"99999999999999999999", 10, 0xFFFFFFFF, 20},
      {"zz", 36, 1295, 2},
      {"", 10, 0, 0},
      {"abc", 10, 0, 0},
      {"0x", 16, 0, 1},
      {"12", 1, 0, 0},
  };
  uint32_t end_out = kScratch;
  for (auto& c : cases) {
    uint32_t s = Str(c.text);
    EXPECT_EQ(uint32_t(env.Call(strtoul, s, end_out, c.radix)), c.value) << c.text;
    EXPECT_EQ(env.Read32(end_out), s + c.consumed) << c.text;
  }
  EXPECT_EQ(uint32_t(env.Call(strtoul, Str("5"), 0u, 10)), 5u) << "no end pointer";
}

}  // namespace
