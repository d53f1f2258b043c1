// The table read back the way the game reads it: the middleware's directory loader over its
// memory device, in a guest memory of our own.
#include <cstring>

#include "generated/default/function_table.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/xapi/heap.h"
#include "title/pmw/internal.h"
#include "title/pmw/streams.h"
#include "tools/quarn_data/archive.h"

namespace quarn::data {
namespace {

using namespace quarn::pmw;

constexpr uint32_t kStackBase = 0x7FE00000;
constexpr uint32_t kStackSize = 0x100000;
constexpr uint32_t kHeapSize = 16u << 20;

class GuestMiddleware {
 public:
  GuestMiddleware() {
    memory_.CommitStandardRegions();
    memory_.Commit(kStackBase, kStackSize, rex::Protect::kReadWrite, "stack");
    rex::RegisterGuestFunctions(functions_);
    ctx_.r1.u64 = kStackBase + kStackSize - 0x100;
    rex::SetService<rex::xapi::Heap>(&heap_);
    rex::SetService(&kernel_);
    PmwLayImageData(base());
    Call(PmwInitLock);
    Call(PmwRingPoolInit);
    Call(PmwStreamModuleReset);
    Call(PmwFileModuleReset);
    Call(PmwDeviceRegistryClear);
    Call(PmwDeviceRegistryInit);
    Call(PmwDeviceAdd, Text("MEM"), rex::GuestAddressOf(base(), PmwMemDevDescriptor));
    Call(PmwDeviceSetCurrent, Text("MEM"));
  }
  ~GuestMiddleware() {
    rex::SetService<rex::kernel::KernelState>(nullptr);
    rex::SetService<rex::xapi::Heap>(nullptr);
  }

  uint8_t* base() { return memory_.base(); }
  rex::xapi::Heap& heap() { return heap_; }
  template <typename... A>
  rex::CallResult Call(PPCFunc* f, A... args) {
    return rex::Call(ctx_, base(), f, args...);
  }
  // A guest copy of a text.
  uint32_t Text(const std::string& s) {
    uint32_t at = heap_.Alloc(uint32_t(s.size() + 1), true);
    std::memcpy(rex::GuestHost(base(), at), s.c_str(), s.size() + 1);
    return at;
  }
  std::string LastError() { return reinterpret_cast<const char*>(rex::GuestHost(base(), gPmwErrorText.addr)); }

 private:
  rex::Memory memory_;
  rex::FunctionTable functions_{memory_};
  rex::xapi::Heap heap_{memory_, rex::guest_map::kHeapBase, kHeapSize};
  rex::kernel::KernelState kernel_{memory_};
  PPCContext ctx_{};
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
