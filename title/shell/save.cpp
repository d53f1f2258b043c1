// Save memory, snapshots and slot records.
#include "title/shell/placeholder.h"
#include "title/shell/shell.h"

PPC_FUNC(GameSaveInit) { quarn::shell::PlaceholderReached("shell", "GameSaveInit", ctx, base); }
