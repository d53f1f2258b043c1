// The rendering layer's image data.
#include "title/render2d/image_data.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "rex/core/guest.h"

namespace quarn::render2d {

namespace {

// Every textured pair shares one vertex program: screen-space positions pass through, the
// colour and both coordinate pairs go to the pixel shader.
constexpr std::string_view kTexturedVs =
    R"(struct VsIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };
struct VsOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };
VsOut VsMain(VsIn i) { VsOut o; o.pos = i.pos; o.col = i.col; o.uv0 = i.uv0; o.uv1 = i.uv1; return o; }
)";
constexpr std::string_view kColourVs = R"(struct VsIn { float4 pos : POSITION; float4 col : COLOR0; };
struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };
VsOut VsMain(VsIn i) { VsOut o; o.pos = i.pos; o.col = i.col; return o; }
)";

// Pair 0: the picture in grey, modulated by the vertex colour. The scene's picture-entry quads
// of mode 0 while their layer's grey flag (game flag 2440 + k) is set.
constexpr std::string_view kGreyPs = R"(sampler2D SamplerA : register(s0);
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  float g = dot(t.rgb, float3(0.299, 0.587, 0.114));
  return float4(g, g, g, t.a);
}
)";
// Pair 1: the picture modulated by the vertex colour. The sprite draws of the scene, the screens
// and the message text (DrawSlotRect, DrawSlotRectScaled, DrawSlotQuad, the rotated sprites),
// the scene's own strips, the capture draws and the warp-grid batch.
constexpr std::string_view kModulatePs = R"(sampler2D SamplerA : register(s0);
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 { return tex2D(SamplerA, uv0) * col; }
)";
// Pair 2: a soft rule wipe: picture A modulated by the colour, shown where the second image B
// (sampled at the screen position) exceeds the level, over a 16-level edge: level 271 shows
// all of A, level 0 none. The scene's mask passes (DrawSlotRectShaded, DrawSlotRectShadedB,
// DrawSlotRectShadedE + DrawStripSlotCoords, variant 0) and its mask-blend effect.
constexpr std::string_view kSoftWipePs = R"(sampler2D SamplerA : register(s0);
sampler2D SamplerB : register(s1);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  float m = tex2D(SamplerB, uv1).r;
  t.a *= saturate((m - Level) * 16.0);
  return t;
}
)";
// Pair 3: a cross-fade from the second image B (at the screen position) to picture A: level 0
// shows B, level 255 and above A. The same draws as pair 2 with variant 1.
constexpr std::string_view kCrossFadePs = R"(sampler2D SamplerA : register(s0);
sampler2D SamplerB : register(s1);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {
  float4 a = tex2D(SamplerA, uv0) * col;
  float4 b = tex2D(SamplerB, uv1);
  return float4(lerp(a.rgb, b.rgb, saturate(Level)), a.a);
}
)";
// Pair 4: glyphs: the vertex colour with the sheet's coverage as alpha (an 8-bit sheet samples
// its value in every channel). DrawBindSlotShader with the glyph sheet, slot 29, before the
// message text and the screens draw characters (DrawBoundQuad).
constexpr std::string_view kGlyphPs = R"(sampler2D SamplerA : register(s0);
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 { return float4(col.rgb, col.a * tex2D(SamplerA, uv0).a); }
)";
// Pair 5: the vertex colour alone. DrawFillRect, DrawFillRectF, DrawGradientRect.
constexpr std::string_view kColourPs = R"(float4 PsMain(float4 col : COLOR0) : COLOR0 { return col; }
)";
// Pair 6: the picture faded in by the level: level 0 shows none of it, 255 and above all of it.
// DrawSlotRectShadedC/D mode 0: the menu overlay's wipe, the scene's shade effects variant 0.
constexpr std::string_view kFadePs = R"(sampler2D SamplerA : register(s0);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  t.a *= saturate(1.0 - Level);
  return t;
}
)";
// Pair 7: the picture darkened by the level: level 0 black, 255 and above its own colours.
// DrawSlotRectShadedC/D mode 1: the scene's shade effects variant 1.
constexpr std::string_view kDarkenPs = R"(sampler2D SamplerA : register(s0);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  t.rgb *= saturate(1.0 - Level);
  return t;
}
)";
// Pair 8: the picture whitened by the level: level 0 white, 255 and above its own colours.
// DrawSlotRectShadedC/D mode 2 (no caller yet).
constexpr std::string_view kWhitenPs = R"(sampler2D SamplerA : register(s0);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  t.rgb = lerp(t.rgb, float3(1.0, 1.0, 1.0), saturate(Level));
  return t;
}
)";
// Pair 9: a hard rule wipe: picture A where the second image B exceeds the level. The
// two-texture routines' mode 7 and the one-texture routines' mode 3 (no caller yet).
constexpr std::string_view kHardWipePs = R"(sampler2D SamplerA : register(s0);
sampler2D SamplerB : register(s1);
float Level;
float4 PsMain(float4 col : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {
  float4 t = tex2D(SamplerA, uv0) * col;
  t.a *= tex2D(SamplerB, uv1).r > Level ? 1.0 : 0.0;
  return t;
}
)";

// Vertex count = multiplier * primitives + addend, by primitive type 0-7.
constexpr int32_t kPrimitiveCounts[8][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2}, {0, 0}};

void PutFloat(uint8_t* base, uint32_t addr, float f) { rex::GuestWrite32(base, addr, std::bit_cast<uint32_t>(f)); }

// The warp: a swirl, turned most at the centre and not at all at the corners. A grid point's key
// is its distance from the centre in the turning space, 0 at the centre to 6399 at a corner; the
// curve falls from 3600 (the whole amount) to 0 as the square of that distance's complement.
void LayWarpTables(uint8_t* base) {
  for (uint32_t k = 0; k <= 64; ++k) {
    uint32_t r = 64 - k;
    rex::GuestWrite32(base, gDrawWarpCurve + 4 * k, (3600 * r * r + 2048) / 4096);
  }
  const double corner = std::hypot(double(kWarpStart), double(kWarpStart));
  for (uint32_t j = 0; j < kDrawWarpKeyRows; ++j) {
    for (uint32_t i = 0; i < kDrawWarpKeyColumns; ++i) {
      double x = kWarpStart + double(kWarpStepX) * i, y = kWarpStart + double(kWarpStepY) * j;
      auto key = uint32_t(std::lround(std::hypot(x, y) / corner * 6399.0));
      rex::GuestWrite32(base, gDrawWarpKeys + 4 * (kDrawWarpKeyColumns * j + i), key);
    }
  }
}

void PutString(uint8_t* base, uint32_t addr, std::string_view s) {
  std::memcpy(rex::GuestHost(base, addr), s.data(), s.size());
  rex::GuestHost(base, addr)[s.size()] = 0;
}

}  // namespace

const std::string_view kShaderSources[2 * kDrawShaderPairs] = {
    kTexturedVs, kTexturedVs, kTexturedVs, kTexturedVs, kTexturedVs, kColourVs,   kTexturedVs,
    kTexturedVs, kTexturedVs, kTexturedVs, kGreyPs,     kModulatePs, kSoftWipePs, kCrossFadePs,
    kGlyphPs,    kColourPs,   kFadePs,     kDarkenPs,   kWhitenPs,   kHardWipePs,
};

void Render2dLayImageData(uint8_t* base) {
  rex::GuestWrite32(base, gDrawVertexDepth, std::bit_cast<uint32_t>(kVertexDepth));
  rex::GuestWrite32(base, gDrawPixelOffset, std::bit_cast<uint32_t>(kPixelOffset));
  rex::GuestWrite32(base, gDrawVertexW, std::bit_cast<uint32_t>(kVertexW));
  rex::GuestWrite32(base, gDrawBoundsMaxX, std::bit_cast<uint32_t>(kBoundsMaxX));
  rex::GuestWrite32(base, gDrawBoundsMaxY, std::bit_cast<uint32_t>(kBoundsMaxY));
  rex::GuestWrite32(base, gDrawShadeLevelUnit, std::bit_cast<uint32_t>(kShadeLevelUnit));
  rex::GuestWrite32(base, gDrawCaptureEdge, std::bit_cast<uint32_t>(kCaptureEdge));
  rex::GuestWrite32(base, gDrawCaptureUScale, std::bit_cast<uint32_t>(kCaptureUScale));
  rex::GuestWrite32(base, gDrawCaptureVScale, std::bit_cast<uint32_t>(kCaptureVScale));
  rex::GuestWrite32(base, gDrawMovieVolumeScale, std::bit_cast<uint32_t>(kMovieVolumeScale));
  PutFloat(base, gDrawAngleScale, kAngleScale);
  PutFloat(base, gDrawScaleUnitA, kScaleUnitA);
  PutFloat(base, gDrawScaleUnitB, kScaleUnitB);
  PutFloat(base, gDrawWarpStart, kWarpStart);
  PutFloat(base, gDrawWarpStepX, kWarpStepX);
  PutFloat(base, gDrawWarpStepY, kWarpStepY);
  PutFloat(base, gDrawWarpOffsetX, kWarpOffsetX);
  PutFloat(base, gDrawWarpScaleY, kWarpScaleY);
  PutFloat(base, gDrawWarpOffsetY, kWarpOffsetY);
  LayWarpTables(base);
  for (uint32_t t = 0; t < 8; ++t) {
    rex::GuestWrite32(base, gDrawPrimitiveCounts + 8 * t, uint32_t(kPrimitiveCounts[t][0]));
    rex::GuestWrite32(base, gDrawPrimitiveCounts + 8 * t + 4, uint32_t(kPrimitiveCounts[t][1]));
  }
  for (uint32_t s = 0; s < std::size(kDrawStrings); ++s)
    PutString(base, DrawStringAddr(DrawString(s)), kDrawStrings[s]);
  PutString(base, kSamplerNameAAddr, kSamplerNameA);
  PutString(base, kSamplerNameBAddr, kSamplerNameB);
  PutString(base, kLevelNameAddr, kLevelName);
  // Texts after the names, each terminated; identical texts are laid once.
  uint32_t at = gDrawShaderTexts.addr + 48;
  for (uint32_t k = 0; k < std::size(kShaderSources); ++k) {
    uint32_t addr = 0;
    for (uint32_t j = 0; j < k && !addr; ++j) {
      if (kShaderSources[j].data() == kShaderSources[k].data())
        addr = rex::GuestRead32(base, gDrawShaderSources + 4 * j);
    }
    if (!addr) {
      addr = at;
      PutString(base, addr, kShaderSources[k]);
      at += (uint32_t(kShaderSources[k].size()) + 1 + 3) & ~3u;
    }
    rex::GuestWrite32(base, gDrawShaderSources + 4 * k, addr);
  }
  if (at > gDrawShaderTexts.end()) throw std::logic_error("render2d: the shader texts outgrow gDrawShaderTexts");
}

}  // namespace quarn::render2d
