// The per-frame profile, sign-in and storage watch (the body lives with the save code).
#include "title/shell/save.h"
#include "title/shell/shell.h"

PPC_FUNC(GameProfileUpdate) { quarn::shell::ProfileUpdate(ctx, base); }
