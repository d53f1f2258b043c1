#pragma once
// A guest memory of the data command's own, with every guest function registered, a heap and a
// stack: where the readers run the title's functions on a file.
#include <cstdint>
#include <cstring>
#include <string>

#include "generated/default/function_table.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/xapi/heap.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/pmw/internal.h"

namespace quarn::data {

class GuestSession {
 public:
  static constexpr uint32_t kStackBase = 0x7FE00000;
  static constexpr uint32_t kStackSize = 0x100000;

  // The middleware's image data is laid, as the image would carry it.
  explicit GuestSession(uint32_t heap_size) : heap_{memory_, rex::guest_map::kHeapBase, heap_size} {
    memory_.CommitStandardRegions();
    memory_.Commit(kStackBase, kStackSize, rex::Protect::kReadWrite, "stack");
    rex::RegisterGuestFunctions(functions_);
    ctx_.r1.u64 = kStackBase + kStackSize - 0x100;
    rex::SetService<rex::xapi::Heap>(&heap_);
    rex::SetService(&kernel_);
    pmw::PmwLayImageData(base());
  }
  ~GuestSession() {
    rex::SetService<rex::kernel::KernelState>(nullptr);
    rex::SetService<rex::xapi::Heap>(nullptr);
  }
  GuestSession(const GuestSession&) = delete;
  GuestSession& operator=(const GuestSession&) = delete;

  uint8_t* base() { return memory_.base(); }
  rex::Memory& memory() { return memory_; }
  PPCContext& ctx() { return ctx_; }
  rex::kernel::KernelState& kernel() { return kernel_; }
  rex::xapi::Heap& heap() { return heap_; }
  template <typename... A>
  rex::CallResult Call(PPCFunc* f, A... args) {
    return rex::Call(ctx_, base(), f, args...);
  }
  template <typename... A>
  rex::CallResult CallAt(uint32_t guest, A... args) {
    return rex::CallIndirect(ctx_, base(), guest, args...);
  }
  // A guest copy of a text.
  uint32_t Text(const std::string& s) {
    uint32_t at = heap_.Alloc(uint32_t(s.size() + 1), true);
    std::memcpy(rex::GuestHost(base(), at), s.c_str(), s.size() + 1);
    return at;
  }
  // The middleware's file layer up with its memory device current, so that a name of the form
  // MEM:address.size opens guest memory as a file.
  void UseMemoryDevice() {
    Call(PmwInitLock);
    Call(PmwRingPoolInit);
    Call(PmwStreamModuleReset);
    Call(PmwFileModuleReset);
    Call(PmwDeviceRegistryClear);
    Call(PmwDeviceRegistryInit);
    Call(PmwDeviceAdd, Text("MEM"), rex::GuestAddressOf(base(), PmwMemDevDescriptor));
    Call(PmwDeviceSetCurrent, Text("MEM"));
  }
  // The middleware's last error report.
  std::string LastError() { return reinterpret_cast<const char*>(rex::GuestHost(base(), pmw::gPmwErrorText.addr)); }

 private:
  rex::Memory memory_;
  rex::FunctionTable functions_{memory_};
  rex::xapi::Heap heap_;
  rex::kernel::KernelState kernel_{memory_};
  PPCContext ctx_{};
};

}  // namespace quarn::data
