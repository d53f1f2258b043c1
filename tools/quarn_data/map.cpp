// quarn-data map write [--sub X Y W H]... W H OUT
// quarn-data map read FILE
// The tile-map file: a main map of W x H cells, each naming a 16-pixel tile of sheet A (row byte
// below 64) or sheet B, then sub-maps placed over it. `read` lays the file where the map load
// reads it and runs the title's header reader and window cut on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rex/core/guest.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/guest_session.h"

namespace quarn::data {
namespace {

int Usage() { return kUsageError; }

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Main-map cell (c, r) names tile (c mod 16, r mod 4) of sheet A; a sub-map's cells name sheet B.
int Write(int argc, char** argv) {
  struct Sub {
    uint32_t x, y, w, h;
  };
  std::vector<Sub> subs;
  std::vector<std::string> rest;
  ArgReader args("map", argc, argv);
  for (std::string a; args.Next(a);) {
    if (a == "--sub") {
      Sub s;
      if (args.Number(a, 0, 65535, s.x) && args.Number(a, 0, 65535, s.y) && args.Number(a, 0, 65535, s.w) &&
          args.Number(a, 0, 65535, s.h)) {
        subs.push_back(s);
      }
    } else {
      rest.push_back(a);
    }
  }
  uint32_t w = 0, h = 0;
  if (!args.ok() || rest.size() != 3 || !ArgReader::ParseNumber(rest[0], 0, 65535, w) ||
      !ArgReader::ParseNumber(rest[1], 0, 65535, h)) {
    return Usage();
  }
  if (subs.size() > scene::kMapMaxMaps - 1) {
    std::fprintf(stderr, "quarn-data map: at most %u sub-maps\n", scene::kMapMaxMaps - 1);
    return 1;
  }
  std::vector<uint8_t> b;
  Put16(b, w);
  Put16(b, h);
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t c = 0; c < w; ++c) Put16(b, (r % 4) << 8 | (c % 16));
  }
  Put16(b, uint32_t(subs.size()));
  size_t places = b.size();
  for (size_t i = 0; i < subs.size(); ++i) Put16(b, 0);
  for (size_t i = 0; i < subs.size(); ++i) {
    while (b.size() % 4) b.push_back(0);
    if (b.size() / 4 > 0xFFFF) break;  // past the reach of a place word: the size check below says so
    uint32_t k = uint32_t(b.size() / 4);
    b[places + 2 * i] = uint8_t(k);
    b[places + 2 * i + 1] = uint8_t(k >> 8);
    const Sub& s = subs[i];
    for (uint32_t v : {s.x, s.y, s.w, s.h}) Put16(b, v);
    for (uint32_t r = 0; r < s.h; ++r) {
      for (uint32_t c = 0; c < s.w; ++c) Put16(b, (64 + r % 4) << 8 | (c % 16));
    }
  }
  if (b.size() > scene::kMapDataBytes) {
    std::fprintf(stderr, "quarn-data map: %zu bytes do not fit the title's %u-byte map buffer\n", b.size(),
                 scene::kMapDataBytes);
    return 1;
  }
  std::ofstream out(rest[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  if (!out) {
    std::fprintf(stderr, "quarn-data map: cannot write %s\n", rest[2].c_str());
    return 1;
  }
  return 0;
}

// What is wrong with a map file's length: every part its header and places name must lie in
// the file (the title's buffer holds zeros past it, which would read as a map). Empty when whole.
std::string LengthFault(const std::vector<uint8_t>& b) {
  const uint64_t n = b.size();
  auto le16 = [&](uint64_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
  char why[160];
  if (n < 4) {
    std::snprintf(why, sizeof why, "a file of %llu bytes is shorter than the map's header (4 bytes)",
                  (unsigned long long)n);
    return why;
  }
  uint32_t w = le16(0), h = le16(2);
  uint64_t count_at = 4 + 2ull * w * h;
  if (count_at + 2 > n) {
    std::snprintf(why, sizeof why,
                  "the main map's %u x %u cells and the sub-map count need %llu bytes; the file has %llu", w, h,
                  (unsigned long long)(count_at + 2), (unsigned long long)n);
    return why;
  }
  uint32_t count = le16(count_at);
  if (count_at + 2 + 2ull * count > n) {
    std::snprintf(why, sizeof why, "the places of its %u sub-maps run past the file's end (%llu bytes)", count,
                  (unsigned long long)n);
    return why;
  }
  for (uint32_t j = 0; j < count; ++j) {
    uint64_t at = 4ull * le16(count_at + 2 + 2ull * j);
    if (at + 8 > n) {
      std::snprintf(why, sizeof why, "sub-map %u's header at byte %llu lies past the file's end (%llu bytes)", j + 1,
                    (unsigned long long)at, (unsigned long long)n);
      return why;
    }
    uint32_t sw = le16(at + 4), sh = le16(at + 6);
    if (at + 8 + 2ull * sw * sh > n) {
      std::snprintf(why, sizeof why, "sub-map %u's %u x %u cells run past the file's end (%llu bytes)", j + 1, sw, sh,
                    (unsigned long long)n);
      return why;
    }
  }
  return {};
}

int Read(const char* path) {
  std::vector<uint8_t> bytes;
  if (!ReadInput("map", path, bytes)) return 1;
  if (bytes.size() > scene::kMapDataBytes) {
    std::fprintf(stderr, "quarn-data map: %zu bytes do not fit the title's %u-byte map buffer\n", bytes.size(),
                 scene::kMapDataBytes);
    return 1;
  }
  if (std::string why = LengthFault(bytes); !why.empty()) {
    return Fail("map", path, why);
  }
  GuestSession s(1u << 20);
  uint8_t* base = s.base();
  std::memcpy(rex::GuestHost(base, gSceneMapData.addr), bytes.data(), bytes.size());
  // Script variables for the windows' targets: masks 1 and 2 name texture slots 0 and 1.
  uint32_t vars = s.heap().Alloc(4 * 3200, true);
  rex::GuestWrite32(base, gScriptVars.addr, vars);
  rex::GuestWrite32(base, vars + 4 * 1801, 1);
  s.Call(SceneMapSetHeader, 20u, 21u);
  uint32_t n = rex::GuestRead32(base, gSceneMapCount.addr);
  auto word = [&](const rex::GuestGlobal& g, uint32_t i) { return rex::GuestRead32(base, g.addr + 4 * i); };
  std::printf("main map: %u x %u cells\n", word(gSceneMapSizes, 0), word(gSceneMapSizes, 1));
  std::printf("sub-maps: %u\n", n);
  for (uint32_t j = 1; j <= n; ++j) {
    std::printf("  %u: at (%u, %u), %u x %u cells, cells at byte %u\n", j, word(gSceneMapOrigins, 2 * j),
                word(gSceneMapOrigins, 2 * j + 1), word(gSceneMapSizes, 2 * j), word(gSceneMapSizes, 2 * j + 1),
                word(gSceneMapCellOffsets, j));
  }
  // The whole map into window 0 with every sub-map laid over it.
  rex::GuestWrite32(base, gSceneMapTargetMasks.addr, 1);
  s.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  s.Call(SceneMapRefresh, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
  uint32_t cw = word(gSceneMapWindows, 2), ch = word(gSceneMapWindows, 3);
  std::printf("window 0: %u x %u cells (%u x %u pixels)\n", cw, ch, 16 * cw, 16 * ch);
  uint32_t a = 0, b = 0, empty = 0;
  for (uint32_t r = 0; r < ch; ++r) {
    for (uint32_t c = 0; c < cw; ++c) {
      uint32_t at = gSceneMapWindowCells.addr + 256 * r + 2 * c;
      uint8_t row = rex::GuestRead8(base, at + 1), col = rex::GuestRead8(base, at);
      if (row == 0xFF && col == 0xFF) {
        ++empty;
      } else if (row < 64) {
        ++a;
      } else {
        ++b;
      }
    }
  }
  std::printf("window 0 cells: %u from sheet A, %u from sheet B, %u empty\n", a, b, empty);
  return 0;
}

}  // namespace

int MapMain(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string sub = argv[0];
  if (sub == "write") return Write(argc - 1, argv + 1);
  if (sub == "read" && argc == 2) return Read(argv[1]);
  return Usage();
}

}  // namespace quarn::data
