#pragma once
#include <cstdint>

#include "rex/core/ppc_context.h"

namespace rex {
// A tw/td trap of guest code: logged; the thread goes on.
void TrapHit(PPCContext& ctx, uint8_t* base, uint32_t type);
// A service trap (the debug-print and break-point services): logged.
void ServiceTrap(PPCContext& ctx, uint8_t* base, uint32_t code);
}  // namespace rex
