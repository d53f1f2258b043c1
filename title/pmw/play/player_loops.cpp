// Player looping: the loop switch, the stream's end callback that seeks back to the loop start,
// the source's end callbacks at the loop start and each loop end; and the play position.
#include "title/pmw/play/player_internal.h"

namespace quarn::pmw {
namespace {

constexpr int32_t kNoEndLimit = -1;

struct LoopPoints {
  int32_t start, start_byte, end;
};

LoopPoints Loop(PPCContext& ctx, uint8_t* base, uint32_t source) {
  return {rex::Call(ctx, base, PmwSourceGetLoopStart, source).s32(),
          rex::Call(ctx, base, PmwSourceGetLoopStartByte, source).s32(),
          rex::Call(ctx, base, PmwSourceGetLoopEnd, source).s32()};
}

// The source decodes the loop region again from its start.
void TurnLoop(PPCContext& ctx, uint8_t* base, uint32_t source, const LoopPoints& l) {
  SetSourceEnd(ctx, base, source, int32_t(int64_t(l.end) - l.start), l.start_byte);
  rex::Call(ctx, base, PmwSourceSetSamplePosition, source, l.start);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwPlayerSetSource) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), s = a.u32(2);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  auto& p = PlayerAt(base, player);
  if (p.loop_switch == 1 && uint8_t(s) == 0) {
    int32_t buffered = p.input_ring ? rex::Call(ctx, base, PmwRingAvailable, uint32_t(p.input_ring), 1).s32() : 0;
    uint32_t source = p.source;
    int64_t at = std::min<int64_t>(int64_t(buffered) + InputTaken(ctx, base, p), INT32_MAX);
    // A stream that has read up to the loop end but not yet turned back will now read on: the
    // turn it has just finished is the last.
    if (p.stream) {
      const auto& st = rex::GuestRef<PmwStreamObject>(base, p.stream);
      if (at > 0 && int32_t(st.position) >= int32_t(st.length)) --at;
    }
    p.loop_off_boundary =
        uint32_t(LoopOffBoundary(int32_t(at), rex::Call(ctx, base, PmwSourceGetLoopStartByte, source).s32(),
                                 rex::Call(ctx, base, PmwSourceGetLoopEndByte, source).s32()));
  }
  p.loop_switch = uint8_t(s);
}

PPC_FUNC(PmwPlayerStreamEndCallback) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  uint32_t stream = p.stream, source = p.source;
  if (!stream || !source) return;
  const int32_t delivered =
      int32_t(std::min<uint32_t>(rex::GuestRef<PmwStreamObject>(base, stream).transferred, INT32_MAX));
  // A source that has taken all the stream gave has already turned back at this loop end, so
  // the stream turns back with it even when the loop has just been switched off.
  if (p.loop_switch == 1 || InputTaken(ctx, base, p) >= delivered) {
    int32_t start_byte = rex::Call(ctx, base, PmwSourceGetLoopStartByte, source).s32();
    rex::Call(ctx, base, PmwStreamSeekSector, stream, start_byte / 2048);
    return;
  }
  // The turn that ends here is the last: the source plays on from its loop end.
  LoopPoints l = Loop(ctx, base, source);
  int32_t b = LoopOffBoundary(std::max<int32_t>(delivered - 1, 0), l.start_byte,
                              rex::Call(ctx, base, PmwSourceGetLoopEndByte, source).s32());
  if (b != 0) p.loop_off_boundary = uint32_t(b);
  if (InputTaken(ctx, base, p) >= int32_t(uint32_t(p.loop_off_boundary))) {
    rex::Call(ctx, base, PmwSourceSetEndLimit, source, kNoEndLimit);
  }
  rex::Call(ctx, base, PmwStreamSetLength, stream, kUnknownSectors);
}

PPC_FUNC(PmwPlayerLoopStartCallback) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  uint32_t source = PlayerAt(base, player).source;
  LoopPoints l = Loop(ctx, base, source);
  rex::Call(ctx, base, PmwSourceSaveDecoderState, source);
  TurnLoop(ctx, base, source, l);
  rex::Call(ctx, base, PmwSourceSetEndCallback, source, FuncAddr(base, PmwPlayerLoopEndCallback), player);
}

PPC_FUNC(PmwPlayerLoopEndCallback) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  rex::GuestStackFrame frame(ctx, 16);
  auto& p = PlayerAt(base, player);
  uint32_t source = p.source, ring = p.input_ring, region = frame.addr();
  // The loop was switched off inside the turn that ends here, after the last check of the
  // boundary: the stream reads on from this turn's end, so the source does too, tail and all.
  if (LoopOffReached(ctx, base, p)) {
    rex::Call(ctx, base, PmwSourceSetEndLimit, source, kNoEndLimit);
    return;
  }
  LoopPoints l = Loop(ctx, base, source);
  if (ring) {
    // The bytes between the loop end and the end of its sector are not part of the loop.
    rex::Call(ctx, base, PmwRingTakeRegion, ring, 1, int32_t(p.loop_tail), region);
    if (rex::GuestRef<PmwRegion>(base, region).length < p.loop_tail) Report(ctx, base, kTxtPlayerLoopTail);
    rex::Call(ctx, base, PmwRingPutRegion, ring, 0, region);
  }
  TurnLoop(ctx, base, source, l);
  rex::Call(ctx, base, PmwSourceRestoreDecoderState, source);
}

PPC_FUNC(PmwPlayerDataEndCallback) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  // A set chain flag would ask for a further sound behind this one's end; none is looked for,
  // and the flag goes back to 0.
  if (PlayerAt(base, player).chain_flag == 0) return;
  rex::Call(ctx, base, PmwPlayerSetFlag, player, 0);
}

PPC_FUNC(PmwPlayerTimeFromState) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), position = a.u32(2), rate = a.u32(3);
  auto& p = PlayerAt(base, player);
  switch (p.state) {
    case kPlayerPlaying:
    case kPlayerEnding: rex::Call(ctx, base, PmwOutputVoiceQuery, uint32_t(p.voice_slot), position, rate); return;
    case kPlayerFinished: {
      uint32_t source = p.source;
      int32_t bits = rex::Call(ctx, base, PmwSourceGetSampleBits, source).s32();
      int32_t count = rex::Call(ctx, base, PmwSourceGetSampleCount, source).s32();
      int32_t scale = bits != 0 ? 16 / bits : 0;
      rex::GuestWrite32(base, position, uint32_t(int32_t(int64_t(count) * scale)));
      rex::GuestWrite32(base, rate, rex::Call(ctx, base, PmwSourceGetSampleRate, source).u32());
      return;
    }
    default:
      rex::GuestWrite32(base, position, 0);
      rex::GuestWrite32(base, rate, 1);
      return;
  }
}

PPC_FUNC(PmwPlayerTimeCore) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), position = a.u32(2), rate = a.u32(3);
  if (!player || !position || !rate) return Report(ctx, base, kTxtPlayerTimeNull);
  rex::Call(ctx, base, PmwPlayerTimeFromState, player, position, rate);
}
