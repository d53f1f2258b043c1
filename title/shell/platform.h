#pragma once
// The console platform calls the shell makes, by their console names.
#include "rex/core/call.h"
#include "rex/core/ppc_context.h"
#include "rex/kernel/kernel.h"

PPC_EXTERN_FUNC(NetDll_WSAStartup);  // (caller, version, start-up record out) -> 0

// Families still being written bind weakly: until their definitions are linked in, a call to
// one of them acts as a failed call (result 0xFFFFFFFF) and writes nothing.
#define QUARN_SHELL_WEAK_PLATFORM_FUNC(name) extern void name(PPCContext& ctx, uint8_t* base) __attribute__((weak))
QUARN_SHELL_WEAK_PLATFORM_FUNC(XInputGetState);
QUARN_SHELL_WEAK_PLATFORM_FUNC(XInputSetState);
QUARN_SHELL_WEAK_PLATFORM_FUNC(XNotifyCreateListener);
QUARN_SHELL_WEAK_PLATFORM_FUNC(XNotifyGetNext);
QUARN_SHELL_WEAK_PLATFORM_FUNC(XMPTitleHasPlaybackControl);
#undef QUARN_SHELL_WEAK_PLATFORM_FUNC

namespace quarn::shell {

template <typename... Args>
rex::CallResult CallPlatform(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
  if (!f) return rex::CallResult{0xFFFFFFFF, 0.0};
  return rex::Call(ctx, base, f, args...);
}

}  // namespace quarn::shell
