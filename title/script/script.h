#pragma once
// What the rest of the title calls and reads of the script interpreter.
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/script/globals.h"

PPC_EXTERN_FUNC(ScriptInitThreads);             // discards every thread
PPC_EXTERN_FUNC(ScriptLoadAndStart);            // (file number, script slot) -> 1 when started
PPC_EXTERN_FUNC(ScriptRunFrame);                // runs every runnable thread once
PPC_EXTERN_FUNC(ScriptCollectDisplayThreads);   // gScriptRunList = shown threads, zero-ended
PPC_EXTERN_FUNC(ScriptSortDisplayThreads);      // sorts gScriptRunList by display order
PPC_EXTERN_FUNC(ScriptCollectRunnableThreads);  // gScriptRunList = runnable threads, zero-ended
PPC_EXTERN_FUNC(ScriptSortRunnableThreads);     // sorts gScriptRunList by run priority
PPC_EXTERN_FUNC(ScriptAllocThread);             // (group) -> thread or 0
PPC_EXTERN_FUNC(ScriptFreeThread);              // (thread)
PPC_EXTERN_FUNC(ScriptSetGroupState);           // (operation, group)
PPC_EXTERN_FUNC(ScriptSaveGroupFlags);
PPC_EXTERN_FUNC(ScriptRestoreGroupFlags);
PPC_EXTERN_FUNC(ScriptDispatch);          // (thread): one turn
PPC_EXTERN_FUNC(ScriptLabelAddress);      // (slot, label) -> address
PPC_EXTERN_FUNC(ScriptTextTableAddress);  // (slot, text) -> address
PPC_EXTERN_FUNC(ScriptEvalExpression);    // (thread, out)
PPC_EXTERN_FUNC(ScriptSkipExpression);    // (address) -> address behind the expression

namespace quarn::script {
// The guest address just past the end of the script file whose slot buffer holds `addr` (the
// file's length as loaded), 0 when `addr` lies in no script buffer.
uint32_t ScriptFileEnd(uint32_t addr);
}  // namespace quarn::script

// The words of the interpreter that the shell reads (gScriptRunList, gMsgTextWasRead,
// gMsgHideAllowed) are in its globals list.
