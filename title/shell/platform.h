#pragma once
// The console platform calls the shell makes, by their console names.
#include "rex/core/ppc_context.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel.h"
#include "rex/xam/xam_api.h"
#include "rex/xapi/xapi.h"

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
