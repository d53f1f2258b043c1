// The sprintf family as guest functions.
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "rex/crt/format.h"
#include "rex/crt/guest_string.h"

PPC_FUNC(sprintf) {
  uint32_t dest = ctx.r3.u32, format = ctx.r4.u32;
  rex::crt::RegisterArgs args(ctx, base, 2);
  std::string text = rex::crt::FormatGuestText(base, format, args);
  // No size is given: the write is still kept inside mapped memory.
  if (!rex::crt::CanWriteGuest(base, dest, uint32_t(text.size() + 1))) {
    rex::log::Get("crt")->error("sprintf: {} bytes at 0x{:08X} refused", text.size() + 1, dest);
    return rex::ReturnS(ctx, -1);
  }
  std::memcpy(rex::GuestHost(base, dest), text.c_str(), text.size() + 1);
  rex::ReturnS(ctx, int32_t(text.size()));
}

PPC_FUNC(sprintf_s) {
  rex::crt::RegisterArgs args(ctx, base, 3);
  rex::ReturnS(ctx, rex::crt::FormatBounded(base, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, args));
}

PPC_FUNC(vsprintf_s) {
  rex::crt::VaListArgs args(base, ctx.r6.u32);
  rex::ReturnS(ctx, rex::crt::FormatBounded(base, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, args));
}
