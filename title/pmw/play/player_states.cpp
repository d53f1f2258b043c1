// The player state machine: each tick a started player's state routine runs, then the checks for
// the end of its input and for a failed stream.
#include <algorithm>
#include <cstring>

#include "title/pmw/play/player_internal.h"

namespace quarn::pmw {
namespace {

// Moves a player from preparing through ready, playing and ending to finished, with at most one
// state routine per tick. PmwPlayerServer takes the lock, picks the routine by the state byte,
// then runs the end-of-input and failure checks whatever the state. Preparing opens the stream and
// sets up source and voice, ready waits for enough samples, playing waits for the source to end
// and the rings to drain, and ending waits for the voice. The failure check runs last, so its
// error state overrides what the routine set in that tick.
constexpr int32_t kNoEndLimit = -1;
constexpr int32_t kHookDecoderKind = 10;
// Caps the start level at what one channel ring holds: 16,384 bytes at two bytes a sample. A
// larger quantum would otherwise set a level the ring could never reach.
constexpr int32_t kReadyMostSamples = 8192;
// A ring with less than this left, 32 samples of 16 bits, counts as drained.
constexpr int32_t kDrainedBytes = 64;

int32_t SourceInt(PPCContext& ctx, uint8_t* base, PPCFunc* f, uint32_t source) {
  return rex::Call(ctx, base, f, source).s32();
}

int32_t RingData(PPCContext& ctx, uint8_t* base, uint32_t ring) {
  return rex::Call(ctx, base, PmwRingAvailable, ring, 1).s32();
}

// Samples per decode call: about a tick's worth (three when the sound loops, one and a half when
// not), rounded up to whole blocks.
int32_t DecodeQuantum(int32_t rate, int32_t ticks, int32_t kind, int32_t block_samples, int32_t loops) {
  // With zero ticks q stays 0 instead of dividing by zero, and the result is then a single block.
  int32_t q = ticks != 0 ? rate / ticks : 0;
  int32_t quantum, block;
  if (kind == kHookDecoderKind) {
    quantum = q;
    block = block_samples;
  } else {
    // At 48000 Hz and 60 ticks q is 800, so a looping sound asks for 2400 samples and any other
    // for 1200. With 32-sample blocks the unit is 64, and 1200 becomes 1264 / 64 * 64 = 1216.
    quantum = 3 * q;
    if (loops <= 0) quantum /= 2;
    block = 2 * block_samples;
  }
  // A whole block is added before dividing, so an exact multiple also moves up by one block.
  return block != 0 ? (quantum + block) / block * block : 0;
}

}  // namespace

int32_t PlayerDecodeQuantum(int32_t rate, int32_t ticks, int32_t kind, int32_t block_samples, int32_t loops) {
  return DecodeQuantum(rate, ticks, kind, block_samples, loops);
}

}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwPlayerArmSource) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), ring = a.u32(2);
  auto& p = PlayerAt(base, player);
  // The rings are emptied before the source restarts, so samples left from the previous sound
  // cannot play ahead of the new one.
  for (int i = 0; i < p.channel_count; ++i) rex::Call(ctx, base, PmwRingReset, uint32_t(p.channel_rings[i]));
  rex::Call(ctx, base, PmwSourceSetInput, uint32_t(p.source), ring);
  p.input_ring = ring;
  rex::Call(ctx, base, PmwSourceRestart, uint32_t(p.source));
  p.state = kPlayerPreparing;
  p.loop_off_boundary = 0;
}

PPC_FUNC(PmwPlayerSetupStream) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), name = a.u32(2), open_word = a.u32(3), start = a.u32(4), sectors = a.u32(5);
  auto& p = PlayerAt(base, player);
  uint32_t stream = p.stream;
  rex::Call(ctx, base, PmwStreamSetTransfer, stream, int32_t(p.fill_sectors) * int32_t(kSectorBytes),
            int32_t(p.buffer_sectors) * int32_t(kSectorBytes));
  // This length serves only for reading the header. PmwPlayerStatePreparing sets the real one once
  // the source is decoding.
  rex::Call(ctx, base, PmwStreamSetLength, stream, int32_t(rex::GuestRead32(base, gPmwHeaderReadLength)));
  // A looping sound leaves its end callback on the stream, so it is removed before the stream is
  // used for another file.
  rex::Call(ctx, base, PmwStreamSetEndCallback, stream, 0u, 0u);
  rex::Call(ctx, base, PmwStreamSeekSector, stream, 0);
  rex::Call(ctx, base, PmwStreamClose, stream);
  rex::Call(ctx, base, PmwStreamFlush, stream);
  // The byte count is worked out in 64 bits, so a large sector count does not wrap.
  rex::Call(ctx, base, PmwStreamOpen, stream, name, open_word, start, uint64_t(sectors) * kSectorBytes);
  rex::Call(ctx, base, PmwStreamReset, stream);
  rex::Call(ctx, base, PmwPlayerArmSource, player, uint32_t(p.stream_ring));
}

PPC_FUNC(PmwPlayerApplyPans) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  rex::Call(ctx, base, PmwPlayerSetPan, player, 0, int32_t(p.pans[0]));
  // Channel 1 is left alone for a mono source. A stereo one has passed the channel check in
  // PmwPlayerStatePreparing, so the player has that channel too.
  if (SourceInt(ctx, base, PmwSourceGetChannelCount, p.source) != 1) {
    rex::Call(ctx, base, PmwPlayerSetPan, player, 1, int32_t(p.pans[1]));
  }
}

PPC_FUNC(PmwPlayerStatePreparing) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  rex::GuestStackFrame frame(ctx, 32);
  auto& p = PlayerAt(base, player);
  uint32_t source = p.source, stream = p.stream;
  if (p.setup_pending == 1) {
    // The flag stays set on this return, so the opening is tried again each tick until the earlier
    // transfer is no longer running.
    if (rex::Call(ctx, base, PmwStreamGetState, stream).s32() == kStreamRunning) return;
    rex::Call(ctx, base, PmwRingReset, uint32_t(p.stream_ring));
    rex::Call(ctx, base, PmwPlayerSetupStream, player, uint32_t(p.start_words[0]), uint32_t(p.start_words[1]),
              uint32_t(p.start_words[2]), uint32_t(p.start_words[3]));
    p.setup_pending = 0;
  }
  int32_t stage = SourceStage(ctx, base, source);
  if (stage == kSourceRefused) {
    p.state = kPlayerError;
    return;
  }
  // The source has not got through the header yet. The state is unchanged, so the next tick asks
  // again.
  if (stage != kSourceDecoding) return;
  int32_t channels = SourceInt(ctx, base, PmwSourceGetChannelCount, source);
  if (channels > p.channel_count) {
    uint32_t text = frame.addr();
    rex::Call(ctx, base, PmwFormatError, channels, int32_t(p.channel_count), text, 16u);
    rex::Call(ctx, base, PmwReportError2, Text(kTxtPlayerChannels), text);
    rex::Call(ctx, base, PmwPlayerStop, player);
    return;
  }
  int32_t rate = SourceInt(ctx, base, PmwSourceGetSampleRate, source);
  // Only the low 16 bits count, with their sign: 0xFFFF reads as -1 and takes the branch without a
  // loop.
  int32_t loops = int16_t(rex::Call(ctx, base, PmwSourceGetLoopCount, source).u32());
  p.decode_quantum =
      DecodeQuantum(rate, p.ticks_per_second, int16_t(rex::Call(ctx, base, PmwSourceGetKind, source).u32()),
                    SourceInt(ctx, base, PmwSourceGetBlockSamples, source), loops);
  rex::Call(ctx, base, PmwSourceSetQuantum, source, int32_t(p.decode_quantum));

  if (loops > 0) {
    // The loop end byte gives both the sectors the stream may read and the tail kept in the
    // record. The source's first end is put at the loop start, where its callback takes over.
    int32_t d = SourceInt(ctx, base, PmwSourceGetLoopEndByte, source);
    rex::Call(ctx, base, PmwStreamSetLength, stream, LoopSectors(d));
    p.loop_tail = LoopTail(d);
    rex::Call(ctx, base, PmwStreamSetEndCallback, stream, FuncAddr(base, PmwPlayerStreamEndCallback), player);
    SetSourceEnd(ctx, base, source, SourceInt(ctx, base, PmwSourceGetLoopStart, source), 0);
    rex::Call(ctx, base, PmwSourceSetEndCallback, source, FuncAddr(base, PmwPlayerLoopStartCallback), player);
  } else {
    rex::Call(ctx, base, PmwStreamSetLength, stream, kUnknownSectors);
    SetSourceEnd(ctx, base, source, SourceInt(ctx, base, PmwSourceGetSampleCount, source), 0);
    rex::Call(ctx, base, PmwSourceSetEndCallback, source, FuncAddr(base, PmwPlayerDataEndCallback), player);
  }

  uint32_t slot = p.voice_slot;
  rex::Call(ctx, base, PmwOutputVoiceSetRate, slot, rate);
  rex::Call(ctx, base, PmwOutputVoiceSetChannels, slot, channels);
  // The stored volume is sent again because the source's own level, which PmwPlayerSetVolume may
  // add, belongs to the new sound.
  rex::Call(ctx, base, PmwPlayerSetVolume, player, int32_t(p.volume));
  uint32_t coarse = frame.addr() + 16, fine = frame.addr() + 20;
  // Both words are cleared first, so the test below never sees stale stack contents. They lie
  // behind the 16 bytes used for the error text.
  rex::GuestWrite32(base, coarse, 0);
  rex::GuestWrite32(base, fine, 0);
  rex::Call(ctx, base, PmwPlayerGetOutputValue, player, coarse, fine);
  int32_t c = int32_t(rex::GuestRead32(base, coarse)), f = int32_t(rex::GuestRead32(base, fine));
  if (c != 0 || f != 0) rex::Call(ctx, base, PmwPlayerSetOutputValue, player, c, f);
  rex::Call(ctx, base, PmwPlayerApplyPans, player);
  rex::Call(ctx, base, PmwOutputVoiceStopIf, slot, 1);
  p.state = kPlayerReady;
}

PPC_FUNC(PmwPlayerStateReady) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  int32_t waiting = rex::Call(ctx, base, PmwOutputVoiceReadable, uint32_t(p.voice_slot)).s32();
  int32_t need = std::min<int32_t>(p.decode_quantum, kReadyMostSamples);
  bool ended = SourceStage(ctx, base, p.source) == kSourceEnded;
  // A source that has already ended will bring no more samples, so the voice starts however few
  // are waiting.
  if (waiting >= need || ended) {
    rex::Call(ctx, base, PmwOutputVoiceRun, uint32_t(p.voice_slot), 1);
    p.state = kPlayerPlaying;
  }
  if (!ended) return;
  // A sound shorter than the start level: pad each ring once so the voice has a block to play.
  int32_t c = rex::Call(ctx, base, PmwPlayerGetChannelCount, player).s32();
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t region = frame.addr();
  for (int32_t i = 0; i < c && i < p.channel_count; ++i) {
    uint32_t ring = p.channel_rings[i];
    // Asks each ring for free space of quantum * channels * 2 bytes, so 1216 samples in stereo
    // make 4864. The region's own length then decides how much is cleared. The state is already
    // playing, so this runs in one tick only.
    rex::Call(ctx, base, PmwRingTakeRegion, ring, 0, int32_t(p.decode_quantum) * c * 2, region);
    auto& r = rex::GuestRef<PmwRegion>(base, region);
    // The length is tested as a signed number, since a negative one would turn into a huge size
    // for memset.
    if (r.length > 0) std::memset(rex::GuestHost(base, r.address), 0, uint32_t(int32_t(r.length)));
    rex::Call(ctx, base, PmwRingPutRegion, ring, 1, region);
  }
}

PPC_FUNC(PmwPlayerStatePlaying) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  uint32_t source = p.source;
  if (LoopOffReached(ctx, base, p)) {
    rex::Call(ctx, base, PmwSourceSetEndLimit, source, kNoEndLimit);
  }
  if (SourceStage(ctx, base, source) != kSourceEnded) return;
  // Repeated on every tick spent draining, because the state stays playing until the last ring is
  // low enough.
  rex::Call(ctx, base, PmwOutputVoiceEndInput, uint32_t(p.voice_slot));
  int32_t channels = SourceInt(ctx, base, PmwSourceGetChannelCount, source);
  for (int32_t i = 0; i < channels && i < p.channel_count; ++i) {
    if (RingData(ctx, base, p.channel_rings[i]) >= kDrainedBytes) return;
  }
  p.state = kPlayerEnding;
}

PPC_FUNC(PmwPlayerStateEnding) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  // Finished has no routine of its own, so the player rests there until it is started, stopped or
  // found failed.
  if (rex::Call(ctx, base, PmwOutputVoiceIsPlaying, uint32_t(p.voice_slot)).u32() != 2) p.state = kPlayerFinished;
}

PPC_FUNC(PmwPlayerCheckEnd) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  uint32_t stream = p.stream;
  if (!stream || rex::Call(ctx, base, PmwPlayerGetState, player).s32() == kPlayerStopped) return;
  // This is how the source learns that no more input will come. The call repeats each tick while
  // the stream stays finished.
  if (rex::Call(ctx, base, PmwStreamGetState, stream).s32() == kStreamFinished) {
    rex::Call(ctx, base, PmwSourceEndInput, uint32_t(p.source));
  }
}

PPC_FUNC(PmwPlayerCheckError) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  bool failed = p.stream && rex::Call(ctx, base, PmwStreamGetState, uint32_t(p.stream)).s32() == kStreamError;
  if (!failed && p.source_stream) {
    failed = rex::Call(ctx, base, PmwSourceStreamGetState, uint32_t(p.source_stream)).s32() == kSourceStreamFailed;
  }
  // Only the state changes here. The voice and the source are not stopped by this check.
  if (failed) p.state = kPlayerError;
}

PPC_FUNC(PmwPlayerServer) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  // The lock must allow nesting: routines called below, such as PmwPlayerGetState and
  // PmwPlayerSetVolume, take it again.
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  PPCFunc* routine = nullptr;
  // The state is read once, so a change made by the routine takes effect on the next tick.
  switch (PlayerAt(base, player).state) {
    case kPlayerPreparing: routine = PmwPlayerStatePreparing; break;
    case kPlayerReady: routine = PmwPlayerStateReady; break;
    case kPlayerPlaying: routine = PmwPlayerStatePlaying; break;
    case kPlayerEnding: routine = PmwPlayerStateEnding; break;
    default: break;
  }
  if (routine) rex::Call(ctx, base, routine, player);
  rex::Call(ctx, base, PmwPlayerCheckEnd, player);
  rex::Call(ctx, base, PmwPlayerCheckError, player);
}
