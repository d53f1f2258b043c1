#pragma once
// Helpers shared by the sources and the source streams.
#include <cstddef>
#include <cstdint>

#include "title/pmw/decode/decoder_internal.h"
#include "title/pmw/play/sources.h"

namespace quarn::pmw {

inline PmwSourceRecord& Src(uint8_t* base, uint32_t addr) { return rex::GuestRef<PmwSourceRecord>(base, addr); }

// Guest address of a field of the source record at `src`.
#define PMW_SRC_FIELD(src, field) ((src) + uint32_t(offsetof(::quarn::pmw::PmwSourceRecord, field)))

// Bits of a source's input-end check: the data ends as soon as the input ring runs empty (AU
// files); the stream has read the whole file, so the data ends with the ring's last whole frame.
inline constexpr uint8_t kEndWhenEmpty = 1;
inline constexpr uint8_t kInputEnded = 2;

// Decoder kinds that the plug-in decoder reads from the ring itself.
inline bool IsHookKind(int16_t kind) { return kind == 10 || kind == 11 || kind == 12 || kind == 15 || kind == 20; }

}  // namespace quarn::pmw
