#pragma once
// What the game shell calls of the scene layers.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SceneInit);   // the scene's zeroed heap blocks
PPC_EXTERN_FUNC(SceneFrame);  // drawer of display kind 1
