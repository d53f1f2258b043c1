#pragma once
// Helpers shared by the rendering layer's files.
#include <bit>
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/render2d/globals.h"

namespace quarn::render2d {

inline uint32_t Device(uint8_t* base) { return rex::GuestRead32(base, gDrawDevice); }
inline float ImageFloat(uint8_t* base, uint32_t addr) { return std::bit_cast<float>(rex::GuestRead32(base, addr)); }
inline auto Log() { return rex::log::Get("render2d"); }

// The record of slot `slot`, or 0 (logged once per operation) for a number outside 0-199:
// slot numbers come from script variables.
uint32_t SlotRecord(uint8_t* base, int32_t slot, const char* operation);
inline DrawTextureSlot& Slot(uint8_t* base, uint32_t record) { return rex::GuestRef<DrawTextureSlot>(base, record); }

// Sampler mask of D3DDevice_SetTexture: bit 63 shifted right by sampler + 32.
inline uint64_t SamplerMask(uint32_t sampler) { return sampler < 32 ? uint64_t(0x80000000u) >> sampler : 0; }

// The colour word of the draws: an alpha above 255 becomes 255, a negative one is not raised.
inline uint32_t VertexColour(uint32_t rgb, int32_t alpha) { return uint32_t(alpha > 255 ? 255 : alpha) << 24 | rgb; }

// Integer sums of draw arguments wrap as the console's adds do.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Texture coordinates per texel of a slot: the vertex w over the allocated size.
struct TexelScale {
  float su, sv;
};
inline TexelScale SlotTexelScale(uint8_t* base, const DrawTextureSlot& s) {
  float w = ImageFloat(base, gDrawVertexW);
  return {w / float(s.alloc_width_f), w / float(s.alloc_height_f)};
}

// Level 0 of a texture locked whole: pitch and texel address.
struct Locked {
  uint32_t pitch = 0, bits = 0;
};
Locked LockLevel0(PPCContext& ctx, uint8_t* base, uint32_t texture);
void UnlockLevel0(PPCContext& ctx, uint8_t* base, uint32_t texture);

}  // namespace quarn::render2d
