// The title image loader over arbitrary files: the container check, then the load into guest
// memory. A refused file never starts: guest memory is left untouched. A loaded one is its
// basefile, then zeros, and its statics blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/default/function_table.h"
#include "rex/app/xex_image.h"
#include "rex/core/endian.h"
#include "rex/core/memory.h"

namespace {

// Only the layout matters here: the target loads images but does not run their code, so the
// remaining members stay null and zero.
constexpr PPCImageInfo kInfo{rex::guest_map::kCodeBase,
                             rex::guest_map::kCodeSize,
                             rex::guest_map::kImageBase,
                             rex::guest_map::kImageSize,
                             nullptr,
                             0,
                             0};
// Not zero, so an untouched word can be told from a cleared one.
constexpr uint32_t kMarker = 0x5EED5EED;

// Built on first use and kept for the whole process, so memory carries over between inputs and the
// markers must be set again each time.
rex::Memory& GuestMemory() {
  static rex::Memory* m = [] {
    auto* memory = new rex::Memory;
    memory->CommitStandardRegions();
    return memory;
  }();
  return *m;
}

// Aborting makes the fuzzer record the input as a crash.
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
    // Added in 64 bits, so large header values cannot wrap round to the right size.
    if (uint64_t(parsed->basefile_offset) + parsed->basefile_size != size) Fault("basefile does not end the file");
  } else if (error.empty()) {
    Fault("refused without a reason");
  }

  rex::Memory& memory = GuestMemory();
  uint8_t* first = memory.Translate(kInfo.image_base);
  uint8_t* last = memory.Translate(kInfo.image_base + kInfo.image_size - 4);
  uint8_t* statics_first = memory.Translate(rex::guest_map::kStaticsBase);
  uint8_t* statics_last = memory.Translate(rex::guest_map::kStaticsEnd - 4);
  // Marks the first and last words of the image and of the statics area, as samples of guest
  // memory.
  for (uint8_t* p : {first, last, statics_first, statics_last}) rex::store_be(p, kMarker);
  // Otherwise a reason left by Parse could hide a Load that refuses without giving one.
  error.clear();
  auto loaded = rex::xex::Load(file, kInfo, kPPCFuncTableFingerprint, memory, &error);
  if (!loaded) {
    if (error.empty()) Fault("load refused without a reason");
    for (uint8_t* p : {first, last, statics_first, statics_last}) {
      if (rex::load_be<uint32_t>(p) != kMarker) Fault("a refused image changed guest memory");
    }
    return 0;
  }
  if (!parsed) Fault("loaded a file that does not parse");
  if (loaded->file_size != size) Fault("loaded a file of another size than its header gives");
  if (loaded->table_fingerprint != kPPCFuncTableFingerprint) Fault("loaded an image for another function table");
  // Must come before the comparison below, which reads that many bytes from the image.
  if (loaded->basefile_size > kInfo.image_size) Fault("basefile larger than the image");
  if (std::memcmp(first, data + loaded->basefile_offset, loaded->basefile_size) != 0) Fault("basefile not laid in");
  // Checked only when the basefile ends before the last word; otherwise that word holds file data.
  // A marker still there means the tail was not zeroed.
  if (loaded->basefile_size <= kInfo.image_size - 4 && rex::load_be<uint32_t>(last) != 0)
    Fault("the image past its basefile is not cleared");
  for (const auto& b : loaded->statics) {
    // Also keeps the comparison that follows inside the input, since the basefile ends the file.
    if (uint64_t(b.file_offset) + b.size > loaded->basefile_offset) Fault("statics data outside the headers' part");
    if (std::memcmp(memory.Translate(b.address), data + b.file_offset, b.size) != 0) Fault("statics not laid in");
  }
  return 0;
}
