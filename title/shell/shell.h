#pragma once
// The game shell: main function, frame loop and the per-frame services every subsystem uses.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(GameMain);
PPC_EXTERN_FUNC(GameInit);
PPC_EXTERN_FUNC(GameFrame);
