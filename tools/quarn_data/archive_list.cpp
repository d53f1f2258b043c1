// The table read back the way the game reads it: the middleware's directory loader over its
// memory device, in a guest memory of our own.
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"
#include "tools/quarn_data/archive.h"
#include "tools/quarn_data/guest_session.h"

namespace quarn::data {
namespace {

using namespace quarn::pmw;

constexpr uint32_t kHeapSize = 16u << 20;

// The middleware with its memory device current, as the game has it before a directory load.
class GuestMiddleware : public GuestSession {
 public:
  GuestMiddleware() : GuestSession(kHeapSize) { UseMemoryDevice(); }
};

}  // namespace

bool ListArchiveTable(const std::vector<uint8_t>& table, std::vector<ListedFile>& files, std::string& error) {
  if (table.size() > 8 + 8 * uint64_t(kArchiveMaxFiles) + kArchiveSector) {
    error = "too large for a table of contents";
    return false;
  }
  GuestMiddleware g;
  uint32_t size = uint32_t(table.size());
  uint32_t data = g.heap().Alloc(size ? size : 1, true);
  if (size) std::memcpy(rex::GuestHost(g.base(), data), table.data(), size);
  char name[32];
  std::snprintf(name, sizeof(name), "MEM:%08X.%X", data, size);
  uint32_t path = g.Text(name);
  uint32_t image_size = DirImageLength(kArchiveMaxFiles, 1);
  uint32_t image = g.heap().Alloc(image_size, true);
  uint32_t out = g.heap().Alloc(16, true);
  // Byte sizes for the listing, then the game's own form, whose 16-bit counts may refuse it.
  for (uint32_t width : {1u, 0u}) {
    int32_t r = g.Call(PmwDirLoadStart, 0, 0, 0, path, 0u, 0u, kUnknownSectors, image, gPmwDirWork.addr,
                       gPmwDirWork.size, width, image_size)
                    .s32();
    int32_t state = r == 0 ? 2 : kStreamError;
    for (int i = 0; state == 2 && i < 1000000; ++i) {
      g.Call(PmwStreamServer);
      state = g.Call(PmwMemLoadGetState, 0).s32();
    }
    if (state != kStreamFinished) {
      error = "the directory loader refuses it: " + g.LastError();
      return false;
    }
    if (width == 0) break;
    uint32_t count = rex::GuestRef<PmwDirectory>(g.base(), image).count;
    for (uint32_t k = 0; k < count; ++k) {
      g.Call(PmwDirGetLocation, 0, int32_t(k), 0u, out, out + 4, out + 8, out + 12);
      files.push_back({k, rex::GuestRead32(g.base(), out + 12), rex::GuestRead32(g.base(), out + 4),
                       rex::GuestRead32(g.base(), out + 8)});
    }
  }
  return true;
}

}  // namespace quarn::data
