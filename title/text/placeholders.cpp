// Stand-ins until the message text is built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/text/text.h"

using quarn::shell::PlaceholderReached;

// These entries do no drawing of their own and just report the call through PlaceholderReached;
// the last one also hands its caller a ratio of zero.
PPC_FUNC(MsgMainWindowDraw) { PlaceholderReached("text", "MsgMainWindowDraw", ctx, base); }

PPC_FUNC(MsgChoiceDraw) { PlaceholderReached("text", "MsgChoiceDraw", ctx, base); }

PPC_FUNC(MsgAuxWindowDraw) { PlaceholderReached("text", "MsgAuxWindowDraw", ctx, base); }

PPC_FUNC(MsgLogDraw) { PlaceholderReached("text", "MsgLogDraw", ctx, base); }

// No text entries yet: nothing read of nothing.
PPC_FUNC(MsgReadRatio) {
  rex::Args a(ctx, base);
  uint32_t readOut = a.u32(1);
  uint32_t totalOut = a.u32(2);
  PlaceholderReached("text", "MsgReadRatio", ctx, base);
  // Either address may be 0 when the caller does not want that number.
  if (readOut) rex::GuestWrite32(base, readOut, 0);
  if (totalOut) rex::GuestWrite32(base, totalOut, 0);
  rex::Return(ctx, 0);
}
