// The LZX decompression calls over arbitrary blocks. The output lies in guest memory between
// two guard areas, which no block may touch, whatever it says of its frames.
//
// Input: window byte (2^(15 + b % 8) bytes; 22 bits is refused), partition byte (b * 16 KiB;
// 0 takes the default), the output size as 3 bytes big-endian (at most kMaxOut), then the block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/xapi/errors.h"
#include "rex/xapi/records.h"
#include "tests/support/guest_fixture.h"

PPC_EXTERN_FUNC(XMemCreateDecompressionContext);
PPC_EXTERN_FUNC(XMemDecompress);
PPC_EXTERN_FUNC(XMemDestroyDecompressionContext);

namespace {

constexpr uint32_t kMaxOut = 4 * 0x8000 + 0x1000;
constexpr uint32_t kGuardBytes = 0x1000;
constexpr uint8_t kGuard = 0xCD;
constexpr uint32_t kParams = 0x83200000, kWords = 0x83200100, kSrc = 0x83300000;
constexpr uint32_t kOut = 0x83B00000 + kGuardBytes;

[[noreturn]] void Fault(const char* what, uint32_t a = 0, uint32_t b = 0) {
  std::fprintf(stderr, "fuzz_lzx: %s (%u, %u)\n", what, a, b);
  std::abort();
}

quarn::test::GuestEnv& Env() {
  static auto* env = new quarn::test::GuestEnv;
  return *env;
}

bool Untouched(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != kGuard) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size - 5 > 0x800000) return 0;
  auto& env = Env();
  uint8_t* base = env.base();
  uint32_t window = 1u << (15 + data[0] % 8);
  uint32_t partition = uint32_t(data[1]) * 0x4000;
  uint32_t out_size = ((uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 8) | data[4]) % (kMaxOut + 1);
  const uint8_t* block = data + 5;
  uint32_t block_size = uint32_t(size - 5);

  auto& p = rex::GuestRef<rex::xapi::X_XMEMCODEC_PARAMETERS_LZX>(base, kParams);
  p.flags = 0;
  p.window_size = window;
  p.partition_size = partition;
  env.Write32(kWords, 0);
  uint32_t r = env.Call(XMemCreateDecompressionContext, 1u, kParams, 0u, kWords);
  if (r != rex::xapi::kS_OK) return 0;
  uint32_t handle = env.Read32(kWords);

  std::memcpy(rex::GuestHost(base, kSrc), block, block_size);
  uint8_t* out = rex::GuestHost(base, kOut);
  std::memset(out - kGuardBytes, kGuard, kGuardBytes + out_size + kGuardBytes);
  env.Write32(kWords + 4, out_size);
  r = env.Call(XMemDecompress, handle, kOut, kWords + 4, kSrc, block_size);
  uint32_t produced = env.Read32(kWords + 4);
  env.Call(XMemDestroyDecompressionContext, handle);

  if (!Untouched(out - kGuardBytes, kGuardBytes)) Fault("written before the output", out_size, block_size);
  if (!Untouched(out + out_size, kGuardBytes)) Fault("written past the output", out_size, block_size);
  // A block may end short of the size asked: success then gives the bytes it really wrote.
  if (r == rex::xapi::kS_OK && produced > out_size) Fault("success with more than was asked", produced, out_size);
  if (r != rex::xapi::kS_OK && produced != 0) Fault("failure that reports output", produced, out_size);
  return 0;
}
