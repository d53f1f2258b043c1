// Profile, sign-in, storage device, achievements and presence.
#include "title/shell/placeholder.h"
#include "title/shell/shell.h"

PPC_FUNC(GameProfileUpdate) { quarn::shell::PlaceholderReached("shell", "GameProfileUpdate", ctx, base); }
