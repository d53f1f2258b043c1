#pragma once
// The console platform calls the shell makes, by their console names.
#include "rex/core/ppc_context.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel.h"

PPC_EXTERN_FUNC(NetDll_WSAStartup);           // (caller, version, start-up record out) -> 0
PPC_EXTERN_FUNC(XInputGetState);              // (pad, state out) -> 0 when connected
PPC_EXTERN_FUNC(XInputSetState);              // (pad, vibration record)
PPC_EXTERN_FUNC(XNotifyCreateListener);       // (64-bit area mask) -> handle
PPC_EXTERN_FUNC(XNotifyGetNext);              // (listener, id filter, id out, param out) -> 1 when one came
PPC_EXTERN_FUNC(XMPTitleHasPlaybackControl);  // () -> non-zero while the title has the music

namespace quarn::shell {

// The vibration call goes through here so that a test can see what the shell sends.
struct ShellCalls {
  PPCFunc* XInputSetState = ::XInputSetState;
};

// A test's stand-ins when it installs a ShellCalls service, else the platform.
inline const ShellCalls& ShellSys() {
  static const ShellCalls platform;
  const ShellCalls* over = rex::GetService<ShellCalls>();
  return over ? *over : platform;
}

}  // namespace quarn::shell
