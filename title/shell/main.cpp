// Main function and frame loop.
#include "rex/core/call.h"
#include "title/shell/shell.h"

PPC_FUNC(GameInit) {}

PPC_FUNC(GameFrame) {}

// Never returns: the process ends when the window closes.
PPC_FUNC(GameMain) {
  rex::Call(ctx, base, GameInit);
  for (;;) {
    rex::Call(ctx, base, GameFrame);
  }
}
