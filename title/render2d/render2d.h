#pragma once
// The 2D rendering layer: the device and frame, the texture slots, image files, the shader pairs
// and the primitives that everything the title shows is drawn with.
#include <cstdint>
#include <optional>

#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/render2d/globals.h"

// Device and frame.
PPC_EXTERN_FUNC(DrawInit);        // (filter mode) -> 1
PPC_EXTERN_FUNC(DrawFrameBegin);  // (clear)
PPC_EXTERN_FUNC(DrawFrameEnd);    // unbinds samplers 0 and 1, presents; paces the frame loop

// Texture slots 0-199.
PPC_EXTERN_FUNC(DrawSlotCreate);         // (slot, width, height, bits)
PPC_EXTERN_FUNC(DrawSlotRelease);        // (slot)
PPC_EXTERN_FUNC(DrawSlotFill);           // (slot, x, y, w, h, red, green, blue, [stack] alpha)
PPC_EXTERN_FUNC(DrawSlotUpload);         // (src, slot, w, h, src pitch, plain flag, bits)
PPC_EXTERN_FUNC(DrawSlotUploadIndexed);  // (src, palette, slot, w, h, src pitch)
PPC_EXTERN_FUNC(DrawSlotUploadRect);     // (src, slot, w, h, x, y, src pitch)
PPC_EXTERN_FUNC(DrawSlotCopy);           // (src slot, dst slot, sx, sy, w, h, dx, dy)
PPC_EXTERN_FUNC(DrawSlotLock);           // (slot, pitch out) -> texel pointer or 0
PPC_EXTERN_FUNC(DrawSlotUnlock);         // (slot)

// Image files: the decoded image at an address into a slot.
PPC_EXTERN_FUNC(DrawImageUploadDecoded);  // (slot, image, bytes) -> 1 uploaded, 0 refused
// Asynchronous load of bank entry into a slot, one step a frame.
PPC_EXTERN_FUNC(DrawImageLoadStart);   // (slot, bank, entry)
PPC_EXTERN_FUNC(DrawImageLoadRetry);   // ()
PPC_EXTERN_FUNC(DrawImageLoadUpdate);  // () -> 0 in progress, 1 uploaded, 2 read failed

// Shader pairs 0-9.
PPC_EXTERN_FUNC(DrawCompileShaders);       // ()
PPC_EXTERN_FUNC(DrawSetShaderPair);        // (device, pair)
PPC_EXTERN_FUNC(DrawGetSamplerRegister);   // (pair, which) -> register or 0
PPC_EXTERN_FUNC(DrawSetPixelShaderFloat);  // (device, pair, 0, [f] value)

// Primitives.
PPC_EXTERN_FUNC(DrawPrimitives);        // (type, primitives, vertices, stride, pair)
PPC_EXTERN_FUNC(DrawBindSlot);          // (slot): sampler 0, format 0x4242
PPC_EXTERN_FUNC(DrawBindSlotShader);    // (slot): as DrawBindSlot, then shader pair 4
PPC_EXTERN_FUNC(DrawStrip);             // (unused, vertices, primitives, pair)
PPC_EXTERN_FUNC(DrawTriangleList);      // (unused, vertices, primitives, pair)
PPC_EXTERN_FUNC(DrawStripSlotCoords);   // (slot, vertices, primitives)
PPC_EXTERN_FUNC(DrawSetVertexColours);  // (vertices, count) -> 1 when one lies on screen

// Rectangles and sprites, one quad a call; texel rectangles (u, v, w, h) in texels of the slot.
// Arguments from the ninth on are stack words.
PPC_EXTERN_FUNC(DrawSlotRect);        // (slot, u, v, w, h, x, y, rgb, alpha, pair)
PPC_EXTERN_FUNC(DrawSlotRectScaled);  // (slot, u, v, w, h, x1, y1, x2, y2, rgb, alpha, pair)
PPC_EXTERN_FUNC(DrawSlotQuad);        // (slot, u, v, w, h, x0, y0 .. x3, y3, rgb0, alpha0 .. rgb3, alpha3, pair)
PPC_EXTERN_FUNC(DrawBoundQuad);       // (slot, u, v, w, h, x1, y1, x2, y2, rgb, alpha): the bound texture and pair
PPC_EXTERN_FUNC(DrawFillRect);        // (x, y, w, h, rgb, alpha, unused)
PPC_EXTERN_FUNC(DrawFillRectF);       // ([f] x, [f] y, [f] w, [f] h, rgb, alpha)
PPC_EXTERN_FUNC(DrawGradientRect);    // (x, y, w, h, rgb LT, LB, RT, RB, alpha LT, LB, RT, RB)

// Screen capture into the 2048 x 1024 capture texture, and what is made from it.
PPC_EXTERN_FUNC(DrawCaptureScreen);    // (): the whole 1280 x 720 frame
PPC_EXTERN_FUNC(DrawCaptureRect);      // (w, h): the top-left w x h, each up to a multiple of 8
PPC_EXTERN_FUNC(DrawCaptureScaled);    // (sw, sh, dw, dh): the capture's top-left sw x sh drawn over dw x dh
PPC_EXTERN_FUNC(DrawMakeThumbnail);    // (): the 160 x 90 save thumbnail from the last capture
PPC_EXTERN_FUNC(DrawReadThumbnail);    // (dest): 160 x 90 texels A, R, G, B, rows of 640 bytes
PPC_EXTERN_FUNC(DrawSlotFromCapture);  // (slot): the 1280 x 720 capture into a 32-bit slot, opaque
PPC_EXTERN_FUNC(DrawCaptureEffectA);   // (n): shrunk by n (at most 20) and enlarged again
PPC_EXTERN_FUNC(DrawCaptureBlur);      // (n): n passes (at most 20) of halving and enlarging

// Movie playback over the whole screen, one movie at a time.
PPC_EXTERN_FUNC(DrawMovieStart);        // (file name, flag) -> 1 started, 0 not
PPC_EXTERN_FUNC(DrawMovieCreate);       // (device, audio engine, file name, flag) -> 1 created, 0 not
PPC_EXTERN_FUNC(DrawMovieUpdate);       // () -> 1 while the movie goes on, 0 at its end
PPC_EXTERN_FUNC(DrawMovieRenderFrame);  // () -> as DrawMovieUpdate
PPC_EXTERN_FUNC(DrawMovieStop);         // (): destroys the player; nothing without one
PPC_EXTERN_FUNC(DrawMovieDestroy);      // (): as DrawMovieStop
PPC_EXTERN_FUNC(DrawMovieSetVolume);    // (level 0-128): the movie's sound volume

// Matrices 0-3 of gDrawMatrices and the points they move; angles in units of gDrawAngleScale.
PPC_EXTERN_FUNC(DrawSetRotationMatrix);   // (n, axis 0 x / 1 y / 2 z, angle); another axis leaves it
PPC_EXTERN_FUNC(DrawSetTransformMatrix);  // (n, angle x, angle y, angle z)
PPC_EXTERN_FUNC(DrawTransformPoint);      // (n, float* x, float* y)
PPC_EXTERN_FUNC(DrawTransformPoints);     // (n, float* x, float* y, float* z)

// The warp grid over a slot's picture, into the scene's work buffer.
PPC_EXTERN_FUNC(DrawCurveValue);         // (a, b, c) -> c * curve[(64a + b/2) / b] / 3600, 0 for a >= b
PPC_EXTERN_FUNC(DrawRotateQuadCorners);  // (amount)
PPC_EXTERN_FUNC(DrawRotatedQuadBatch);   // (slot, alpha, amount)

// Rotated and scaled sprites, cut into pieces of about 16 pixels.
PPC_EXTERN_FUNC(DrawSlotRotated);   // (slot, u, v, w, h, x, y, rgb, [stack] alpha, pair, angle, scale)
PPC_EXTERN_FUNC(DrawSlotRotatedB);  // as DrawSlotRotated, scale in gDrawScaleUnitB
PPC_EXTERN_FUNC(DrawSlotRotatedC);  // (slot, u, v, w, h, pivot x, y, screen x, [stack] y, rgb, alpha, pair, angle,
                                    // scale)
PPC_EXTERN_FUNC(DrawSlotRotatedD);  // (slot, u, v, w, h, x, y, rgb, [stack] alpha, pair, angle, scale x, scale y)

// Shaded draws: a level 0-271 into the pair's float; two textures on pairs mode + 2, one on mode + 6.
PPC_EXTERN_FUNC(DrawSlotRectShaded);   // (slot A, slot B, u, v, w, h, x, y, [stack] rgb, alpha, mode, level)
PPC_EXTERN_FUNC(DrawSlotRectShadedB);  // (slot A, slot B, u, v, w, h, left, top, [stack] right, bottom, rgb, alpha,
                                       // mode, level)
PPC_EXTERN_FUNC(DrawSlotRectShadedC);  // (slot, u, v, w, h, x, y, rgb, [stack] alpha, mode, level)
PPC_EXTERN_FUNC(DrawSlotRectShadedD);  // (slot, u, v, w, h, left, top, right, [stack] bottom, rgb, alpha, mode,
                                       // level)
PPC_EXTERN_FUNC(DrawSlotRectShadedE);  // (slot A, slot B, mode, level): the state only, for DrawStripSlotCoords

namespace quarn::render2d {

// The header of an image file (little-endian words) and where its pixels lie.
struct ImageInfo {
  uint32_t width = 0, height = 0, bits = 0, plain = 0;
  uint32_t palette = 0;  // byte offset of the palette (paletted images), else 0
  uint32_t pixels = 0;   // byte offset of the first pixel row
  uint32_t pitch = 0;    // bytes per source row
};
inline constexpr uint32_t kImageHeaderBytes = 8;
inline constexpr uint32_t kImagePaletteBytes = 1024;
// The image's layout when `size` bytes hold all of it, else nothing (with the reason in `why`).
std::optional<ImageInfo> ParseImageHeader(const uint8_t* data, size_t size, const char** why = nullptr);

}  // namespace quarn::render2d
