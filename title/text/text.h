#pragma once
// The message text: what the game shell and the script commands call.
#include "rex/core/ppc_context.h"
#include "title/text/globals.h"

PPC_EXTERN_FUNC(MsgInit);            // message slots, layout work area, history
PPC_EXTERN_FUNC(MsgMainWindowDraw);  // (opacity)
PPC_EXTERN_FUNC(MsgChoiceDraw);      // (opacity)
PPC_EXTERN_FUNC(MsgAuxWindowDraw);   // (window 0 or 1, opacity)
PPC_EXTERN_FUNC(MsgSlotDraw);        // (glyph sheet slot, message slot, alpha)
PPC_EXTERN_FUNC(MsgLogDraw);         // (opacity)
PPC_EXTERN_FUNC(MsgReadRatio);       // (&read, &total) -> read * 10000 / total

// The layout pipeline, one text at a time through the work area.
PPC_EXTERN_FUNC(MsgParseText);           // (text, mode 0-5, attribute) -> reveal steps
PPC_EXTERN_FUNC(MsgLayoutLoad);          // (record, operands): 22 little-endian 16-bit fields
PPC_EXTERN_FUNC(MsgLayoutGetFirstWord);  // (record, selector) -> field 0 for selector 0, else 0
PPC_EXTERN_FUNC(MsgSetBreakCharLists);   // (text A, text B): no break before A's glyphs, after B's
PPC_EXTERN_FUNC(MsgClassifyChars);       // (break flag)
PPC_EXTERN_FUNC(MsgBreakLines);          // (box width)
PPC_EXTERN_FUNC(MsgRevealTiming);        // (total ticks)
PPC_EXTERN_FUNC(MsgPlaceMainText);       // (slot, record)
PPC_EXTERN_FUNC(MsgPlaceText);           // (record)
PPC_EXTERN_FUNC(MsgPlaceLine);           // (record, pen x, &pen y, first, last, ruby flag, width, height, ruby height)
PPC_EXTERN_FUNC(MsgMarkSpan);            // (attribute)

// Message slots 0-9.
PPC_EXTERN_FUNC(MsgSlotReset);             // (slot)
PPC_EXTERN_FUNC(MsgSlotStoreGlyphs);       // (slot, group)
PPC_EXTERN_FUNC(MsgSlotSetParam);          // (slot, selector 1-6, value)
PPC_EXTERN_FUNC(MsgSlotGetParam);          // (slot, selector) -> value
PPC_EXTERN_FUNC(MsgSlotAdvanceShown);      // (slot, ticks)
PPC_EXTERN_FUNC(MsgSlotRevealStep);        // (slot)
PPC_EXTERN_FUNC(MsgSlotSetGroupVisible);   // (slot, group or 256 for all, opacity)
PPC_EXTERN_FUNC(MsgSlotMoveGroup);         // (slot, group, dx, dy)
PPC_EXTERN_FUNC(MsgSlotClearRevealTimes);  // (slot)
