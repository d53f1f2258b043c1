#pragma once
// What the game shell calls of the screens and menus. The per-frame screen drawers take the
// value of the script variable that keeps them open as their first argument.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(ScreenInit);
PPC_EXTERN_FUNC(ScreenCollectionComplete);  // -> 1 when the whole collection is owned
PPC_EXTERN_FUNC(ScreenMenuFrame);           // kind 7, while flag 1240
PPC_EXTERN_FUNC(ScreenThumbFrame);          // kind 5, while variable 1905
PPC_EXTERN_FUNC(ScreenCollectionFrame);     // kind 8, while variable 1900
PPC_EXTERN_FUNC(ScreenOptionsFrame);        // kind 9, while variable 1904
PPC_EXTERN_FUNC(ScreenCursorMenuFrame);     // kind 10, while variable 1736
PPC_EXTERN_FUNC(ScreenDialogFrame);         // kind 11, while variable 1739
PPC_EXTERN_FUNC(ScreenStatsFrame);          // kind 12, while variable 1131
PPC_EXTERN_FUNC(ScreenEffectFrame);         // kind 13, while variable 1105
PPC_EXTERN_FUNC(ScreenSoundListFrame);      // kind 14, while variable 1132

// The dialog box and the cursor menu, driven by the script's dialog and menu commands.
PPC_EXTERN_FUNC(ScreenDialogOpen);       // (frame style 0 or 1) -> the style; empties the box
PPC_EXTERN_FUNC(ScreenDialogSetup);      // (cancel answer, 255 none): the box width too
PPC_EXTERN_FUNC(ScreenDialogAddLine);    // (text)
PPC_EXTERN_FUNC(ScreenDialogAddOption);  // (text)
PPC_EXTERN_FUNC(ScreenDialogInput);      // () -> 1 once decided (variable 1028 the answer), else 0
PPC_EXTERN_FUNC(ScreenCursorMenuMove);
PPC_EXTERN_FUNC(ScreenCursorMenuInput);

// The backdrop, menu overlay, dialog box, cursor menu and screen state.
PPC_EXTERN_FUNC(ScreenResetState);
PPC_EXTERN_FUNC(ScreenBackdrop);
PPC_EXTERN_FUNC(ScreenMenuCommand);

// The collection, item pop-up, statistics, options and thumbnail grid.
PPC_EXTERN_FUNC(ScreenCollectionOpen);
PPC_EXTERN_FUNC(ScreenCollectionInput);
PPC_EXTERN_FUNC(ScreenCollectionCopyBuffer);
PPC_EXTERN_FUNC(ScreenCollectionRestore);
PPC_EXTERN_FUNC(ScreenCollectionSave);
PPC_EXTERN_FUNC(ScreenCollectionGather);
PPC_EXTERN_FUNC(ScreenItemPopupOpen);
PPC_EXTERN_FUNC(ScreenItemPopupClear);
PPC_EXTERN_FUNC(ScreenItemPopupUpdate);
PPC_EXTERN_FUNC(ScreenItemPopupDraw);
PPC_EXTERN_FUNC(ScreenOptionsBackup);
PPC_EXTERN_FUNC(ScreenOptionsInput);
PPC_EXTERN_FUNC(ScreenOptionsRestore);
PPC_EXTERN_FUNC(ScreenThumbOpen);
PPC_EXTERN_FUNC(ScreenThumbInput);
PPC_EXTERN_FUNC(ScreenThumbRefresh);

// The sound list.
PPC_EXTERN_FUNC(ScreenSoundListOpen);
PPC_EXTERN_FUNC(ScreenSoundListInput);
