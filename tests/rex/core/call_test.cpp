#include <gtest/gtest.h>

#include "rex/core/call.h"
#include "tests/support/guest_fixture.h"

namespace {

using quarn::test::GuestEnv;

// Sums ten integer positions: eight in registers, two from the stack slots.
void SumTen(PPCContext& ctx, uint8_t* base) {
  uint32_t sum = 0;
  for (int i = 0; i < 10; ++i) sum += rex::ArgU32(ctx, base, i) * uint32_t(i + 1);
  rex::Return(ctx, sum);
}

// (int a, float b, int c): b takes f1 and uses up r4, so c arrives in r5.
void MixedArgs(PPCContext& ctx, uint8_t*) {
  EXPECT_EQ(ctx.r3.u32, 7u);
  EXPECT_FLOAT_EQ(rex::ArgF32(ctx, 1), 2.5f);
  EXPECT_EQ(ctx.r5.u32, 9u);
  rex::ReturnF(ctx, ctx.r3.u32 * rex::ArgF32(ctx, 1) + ctx.r5.u32);
}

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

TEST(Call, FloatArgumentUsesUpItsIntegerPosition) {
  GuestEnv env(false);
  double r = env.Call(MixedArgs, 7u, 2.5f, 9u);
  EXPECT_DOUBLE_EQ(r, 26.5);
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
    rex::GuestStackFrame frame(env.ctx(), 20);
    EXPECT_LE(frame.addr() + 20, r1);
    EXPECT_EQ(frame.addr() % 16, 0u);
  }
  EXPECT_EQ(env.ctx().r1.u64, r1);
}

}  // namespace
