// Players: the table of 32 records laid over callers' work areas, their public calls and the
// player module step the library's server runs each tick.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "title/pmw/play/player_internal.h"

namespace quarn::pmw {
namespace {

// Keeps a fixed table of player records and offers the calls that create, start, stop, query and
// adjust them. Creation divides the caller's work area into channel areas, a stream buffer and a
// name area, then builds the rings, stream, source and voice on top, and release takes them apart
// again. Starting a sound only finds the file and notes where it lies; the state machine opens it
// on a later tick. The module step drives that machine between the source service and the voice
// update. Release, halt and the core routines leave locking to their callers.
constexpr uint32_t kPlayerFixedTail = kPlayerStreamMargin + kPlayerNameBytes;  // 292
// The channel sizes counted in 16-bit samples: 16,384 bytes make 8192, and with the 192-byte
// margin 16,576 bytes make 8288.
constexpr int32_t kChannelRingSamples = 8192;
constexpr int32_t kChannelAreaSamples = 8288;

PmwPlayerModule& Module(uint8_t* base) { return rex::GuestRef<PmwPlayerModule>(base, gPmwPlayerModule); }

uint32_t ChannelRingsAddr(uint32_t player) { return player + uint32_t(offsetof(PmwPlayerHandle, channel_rings)); }

// float to int32 as the hardware converts: toward zero, NaN to the minimum, saturating above.
int32_t TruncateToInt(float v) {
  // NaN has to be caught first. It fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  // The bound is 2^31, which a float holds exactly, while the largest int32 has no exact float.
  // The lower bound itself still fits and passes through to the cast.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Lays the player's rings, stream, source, voice slot and source stream over its work area.
// Gives false on the first that cannot be had.
bool TakeParts(PPCContext& ctx, uint8_t* base, uint32_t player) {
  auto& p = PlayerAt(base, player);
  // The stream ring comes first because the stream, the source and the source stream are all made
  // from it. A false return leaves the parts taken so far in the record, where PmwPlayerRelease
  // finds them.
  p.stream_ring = rex::Call(ctx, base, PmwRingTake, uint32_t(p.stream_buffer), int32_t(p.stream_buffer_size),
                            int32_t(kPlayerStreamMargin))
                      .u32();
  if (!p.stream_ring) return false;
  // The stream reads into the player's stream ring; without it every read would be refused.
  p.stream = rex::Call(ctx, base, PmwStreamNew, uint32_t(p.stream_ring), 0).u32();
  if (!p.stream) return false;
  for (int i = 0; i < p.channel_count; ++i) {
    // Areas lie 16,576 bytes apart, so channel 1 starts right behind the ring and margin of
    // channel 0.
    uint32_t area = p.channel_areas + uint32_t(i) * kPlayerChannelAreaBytes;
    p.channel_rings[i] =
        rex::Call(ctx, base, PmwRingTake, area, int32_t(kPlayerChannelRingBytes), int32_t(kPlayerChannelMargin)).u32();
    if (!p.channel_rings[i]) return false;
  }
  p.source =
      rex::Call(ctx, base, PmwSourceCreate, uint32_t(p.stream_ring), int32_t(p.channel_count), ChannelRingsAddr(player))
          .u32();
  if (!p.source) return false;
  // The voice gets the same ring array as the source, so both work on the same channel rings. They
  // must exist before either is made.
  p.voice_slot = rex::Call(ctx, base, PmwOutputAllocVoice, ChannelRingsAddr(player), int32_t(p.channel_count)).u32();
  if (!p.voice_slot) return false;
  p.source_stream = rex::Call(ctx, base, PmwSourceStreamCreate, uint32_t(p.stream_ring)).u32();
  if (!p.source_stream) return false;
  rex::Call(ctx, base, PmwSourceStreamSetStream, uint32_t(p.source_stream), uint32_t(p.stream));
  return true;
}

// Clears a reference in the record before its object is let go, so nothing reached from the
// release sees it half-freed.
uint32_t Take(be<uint32_t>& field) {
  // A field that is already clear gives 0, so the callers skip parts that were never taken.
  uint32_t v = field;
  field = 0;
  return v;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwPlayerCreate) {
  rex::Args a(ctx, base);
  int32_t n = a.s32(1);
  uint32_t w = a.u32(2);
  int32_t s = a.s32(3);
  LockGuard lock(ctx, base);
  // The record, the voice slot and the pans hold two channels; a source needs at least one.
  if (n < 1 || n > kPlayerMaxChannels || w == 0 || s < 0) {
    Report(ctx, base, kTxtPlayerBadCreate);
    return rex::Return(ctx, 0);
  }
  uint32_t player = 0;
  for (uint32_t i = 0; i < kPlayerCount && !player; ++i) {
    if (PlayerAt(base, PlayerAddr(i)).in_use == 0) player = PlayerAddr(i);
  }
  if (!player) {
    Report(ctx, base, kTxtPlayerNoneFree);
    return rex::Return(ctx, 0);
  }
  auto& p = PlayerAt(base, player);
  // Clearing also keeps in_use at 0 until the end, so a creation that fails on the way leaves the
  // record free.
  p = {};
  // Rounds up to a 64-byte boundary: 0x1001 becomes 0x1040. The bytes skipped are lost from the
  // usable size.
  uint32_t area = (w + 63) & ~63u;
  // Done in 64 bits so a short area goes negative instead of wrapping. An aligned area of 100,000
  // bytes with two channels leaves 100,000 - 33,152 - 292 = 66,556 for the stream buffer.
  int64_t rest = int64_t(w) + s - area - int64_t(n) * kPlayerChannelAreaBytes - kPlayerFixedTail;
  // Division drops toward zero, so a shortfall of less than one sector gives 0 and passes the test
  // below. PmwPlayerStartSource turns away a player without a buffer sector.
  int64_t buffer_bytes = rest / kSectorBytes * kSectorBytes;
  if (buffer_bytes < 0) {
    Report(ctx, base, kTxtPlayerAreaShort);
    return rex::Return(ctx, 0);
  }
  p.channel_count = int8_t(n);
  p.channel_areas = area;
  p.stream_buffer = area + uint32_t(n) * kPlayerChannelAreaBytes;
  p.stream_buffer_size = int32_t(buffer_bytes);
  p.stream_margin = int32_t(kPlayerStreamMargin);
  p.channel_ring_samples = kChannelRingSamples;
  p.channel_area_samples = kChannelAreaSamples;
  // The name area follows the buffer and its 36-byte margin. Its 256 bytes are the rest of
  // kPlayerFixedTail.
  p.name_area = p.stream_buffer + uint32_t(buffer_bytes) + kPlayerStreamMargin;
  if (!TakeParts(ctx, base, player)) {
    // Gives back whichever parts were taken. With in_use still 0 it does not go through the stop
    // routine.
    rex::Call(ctx, base, PmwPlayerRelease, player);
    return rex::Return(ctx, 0);
  }
  p.volume = 0;
  p.ticks_per_second = Module(base).ticks_per_second;
  p.buffer_sectors = int16_t(buffer_bytes / kSectorBytes);
  p.fill_sectors = int16_t(TruncateToInt(float(int16_t(p.buffer_sectors)) * kPlayerFillFraction));
  for (int i = 0; i < n; ++i) p.pans[i] = kPanOwn;
  p.loop_switch = 1;
  p.use_source_levels = 1;
  p.chain_flag = 0;
  rex::Call(ctx, base, PmwSourceSetFlag, uint32_t(p.source), 0);
  // Set last, since PmwPlayerModuleStep serves a record as soon as this is 1.
  p.in_use = 1;
  rex::Return(ctx, player);
}

PPC_FUNC(PmwPlayerRelease) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  auto& p = PlayerAt(base, player);
  // A live player is stopped while its voice, source and stream are still in the record, because
  // the stop routines read them from there.
  if (p.in_use) rex::Call(ctx, base, PmwPlayerStopCore, player);
  if (uint32_t slot = Take(p.voice_slot)) rex::Call(ctx, base, PmwOutputVoiceRelease, slot);
  if (uint32_t source = Take(p.source)) rex::Call(ctx, base, PmwSourceDestroy, source);
  if (uint32_t stream = Take(p.stream)) {
    // The callback carries this player's address, so it is removed before the stream is freed.
    rex::Call(ctx, base, PmwStreamSetEndCallback, stream, 0u, 0u);
    rex::Call(ctx, base, PmwStreamFree, stream);
  }
  if (uint32_t ss = Take(p.source_stream)) rex::Call(ctx, base, PmwSourceStreamRelease, ss);
  // The rings go last, after everything that was built on them has been let go.
  if (uint32_t ring = Take(p.stream_ring)) rex::Call(ctx, base, PmwRingRelease, ring);
  for (int i = 0; i < p.channel_count && i < kPlayerMaxChannels; ++i) {
    if (uint32_t ring = Take(p.channel_rings[i])) rex::Call(ctx, base, PmwRingRelease, ring);
  }
  // Clears in_use as well, which puts the record back among the free ones.
  p = {};
}

PPC_FUNC(PmwPlayerDestroy) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPlayerRelease, player);
}

PPC_FUNC(PmwPlayerStartSource) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int32_t k = a.s32(2), n = a.s32(3);
  rex::GuestStackFrame frame(ctx, 32);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  // Stopping first also cancels a start that is still waiting to be opened. The lock is taken a
  // second time inside.
  rex::Call(ctx, base, PmwPlayerStop, player);
  auto& p = PlayerAt(base, player);
  // The archive name is written behind the stream buffer; with no buffer sector that lies past
  // the caller's work area.
  if (p.buffer_sectors <= 0) {
    Report(ctx, base, kTxtPlayerNoBuffer);
    p.state = kPlayerError;
    return rex::ReturnS(ctx, -1);
  }
  uint32_t out = frame.addr();
  // Writes the name into the work area and three words into the frame. On failure the player stays
  // stopped and its earlier start words are untouched.
  if (rex::Call(ctx, base, PmwFileGetLocation, k, n, uint32_t(p.name_area), out, out + 4, out + 8).s32() != 0) {
    return rex::ReturnS(ctx, -1);
  }
  if (!p.stream) {
    uint32_t text = out + 16;
    rex::Call(ctx, base, PmwFormatError, k, n, text, 16u);
    rex::Call(ctx, base, PmwReportError2, Text(kTxtPlayerNoStream), text);
    p.state = kPlayerError;
    return rex::ReturnS(ctx, -1);
  }
  p.start_words[0] = p.name_area;
  p.start_words[1] = rex::GuestRead32(base, out);
  p.start_words[2] = rex::GuestRead32(base, out + 4);
  p.start_words[3] = rex::GuestRead32(base, out + 8);
  p.state = kPlayerPreparing;
  // Tells PmwPlayerStatePreparing to open the stream from start_words, so nothing is opened during
  // this call.
  p.setup_pending = 1;
  rex::Call(ctx, base, PmwPlayerSetFlag, player, 0);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwPlayerHalt) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  auto& p = PlayerAt(base, player);
  uint32_t slot = p.voice_slot;
  rex::Call(ctx, base, PmwOutputVoiceStop, slot);
  rex::Call(ctx, base, PmwOutputVoiceStopIf, slot, 0);
  rex::Call(ctx, base, PmwOutputVoiceRun, slot, 0);
  if (p.source) rex::Call(ctx, base, PmwSourceStop, uint32_t(p.source));
  p.input_ring = 0;
  p.state = kPlayerStopped;
  // Without this a start not yet opened would leave its mark behind on a stopped player.
  p.setup_pending = 0;
}

PPC_FUNC(PmwPlayerStopCore) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  // The stream is flushed here but not closed. PmwPlayerSetupStream closes it before opening the
  // next file.
  if (uint32_t stream = PlayerAt(base, player).stream) rex::Call(ctx, base, PmwStreamFlush, stream);
  rex::Call(ctx, base, PmwPlayerHalt, player);
}

PPC_FUNC(PmwPlayerStop) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPlayerStopCore, player);
}

PPC_FUNC(PmwPlayerGetState) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  LockGuard lock(ctx, base);
  if (!player) {
    Report(ctx, base, kTxtPlayerNull);
    return rex::ReturnS(ctx, -1);
  }
  rex::ReturnS(ctx, PlayerAt(base, player).state);
}

PPC_FUNC(PmwPlayerGetTime) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), position = a.u32(2), rate = a.u32(3);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPlayerTimeCore, player, position, rate);
}

namespace {

// The source's answer to `query` once its header is known (state 2 on), else 0; -1 for null.
void SourceQuery(PPCContext& ctx, uint8_t* base, uint32_t player, PPCFunc* query) {
  LockGuard lock(ctx, base);
  if (!player) {
    Report(ctx, base, kTxtPlayerNull);
    return rex::ReturnS(ctx, -1);
  }
  auto& p = PlayerAt(base, player);
  // The test relies on the order of the state values. Finished and error lie above ready, so they
  // still pass the question on to the source.
  if (p.state < kPlayerReady) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::Call(ctx, base, query, uint32_t(p.source)).u32());
}

}  // namespace

PPC_FUNC(PmwPlayerGetSampleCount) {
  rex::Args a(ctx, base);
  SourceQuery(ctx, base, a.u32(1), PmwSourceGetSampleCount);
}

PPC_FUNC(PmwPlayerGetSampleRate) {
  rex::Args a(ctx, base);
  SourceQuery(ctx, base, a.u32(1), PmwSourceGetSampleRate);
}

PPC_FUNC(PmwPlayerGetChannelCount) {
  rex::Args a(ctx, base);
  SourceQuery(ctx, base, a.u32(1), PmwSourceGetChannelCount);
}

PPC_FUNC(PmwPlayerSetVolume) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int16_t volume = int16_t(a.s32(2));
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  auto& p = PlayerAt(base, player);
  // Only the caller's volume is stored. With -50 and a source level of -30 the voice gets -80, and
  // sending the stored -50 again later does not add the level twice.
  p.volume = volume;
  int32_t level = 0;
  if (p.use_source_levels == 1) level = int16_t(rex::Call(ctx, base, PmwSourceGetVolumeBase, uint32_t(p.source)).u32());
  rex::Call(ctx, base, PmwOutputSetVolume, uint32_t(p.voice_slot), volume + level);
}

PPC_FUNC(PmwPlayerPanCore) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int32_t c = a.s32(2), pan = a.s32(3);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  if (c != 0 && c != 1) return Report(ctx, base, kTxtPlayerBadChannel);
  auto& p = PlayerAt(base, player);
  // The marker -128 lies outside the range and must skip the clamp, which would turn it into -15.
  if (pan != kPanOwn) pan = std::clamp(pan, -15, 15);
  int32_t level = 0;
  if (p.use_source_levels == 1) {
    level = int16_t(rex::Call(ctx, base, PmwSourceGetPan, uint32_t(p.source), c).u32());
    // A source without a pan of its own reports the same marker, which counts here as no offset.
    if (level == kPanOwn) level = 0;
  }
  int32_t value = pan;
  if (pan == kPanOwn) {
    bool stereo = rex::Call(ctx, base, PmwSourceGetChannelCount, uint32_t(p.source)).s32() == 2;
    // A stereo source is spread fully, channel 0 at -15 and channel 1 at 15, and anything else
    // sits in the middle.
    value = stereo ? (c == 0 ? -15 : 15) : 0;
  }
  value += level;
  // Stores the pan without the source's offset, and the marker as it came, so PmwPlayerApplyPans
  // can work it out afresh for the next sound. This happens even when the player lacks channel 1.
  p.pans[c] = int16_t(pan);
  if (c >= p.channel_count) return Report(ctx, base, kTxtPlayerChannelAbove);
  rex::Call(ctx, base, PmwOutputVoiceSetPan, uint32_t(p.voice_slot), c, value);
}

PPC_FUNC(PmwPlayerSetPan) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int32_t c = a.s32(2), pan = a.s32(3);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPlayerPanCore, player, c, pan);
}

PPC_FUNC(PmwPlayerSetOutputLevel) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int32_t c = a.s32(2), speaker = a.s32(3), level = a.s32(4);
  LockGuard lock(ctx, base);
  // A free record is refused like a null one, since it has no voice slot to set.
  if (!player || PlayerAt(base, player).in_use == 0) return LogText(ctx, base, kTxtPlayerLevelNull);
  rex::Call(ctx, base, PmwOutputVoiceSetLevel, uint32_t(PlayerAt(base, player).voice_slot), c, speaker, level);
}

// A null player is reported like the other calls' instead of reaching a record at address 0.
PPC_FUNC(PmwPlayerSetOutputParam) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), flag = a.u32(2);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  rex::Call(ctx, base, PmwOutputVoiceSetParam, uint32_t(PlayerAt(base, player).voice_slot), flag);
}

PPC_FUNC(PmwPlayerSetOutputValue) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  int32_t coarse = a.s32(2), fine = a.s32(3);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  rex::Call(ctx, base, PmwOutputVoiceSetValue, uint32_t(PlayerAt(base, player).voice_slot), coarse, fine);
}

PPC_FUNC(PmwPlayerGetOutputValue) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), coarse = a.u32(2), fine = a.u32(3);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  rex::Call(ctx, base, PmwOutputVoiceGetValue, uint32_t(PlayerAt(base, player).voice_slot), coarse, fine);
}

PPC_FUNC(PmwPlayerSetFlag) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1), flag = a.u32(2);
  LockGuard lock(ctx, base);
  if (!player) return Report(ctx, base, kTxtPlayerNull);
  auto& p = PlayerAt(base, player);
  // The record keeps only the low byte, while the source is handed the whole word.
  p.chain_flag = uint8_t(flag);
  if (p.source) rex::Call(ctx, base, PmwSourceSetFlag, uint32_t(p.source), flag);
}

PPC_FUNC(PmwSetVoiceFlags) {
  rex::Args a(ctx, base);
  rex::GuestRef<PmwOutput>(base, gPmwOutput).voice_flags = a.u32(1);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwSetGlobalWord) {
  rex::Args a(ctx, base);
  // Players copy this rate when they are created, so a change does not reach those that already
  // exist.
  Module(base).ticks_per_second = a.s32(1);
  Module(base).ticks_copy = a.s32(1);
}

PPC_FUNC(PmwPlayerModuleStep) {
  auto& module = Module(base);
  // A phase other than 0 means a step is already under way, so a call made from inside one returns
  // at once.
  if (module.phase != 0) return;
  module.phase = 1;
  // The sources are serviced before the players look at their stages and rings, and the voices are
  // updated after the players have made their changes.
  rex::Call(ctx, base, PmwSourceService);
  module.phase = 2;
  for (uint32_t i = 0; i < kPlayerCount; ++i) {
    if (PlayerAt(base, PlayerAddr(i)).in_use == 1) rex::Call(ctx, base, PmwPlayerServer, PlayerAddr(i));
  }
  module.phase = 3;
  rex::Call(ctx, base, PmwOutputVoiceApply);
  // Must return to 0, or every later step would stop at the test above.
  module.phase = 0;
}

PPC_FUNC(PmwPlayersExecute) {
  // Held over the whole step, so two callers that both come through here cannot pass the phase
  // test together.
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPlayerModuleStep);
}
