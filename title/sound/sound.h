#pragma once
// What the game shell calls of the sound manager.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SoundInit);        // start-up: audio engine, middleware, bank heads, players
PPC_EXTERN_FUNC(SoundUpdate);      // per frame, after the script
PPC_EXTERN_FUNC(SoundServerTick);  // per frame, after the present
