#pragma once
// XGraphics surface copies over guest memory.
//
//   XGCopySurface(dest, dest pitch, width, height, dest format, D3DPoint* dest point or 0,
//                 source, source pitch, source format, D3DRect* source rect or 0, flags,
//                 float threshold) -> HRESULT
//     Copies the source rectangle (clipped to width x height; a null rectangle is the whole
//     width x height) to the destination point. Formats of the same texel size copy texels
//     unchanged; flags and threshold change nothing then.
//   XGUntileSurface(dest, dest pitch, D3DPoint* dest point or 0, tiled source, source width,
//                   source height, D3DRect* source rect or 0, bytes per texel)
//     Copies a rectangle of a "tiled" surface (a resolved texture of format 0x28280186) into
//     linear memory. Here a tiled surface is stored linearly, rows of
//     TexturePitch(width) bytes, so untiling is a copy that only knows that pitch.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(XGCopySurface);
PPC_EXTERN_FUNC(XGUntileSurface);
