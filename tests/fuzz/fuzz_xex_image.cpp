// The title image loader over arbitrary files: the container check, then the load into guest
// memory. A refused file leaves memory untouched; a loaded one is its basefile, then zeros.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rex/app/xex_image.h"
#include "rex/core/endian.h"
#include "rex/core/memory.h"

namespace {

constexpr PPCImageInfo kInfo{rex::guest_map::kCodeBase, rex::guest_map::kCodeSize, rex::guest_map::kImageBase,
                             rex::guest_map::kImageSize, nullptr, 0, 0};
constexpr uint32_t kMarker = 0x5EED5EED;

rex::Memory& GuestMemory() {
  static rex::Memory* m = [] {
    auto* memory = new rex::Memory;
    memory->CommitStandardRegions();
    return memory;
  }();
  return *m;
}

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_xex_image: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  std::string error;
  auto parsed = rex::xex::Parse(file, &error);
  if (parsed) {
    if (uint64_t(parsed->basefile_offset) + parsed->basefile_size != size) Fault("basefile does not end the file");
  } else if (error.empty()) {
    Fault("refused without a reason");
  }

  rex::Memory& memory = GuestMemory();
  uint8_t* first = memory.Translate(kInfo.image_base);
  uint8_t* last = memory.Translate(kInfo.image_base + kInfo.image_size - 4);
  rex::store_be(first, kMarker);
  rex::store_be(last, kMarker);
  error.clear();
  auto loaded = rex::xex::Load(file, kInfo, memory, &error);
  if (!loaded) {
    if (error.empty()) Fault("load refused without a reason");
    if (rex::load_be<uint32_t>(first) != kMarker || rex::load_be<uint32_t>(last) != kMarker)
      Fault("a refused image changed guest memory");
    return 0;
  }
  if (!parsed) Fault("loaded a file that does not parse");
  if (loaded->basefile_size > kInfo.image_size) Fault("basefile larger than the image");
  if (std::memcmp(first, data + loaded->basefile_offset, loaded->basefile_size) != 0) Fault("basefile not laid in");
  if (loaded->basefile_size <= kInfo.image_size - 4 && rex::load_be<uint32_t>(last) != 0)
    Fault("the image past its basefile is not cleared");
  return 0;
}
