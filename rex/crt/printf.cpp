// The sprintf family as guest functions.
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "rex/crt/format.h"

PPC_FUNC(sprintf) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), format = a.u32(2);
  rex::crt::RegisterArgs args(ctx, base, a, 3);
  // The length is unknown until the text is formatted, so the range check comes after it; a
  // refused write leaves dest as it was.
  std::string text = rex::crt::FormatGuestText(base, format, args);
  // No size is given: the write is still kept inside mapped memory.
  if (!rex::CanWriteGuest(base, dest, uint32_t(text.size() + 1))) {
    rex::log::Get("crt")->error("sprintf: {} bytes at 0x{:08X} refused", text.size() + 1, dest);
    return rex::ReturnS(ctx, -1);
  }
  std::memcpy(rex::GuestHost(base, dest), text.c_str(), text.size() + 1);
  rex::ReturnS(ctx, int32_t(text.size()));
}

// The format is the third parameter, so the variable arguments start at position 4.
PPC_FUNC(sprintf_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), format = a.u32(3);
  rex::crt::RegisterArgs args(ctx, base, a, 4);
  rex::ReturnS(ctx, rex::crt::FormatBounded(base, dest, size, format, args));
}

// The fourth parameter is the address of an argument run in guest memory, so the values come from
// there, not from this call's registers.
PPC_FUNC(vsprintf_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), format = a.u32(3), va_list = a.u32(4);
  rex::crt::VaListArgs args(base, va_list);
  rex::ReturnS(ctx, rex::crt::FormatBounded(base, dest, size, format, args));
}
