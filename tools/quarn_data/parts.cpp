// quarn-data parts write [--sheet WxH] TEXT OUT   (the text form: tools/quarn_data/part_list.h)
// quarn-data parts list [--sheet WxH] FILE
// Either reads the file back through the title's ScenePartsSet into slot 4 of a sheet of the
// given allocated size and lists the tables it left.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "title/image/image.h"
#include "title/render2d/globals.h"
#include "title/scene/core/core.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/file_bytes.h"
#include "tools/quarn_data/guest_session.h"
#include "tools/quarn_data/part_list.h"

namespace quarn::data {
namespace {

// kSlots records are laid out so that slot 4 has its place in the table; only that one is filled
// in.
constexpr uint32_t kSlot = 4, kSlots = 200;

int Usage() { return kUsageError; }

// The tables as ScenePartsSet leaves them for slot 4.
int List(const std::vector<uint8_t>& file, uint32_t sheet_w, uint32_t sheet_h) {
  // The file is copied whole into a guest buffer of this size further down, so a larger one has to
  // stop here.
  if (file.size() > kDrawImageBlockBytes) {
    std::fprintf(stderr, "quarn-data parts: %zu bytes, more than the read buffer's %u\n", file.size(),
                 kDrawImageBlockBytes);
    return 1;
  }
  scene::PartList parts;
  std::string why;
  // Checks the list on the host side first: a refused list gets its reason printed and no guest
  // session is set up.
  if (!scene::ReadPartList(file.data(), file.size(), parts, &why)) {
    std::fprintf(stderr, "quarn-data parts: the title refuses the list: %s\n", why.c_str());
    return 1;
  }
  GuestSession s(96u << 20);
  uint8_t* base = s.base();
  image::LayImage(base);
  // The title finds the read buffer and the slot table through its own globals, so both addresses
  // are stored there before any title function runs.
  uint32_t buffer = s.heap().Alloc(kDrawImageBlockBytes, true);
  rex::GuestWrite32(base, gDrawImageBuffer, buffer);
  uint32_t slots = s.heap().Alloc(36 * kSlots, true);
  rex::GuestWrite32(base, gDrawSlots, slots);
  // Slot records are 36 bytes, which puts slot 4 at byte 144 of the table.
  auto& slot = rex::GuestRef<DrawTextureSlot>(base, slots + 36 * kSlot);
  // The size is kept both as integers and as floats. The same numbers turn the stored coordinates
  // back into cells' positions when they are printed.
  slot.alloc_width = int32_t(sheet_w);
  slot.alloc_height = int32_t(sheet_h);
  slot.alloc_width_f = float(sheet_w);
  slot.alloc_height_f = float(sheet_h);
  s.Call(SceneInit);
  std::memcpy(rex::GuestHost(base, buffer), file.data(), file.size());
  s.Call(ScenePartsSet, kSlot, buffer);

  // The part tables count from slot 4, so slot 4 uses entry 0.
  const uint32_t t = kSlot - 4;
  uint32_t n = rex::GuestRead32(base, gScenePartCounts + 4 * t);
  std::printf("parts %u, pivot %g %g, sheet %u x %u\n", n, rex::GuestReadF32(base, gScenePartPivots + 8 * t),
              rex::GuestReadF32(base, gScenePartPivots + 8 * t + 4), sheet_w, sheet_h);
  uint32_t block = rex::GuestRead32(base, gScenePartMeshBlocks + 4 * t);
  // The mark of an empty cell is read from the title's own memory, so the exact float comparison
  // below meets the same value.
  const float empty = rex::GuestReadF32(base, gSceneConstEmptyCell);
  for (uint32_t i = 0; i < n; ++i) {
    // Each table entry has room for 110 part records, in one run after another.
    uint32_t rec = 110 * t + i;
    uint32_t cols = rex::GuestRead32(base, gScenePartSizes + 8 * rec),
             rows = rex::GuestRead32(base, gScenePartSizes + 8 * rec + 4);
    std::printf("part %u: tag 0x%08X at %g, %g, %u x %u cells\n", i, rex::GuestRead32(base, gScenePartTags + 4 * rec),
                rex::GuestReadF32(base, gScenePartOrigins + 8 * rec),
                rex::GuestReadF32(base, gScenePartOrigins + 8 * rec + 4), cols, rows);
    for (uint32_t r = 0; r < rows; ++r) {
      std::ostringstream line;
      line << "  ";
      for (uint32_t c = 0; c < cols; ++c) {
        // A part owns 64 rows of 64 cells in the mesh block, whatever its real size, and a cell is
        // two floats. Part 1, row 2, column 3 lies at ((64 + 2) * 64 + 3) * 8 = 33816 bytes.
        uint32_t cell = block + ((64 * i + r) * 64 + c) * 8;
        float u = rex::GuestReadF32(base, cell), v = rex::GuestReadF32(base, cell + 4);
        if (u == empty || v == empty) {
          line << " -";
        } else {
          // Stored coordinates are fractions of the sheet: 0.25 on a sheet 1024 wide prints as
          // 256.
          line << " " << u * float(sheet_w) << "," << v * float(sheet_h);
        }
      }
      std::printf("%s\n", line.str().c_str());
    }
  }
  return 0;
}

}  // namespace

// Gathers the bare words apart from `--sheet`, so the option may stand anywhere on the line. The
// word count is then matched exactly, and anything else is a usage error.
int PartsMain(int argc, char** argv) {
  uint32_t w = 1024, h = 1024;
  std::vector<std::string> args;
  ArgReader reader("parts", argc, argv);
  for (std::string a; reader.Next(a);) {
    if (a == "--sheet") {
      reader.Size(a, 1, UINT32_MAX, w, h);
    } else {
      args.push_back(a);
    }
  }
  if (!reader.ok()) return Usage();
  if (args.size() == 3 && args[0] == "write") {
    std::vector<uint8_t> input;
    if (!ReadInput("parts", args[1], input)) return 1;
    std::string text(input.begin(), input.end());
    PartListSpec plan;
    std::string why;
    if (!ParsePartListText(text, plan, &why)) {
      return Fail("parts", args[1], why);
    }
    // Parsing has already matched every part's cells to its rows and columns, so the exception
    // EncodePartList can throw does not arise here.
    std::vector<uint8_t> bytes = EncodePartList(plan);
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return Fail("parts", args[2], "cannot be written");
    // Lists the bytes still in memory, not a fresh read of the file. If the title refuses them the
    // command returns 1, though the output file has been made.
    return List(bytes, w, h);
  }
  if (args.size() == 2 && args[0] == "list") {
    std::vector<uint8_t> bytes;
    if (!ReadInput("parts", args[1], bytes)) return 1;
    return List(bytes, w, h);
  }
  return Usage();
}

}  // namespace quarn::data
