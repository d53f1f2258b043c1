/*
 * Exercises the guest calling convention from both sides: small guest functions read their
 * arguments by position through rex::Args and set a result, and the tests call them from the host
 * and compare. Arguments travel in the registers and stack slots of the context, and the result
 * comes back through that same context. An aborted guest call reaches the test as a
 * GuestThreadAbort exception.
 */
#include <gtest/gtest.h>

#include "rex/core/call.h"
#include "tests/support/guest_fixture.h"

namespace {

using quarn::test::GuestEnv;

// Sums ten integer positions: eight in registers, two from the stack slots.
void SumTen(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t sum = 0;
  // The weight i ties each value to its position, so two unequal arguments that trade places
  // change the sum.
  for (int i = 1; i <= 10; ++i) sum += a.u32(i) * uint32_t(i);
  rex::Return(ctx, sum);
}

// Opens its own frame (which moves r1) before it reads its stack arguments.
void FrameThenStackArgs(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  // The arguments keep the stack pointer from entry, so Args has to be built before the frame;
  // with 7 and 3 on the stack the result is 7 * 100 + 3 = 703.
  rex::GuestStackFrame frame(ctx, 64);
  rex::GuestWrite32(base, frame.addr(), 0xDEAD);
  rex::Return(ctx, a.u32(9) * 100 + a.u32(10));
}

// (int a, float b, int c): b takes f1 and uses up r4, so c arrives in r5.
void MixedArgs(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  EXPECT_EQ(ctx.r3.u32, 7u);
  EXPECT_EQ(ctx.r5.u32, 9u);
  rex::ReturnF(ctx, a.u32(1) * a.f(2) + a.u32(3));
}

// (float, int, float ... 10 positions): floats count their own registers, integers keep positions.
void FloatsAndStack(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base, rex::FloatArgs(1, 3, 10));
  EXPECT_FLOAT_EQ(a.f(1), 0.5f);
  EXPECT_EQ(a.u32(2), 2u);
  EXPECT_FLOAT_EQ(a.f(3), 1.5f);
  // Position 10 is the third float, so it comes in f3 even though the integer at position 9 is
  // already on the stack.
  EXPECT_EQ(ctx.f3.f64, 4.0);
  EXPECT_DOUBLE_EQ(a.d(10), 4.0);
  EXPECT_EQ(a.u32(9), 9u);
  rex::Return(ctx, a.u32(8));
}

void ReadsFloatAsInteger(PPCContext& ctx, uint8_t* base) {
  // Position 1 is declared a float, so the integer read after it must throw instead of returning
  // whatever r3 holds.
  rex::Args a(ctx, base, rex::FloatArgs(1));
  rex::Return(ctx, a.u32(1));
}

// Integer results do not convert to floats: a float result is read with CallF only.
static_assert(!std::is_convertible_v<rex::CallResult, float>);
static_assert(!std::is_convertible_v<rex::CallResult, double>);
static_assert(std::is_convertible_v<rex::CallResult, int32_t>);

void ReturnsMinusOne(PPCContext& ctx, uint8_t*) { rex::ReturnS(ctx, -1); }

TEST(Call, IntegerArgumentsBeyondTheEighthTravelOnTheStack) {
  GuestEnv env(false);
  uint32_t r1 = env.ctx().r1.u32;
  uint32_t v = env.Call(SumTen, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u);
  uint32_t want = 0;
  for (uint32_t i = 1; i <= 10; ++i) want += i * i;
  EXPECT_EQ(v, want);
  EXPECT_EQ(env.ctx().r1.u32, r1) << "the caller's stack pointer is restored";
}

TEST(Call, StackArgumentsAreReadFromTheEntryStackPointer) {
  GuestEnv env(false);
  uint32_t v = env.Call(FrameThenStackArgs, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 7u, 3u);
  EXPECT_EQ(v, 703u);
}

TEST(Call, FloatArgumentUsesUpItsIntegerPosition) {
  GuestEnv env(false);
  double r = rex::CallF(env.ctx(), env.base(), MixedArgs, 7u, 2.5f, 9u);
  EXPECT_DOUBLE_EQ(r, 26.5);
  uint32_t v = env.Call(FloatsAndStack, 0.5f, 2u, 1.5f, 0u, 0u, 0u, 0u, 8u, 9u, 4.0);
  EXPECT_EQ(v, 8u);
}

TEST(Call, BigEndianFieldsPassAsTheirValues) {
  GuestEnv env(false);
  be<uint32_t> field = 0x12345678;
  // The first field travels in a register with weight 1 and the last on the stack with weight 10,
  // hence the added 2 * 10 = 20.
  uint32_t v = env.Call(SumTen, field, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, be<uint32_t>(2));
  EXPECT_EQ(v, 0x12345678u + 20);
}

TEST(Call, ReadingAnArgumentAsTheWrongKindStopsTheThread) {
  GuestEnv env(false);
  EXPECT_THROW(env.Call(ReadsFloatAsInteger, 1.0f), rex::GuestThreadAbort);
}

TEST(Call, ResultConvertsSignedAndUnsigned) {
  GuestEnv env(false);
  int32_t s = env.Call(ReturnsMinusOne);
  uint8_t b = env.Call(ReturnsMinusOne);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(b, 255);
}

TEST(CallIndirect, GoesThroughTheInGuestTableThenTheFallback) {
  GuestEnv env(false);
  // The default GuestEnv registers the generated table and seals it; this one still takes a new
  // entry.
  ASSERT_TRUE(env.functions().Register(0x820C0100, ReturnsMinusOne));
  EXPECT_EQ(rex::CallIndirect(env.ctx(), env.base(), 0x820C0100).s32(), -1);
  EXPECT_EQ(env.functions().GuestAddressOf(ReturnsMinusOne), 0x820C0100u);

  rex::runtime::RegisterIndirectFunction(0x820C0200, SumTen);
  uint32_t v = rex::CallIndirect(env.ctx(), env.base(), 0x820C0200, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(v, 1u);
}

TEST(CallIndirect, AddressWithoutFunctionStopsTheGuestThread) {
  GuestEnv env(false);
  EXPECT_THROW(rex::CallIndirect(env.ctx(), env.base(), 0x820C0300), rex::GuestThreadAbort);
  EXPECT_THROW(rex::CallIndirect(env.ctx(), env.base(), 0x12345678), rex::GuestThreadAbort);
}

TEST(GuestStackFrame, MovesTheStackPointerDownAndBack) {
  GuestEnv env(false);
  uint64_t r1 = env.ctx().r1.u64;
  {
    // With an aligned r1, 20 bytes alone would leave the address off a 16-byte boundary, so the
    // frame has to take at least 32.
    rex::GuestStackFrame frame(env.ctx(), 20);
    EXPECT_LE(frame.addr() + 20, r1);
    EXPECT_EQ(frame.addr() % 16, 0u);
  }
  EXPECT_EQ(env.ctx().r1.u64, r1);
}

}  // namespace
