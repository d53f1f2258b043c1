#pragma once
// The game shell: main function, frame loop and the per-frame services every subsystem uses.
#include "rex/core/ppc_context.h"

// Main function and frame loop.
PPC_EXTERN_FUNC(GameMain);   // never returns
PPC_EXTERN_FUNC(GameInit);   // one-time start-up -> 1
PPC_EXTERN_FUNC(GameFrame);  // one frame -> 0
PPC_EXTERN_FUNC(GameTimerInit);
PPC_EXTERN_FUNC(GameTimerUpdate);

// Game state, flags and settings.
PPC_EXTERN_FUNC(GameAllocState);
PPC_EXTERN_FUNC(GameResetSettings);  // (clear progress)
PPC_EXTERN_FUNC(GameResetState);
PPC_EXTERN_FUNC(GameTestFlag);  // (n) -> 0 or 1
PPC_EXTERN_FUNC(GameSetFlag);   // (n, on)

// Controller input.
PPC_EXTERN_FUNC(GameInputInit);
PPC_EXTERN_FUNC(GameInputPoll);
PPC_EXTERN_FUNC(GameInputRepeat);
PPC_EXTERN_FUNC(GameSetActivePad);  // (pad 0..3, or 255 for none)
PPC_EXTERN_FUNC(GameFindStartPad);  // -> pad, or 255
PPC_EXTERN_FUNC(GameSetVibration);  // (pad, left speed, right speed)

// Display list and status icons.
PPC_EXTERN_FUNC(GameDrawDisplayList);
PPC_EXTERN_FUNC(GameDrawStatusIcons);

// System notifications and per-frame system rules.
PPC_EXTERN_FUNC(GameNotifyInit);
PPC_EXTERN_FUNC(GameSystemUpdate);

// Random numbers and fixed-point trigonometry.
PPC_EXTERN_FUNC(GameRandom);  // (n) -> [0, n)
PPC_EXTERN_FUNC(GameSin);     // (angle, 65536 a turn) -> 16.16
PPC_EXTERN_FUNC(GameCos);

// Save memory and profile.
PPC_EXTERN_FUNC(GameSaveInit);
PPC_EXTERN_FUNC(GameProfileUpdate);
