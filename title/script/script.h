#pragma once
// What the game shell calls and reads of the script interpreter.
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(ScriptInitThreads);            // discards every thread
PPC_EXTERN_FUNC(ScriptLoadAndStart);           // (file number, script slot) -> 1
PPC_EXTERN_FUNC(ScriptRunFrame);               // runs every runnable thread once
PPC_EXTERN_FUNC(ScriptCollectDisplayThreads);  // gScriptRunList = shown threads, zero-ended
PPC_EXTERN_FUNC(ScriptSortDisplayThreads);     // sorts gScriptRunList by display order

// Words of the interpreter that the shell reads. They have no fixed address; they sit at the
// top of the interpreter's part of the statics region until the interpreter's own list takes them.
// clang-format off
#define QUARN_SCRIPT_SHELL_GLOBALS(X)                                                         \
  X(gScriptRunList,  0x836FF000, 41 * 4)  /* thread addresses, zero-ended: 40 threads and 0 */ \
  X(gMsgTextWasRead, 0x836FF0A4, 4)       /* the shown text's line was read before */        \
  X(gMsgHideAllowed, 0x836FF0A8, 4)       /* 1 once a text is out: the window may be hidden */
// clang-format on

QUARN_SCRIPT_SHELL_GLOBALS(QUARN_DECLARE_GLOBAL)

constexpr uint32_t kScriptRunListWords = 41;
