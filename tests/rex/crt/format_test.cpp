/*
 * Calls the guest formatting routines with arguments in registers, in stack slots and in guest
 * va_lists, and compares the text left in guest memory and the returned count. Output goes to
 * kScratch and va_lists to kScratch + 0x1000, while Str places its strings through the fixture's
 * allocator, set up at kScratch + 0x10000. TestFormatV links the two styles by turning its own
 * variadic arguments into a va_list for vsprintf_s.
 */
#include <string>
#include <vector>

#include "rex/crt/crt.h"
#include "rex/crt/format.h"
#include "tests/rex/crt/crt_fixture.h"

namespace {
using quarn::test::CrtTest;

struct IntCase {
  const char* format;
  std::vector<int64_t> args;
  const char* expect;
};

// Integer conversions through the guest sprintf, arguments in r5 ...
TEST_F(CrtTest, SprintfIntegerConversions) {
  // The length prefixes cut the argument before it is printed: %hd takes the low 16 bits of
  // 0x12345, which are 0x2345 or 9029, and %hhu takes the low byte of 0x1FF, 255.
  const IntCase cases[] = {
      {"%d", {-5}, "-5"},
      {"%10d", {123}, "       123"},
      {"%-5d|", {42}, "42   |"},
      {"%02d", {7}, "07"},
      {"%02d", {123}, "123"},
      {"%+d % d", {5, 5}, "+5  5"},
      {"%x %X %08X", {255, 0xABCD, 0x1F}, "ff ABCD 0000001F"},
      {"%#x %o", {255, 8}, "0xff 10"},
      {"%u", {-1}, "4294967295"},
      {"%i", {0x1FFFFFFFFll}, "-1"},  // a 32-bit conversion reads the low word only
      {"%lld", {0x1FFFFFFFFll}, "8589934591"},
      {"%I64x", {0x123456789ll}, "123456789"},
      {"%hd %hhu", {0x12345, 0x1FF}, "9029 255"},
      {"%*d|%-*d|", {5, 42, 4, 7}, "   42|7   |"},
      {"%.3d %.0d|", {7, 0}, "007 |"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"100%%", {}, "100%"},
      {"%p", {0x1234}, "00001234"},
      {"%k", {1}, "%k"},  // unknown conversions stay as they stand
      {"cut %", {}, "cut %"},
  };
  const uint32_t dest = kScratch;
  for (const IntCase& c : cases) {
    uint32_t fmt = Str(c.format);
    int32_t n = 0;
    auto& a = c.args;
    // The number of arguments in a call is fixed at compile time, so each length of args needs a
    // case of its own; a longer row fails the test instead of being cut.
    switch (a.size()) {
      case 0: n = env.Call(sprintf, dest, fmt); break;
      case 1: n = env.Call(sprintf, dest, fmt, a[0]); break;
      case 2: n = env.Call(sprintf, dest, fmt, a[0], a[1]); break;
      case 3: n = env.Call(sprintf, dest, fmt, a[0], a[1], a[2]); break;
      case 4: n = env.Call(sprintf, dest, fmt, a[0], a[1], a[2], a[3]); break;
      default: FAIL() << "arity";
    }
    EXPECT_EQ(Read(dest), c.expect) << c.format;
    EXPECT_EQ(n, int32_t(strlen(c.expect))) << c.format;
  }
}

TEST_F(CrtTest, SprintfStringsFloatsAndStackArguments) {
  const uint32_t dest = kScratch;
  uint32_t hello = Str("hello");
  struct {
    const char* format;
    uint32_t arg;
    const char* expect;
  } strings[] = {{"[%s]", hello, "[hello]"},     {"[%.3s]", hello, "[hel]"}, {"[%7s]", hello, "[  hello]"},
                 {"[%-7s]", hello, "[hello  ]"}, {"[%s]", 0, "[(null)]"},    {"[%s]", 0x00004000, "[]"}};
  // A null string prints as (null), while the low address 0x4000 prints as empty text.
  for (auto& c : strings) {
    env.Call(sprintf, dest, Str(c.format), c.arg);
    EXPECT_EQ(Read(dest), c.expect) << c.format;
  }
  // A float takes an f register and its integer position: 3 arrives in r7.
  env.Call(sprintf, dest, Str("%d %.1f %d %e"), 1, 2.5, 3, 0.125);
  EXPECT_EQ(Read(dest), "1 2.5 3 1.250000e-01");
  // Ten values: the last four come from the stack slots.
  env.Call(sprintf, dest, Str("%d %d %d %d %d %d %d %d %d %s"), 1, 2, 3, 4, 5, 6, 7, 8, 9, hello);
  EXPECT_EQ(Read(dest), "1 2 3 4 5 6 7 8 9 hello");
  // %n never writes memory.
  const uint32_t target = kScratch + 0x800;
  env.Write32(target, 0xCAFEF00D);
  env.Call(sprintf, dest, Str("a%nb"), target);
  EXPECT_EQ(Read(dest), "ab");
  EXPECT_EQ(env.Read32(target), 0xCAFEF00Du);
}

// A guest va_list: 8-byte slots, integers in the low word, doubles filling the slot.
TEST_F(CrtTest, VsprintfSTakesAConsoleVaList) {
  const uint32_t va = kScratch + 0x1000;
  rex::GuestWrite64(base, va, 0xDEADBEEF00000007ull);  // the high word is not part of an int
  rex::GuestWrite64(base, va + 8, std::bit_cast<uint64_t>(0.75));
  rex::GuestWrite64(base, va + 16, Str("end"));
  const uint32_t dest = kScratch;
  EXPECT_EQ(int32_t(env.Call(vsprintf_s, dest, 64u, Str("%d %.2f %s"), va)), 10);
  EXPECT_EQ(Read(dest), "7 0.75 end");
}

TEST_F(CrtTest, BoundedFormattingCutsAtSizeMinusOne) {
  const uint32_t dest = kScratch, va = kScratch + 0x1000;
  const std::string long_text(300, 'm');
  rex::GuestWrite64(base, va, Str(long_text));
  uint32_t fmt = Str("%s");
  // With size 128, 127 characters and the NUL fill bytes 0 to 127, so the '#' at byte 128 has to
  // survive; the return is -1 although the cut text is kept.
  std::memset(rex::GuestHost(base, dest), '#', 200);
  EXPECT_EQ(int32_t(env.Call(vsprintf_s, dest, 128u, fmt, va)), -1);
  EXPECT_EQ(Read(dest), long_text.substr(0, 127));
  EXPECT_EQ(rex::GuestRead8(base, dest + 128), '#');
  // Exactly size - 1 characters fit and count.
  EXPECT_EQ(int32_t(env.Call(sprintf_s, dest, 4u, Str("%d"), 123)), 3);
  EXPECT_EQ(Read(dest), "123");
  EXPECT_EQ(int32_t(env.Call(sprintf_s, dest, 4u, Str("%d"), 1234)), -1);
  EXPECT_EQ(Read(dest), "123");
  // Refusals.
  std::memcpy(rex::GuestHost(base, dest), "keep", 5);
  EXPECT_EQ(int32_t(env.Call(vsprintf_s, dest, 0u, fmt, va)), -1);
  EXPECT_EQ(Read(dest), "keep");
  // A null format empties a usable destination, unlike the zero size before it, which leaves no
  // room even for a NUL and so keeps the old text.
  EXPECT_EQ(int32_t(env.Call(vsprintf_s, dest, 16u, 0u, va)), -1);
  EXPECT_EQ(Read(dest), "");
  EXPECT_EQ(int32_t(env.Call(vsprintf_s, 0x00005000u, 16u, fmt, va)), -1);
}

// A variadic guest function that hands its arguments on, as the middleware's formatter does.
void TestFormatV(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), fmt = a.u32(3);
  // Arguments count from 1 here: dest, size and format are 1 to 3, so the list starts at 4.
  rex::crt::GuestVaList va(ctx, base, a, 4);
  int32_t n = rex::Call(ctx, base, vsprintf_s, dest, size, fmt, va.addr());
  rex::ReturnS(ctx, n);
}

TEST_F(CrtTest, GuestVaListCarriesRegisterAndStackArguments) {
  const uint32_t dest = kScratch;
  uint64_t sp = ctx.r1.u64;
  // dest, size and format take r3 to r5 and the numbers 1 to 5 take r6 to r10, so 6 and the
  // string's address come from the stack, and the list must join both sources in order.
  int32_t n = env.Call(TestFormatV, dest, 64u, Str("%d,%d,%d,%d,%d,%d,%s"), 1, 2, 3, 4, 5, 6, Str("seven"));
  EXPECT_EQ(Read(dest), "1,2,3,4,5,6,seven");
  EXPECT_EQ(n, 17);
  EXPECT_EQ(ctx.r1.u64, sp) << "the va_list frame is closed again";
}

TEST_F(CrtTest, HostHelpersFormatGuestTexts) {
  const uint32_t dest = kScratch;
  uint32_t fmt = Str("%10d");
  EXPECT_EQ(rex::crt::FormatGuest(base, dest, 16, fmt, 4096), 10);
  EXPECT_EQ(Read(dest), "      4096");
  // 1.25 lies exactly between 1.2 and 1.3 and is printed as 1.2, the one with the even digit.
  EXPECT_EQ(rex::crt::FormatGuestString(base, Str("%02d:%02d %.1f %s"), 5, 7u, 1.25, Str("x")), "05:07 1.2 x");
  EXPECT_EQ(rex::crt::FormatGuestString(base, Str("%d %d"), 1), "1 0") << "missing arguments read as 0";
}

}  // namespace
