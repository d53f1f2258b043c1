// Stand-ins until the script interpreter is built. The display pass walks gScriptRunList as it
// stands (zero at load, so nothing is drawn).
#include "rex/core/call.h"
#include "title/script/script.h"
#include "title/common/placeholder.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(ScriptInitThreads) { PlaceholderReached("script", "ScriptInitThreads", ctx, base); }

PPC_FUNC(ScriptLoadAndStart) {
  PlaceholderReached("script", "ScriptLoadAndStart", ctx, base);
  rex::Return(ctx, 1);
}

PPC_FUNC(ScriptRunFrame) { PlaceholderReached("script", "ScriptRunFrame", ctx, base); }

PPC_FUNC(ScriptCollectDisplayThreads) { PlaceholderReached("script", "ScriptCollectDisplayThreads", ctx, base); }

PPC_FUNC(ScriptSortDisplayThreads) { PlaceholderReached("script", "ScriptSortDisplayThreads", ctx, base); }
