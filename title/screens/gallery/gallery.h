#pragma once
// The picture gallery's drawing and the sound list: what the tests and the rest of the screens
// call beyond title/screens/screens.h.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(ScreenGridLayer);          // (slide, opacity): the 4 by 3 cells in view
PPC_EXTERN_FUNC(ScreenEffectRender);       // (set, opacity, kind, w, h, cx, cy, zoom, [stack] pose, part mask)
PPC_EXTERN_FUNC(ScreenEffectPassA);        // (slot, w, h, cx, cy, zoom, opacity): one texture
PPC_EXTERN_FUNC(ScreenEffectPassB);        // (upper, lower, w, h, split mode, cx, cy, zoom, [stack] opacity)
PPC_EXTERN_FUNC(ScreenEffectPassC);        // (slot, part mask, pose, w, h, cx, cy, zoom, [stack] opacity)
PPC_EXTERN_FUNC(ScreenEffectMask);         // ([f] left, top, right, bottom, opacity): black around a rectangle
PPC_EXTERN_FUNC(ScreenSoundListPictures);  // (opacity)
