// Stand-ins until the message text is built.
#include "rex/core/call.h"
#include "title/shell/placeholder.h"
#include "title/text/text.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(MsgInit) { PlaceholderReached("text", "MsgInit", ctx, base); }

PPC_FUNC(MsgMainWindowDraw) { PlaceholderReached("text", "MsgMainWindowDraw", ctx, base); }

PPC_FUNC(MsgChoiceDraw) { PlaceholderReached("text", "MsgChoiceDraw", ctx, base); }

PPC_FUNC(MsgAuxWindowDraw) { PlaceholderReached("text", "MsgAuxWindowDraw", ctx, base); }

PPC_FUNC(MsgSlotDraw) { PlaceholderReached("text", "MsgSlotDraw", ctx, base); }

PPC_FUNC(MsgLogDraw) { PlaceholderReached("text", "MsgLogDraw", ctx, base); }

// No text entries yet: nothing read of nothing.
PPC_FUNC(MsgReadRatio) {
  PlaceholderReached("text", "MsgReadRatio", ctx, base);
  uint32_t readOut = rex::ArgU32(ctx, base, 0);
  uint32_t totalOut = rex::ArgU32(ctx, base, 1);
  if (readOut) rex::GuestWrite32(base, readOut, 0);
  if (totalOut) rex::GuestWrite32(base, totalOut, 0);
  rex::Return(ctx, 0);
}
