// Stand-ins until the screens and menus are built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/screens/screens.h"

using quarn::shell::PlaceholderReached;

// The sign-in words it would clear are zero at load.
PPC_FUNC(ScreenInit) { PlaceholderReached("screens", "ScreenInit", ctx, base); }

PPC_FUNC(ScreenCollectionComplete) {
  PlaceholderReached("screens", "ScreenCollectionComplete", ctx, base);
  // The result is set after the report, so the 0 stands whatever the report does with ctx; it
  // tells the caller that the collection is not whole, where 1 would claim it is.
  rex::Return(ctx, 0);
}

PPC_FUNC(ScreenMenuFrame) { PlaceholderReached("screens", "ScreenMenuFrame", ctx, base); }

PPC_FUNC(ScreenThumbFrame) { PlaceholderReached("screens", "ScreenThumbFrame", ctx, base); }

PPC_FUNC(ScreenCollectionFrame) { PlaceholderReached("screens", "ScreenCollectionFrame", ctx, base); }

PPC_FUNC(ScreenOptionsFrame) { PlaceholderReached("screens", "ScreenOptionsFrame", ctx, base); }

PPC_FUNC(ScreenCursorMenuFrame) { PlaceholderReached("screens", "ScreenCursorMenuFrame", ctx, base); }

PPC_FUNC(ScreenDialogFrame) { PlaceholderReached("screens", "ScreenDialogFrame", ctx, base); }

PPC_FUNC(ScreenStatsFrame) { PlaceholderReached("screens", "ScreenStatsFrame", ctx, base); }

PPC_FUNC(ScreenEffectFrame) { PlaceholderReached("screens", "ScreenEffectFrame", ctx, base); }

PPC_FUNC(ScreenSoundListFrame) { PlaceholderReached("screens", "ScreenSoundListFrame", ctx, base); }
