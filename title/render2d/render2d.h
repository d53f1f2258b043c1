#pragma once
// What the game shell calls of the 2D rendering layer.
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/render2d/globals.h"

PPC_EXTERN_FUNC(DrawInit);            // (filter mode) -> 1
PPC_EXTERN_FUNC(DrawFrameBegin);      // (clear)
PPC_EXTERN_FUNC(DrawFrameEnd);        // presents; paces the frame loop
PPC_EXTERN_FUNC(DrawBindSlotShader);  // (texture slot): textured format, shader pair 4
PPC_EXTERN_FUNC(DrawFillRect);        // (x, y, w, h, colour, alpha, mode)
PPC_EXTERN_FUNC(DrawSlotRect);        // (slot, u, v, w, h, x, y, colour, [stack] alpha, pair)
PPC_EXTERN_FUNC(DrawReadThumbnail);   // (dest): 160 x 90 texels, rows of 640 bytes
PPC_EXTERN_FUNC(DrawSlotUploadRect);  // (src, slot, w, h, x, y, src pitch)

// The graphics device the frame loop presents on is gDrawDevice, in the layer's globals list.
