/*
 * Both handlers only write a log line and return, so execution carries on.
 */
#include "rex/core/log.h"
#include "rex/core/trap.h"

namespace rex {
void TrapHit(PPCContext&, uint8_t*, uint32_t type) { log::Get("core")->warn("tw/td trap hit (type {})", type); }
void ServiceTrap(PPCContext&, uint8_t*, uint32_t code) { log::Get("core")->info("(service trap) {}", code); }
}  // namespace rex
