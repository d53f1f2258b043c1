// Identification, header parse and decoding of one sound file, as a source feeds them. The file
// ends where an inaccessible page begins, and the output ring lies before a guard area, so a
// read past the file or a write past the ring faults or is caught.
//
// Input: the input chunk size byte (36 x (1 + b % 64) bytes a run), then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/globals.h"

namespace {

using namespace quarn::pmw;

constexpr uint32_t kMaxFile = 0x20000;
constexpr uint32_t kFileEnd = 0x83480000;  // page aligned; the page after it is made inaccessible
constexpr uint32_t kRing = 0x83490000;     // clear of every subsystem's statics
constexpr int32_t kCapacity = 2048, kRegion = 2048 + 64;
constexpr uint32_t kGuardAt = kRing + 4 * kRegion, kGuardBytes = 0x1000;
constexpr uint8_t kGuard = 0xCD;

[[noreturn]] void Fault(const char* what, int64_t a = 0) {
  std::fprintf(stderr, "fuzz_sound: %s (%lld)\n", what, static_cast<long long>(a));
  std::abort();
}

quarn::test::GuestEnv& Env() {
  static auto* env = [] {
    auto* e = new quarn::test::GuestEnv;
    quarn::test::LoadBuiltImage(*e);
    if (!e->memory().SetProtect(kFileEnd, 0x1000, rex::Protect::kNone)) Fault("guard page");
    std::memset(rex::GuestHost(e->base(), kGuardAt), kGuard, kGuardBytes);
    return e;
  }();
  return *env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 1 > kMaxFile) return 0;
  auto& env = Env();
  uint8_t* base = env.base();
  const int32_t chunk = 36 * (1 + data[0] % 64);
  const int32_t n = int32_t(size - 1);
  const uint32_t file = kFileEnd - uint32_t(n);
  std::memcpy(rex::GuestHost(base, file), data + 1, size_t(n));

  env.Call(PmwDecoderModuleReset);
  uint32_t info = env.Call(PmwSourceReadHeader, 1, kRing, kCapacity, kRegion).u32();
  if (!info) Fault("no decoder record");
  int32_t header = env.Call(PmwParseHeader, info, file, std::min(n, kPmwHeadLimit)).s32();
  if (header > 0 && header <= n) {
    int32_t at = header;
    for (int runs = 0; runs < 4096 && at < n; ++runs) {
      env.Call(PmwDecoderSetInput, info, file + uint32_t(at), std::min(chunk, n - at));
      env.Call(PmwDecoderStart, info);
      env.Call(PmwDecodeDispatch, info);
      int32_t consumed = env.Call(PmwDecoderGetBytesConsumed, info).s32();
      int32_t produced = env.Call(PmwDecoderGetSamplesProduced, info).s32();
      if (consumed < 0 || consumed > n - at) Fault("consumed past the input", consumed);
      if (produced < 0 || produced > kCapacity) Fault("produced past the ring", produced);
      env.Call(PmwDecoderFinish, info);
      if (consumed == 0 || produced == 0) break;
      at += consumed;
    }
  }
  const uint8_t* g = rex::GuestHost(base, kGuardAt);
  for (uint32_t i = 0; i < kGuardBytes; ++i) {
    if (g[i] != kGuard) Fault("write past the ring", i);
  }
  env.Call(PmwDecoderInfoRelease, info);
  return 0;
}
