#pragma once
// The Direct3D subset that the title calls, as guest functions named as the console names
// them. Arguments follow the guest convention (integers in r3.., a float in f1.. that also
// uses up its integer position, positions past the eighth on the stack); results in r3.
//
//   Direct3D_CreateDevice(adapter, device type, focus window, behaviour flags,
//                         D3DPresentParameters*, out device) -> HRESULT
//   D3DDevice_CreateTexture(width, height, depth, levels, usage, format, pool, type) -> texture
//   D3DResource_Release(resource) -> remaining references
//   D3DTexture_LockRect(texture, level, D3DLockedRect* out, D3DRect* or 0, flags) -> HRESULT
//   D3DTexture_UnlockRect(texture, level) -> HRESULT     (uploads the rows that changed)
//   D3DDevice_Clear(device, rect count, D3DRect*, flags, ARGB colour, float z, stencil)
//   D3DDevice_Present(device)
//   D3DDevice_SetRenderState_<State>(device, value)
//   D3DDevice_SetBlendState(device, render target, packed blend state)
//   D3DDevice_SetSamplerState_<State>(device, sampler, value)
//   D3DDevice_SetTexture(device, sampler, texture or 0, 64-bit dirty mask)
//   D3DDevice_SetFVF(device, fvf)
//   D3DDevice_DrawVerticesUP(device, primitive type, vertex count, vertices, stride)
//   D3DDevice_Resolve(device, flags, D3DRect* source or 0, texture, D3DPoint* or 0, level,
//                     slice, clear colour* or 0, float clear z, clear stencil, parameters)
//   D3DDevice_CreateVertexShader(code) / D3DDevice_CreatePixelShader(code) -> shader or 0
//   D3DDevice_SetVertexShader(device, shader) / D3DDevice_SetPixelShader(device, shader)
//
// Textures, shaders and the device are guest objects (small records in physical memory); the
// title only passes their addresses around. A texture's texels live in guest physical memory
// at the address its lock gives, rows `pitch` bytes apart, row 0 the top row.
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace rex::gpu {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFail = 0x80004005;
constexpr uint32_t kInvalidCall = 0x8876086C;

// Texture formats.
constexpr uint32_t kFormatBackBuffer =
    0x28280186;  // 32-bit colour, no alpha (samples opaque); "tiled" (see XGUntileSurface)
constexpr uint32_t kFormatLinearARGB = 0x18280086;  // 32-bit, texel bytes A, R, G, B in memory order
constexpr uint32_t kFormatLinear8 = 0x04900002;     // 8-bit; samples as (v, v, v, v)
constexpr uint32_t kFormatDepthStencil = 0x2D200196;

// Rows of every texture, linear or tiled, start on this boundary.
constexpr uint32_t kPitchAlignment = 256;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Primitive types of DrawVerticesUP.
constexpr uint32_t kPointList = 1;
constexpr uint32_t kLineList = 2;
constexpr uint32_t kLineStrip = 3;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kTriangleFan = 5;
constexpr uint32_t kTriangleStrip = 6;

// Flexible vertex format bits. Every element is one or more 32-bit words: floats, and the
// diffuse and specular colours as ARGB words (alpha in the top byte).
constexpr uint32_t kFvfPositionMask = 0x400E;
constexpr uint32_t kFvfXyz = 0x0002;
constexpr uint32_t kFvfXyzRhw = 0x0004;
constexpr uint32_t kFvfXyzw = 0x4002;
constexpr uint32_t kFvfNormal = 0x0010;
constexpr uint32_t kFvfPointSize = 0x0020;
constexpr uint32_t kFvfDiffuse = 0x0040;
constexpr uint32_t kFvfSpecular = 0x0080;
constexpr uint32_t kFvfTexCountShift = 8;  // (fvf >> 8) & 0xF texture-coordinate pairs

// Cull modes (winding as seen on screen, y down).
constexpr uint32_t kCullNone = 0;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 6;

// Sampler filters.
constexpr uint32_t kFilterPoint = 0;
constexpr uint32_t kFilterLinear = 1;
constexpr uint32_t kFilterAnisotropic = 4;

// Blend factors and operations of the packed blend state.
enum class Blend : uint8_t {
  kZero = 0,
  kOne = 1,
  kSrcColor = 4,
  kInvSrcColor = 5,
  kSrcAlpha = 6,
  kInvSrcAlpha = 7,
  kDestColor = 8,
  kInvDestColor = 9,
  kDestAlpha = 10,
  kInvDestAlpha = 11,
  kBlendFactor = 12,
  kInvBlendFactor = 13,
  kConstantAlpha = 14,
  kInvConstantAlpha = 15,
  kSrcAlphaSat = 16,
};
enum class BlendOp : uint8_t { kAdd = 0, kSubtract = 1, kMin = 2, kMax = 3, kRevSubtract = 4 };

// The packed blend-state word, one byte per field group:
//   bits 0-4 colour source factor, 5-7 colour operation, 8-12 colour destination factor,
//   bits 16-20 alpha source factor, 21-23 alpha operation, 24-28 alpha destination factor.
// 0x01000706: colour = src * srcAlpha + dst * (1 - srcAlpha); alpha = src * 0 + dst * 1.
struct BlendState {
  Blend src_colour = Blend::kOne;
  Blend dst_colour = Blend::kZero;
  BlendOp colour_op = BlendOp::kAdd;
  Blend src_alpha = Blend::kOne;
  Blend dst_alpha = Blend::kZero;
  BlendOp alpha_op = BlendOp::kAdd;
  bool operator==(const BlendState&) const = default;
};
constexpr BlendState DecodeBlendState(uint32_t word) {
  BlendState s;
  s.src_colour = Blend(word & 0x1F);
  s.colour_op = BlendOp((word >> 5) & 0x7);
  s.dst_colour = Blend((word >> 8) & 0x1F);
  s.src_alpha = Blend((word >> 16) & 0x1F);
  s.alpha_op = BlendOp((word >> 21) & 0x7);
  s.dst_alpha = Blend((word >> 24) & 0x1F);
  return s;
}
constexpr uint32_t kDefaultBlendState = 0x00010001;  // one, zero, add for both: no blending

// Guest records (big-endian).
struct D3DPresentParameters {
  be<uint32_t> back_buffer_width;
  be<uint32_t> back_buffer_height;
  be<uint32_t> back_buffer_format;
  be<uint32_t> back_buffer_count;
  be<uint32_t> multi_sample_type;
  be<uint32_t> multi_sample_quality;
  be<uint32_t> swap_effect;
  be<uint32_t> device_window;
  be<uint32_t> windowed;
  be<uint32_t> enable_auto_depth_stencil;
  be<uint32_t> auto_depth_stencil_format;
  be<uint32_t> flags;
  be<uint32_t> refresh_rate_hz;
  be<uint32_t> presentation_interval;  // vertical blanks per present; 0 = immediate
  be<uint32_t> front_buffer_format;
  be<uint32_t> front_buffer_colour_space;
  be<uint32_t> ring_buffer[6];
  be<uint32_t> reserved[9];
};
static_assert(sizeof(D3DPresentParameters) == 124);

struct D3DLockedRect {
  be<int32_t> pitch;
  be<uint32_t> bits;  // guest address of the first texel of the locked rectangle
};
static_assert(sizeof(D3DLockedRect) == 8);

struct D3DRect {
  be<int32_t> left, top, right, bottom;
};
static_assert(sizeof(D3DRect) == 16);

struct D3DPoint {
  be<int32_t> x, y;
};
static_assert(sizeof(D3DPoint) == 8);

// Bytes per texel of a format (4 for anything not 8-bit).
constexpr uint32_t BytesPerTexel(uint32_t format) { return format == kFormatLinear8 ? 1 : 4; }
constexpr uint32_t TexturePitch(uint32_t width, uint32_t format) {
  uint32_t row = width * BytesPerTexel(format);
  return (row + kPitchAlignment - 1) & ~(kPitchAlignment - 1);
}

}  // namespace rex::gpu

PPC_EXTERN_FUNC(Direct3D_CreateDevice);
PPC_EXTERN_FUNC(D3DDevice_CreateTexture);
PPC_EXTERN_FUNC(D3DResource_Release);
PPC_EXTERN_FUNC(D3DTexture_LockRect);
PPC_EXTERN_FUNC(D3DTexture_UnlockRect);
PPC_EXTERN_FUNC(D3DDevice_Clear);
PPC_EXTERN_FUNC(D3DDevice_Present);
PPC_EXTERN_FUNC(D3DDevice_SetRenderState_AlphaBlendEnable);
PPC_EXTERN_FUNC(D3DDevice_SetRenderState_CullMode);
PPC_EXTERN_FUNC(D3DDevice_SetRenderState_ViewportEnable);
PPC_EXTERN_FUNC(D3DDevice_SetRenderState_SeparateAlphaBlendEnable);
PPC_EXTERN_FUNC(D3DDevice_SetBlendState);
PPC_EXTERN_FUNC(D3DDevice_SetSamplerState_MagFilter);
PPC_EXTERN_FUNC(D3DDevice_SetSamplerState_MinFilter);
PPC_EXTERN_FUNC(D3DDevice_SetSamplerState_MaxAnisotropy);
PPC_EXTERN_FUNC(D3DDevice_SetTexture);
PPC_EXTERN_FUNC(D3DDevice_SetFVF);
PPC_EXTERN_FUNC(D3DDevice_DrawVerticesUP);
PPC_EXTERN_FUNC(D3DDevice_Resolve);
PPC_EXTERN_FUNC(D3DDevice_CreateVertexShader);
PPC_EXTERN_FUNC(D3DDevice_CreatePixelShader);
PPC_EXTERN_FUNC(D3DDevice_SetVertexShader);
PPC_EXTERN_FUNC(D3DDevice_SetPixelShader);
