#pragma once
// Title globals of the script interpreter: guest address and size of each.
#include "rex/core/guest.h"
#define QUARN_SCRIPT_GLOBALS(X) \
  X(gScriptYield, 0x82702EE4, 4) /* set to 1 by a command to end its thread's turn */ \
  X(gMsgVoiceNumber, 0x82702F50, 4) /* voice number of the current text, -1 when none */

QUARN_SCRIPT_GLOBALS(QUARN_DECLARE_GLOBAL)
