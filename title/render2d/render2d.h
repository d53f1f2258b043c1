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

// Built by a later part of the layer; stand-ins for now.
PPC_EXTERN_FUNC(DrawFillRect);        // (x, y, w, h, colour, alpha, mode)
PPC_EXTERN_FUNC(DrawSlotRect);        // (slot, u, v, w, h, x, y, colour, [stack] alpha, pair)
PPC_EXTERN_FUNC(DrawReadThumbnail);   // (dest): 160 x 90 texels, rows of 640 bytes
PPC_EXTERN_FUNC(DrawMovieSetVolume);  // (level): the movie's volume, game scale 0-128
PPC_EXTERN_FUNC(DrawMovieSetVolume);  // (level): the movie's volume on the game scale 0-128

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
