#pragma once
// Title globals of the 2D rendering layer: guest address and size of each. Those without a
// given address live in the layer's part of the statics region (0x83500000-0x835FFFFF).
#include <cstddef>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
#define QUARN_RENDER2D_GLOBALS(X) \
  X(gDrawConstBottomBandEnd, 0x82003CA8, 4) /* image float: outer end of the bottom mask band */ \
  X(gDrawConstScreenBottom, 0x82003CAC, 4)  /* image float: lower bound of the screen */ \
  X(gDrawConstRightBandEnd, 0x82003CB0, 4)  /* image float: outer end of the right mask band */ \
  X(gDrawConstScreenRight, 0x82003CB4, 4)   /* image float: right bound of the screen */ \
  X(gDrawConstBandExtra, 0x82003CB8, \
    4) /* image float: added to the width of a left band and the height of a top band */ \
  X(gDrawConstBandStart, 0x82003CBC, 4) /* image float: outer start of the left and top mask bands */ \
  X(gDrawConstDepth, 0x82003CC0, \
    4) /* image float: vertex z; also the left/top screen bound and the unplaced-point marker */ \
  X(gDrawConstHalfPixel, 0x82003CC4, 4)     /* image float: half-pixel offset subtracted from positions */ \
  X(gDrawConstTileCentreX, 0x82003CC8, 4)   /* image float: screen x of the centre point for tile vertices */ \
  X(gDrawConstTileCentreY, 0x82003CCC, 4)   /* image float: screen y of the centre point for tile vertices */ \
  X(gDrawConstUnit, 0x82003CD0, 4)          /* image float: vertex w and texel-scaling numerator */ \
  X(gDrawConstCentreLeftX, 0x82003CD4, 4)   /* image float: screen centre x (left edge of a centred picture) */ \
  X(gDrawConstCentreRightX, 0x82003CD8, 4)  /* image float: centre x for the right edge of a centred picture */ \
  X(gDrawConstCentreBottomY, 0x82003CDC, 4) /* image float: centre y for the bottom edge of a centred picture */ \
  X(gDrawConstCentreTopY, 0x82003CE0, 4)    /* image float: screen centre y (top edge of a centred picture) */ \
  X(gDrawConstScaleUnit, 0x82003CE4, 4)     /* image float: scale per zoom / scale unit */ \
  X(gDrawConstAngleUnit, 0x82003D50, 4)     /* image float: rotation angle unit (65536 units a turn) */ \
  X(gDrawConstLevelScale, 0x82003D60, 4)    /* image float: level factor of the two-sampler shaded pair */ \
  X(gDrawMatrices, 0x826D5158, 4 * 64)      /* four 4x4 float matrices, matrix n at +64n */ \
  X(gDrawImageBuffer, 0x82800BF0, 4)    /* pointer to the 0x801000-byte bank read buffer (filled by GameAllocState) */ \
  X(gDrawSlots, 0x82800BF4, 4)          /* pointer to the 200 DrawTextureSlot records of 36 bytes */ \
  X(gDrawImageDecoded, 0x83500000, 4)   /* pointer to the 0x801000-byte decompressed image block */ \
  X(gDrawFilterMode, 0x83500004, 4)     /* DrawInit's filter mode: 0 point, 1 linear, 2 anisotropic */ \
  X(gDrawClearColour, 0x83500008, 4)    /* ARGB of the frame clear */ \
  X(gDrawCaptureTexture, 0x8350000C, 4) /* 2048 x 1024 texture of the screen captures */ \
  X(gDrawThumbTexture, 0x83500010, 4)   /* 256 x 256 texture of the save thumbnail */ \
  X(gDrawImageLoadSlot, 0x83500014, 4)  /* slot that receives the image being loaded */ \
  X(gDrawImageLoadBank, 0x83500018, 4)  /* bank of the image being loaded */ \
  X(gDrawImageLoadEntry, 0x8350001C, 4) /* entry of the image being loaded */ \
  X(gDrawImageDecoding, 0x83500020, 4)  /* 1 once the image's decompression has started */ \
  X(gDrawImageLoadRefused, 0x83500024, 4)      /* 1 when the load names a bank that does not exist */ \
  X(gDrawCaptureEdge, 0x83590000, 4)           /* image float: left and top edge of the capture quad */ \
  X(gDrawCaptureUScale, 0x83590004, 4)         /* image float: texture u per capture texel */ \
  X(gDrawCaptureVScale, 0x83590008, 4)         /* image float: texture v per capture texel */ \
  X(gDrawMovieVolumeScale, 0x8359000C, 4)      /* image float: movie voice volume per unit of level */ \
  X(gDrawMoviePlayer, 0x83590010, 4)           /* the movie player, 0 when no movie exists */ \
  X(gDrawMovieVoice, 0x83590014, 4)            /* the movie player's voice, 0 when no movie exists */ \
  X(gDrawMovieParams, 0x83590020, 72)          /* the movie player's creation record */ \
  X(gDrawVertexShaders, 0x83500040, 4 * 10)    /* vertex shader of each pair */ \
  X(gDrawPixelShaders, 0x83500068, 4 * 10)     /* pixel shader of each pair */ \
  X(gDrawPixelConstTables, 0x83500090, 4 * 10) /* constant table of each pair's pixel shader */ \
  X(gDrawPresentParams, 0x83500100, 124)       /* presentation parameters of the device */ \
  X(gDrawPrimitiveCounts, 0x83500180, \
    8 * 8) /* image data: (multiplier, addend) of the vertex count by primitive type */ \
  X(gDrawShaderStrings, 0x835001C0, \
    64) /* image data: entry points, profiles, sampler and float names (kDrawString*) */ \
  X(gDrawShaderSources, 0x83500200, \
    4 * 20)                               /* image data: source text of each vertex shader, then each pixel shader */ \
  X(gDrawShaderTexts, 0x83501000, 0x3000) /* image data: the twenty shader source texts */ \
  X(gDrawScaleUnitA, 0x83580000, 4)       /* image float: scale per unit of DrawSlotRotated and D (256 = 1) */ \
  X(gDrawScaleUnitB, 0x83580004, 4)       /* image float: scale per unit of DrawSlotRotatedB and C (65536 = 1) */ \
  X(gDrawWarpStart, 0x83580008, 4)        /* image float: first warp grid coordinate on both axes */ \
  X(gDrawWarpStepX, 0x8358000C, 4)        /* image float: warp grid x step; also a cell's size in texels */ \
  X(gDrawWarpStepY, 0x83580010, 4)        /* image float: warp grid y step */ \
  X(gDrawWarpOffsetX, 0x83580014, 4)      /* image float: added to a turned grid x */ \
  X(gDrawWarpScaleY, 0x83580018, 4)       /* image float: a turned grid y is multiplied by it ... */ \
  X(gDrawWarpOffsetY, 0x8358001C, 4)      /* image float: ... and this added */ \
  X(gDrawPointIn, 0x83580020, 16)         /* input vector of the point transforms */ \
  X(gDrawPointOut, 0x83580030, 16)        /* output vector of the point transforms and the warp grid */ \
  X(gDrawRotateWork, 0x83580040, 216)     /* DrawRotateWork of the rotated sprite draws */ \
  X(gDrawWarpCurve, 0x83580200, 65 * 4)   /* image data: the warp curve, 65 signed words */ \
  X(gDrawWarpKeys, 0x83580400, 627 * 4)   /* image data: curve key of each grid point of one quadrant */ \
  X(gDrawWarpGridX, 0x83581000, 65 * 148) /* screen x of warp grid point [i][j] at 148i + 4j */ \
  X(gDrawWarpGridY, 0x83584000, 65 * 148) /* screen y of warp grid point [i][j] */ \
  X(gDrawDevice, 0x835FF000, 4)           /* guest address of the graphics device, 0 when it could not be made */

QUARN_RENDER2D_GLOBALS(QUARN_DECLARE_GLOBAL)

// Size of each of the two image blocks that gDrawImageBuffer and gDrawImageDecoded point to.
inline constexpr uint32_t kDrawImageBlockBytes = 0x801000;

// Aliases under the names the draws use.
inline constexpr const ::rex::GuestGlobal& gDrawVertexDepth = gDrawConstDepth;
inline constexpr const ::rex::GuestGlobal& gDrawVertexW = gDrawConstUnit;
inline constexpr const ::rex::GuestGlobal& gDrawPixelOffset = gDrawConstHalfPixel;
inline constexpr const ::rex::GuestGlobal& gDrawBoundsMaxX = gDrawConstScreenRight;
inline constexpr const ::rex::GuestGlobal& gDrawBoundsMaxY = gDrawConstScreenBottom;
inline constexpr const ::rex::GuestGlobal& gDrawShadeLevelUnit = gDrawConstLevelScale;
inline constexpr const ::rex::GuestGlobal& gDrawAngleScale = gDrawConstAngleUnit;

// The texture slot table.
inline constexpr uint32_t kDrawSlotCount = 200;
struct DrawTextureSlot {
  rex::be<uint32_t> texture;
  rex::be<int32_t> alloc_width;
  rex::be<int32_t> alloc_height;
  rex::be<int32_t> image_width;
  rex::be<int32_t> image_height;
  rex::be<float> alloc_width_f;
  rex::be<float> alloc_height_f;
  rex::be<uint32_t> kind;  // 0 empty, 1 32-bit (A, R, G, B), 2 8-bit
  rex::be<uint32_t> lock;  // texel pointer while held by DrawSlotLock
};
static_assert(sizeof(DrawTextureSlot) == 36);
static_assert(offsetof(DrawTextureSlot, image_width) == 12 && offsetof(DrawTextureSlot, alloc_width_f) == 20);
static_assert(offsetof(DrawTextureSlot, kind) == 28 && offsetof(DrawTextureSlot, lock) == 32);
inline constexpr uint32_t kDrawSlotEmpty = 0, kDrawSlot32 = 1, kDrawSlot8 = 2;

// The two vertex records of the draws.
struct DrawVertex {
  rex::be<float> x, y, z, w;
  rex::be<uint32_t> colour;
  rex::be<float> tu0, tv0, tu1, tv1;
};
static_assert(sizeof(DrawVertex) == 36);
struct DrawColourVertex {
  rex::be<float> x, y, z, w;
  rex::be<uint32_t> colour;
};
static_assert(sizeof(DrawColourVertex) == 20);
inline constexpr uint32_t kDrawFvfVertex = 0x4242, kDrawFvfColourVertex = 0x4042;
inline constexpr uint32_t kDrawShaderPairs = 10;
inline constexpr uint32_t kDrawBankCount = 5;  // banks 0-4

// The rotated sprites' shared work record: the point being transformed (its first four words are
// the vector handed to the transform), the grid steps and starts, and three matrices.
struct DrawRotateWork {
  rex::be<float> x, y, dx, dy, x0, y0;
  rex::be<float> rotation[16];
  rex::be<float> scaling[16];
  rex::be<float> product[16];
};
static_assert(sizeof(DrawRotateWork) == 216);
static_assert(offsetof(DrawRotateWork, rotation) == 24 && offsetof(DrawRotateWork, product) == 152);

// The warp grid: 64 by 36 cells, their 65 by 37 points built from one quadrant of 33 by 19.
inline constexpr uint32_t kDrawWarpColumns = 65, kDrawWarpRows = 37;
inline constexpr uint32_t kDrawWarpKeyColumns = 33, kDrawWarpKeyRows = 19;
inline constexpr uint32_t kDrawWarpCells = (kDrawWarpColumns - 1) * (kDrawWarpRows - 1);
inline constexpr uint32_t kDrawWarpRowBytes = 4 * kDrawWarpRows;
inline constexpr uint32_t kDrawWarpCellBytes = 4 * sizeof(DrawVertex);
static_assert(kDrawWarpCells == 2304 && kDrawWarpCells * kDrawWarpCellBytes == 331776);
static_assert(gDrawWarpKeys.size == 4 * kDrawWarpKeyColumns * kDrawWarpKeyRows);
static_assert(gDrawWarpGridX.size == kDrawWarpColumns * kDrawWarpRowBytes);
