#pragma once
// Helpers shared by the player sources.
#include <algorithm>
#include <cstdint>

#include "title/pmw/files/stream_internal.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/sources.h"

namespace quarn::pmw {

inline PmwPlayerHandle& PlayerAt(uint8_t* base, uint32_t player) {
  return rex::GuestRef<PmwPlayerHandle>(base, player);
}

inline uint32_t PlayerAddr(uint32_t i) { return gPmwPlayers.addr + i * uint32_t(sizeof(PmwPlayerHandle)); }

// Bytes the source has taken from its input since the start: all the stream has put in the ring
// less what is still buffered. Unlike the decoder's own count this takes in the header and the
// loop tails, so it stays in the file's byte positions, unrolled over the loop turns, which the
// loop-off boundary is reckoned in.
inline int32_t InputTaken(PPCContext& ctx, uint8_t* base, const PmwPlayerHandle& p) {
  if (!p.stream || !p.input_ring) return 0;
  int64_t delivered = rex::GuestRef<PmwStreamObject>(base, p.stream).transferred;
  int64_t buffered = rex::Call(ctx, base, PmwRingAvailable, uint32_t(p.input_ring), 1).s32();
  return int32_t(std::clamp<int64_t>(delivered - buffered, 0, INT32_MAX));
}

// A loop switched off whose last turn the source has reached: it plays on to the end.
inline bool LoopOffReached(PPCContext& ctx, uint8_t* base, const PmwPlayerHandle& p) {
  return p.loop_switch == 0 && p.loop_off_boundary != 0 &&
         InputTaken(ctx, base, p) >= int32_t(uint32_t(p.loop_off_boundary));
}

inline int32_t SourceStage(PPCContext& ctx, uint8_t* base, uint32_t source) {
  return int8_t(rex::Call(ctx, base, PmwSourceGetStage, source).u32());
}

// The source's end settings, as a start and each loop turn leave them.
inline void SetSourceEnd(PPCContext& ctx, uint8_t* base, uint32_t source, int32_t limit, int32_t byte_position) {
  rex::Call(ctx, base, PmwSourceSetEndPosition, source, 0);
  rex::Call(ctx, base, PmwSourceSetEndLimit, source, limit);
  rex::Call(ctx, base, PmwSourceSetInputBytePosition, source, byte_position);
}

// Samples per decode call for a sound's rate, kind, block and loop count at `ticks` a second.
int32_t PlayerDecodeQuantum(int32_t rate, int32_t ticks, int32_t kind, int32_t block_samples, int32_t loops);

// Bytes from a loop end's byte offset to the end of its sector (0 on a boundary).
inline int32_t LoopTail(int32_t d) {
  int64_t t = int64_t(d) / 2048 * 2048 - d + 2048;
  return int32_t(t - t / 2048 * 2048);
}

// Sectors of the stream up to the end of the loop end's sector.
inline int32_t LoopSectors(int32_t d) { return int32_t((int64_t(d) + 2047) / 2048); }

// Where a loop switched off at consumed byte `p` stops looping: the start of the loop turn that
// holds p; 0 for a loop region of no length.
inline int32_t LoopOffBoundary(int32_t p, int32_t loop_start_byte, int32_t loop_end_byte) {
  int64_t c = (int64_t(loop_start_byte) + 2047) / 2048 * 2048, e = (int64_t(loop_end_byte) + 2047) / 2048 * 2048;
  int64_t l = e - c;
  return l > 0 ? int32_t(c + (p - c) / l * l) : 0;
}

}  // namespace quarn::pmw
