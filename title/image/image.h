#pragma once
// The title image's data: every subsystem lays its constants and tables at their guest
// addresses; the image writer turns the result into default.xex, and tests lay it straight
// into their guest memory.
#include <cstdint>

#include "rex/core/ppc_context.h"

namespace quarn::image {

// Lays every subsystem's image data into guest memory whose image region is mapped and whose
// function table is registered (handler tables hold guest function addresses).
void LayImage(uint8_t* base);

// The guest thread entry the image's header names: the start-up routine.
PPCFunc* EntryPoint();

}  // namespace quarn::image

// The platform's start-up routine on the title's main guest thread: brings up the system
// library and the C runtime's per-thread state, then runs GameMain. Returns only when the
// system library cannot start (r3 = 1) or if GameMain ever returns (its result).
PPC_EXTERN_FUNC(SdkTitleStartup);
