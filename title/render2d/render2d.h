#pragma once
// What the game shell calls of the 2D rendering layer.
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(DrawInit);            // (filter mode) -> 1
PPC_EXTERN_FUNC(DrawFrameBegin);      // (clear)
PPC_EXTERN_FUNC(DrawFrameEnd);        // presents; paces the frame loop
PPC_EXTERN_FUNC(DrawBindSlotShader);  // (texture slot): textured format, shader pair 4
PPC_EXTERN_FUNC(DrawFillRect);        // (x, y, w, h, colour, alpha, mode)
PPC_EXTERN_FUNC(DrawSlotRect);        // (slot, u, v, w, h, x, y, colour, [stack] alpha, pair)
PPC_EXTERN_FUNC(DrawReadThumbnail);   // (dest): 160 x 90 texels, rows of 640 bytes
PPC_EXTERN_FUNC(DrawSlotUploadRect);  // (src, slot, w, h, x, y, src pitch)

// The graphics device the frame loop presents on. It has no fixed address; it sits at the top
// of the rendering layer's part of the statics region until the layer's own list takes it.
// clang-format off
#define QUARN_RENDER2D_SHELL_GLOBALS(X) \
  X(gDrawDevice, 0x835FF000, 4)  /* guest address of the device, 0 when it could not be made */
// clang-format on

QUARN_RENDER2D_SHELL_GLOBALS(QUARN_DECLARE_GLOBAL)
