// Stand-ins until the picture gallery and the sound list are built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(ScreenEffectFrame) { PlaceholderReached("screens", "ScreenEffectFrame", ctx, base); }

PPC_FUNC(ScreenSoundListFrame) { PlaceholderReached("screens", "ScreenSoundListFrame", ctx, base); }
