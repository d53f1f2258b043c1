#pragma once
// Title globals of the 2D rendering layer: guest address and size of each. Those without a
// given address live in the layer's part of the statics region (0x83500000-0x835FFFFF).
#include "rex/core/guest.h"
#define QUARN_RENDER2D_GLOBALS(X) \
  X(gDrawConstBottomBandEnd, 0x82003CA8, 4) /* image float: outer end of the bottom mask band */ \
  X(gDrawConstScreenBottom, 0x82003CAC, 4) /* image float: lower bound of the screen */ \
  X(gDrawConstRightBandEnd, 0x82003CB0, 4) /* image float: outer end of the right mask band */ \
  X(gDrawConstScreenRight, 0x82003CB4, 4) /* image float: right bound of the screen */ \
  X(gDrawConstBandExtra, 0x82003CB8, 4) /* image float: added to the width of a left band and the height of a top band */ \
  X(gDrawConstBandStart, 0x82003CBC, 4) /* image float: outer start of the left and top mask bands */ \
  X(gDrawConstDepth, 0x82003CC0, 4) /* image float: vertex z; also the left/top screen bound and the unplaced-point marker */ \
  X(gDrawConstHalfPixel, 0x82003CC4, 4) /* image float: half-pixel offset subtracted from positions */ \
  X(gDrawConstTileCentreX, 0x82003CC8, 4) /* image float: screen x of the centre point for tile vertices */ \
  X(gDrawConstTileCentreY, 0x82003CCC, 4) /* image float: screen y of the centre point for tile vertices */ \
  X(gDrawConstUnit, 0x82003CD0, 4) /* image float: vertex w and texel-scaling numerator */ \
  X(gDrawConstCentreLeftX, 0x82003CD4, 4) /* image float: screen centre x (left edge of a centred picture) */ \
  X(gDrawConstCentreRightX, 0x82003CD8, 4) /* image float: centre x for the right edge of a centred picture */ \
  X(gDrawConstCentreBottomY, 0x82003CDC, 4) /* image float: centre y for the bottom edge of a centred picture */ \
  X(gDrawConstCentreTopY, 0x82003CE0, 4) /* image float: screen centre y (top edge of a centred picture) */ \
  X(gDrawConstScaleUnit, 0x82003CE4, 4) /* image float: scale per zoom / scale unit */ \
  X(gDrawConstAngleUnit, 0x82003D50, 4) /* image float: rotation angle unit (65536 units a turn) */ \
  X(gDrawConstLevelScale, 0x82003D60, 4) /* image float: level factor of the two-sampler shaded pair */ \
  X(gDrawMatrices, 0x826D5158, 4 * 64) /* four 4x4 float matrices, matrix n at +64n */ \
  X(gDrawImageBuffer, 0x82800BF0, 4) /* pointer to the 0x801000-byte bank read buffer (filled by GameAllocState) */ \
  X(gDrawSlots, 0x82800BF4, 4) /* pointer to the 200 DrawTextureSlot records of 36 bytes */ \
  X(gDrawImageDecoded, 0x83500000, 4) /* pointer to the 0x801000-byte decompressed image block; its address is ours (statics) */ \
  X(gDrawDevice, 0x835FF000, 4) /* guest address of the graphics device, 0 when it could not be made; its address is ours (statics) */

QUARN_RENDER2D_GLOBALS(QUARN_DECLARE_GLOBAL)

// Size of each of the two image blocks that gDrawImageBuffer and gDrawImageDecoded point to.
inline constexpr uint32_t kDrawImageBlockBytes = 0x801000;
