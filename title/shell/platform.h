#pragma once
// The console platform calls the shell makes, by their console names.
#include "rex/core/ppc_context.h"
#include "rex/kernel/kernel.h"

PPC_EXTERN_FUNC(NetDll_WSAStartup);           // (caller, version, start-up record out) -> 0
PPC_EXTERN_FUNC(XInputGetState);              // (pad, state out) -> 0 when connected
PPC_EXTERN_FUNC(XInputSetState);              // (pad, vibration record)
PPC_EXTERN_FUNC(XNotifyCreateListener);       // (64-bit area mask) -> handle
PPC_EXTERN_FUNC(XNotifyGetNext);              // (listener, id filter, id out, param out) -> 1 when one came
PPC_EXTERN_FUNC(XMPTitleHasPlaybackControl);  // () -> non-zero while the title has the music
