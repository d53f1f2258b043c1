#pragma once
// Helpers shared by the decoder sources.
#include <cstdint>

#include "title/pmw/decode/decoders.h"
#include "title/pmw/internal.h"

namespace quarn::pmw {

inline PmwDecoderInfo& Info(uint8_t* base, uint32_t addr) { return rex::GuestRef<PmwDecoderInfo>(base, addr); }
inline PmwCodecState& Codec(uint8_t* base, uint32_t addr) { return rex::GuestRef<PmwCodecState>(base, addr); }

// Guest address of a field of the decoder information record at `info`.
#define PMW_INFO_FIELD(info, field) ((info) + uint32_t(offsetof(::quarn::pmw::PmwDecoderInfo, field)))
#define PMW_CODEC_FIELD(codec, field) ((codec) + uint32_t(offsetof(::quarn::pmw::PmwCodecState, field)))

// Big-endian reads of a head in guest memory.
inline uint16_t Be16(uint8_t* base, uint32_t a) { return rex::GuestRead16(base, a); }
inline uint32_t Be32(uint8_t* base, uint32_t a) { return rex::GuestRead32(base, a); }
inline uint32_t Le32(uint8_t* base, uint32_t a) {
  const uint8_t* p = rex::GuestHost(base, a);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(uint8_t* base, uint32_t a) {
  const uint8_t* p = rex::GuestHost(base, a);
  return uint16_t(p[0] | p[1] << 8);
}

// Whether the 4 bytes at `a` are tag `tag` of gPmwSoundTags.
inline bool HasTag(uint8_t* base, uint32_t a, PmwSoundTag tag) {
  return std::memcmp(rex::GuestHost(base, a), rex::GuestHost(base, gPmwSoundTags.addr + 4 * uint32_t(tag)), 4) == 0;
}

// The end of every container set-up: own-format fields cleared, working copies stored, kind set;
// gives the header length as a signed 16-bit value.
int32_t FinishContainerSetup(PmwDecoderInfo& d, int16_t kind, uint16_t header_length);

// Calls the record's query callback with the addresses of its fill position, free room and
// samples left.
void QueryRing(PPCContext& ctx, uint8_t* base, uint32_t info);

// Calls the record's advance callback with the last run's bytes consumed and samples produced.
void AdvanceRing(PPCContext& ctx, uint8_t* base, uint32_t info);

}  // namespace quarn::pmw
