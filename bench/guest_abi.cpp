// The cost of the guest ABI: indirect calls through the in-guest table and big-endian guest
// memory access.
#include <benchmark/benchmark.h>

#include "generated/default/function_table.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/crt/crt.h"
#include "tests/support/guest_fixture.h"

namespace {

// Every benchmark here shares this one environment, made on the first call and never deleted, so
// what one leaves in guest memory or in the context is there for the next.
quarn::test::GuestEnv& Env() {
  static quarn::test::GuestEnv* env = new quarn::test::GuestEnv();
  return *env;
}

void BM_CallDirect(benchmark::State& state) {
  auto& env = Env();
  PPCContext& ctx = env.ctx();
  for (auto _ : state) {
    uint32_t v = rex::Call(ctx, env.base(), rand);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CallDirect);

void BM_CallIndirect(benchmark::State& state) {
  auto& env = Env();
  PPCContext& ctx = env.ctx();
  // The address is looked up before the loop, so the timing holds only the call. The callee is the
  // one BM_CallDirect uses, and the difference between the two is the price of going through the
  // table.
  const uint32_t target = rex::GuestAddressOf(env.base(), rand);
  for (auto _ : state) {
    uint32_t v = rex::CallIndirect(ctx, env.base(), target);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CallIndirect);

// Ten arguments: two of them go through the stack slots.
void BM_CallIndirectStackArgs(benchmark::State& state) {
  auto& env = Env();
  PPCContext& ctx = env.ctx();
  const uint32_t target = rex::GuestAddressOf(env.base(), rand);
  for (auto _ : state) {
    // Same callee as BM_CallIndirect, so the extra time is that of placing the arguments.
    uint32_t v = rex::CallIndirect(ctx, env.base(), target, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CallIndirectStackArgs);

// The callee's side of ten arguments: eight registers and two stack slots read through Args.
void ReadTenArgs(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t sum = 0;
  // Indices start at 1, so 9 and 10 are the stack slots. For the arguments 1 to 10 the sum is 55.
  for (int i = 1; i <= 10; ++i) sum += a.u32(i);
  rex::Return(ctx, sum);
}

void BM_ArgsReadTen(benchmark::State& state) {
  auto& env = Env();
  PPCContext& ctx = env.ctx();
  for (auto _ : state) {
    uint32_t v = rex::Call(ctx, env.base(), ReadTenArgs, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ArgsReadTen);

void BM_GuestLoad32(benchmark::State& state) {
  auto& env = Env();
  uint8_t* base = env.base();
  const uint32_t addr = rex::guest_map::kStaticsBase;
  const uint32_t words = uint32_t(state.range(0));
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i) sum += rex::GuestRead32(base, addr + 4 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * words * 4);
}
// 1024 words span 4 KiB and 65536 span 256 KiB, all of which must be accessible from kStaticsBase
// up.
BENCHMARK(BM_GuestLoad32)->Arg(1024)->Arg(65536);

void BM_GuestStore32(benchmark::State& state) {
  auto& env = Env();
  uint8_t* base = env.base();
  const uint32_t addr = rex::guest_map::kStaticsBase;
  const uint32_t words = uint32_t(state.range(0));
  for (auto _ : state) {
    for (uint32_t i = 0; i < words; ++i) rex::GuestWrite32(base, addr + 4 * i, i);
    // Makes the stores count as observed; otherwise the compiler could drop passes that write the
    // same values again.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * words * 4);
}
BENCHMARK(BM_GuestStore32)->Arg(1024)->Arg(65536);

// A record field access through a typed view, as title code reads its structs.
struct Record {
  be<uint32_t> flags;
  be<uint16_t> x, y;
  be<float> scale;
};
// 4 + 2 + 2 + 4 bytes: no padding may creep in, or the fields would leave their guest offsets.
static_assert(sizeof(Record) == 12);

void BM_BeRecordFields(benchmark::State& state) {
  auto& env = Env();
  uint8_t* base = env.base();
  rex::GuestPtr<Record> records(base, rex::guest_map::kStaticsBase);
  // Set up afresh, since BM_GuestStore32 writes to the same addresses. With y = i and scale 0.5,
  // each timed pass sums to 261888.
  for (int i = 0; i < 1024; ++i)
    records[i] = Record{be<uint32_t>(0), be<uint16_t>(0), be<uint16_t>(uint16_t(i)), be<float>(0.5f)};
  for (auto _ : state) {
    float acc = 0;
    for (int i = 0; i < 1024; ++i) {
      Record& r = records[i];
      // The sum is an int; the cast wraps it from 65535 to 0 on long runs.
      r.x = uint16_t(r.x + 1);
      acc += float(r.y) * r.scale;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_BeRecordFields);

}  // namespace

BENCHMARK_MAIN();
