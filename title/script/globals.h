#pragma once
// Title globals of the script interpreter: guest address and size of each. Those without a
// given address sit at the top of the interpreter's part of the statics region
// (0x83600000-0x836FFFFF).
#include "rex/core/guest.h"
#define QUARN_SCRIPT_GLOBALS(X) \
  X(gScriptYield, 0x82702EE4, 4) /* set to 1 by a command to end its thread's turn */ \
  X(gMsgVoiceNumber, 0x82702F50, 4) /* voice number of the current text, -1 when none */ \
  X(gScriptRunList, 0x836FF000, 41 * 4) /* thread addresses, zero-ended: 40 threads and 0 */ \
  X(gMsgTextWasRead, 0x836FF0A4, 4) /* the shown text's line was read before */ \
  X(gMsgHideAllowed, 0x836FF0A8, 4) /* 1 once a text is out: the window may be hidden */

QUARN_SCRIPT_GLOBALS(QUARN_DECLARE_GLOBAL)

constexpr uint32_t kScriptRunListWords = 41;
