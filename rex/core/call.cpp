/*
 * Finds the host function behind a guest address and ends the guest thread, by logging and
 * throwing, when a call or an argument read cannot be carried out.
 */
#include "rex/core/call.h"

#include <fmt/format.h>

#include "rex/core/log.h"

namespace rex {

PPCFunc* ResolveGuestFunction(uint8_t* base, uint32_t guest) {
  if (IsCodeAddress(guest)) {
    PPCFunc* f;
    // The slot holds a host pointer in host byte order, so it is copied without swapping.
    std::memcpy(&f, GuestHost(base, FunctionSlotAddress(guest)), sizeof(f));
    // An empty slot falls through to the runtime's resolver.
    if (f) return f;
  }
  return runtime::ResolveIndirectFunction(guest);
}

void ReportMissingFunction(uint32_t guest) {
  log::Get("core")->error("indirect call to guest address 0x{:08X}, which holds no function", guest);
  throw GuestThreadAbort(fmt::format("no function at guest address 0x{:08X}", guest), guest);
}

void Args::BadArgumentRead(int pos, bool is_float) {
  log::Get("core")->error("argument {} read as {}, which its function does not take there", pos,
                          is_float ? "a float" : "an integer");
  throw GuestThreadAbort(fmt::format("bad read of argument {}", pos), 0);
}

}  // namespace rex
