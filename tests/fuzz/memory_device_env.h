#pragma once
// The built image with the middleware's file layer up and its memory device current, so that a
// name of the form MEM:address.size opens guest memory as a file. Reports are silenced: they
// would go to the host log on every refused input.
#include <cstdint>
#include <cstring>

#include "rex/core/guest.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"

namespace quarn::test {

struct MemoryDeviceEnv {
  GuestEnv env;
  rex::kernel::KernelState kernel{env.memory()};
  uint8_t* base = env.base();

  MemoryDeviceEnv() {
    using namespace quarn::pmw;
    rex::SetService(&kernel);
    LoadBuiltImage(env);
    rex::GuestWrite32(base, gPmwLogLevel, 0xFFFFFFFF);
    env.Call(PmwInitLock);
    env.Call(PmwRingPoolInit);
    env.Call(PmwStreamModuleReset);
    env.Call(PmwFileModuleReset);
    env.Call(PmwDeviceRegistryClear);
    env.Call(PmwDeviceRegistryInit);
    uint32_t name = Text("MEM");
    env.Call(PmwDeviceAdd, name, rex::GuestAddressOf(base, PmwMemDevDescriptor));
    env.Call(PmwDeviceSetCurrent, name);
  }
  uint32_t Text(const char* s) {
    uint32_t at = env.heap().Alloc(uint32_t(std::strlen(s) + 1), true);
    std::memcpy(rex::GuestHost(base, at), s, std::strlen(s) + 1);
    return at;
  }
};

}  // namespace quarn::test
