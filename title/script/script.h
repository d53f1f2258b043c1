#pragma once
// What the game shell calls and reads of the script interpreter.
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/script/globals.h"

PPC_EXTERN_FUNC(ScriptInitThreads);            // discards every thread
PPC_EXTERN_FUNC(ScriptLoadAndStart);           // (file number, script slot) -> 1
PPC_EXTERN_FUNC(ScriptRunFrame);               // runs every runnable thread once
PPC_EXTERN_FUNC(ScriptCollectDisplayThreads);  // gScriptRunList = shown threads, zero-ended
PPC_EXTERN_FUNC(ScriptSortDisplayThreads);     // sorts gScriptRunList by display order

// The words of the interpreter that the shell reads (gScriptRunList, gMsgTextWasRead,
// gMsgHideAllowed) are in its globals list.
