// Save memory set-up at start-up (the body lives with the save code).
#include "title/shell/save.h"
#include "title/shell/shell.h"

PPC_FUNC(GameSaveInit) { quarn::shell::SaveInit(ctx, base); }
