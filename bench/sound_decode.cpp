// Own-format decode speed on one core, as a source drives it: runs of a few hundred blocks into
// the output ring. The counter `realtime_x` is seconds of sound decoded per second (goal: at
// least 1,000).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace {

using namespace quarn::pmw;

// Clear of every subsystem's statics (the image lays them).
constexpr uint32_t kFile = 0x83400000, kRing = 0x83480000;
constexpr int32_t kCapacity = 8192, kRegion = 8192 + 64;
constexpr int32_t kRate = 44100;

quarn::test::GuestEnv& Env() {
  static auto* env = [] {
    auto* e = new quarn::test::GuestEnv;
    quarn::test::LoadBuiltImage(*e);
    return e;
  }();
  return *env;
}

void BM_OwnDecode(benchmark::State& state) {
  const int channels = int(state.range(0));
  const int key_mode = int(state.range(1));
  auto& env = Env();
  uint8_t* base = env.base();
  const int32_t frames = kRate * 10;
  std::vector<int16_t> pcm;
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) pcm.push_back(int16_t(12000 * std::sin(i * (0.03 + 0.01 * c))));
  }
  quarn::tools::sound::OwnOptions o;
  o.channels = channels;
  o.version = 4;
  o.key_mode = key_mode;
  auto f = quarn::tools::sound::EncodeOwn(pcm, o);
  std::memcpy(rex::GuestHost(base, kFile), f.bytes.data(), f.bytes.size());
  int64_t samples = 0;
  for (auto _ : state) {
    env.Call(PmwDecoderModuleReset);
    uint32_t info = env.Call(PmwSourceReadHeader, 1, kRing, kCapacity, kRegion).u32();
    int32_t at = env.Call(PmwParseHeader, info, kFile, int32_t(f.bytes.size())).s32();
    for (;;) {
      env.Call(PmwDecoderSetInput, info, kFile + uint32_t(at), int32_t(f.bytes.size()) - at);
      env.Call(PmwDecoderStart, info);
      env.Call(PmwDecodeDispatch, info);
      int32_t produced = env.Call(PmwDecoderGetSamplesProduced, info).s32();
      at += env.Call(PmwDecoderGetBytesConsumed, info).s32();
      env.Call(PmwDecoderFinish, info);
      if (produced == 0) break;
      samples += produced;
    }
  }
  state.counters["realtime_x"] = benchmark::Counter(double(samples) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OwnDecode)->Args({1, 0})->Args({2, 0})->Args({2, 16})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
