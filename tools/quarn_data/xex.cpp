// Writes the title image default.xex: every subsystem's image data laid at its address (the
// image range as the basefile, stored raw; the statics region as blocks of its pages that hold
// data), the start-up routine as the entry point, the function table's fingerprint.
//   quarn-data xex OUTPUT
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "generated/default/function_table.h"
#include "rex/app/xex_image.h"
#include "rex/core/memory.h"
#include "title/image/image.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"

namespace {

struct LaidImage {
  std::vector<uint8_t> basefile;
  std::vector<rex::xex::StaticsData> statics;
};

// LayImage's result in a guest memory of its own: the image range up to its last page with data,
// and each run of statics pages with data.
LaidImage BuildImage() {
  using namespace rex::guest_map;
  constexpr uint32_t kPage = 0x1000;
  rex::Memory memory;
  memory.CommitStandardRegions();
  rex::FunctionTable table(memory);
  rex::RegisterGuestFunctions(table);
  quarn::image::LayImage(memory.base());
  auto page_used = [&](uint32_t addr) {
    const uint8_t* p = memory.Translate(addr);
    return std::any_of(p, p + kPage, [](uint8_t b) { return b != 0; });
  };
  LaidImage image;
  uint32_t used = kImageSize;
  while (used > 0 && !page_used(kImageBase + used - kPage)) used -= kPage;
  const uint8_t* img = memory.Translate(kImageBase);
  image.basefile.assign(img, img + used);
  for (uint32_t a = kStaticsBase; a < kStaticsEnd; a += kPage) {
    if (!page_used(a)) continue;
    const uint8_t* p = memory.Translate(a);
    if (!image.statics.empty() && image.statics.back().address + image.statics.back().bytes.size() == a) {
      image.statics.back().bytes.insert(image.statics.back().bytes.end(), p, p + kPage);
    } else {
      image.statics.push_back({a, std::vector<uint8_t>(p, p + kPage)});
    }
  }
  return image;
}

uint32_t GuestAddressInTable(PPCFunc* f) {
  for (const PPCFuncMapping* m = PPCFuncMappings; m->guest || m->host; ++m) {
    if (m->host == f) return uint32_t(m->guest);
  }
  return 0;
}

}  // namespace

namespace quarn::data {

int XexMain(int argc, char** argv) {
  if (argc != 1) {
    return kUsageError;
  }
  LaidImage image = BuildImage();
  rex::xex::ImageHeader header;
  header.entry_point = GuestAddressInTable(quarn::image::EntryPoint());
  header.image_base = rex::guest_map::kImageBase;
  header.image_size = rex::guest_map::kImageSize;
  header.stack_size = 1024 * 1024;  // the main thread's: the rotated sprite draws need it
  header.table_fingerprint = kPPCFuncTableFingerprint;
  if (!header.entry_point) {
    std::fprintf(stderr, "quarn-data xex: the start-up routine has no guest address\n");
    return 1;
  }
  std::vector<uint8_t> file = rex::xex::Write(header, image.basefile, image.statics);
  std::string tmp = std::string(argv[0]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
      std::fprintf(stderr, "quarn-data xex: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[0]) != 0) {
    std::fprintf(stderr, "quarn-data xex: cannot write %s\n", argv[0]);
    return 1;
  }
  return 0;
}

}  // namespace quarn::data
