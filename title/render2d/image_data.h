#pragma once
// The rendering layer's part of the title image's data: the draw constants, the vertex-count
// table and the twenty shader sources with their entry points, profiles and constant names.
#include <cstdint>
#include <string_view>

#include "title/render2d/globals.h"

namespace quarn::render2d {

inline constexpr float kVertexDepth = 0.0f;  // also the clear depth and the left/top screen bound
// Pixel centres lie on whole coordinates, so a quad whose corners sit half a pixel before them
// covers exactly its pixels and a 1:1 sprite samples each texel at its centre.
inline constexpr float kPixelOffset = 0.5f;
inline constexpr float kVertexW = 1.0f;
inline constexpr float kBoundsMaxX = 1280.0f;
inline constexpr float kBoundsMaxY = 720.0f;
inline constexpr float kShadeLevelUnit = 1.0f / 255.0f;  // level 0 -> 1.0, level 255 -> 0.0
// The capture quad's edges sit half a pixel before pixel 0; u and v count texels of the 2048 x
// 1024 capture texture.
inline constexpr float kCaptureEdge = kVertexDepth - kPixelOffset;
inline constexpr float kCaptureUScale = 1.0f / 2048.0f;
inline constexpr float kCaptureVScale = 1.0f / 1024.0f;
inline constexpr float kMovieVolumeScale = 1.0f / 128.0f;  // the game's volume scale 0-128 to 0.0-1.0

inline constexpr float kAngleScale = 6.28318530717958647692f / 65536.0f;  // 65536 units a turn
inline constexpr float kScaleUnitA = 1.0f / 256.0f;
inline constexpr float kScaleUnitB = 1.0f / 65536.0f;

// The warp grid covers the screen with cells of 20 x 20 pixels: it turns in a square space of
// 1280 on a side centred on the origin, whose y is then squeezed to the screen's 720.
inline constexpr float kWarpStart = -640.0f;
inline constexpr float kWarpStepX = 20.0f;
inline constexpr float kWarpStepY = 640.0f / 18.0f;
inline constexpr float kWarpOffsetX = 640.0f;
inline constexpr float kWarpScaleY = 720.0f / 1280.0f;
inline constexpr float kWarpOffsetY = 360.0f;

// Strings at gDrawShaderStrings, 16 bytes apart.
enum DrawString : uint32_t {
  kDrawStringVsEntry,
  kDrawStringVsProfile,
  kDrawStringPsEntry,
  kDrawStringPsProfile,
};
inline constexpr std::string_view kDrawStrings[] = {"VsMain", "vs_3_0", "PsMain", "ps_3_0"};
inline constexpr uint32_t DrawStringAddr(DrawString s) { return gDrawShaderStrings.addr + 16 * s; }

// Names of the two samplers and the level float of the shaded pairs, in gDrawShaderTexts.
inline constexpr std::string_view kSamplerNameA = "SamplerA";
inline constexpr std::string_view kSamplerNameB = "SamplerB";
inline constexpr std::string_view kLevelName = "Level";
inline constexpr uint32_t kSamplerNameAAddr = gDrawShaderTexts.addr;
inline constexpr uint32_t kSamplerNameBAddr = gDrawShaderTexts.addr + 16;
inline constexpr uint32_t kLevelNameAddr = gDrawShaderTexts.addr + 32;

// Shader source k: entries 0-9 the vertex shaders of pairs 0-9, 10-19 their pixel shaders.
extern const std::string_view kShaderSources[2 * kDrawShaderPairs];

void Render2dLayImageData(uint8_t* base);

}  // namespace quarn::render2d
