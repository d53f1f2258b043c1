#pragma once
// Title globals of the message text: guest address and size of each.
#include "rex/core/guest.h"
#define QUARN_TEXT_GLOBALS(X) \
  X(gMsgNumberFormat, 0x82003DEC, 5) /* image format string for ten right-aligned columns; at least "%10d" */ \
  X(gMsgCharListA, 0x824A3B10, 1)    /* image zero-terminated character list; its length comes with the image data */

QUARN_TEXT_GLOBALS(QUARN_DECLARE_GLOBAL)
