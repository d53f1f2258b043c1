#include <thread>
#include <vector>

#include "rex/crt/crt.h"
#include "tests/support/guest_fixture.h"

namespace {
using quarn::test::GuestEnv;

std::vector<uint32_t> Draw(GuestEnv& env, PPCContext& ctx, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(rex::Call(ctx, env.base(), rand));
  return v;
}

// The first draws of the runtime's generator from its initial state 1.
const std::vector<uint32_t> kFromSeed1 = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

TEST(Rand, EachThreadStartsFromStateOneAndSrandRestarts) {
  GuestEnv env(false);
  // A fresh thread, so no earlier test in this process has moved its state.
  std::thread([&] {
    PPCContext ctx = env.ctx();
    EXPECT_EQ(Draw(env, ctx, 8), kFromSeed1);
    rex::Call(ctx, env.base(), srand, 1u);
    EXPECT_EQ(Draw(env, ctx, 3), std::vector<uint32_t>(kFromSeed1.begin(), kFromSeed1.begin() + 3));
    rex::Call(ctx, env.base(), srand, 0xFFFFFFFFu);
    // x = 0xFFFFFFFF * 214013 + 2531011 (mod 2^32) = 0x00235AC6: the multiply wraps.
    EXPECT_EQ(uint32_t(rex::Call(ctx, env.base(), rand)), 0x23u);
  }).join();
}

TEST(Rand, ThreadsDoNotShareState) {
  GuestEnv env(false);
  std::vector<std::vector<uint32_t>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      PPCContext ctx = env.ctx();
      ctx.r1.u64 -= 0x4000 * uint64_t(t + 1);
      seen[t] = Draw(env, ctx, 8);
    });
  }
  for (auto& th : threads) th.join();
  for (auto& s : seen) EXPECT_EQ(s, kFromSeed1);
}

}  // namespace
