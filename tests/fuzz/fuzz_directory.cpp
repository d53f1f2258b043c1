// The directory loader over a table of contents from outside: the load, then a lookup of every
// entry it stored. Nothing may be written past the image buffer the load was given, and every
// file handle must be free again afterwards.
//
// Input: one mode byte (bit 0: byte sizes instead of sector counts; bits 1-7 choose the image
// buffer's size), then the table file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/core/guest.h"
#include "tests/fuzz/memory_device_env.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"

namespace {

using namespace quarn::pmw;

constexpr uint32_t kTableMax = 8 + 8 * 65535 + 2048;
constexpr uint32_t kImageMax = 4 * 65535 + 288;
constexpr uint32_t kCanary = 64;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_directory: %s\n", what);
  std::abort();
}

struct Env : quarn::test::MemoryDeviceEnv {
  uint32_t table = 0, image = 0, path = 0, out = 0;

  Env() {
    table = env.heap().Alloc(kTableMax, true);
    image = env.heap().Alloc(kImageMax + kCanary, true);
    path = env.heap().Alloc(32, true);
    out = env.heap().Alloc(16, true);
  }
};

Env& Get() {
  static Env* e = new Env;
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kTableMax) return 0;
  Env& e = Get();
  uint8_t* base = e.base;
  uint32_t width = data[0] & 1;
  // From a buffer too small for the head up to the largest image.
  uint32_t image_size = (data[0] >> 1) == 127 ? kImageMax : 280 + (uint32_t(data[0] >> 1) * 8);
  uint32_t length = uint32_t(size - 1);
  std::memcpy(rex::GuestHost(base, e.table), data + 1, length);
  std::snprintf(reinterpret_cast<char*>(rex::GuestHost(base, e.path)), 32, "MEM:%08X.%X", e.table, length);
  std::memset(rex::GuestHost(base, e.image), 0xA5, image_size + kCanary);

  int32_t r = e.env
                  .Call(PmwDirLoadStart, 7, 0, 0, e.path, 0u, 0u, kUnknownSectors, e.image, gPmwDirWork.addr,
                        gPmwDirWork.size, width, image_size)
                  .s32();
  int32_t state = r == 0 ? 2 : 4;
  for (int i = 0; state == 2; ++i) {
    if (i > 100000) Fault("the load does not end");
    e.env.Call(PmwStreamServer);
    state = e.env.Call(PmwMemLoadGetState, 7).s32();
  }
  if (state != 3 && state != 4) Fault("a load state outside 3 and 4");
  const uint8_t* canary = rex::GuestHost(base, e.image + image_size);
  for (uint32_t i = 0; i < kCanary; ++i) {
    if (canary[i] != 0xA5) Fault("a write past the image buffer");
  }
  for (uint32_t i = 0; i < kFileHandleCount; ++i) {
    if (rex::GuestRead8(base, gPmwFileHandles.addr + i * sizeof(PmwFileHandle)) != 0)
      Fault("a file handle stays taken");
  }
  if (state == 3) {
    uint32_t count = rex::GuestRef<PmwDirectory>(base, e.image).count;
    if (DirImageLength(count, uint8_t(width)) > image_size && count != 0) Fault("a table larger than its buffer");
    for (uint32_t k = 0; k < count && k < 4096; ++k) {
      uint32_t o = e.out;
      if (e.env.Call(PmwDirGetLocation, 7, int32_t(k), 0u, o, o + 4, o + 8, o + 12).s32() != 0) {
        Fault("a stored entry cannot be found");
      }
    }
  }
  return 0;
}
