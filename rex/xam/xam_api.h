#pragma once
// The system application's calls as guest functions, by their console names: controllers,
// notifications, sign-in and achievements, and the system dialogs.
#include "rex/core/ppc_context.h"

// Controllers.
PPC_EXTERN_FUNC(XInputGetState);  // (pad, state out) -> 0 when connected
PPC_EXTERN_FUNC(XInputSetState);  // (pad, vibration record)

// Notifications.
PPC_EXTERN_FUNC(XNotifyCreateListener);       // (64-bit area mask) -> handle
PPC_EXTERN_FUNC(XNotifyGetNext);              // (listener, id filter, id out, param out) -> 1 when one came
PPC_EXTERN_FUNC(XMPTitleHasPlaybackControl);  // () -> non-zero while the title has the music

// Users and achievements.
PPC_EXTERN_FUNC(XUserGetSigninState);
PPC_EXTERN_FUNC(XUserGetSigninInfo);
PPC_EXTERN_FUNC(XUserSetContext);
PPC_EXTERN_FUNC(XUserSetContextEx);
PPC_EXTERN_FUNC(XUserWriteAchievements);
PPC_EXTERN_FUNC(XamShowAchievementsUI);

// Dialogs.
PPC_EXTERN_FUNC(XShowMessageBoxUI);
PPC_EXTERN_FUNC(XShowDeviceSelectorUI);
PPC_EXTERN_FUNC(XGetOverlappedResult);
PPC_EXTERN_FUNC(XShowDirtyDiscErrorUI);  // (user index); never returns
