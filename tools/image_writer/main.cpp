// Writes the title image default.xex: every subsystem's image data laid at its address, the
// start-up routine as the entry point, the basefile stored raw.
//   image_writer OUTPUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "generated/default/function_table.h"
#include "rex/app/xex_image.h"
#include "rex/core/memory.h"
#include "title/image/image.h"

namespace {

// The image range as LayImage leaves it, laid in a guest memory of its own.
std::vector<uint8_t> BuildImage() {
  using namespace rex::guest_map;
  rex::Memory memory;
  memory.CommitStandardRegions();
  rex::FunctionTable table(memory);
  rex::RegisterGuestFunctions(table);
  quarn::image::LayImage(memory.base());
  std::vector<uint8_t> bytes(kImageSize);
  std::memcpy(bytes.data(), memory.Translate(kImageBase), kImageSize);
  return bytes;
}

uint32_t GuestAddressInTable(PPCFunc* f) {
  for (const PPCFuncMapping* m = PPCFuncMappings; m->guest || m->host; ++m) {
    if (m->host == f) return uint32_t(m->guest);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> image = BuildImage();
  // Zero pages at the end need not be stored: the loader clears the rest of the image.
  size_t used = image.size();
  while (used > 0 && image[used - 1] == 0) --used;
  used = (used + rex::xex::kBasefileAlignment - 1) & ~size_t(rex::xex::kBasefileAlignment - 1);
  image.resize(used);

  rex::xex::ImageHeader header;
  header.entry_point = GuestAddressInTable(quarn::image::EntryPoint());
  header.image_base = rex::guest_map::kImageBase;
  header.image_size = rex::guest_map::kImageSize;
  header.stack_size = 1024 * 1024;  // the main thread's: the rotated sprite draws need it
  if (!header.entry_point) {
    std::fprintf(stderr, "image_writer: the start-up routine has no guest address\n");
    return 1;
  }
  std::vector<uint8_t> file = rex::xex::Write(header, image);
  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
      std::fprintf(stderr, "image_writer: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "image_writer: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
