// Stand-ins until the backdrop, menus, dialog box and cursor menu are built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"

using quarn::shell::PlaceholderReached;

namespace {
constexpr uint32_t kDialogAnswerVar = 1028;
}  // namespace

// The sign-in words it would clear are zero at load.
PPC_FUNC(ScreenInit) { PlaceholderReached("screens", "ScreenInit", ctx, base); }

PPC_FUNC(ScreenMenuFrame) { PlaceholderReached("screens", "ScreenMenuFrame", ctx, base); }

PPC_FUNC(ScreenCursorMenuFrame) { PlaceholderReached("screens", "ScreenCursorMenuFrame", ctx, base); }

PPC_FUNC(ScreenDialogFrame) { PlaceholderReached("screens", "ScreenDialogFrame", ctx, base); }

PPC_FUNC(ScreenDialogOpen) { PlaceholderReached("screens", "ScreenDialogOpen", ctx, base); }

// The cancel answer is kept, so the input stand-in can give it.
PPC_FUNC(ScreenDialogSetup) {
  rex::Args a(ctx, base);
  uint32_t value = a.u32(1);
  PlaceholderReached("screens", "ScreenDialogSetup", ctx, base);
  rex::GuestWrite32(base, gDialogCancelValue, value);
}

PPC_FUNC(ScreenDialogAddLine) { PlaceholderReached("screens", "ScreenDialogAddLine", ctx, base); }

PPC_FUNC(ScreenDialogAddOption) { PlaceholderReached("screens", "ScreenDialogAddOption", ctx, base); }

// Answers at once with the cancel value, so no dialog holds a script.
PPC_FUNC(ScreenDialogInput) {
  PlaceholderReached("screens", "ScreenDialogInput", ctx, base);
  uint32_t vars = rex::GuestRead32(base, gScriptVars);
  if (vars != 0) rex::GuestWrite32(base, vars + 4 * kDialogAnswerVar, rex::GuestRead32(base, gDialogCancelValue));
  rex::Return(ctx, 1);
}

PPC_FUNC(ScreenCursorMenuMove) { PlaceholderReached("screens", "ScreenCursorMenuMove", ctx, base); }

PPC_FUNC(ScreenCursorMenuInput) { PlaceholderReached("screens", "ScreenCursorMenuInput", ctx, base); }
