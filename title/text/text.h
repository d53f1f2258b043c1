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

// The main window, slot 0.
PPC_EXTERN_FUNC(MsgShowText);  // (text, layout record, voice length in 1/60 s or 0) -> reveal steps

// The choice window, slot 1, and the auxiliary windows 0 and 1, slots 2 and 3.
PPC_EXTERN_FUNC(MsgChoiceReset);      // ()
PPC_EXTERN_FUNC(MsgChoiceLayout);     // (text, shown flag, text entry, line)
PPC_EXTERN_FUNC(MsgChoiceUpdate);     // ()
PPC_EXTERN_FUNC(MsgAuxWindowReset);   // (window)
PPC_EXTERN_FUNC(MsgAuxWindowLayout);  // (text, window)
PPC_EXTERN_FUNC(MsgAuxWindowUpdate);  // (window, left-aligned items)

// The history and its view, slot 4.
PPC_EXTERN_FUNC(MsgLogClear);          // ()
PPC_EXTERN_FUNC(MsgLogAppend);         // (text, voice, snapshot)
PPC_EXTERN_FUNC(MsgLogAppendVariant);  // (text, voice, snapshot, attribute, span attribute, alternative flag)
PPC_EXTERN_FUNC(MsgLogAppendQuoted);   // (text, snapshot): the part between the quote glyphs
PPC_EXTERN_FUNC(MsgLogOpen);           // ()
PPC_EXTERN_FUNC(MsgLogLayoutPage);     // ()
PPC_EXTERN_FUNC(MsgLogScroll);         // (): one step by the controller
PPC_EXTERN_FUNC(MsgLogEntryValue);     // () -> snapshot of the entry under the cursor, 0xFFFF none

// Read flags: entry e (a script file number), line i (its text number).
PPC_EXTERN_FUNC(MsgIsRead);    // (e, i) -> 1 read, else 0
PPC_EXTERN_FUNC(MsgMarkRead);  // (e, i)

// Short texts of the screens, drawn with the bound glyph sheet.
PPC_EXTERN_FUNC(MsgTextAddress);    // (bank 0-2, text) -> address, 0 none
PPC_EXTERN_FUNC(MsgDrawText);       // (slot, x, y, text, limit, rgb, size, alpha) -> x after
PPC_EXTERN_FUNC(MsgDrawTextBox);    // (slot, x, y, width, text, limit, rgb, size, [stack] alpha) -> x after
PPC_EXTERN_FUNC(MsgMeasureText);    // (text, limit, size) -> width
PPC_EXTERN_FUNC(MsgNumberToText);   // (value, out, columns 0-10, zero fill): 21 bytes at most
PPC_EXTERN_FUNC(MsgDrawAsciiText);  // (slot, x, y, string, rgb, limit, size, alpha) -> x after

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
