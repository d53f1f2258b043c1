#pragma once
// What the game shell calls of the message text.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(MsgInit);            // message slots, layout work area, history
PPC_EXTERN_FUNC(MsgMainWindowDraw);  // (opacity)
PPC_EXTERN_FUNC(MsgChoiceDraw);      // (opacity)
PPC_EXTERN_FUNC(MsgAuxWindowDraw);   // (window 0 or 1, opacity)
PPC_EXTERN_FUNC(MsgSlotDraw);        // (glyph sheet slot, message slot, alpha)
PPC_EXTERN_FUNC(MsgLogDraw);         // (opacity)
PPC_EXTERN_FUNC(MsgReadRatio);       // (&read, &total) -> read * 10000 / total
