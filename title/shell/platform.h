#pragma once
// The console platform calls the shell makes, by their console names.
#include "rex/core/callees.h"
#include "rex/core/ppc_context.h"
#include "rex/kernel/kernel.h"
#include "rex/xam/xam_api.h"
#include "rex/xapi/xapi.h"

namespace quarn::shell {

// The vibration call goes through here so that a test can see what the shell sends.
struct ShellCalls {
  PPCFunc* XInputSetState = ::XInputSetState;
};

// A test's stand-ins when it installs a ShellCalls service, else the platform.
inline const ShellCalls& ShellSys() { return rex::Callees<ShellCalls>(); }

}  // namespace quarn::shell
