// Bank files from outside through the title's loader: the head read and checked as start-up
// does, then a few entries read as the image loader does and, when they read, stepped through
// the decompressor to the end. No read or decompression may write past its buffer, every file
// handle must be free again, and the stepping must end.
//
// Input: the bank number (byte 0, mod 5), an entry count (byte 1, mod 8), that many 16-bit
// little-endian entry numbers, then the bank file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/core/guest.h"
#include "tests/fuzz/memory_device_env.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"
#include "title/sound/globals.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace {

using namespace quarn::pmw;

constexpr uint32_t kFileMax = 1u << 20;
constexpr uint32_t kBufferBytes = 0x40000;
constexpr uint32_t kCanary = 64;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_bank: %s\n", what);
  std::abort();
}

struct Env : quarn::test::MemoryDeviceEnv {
  uint32_t file = 0, path = 0, read = 0, read_canary = 0, out = 0, out_canary = 0;

  Env() {
    for (uint32_t n = 0; n < kSoundBankCount; ++n)
      rex::GuestWrite32(base, gSoundBankBuffers.addr + 4 * n, env.heap().Alloc(kSoundBankHeadSectors[n] * 2048, true));
    file = env.heap().Alloc(kFileMax, true);
    path = env.heap().Alloc(32, true);
    // Each buffer with a block of its own right behind it as the canary.
    read = env.heap().Alloc(kBufferBytes, true);
    read_canary = env.heap().Alloc(kCanary, true);
    out = env.heap().Alloc(kBufferBytes, true);
    out_canary = env.heap().Alloc(kCanary, true);
  }
  uint32_t Poll() {
    uint32_t r = 1;
    for (int i = 0; r == 1; ++i) {
      if (i > 100000) Fault("a read does not end");
      r = env.Call(SoundPollLoad).u32();
    }
    return r;
  }
  void CheckCanaries() {
    for (uint32_t c : {read_canary, out_canary}) {
      const uint8_t* p = rex::GuestHost(base, c);
      for (uint32_t i = 0; i < kCanary; ++i) {
        if (p[i] != 0xA5) Fault("a write past a buffer");
      }
    }
    for (uint32_t i = 0; i < kFileHandleCount; ++i) {
      if (rex::GuestRead8(base, gPmwFileHandles.addr + i * sizeof(PmwFileHandle)) != 0)
        Fault("a file handle stays taken");
    }
  }
};

Env& Get() {
  static Env* e = new Env;
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t bank = data[0] % kSoundBankCount, count = data[1] % 8;
  size_t at = 2 + 2 * size_t(count);
  if (size <= at || size - at > kFileMax) return 0;
  Env& e = Get();
  uint8_t* base = e.base;
  uint32_t length = uint32_t(size - at);
  std::memcpy(rex::GuestHost(base, e.file), data + at, length);
  std::snprintf(reinterpret_cast<char*>(rex::GuestHost(base, e.path)), 32, "MEM:%08X.%X", e.file, length);
  rex::GuestWrite32(base, gSoundBankFileNames.addr + 4 * bank, e.path);
  uint32_t head = rex::GuestRead32(base, gSoundBankBuffers.addr + 4 * bank);
  std::memset(rex::GuestHost(base, head), 0, kSoundBankHeadSectors[bank] * 2048);
  for (uint32_t c : {e.read_canary, e.out_canary}) std::memset(rex::GuestHost(base, c), 0xA5, kCanary);

  e.env.Call(SoundLoadFilePartAsync, e.path, head, 0u, kSoundBankHeadSectors[bank]);
  e.Poll();
  e.env.Call(SoundCheckBankHeader, bank);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t entry = uint32_t(data[2 + 2 * k]) | uint32_t(data[3 + 2 * k]) << 8;
    e.env.Call(SoundLoadBankEntry, bank, entry, e.read);
    uint32_t r = e.Poll();
    e.CheckCanaries();
    if (r != 0) continue;
    e.env.Call(SoundDecompressBegin, e.read, e.out);
    for (int steps = 0; e.env.Call(SoundDecompressStep).u32() == 0; ++steps) {
      if (steps > 100000) Fault("the decompression does not end");
    }
    e.CheckCanaries();
  }
  return 0;
}
