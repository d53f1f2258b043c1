// Stand-ins until the collection, statistics, options and thumbnail screens are built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(ScreenCollectionComplete) {
  PlaceholderReached("screens", "ScreenCollectionComplete", ctx, base);
  // The answer is fixed, so a caller that tests for a whole collection gets no, however many items
  // are owned.
  rex::Return(ctx, 0);
}

PPC_FUNC(ScreenThumbFrame) { PlaceholderReached("screens", "ScreenThumbFrame", ctx, base); }

PPC_FUNC(ScreenCollectionFrame) { PlaceholderReached("screens", "ScreenCollectionFrame", ctx, base); }

PPC_FUNC(ScreenOptionsFrame) { PlaceholderReached("screens", "ScreenOptionsFrame", ctx, base); }

PPC_FUNC(ScreenStatsFrame) { PlaceholderReached("screens", "ScreenStatsFrame", ctx, base); }
