// Sources: the table, building and releasing one, and the service pass that parses a file's
// header out of the input ring and feeds the rest to the decoder, which writes into the channel
// rings. Regions are lent by the rings and given back; nothing is copied between them.
#include <algorithm>
#include <cstring>

#include "title/pmw/play/source_internal.h"

namespace quarn::pmw {
namespace {

// Larger than any ring, so a take with it asks for the whole contiguous stretch.
constexpr int32_t kTakeAll = 0x7FFFFFFF;
// The plug-in decoder's files end this close to their declared count.
constexpr int32_t kHookEndMargin = 576;

// The ring calls the service makes, on regions in guest memory.
struct Rings {
  PPCContext& ctx;
  uint8_t* base;
  // Side 1 of a ring is data and side 0 free space. Each region taken has to go on to the other
  // side with Put or back to its own with GiveBack. Clearing first leaves nothing of an earlier
  // loan in the region.
  void Take(uint32_t ring, int32_t side, int32_t n, uint32_t region) {
    ClearRegion(base, region);
    rex::Call(ctx, base, PmwRingTakeRegion, ring, side, n, region);
  }
  void Put(uint32_t ring, int32_t side, uint32_t region) { rex::Call(ctx, base, PmwRingPutRegion, ring, side, region); }
  void GiveBack(uint32_t ring, int32_t side, uint32_t region) {
    rex::Call(ctx, base, PmwRingGiveBackRegion, ring, side, region);
  }
  // The header stage passes `region` again as `rest`, and PmwSourceFeed passes it as `first`, so
  // the ring call has to accept an output that is also its input.
  void Split(uint32_t region, int32_t n, uint32_t first, uint32_t rest) {
    rex::Call(ctx, base, PmwRingCopy, region, n, first, rest);
  }
  int32_t Available(uint32_t ring, int32_t side) { return rex::Call(ctx, base, PmwRingAvailable, ring, side).s32(); }
  // Puts the first n bytes of `region` to `put_side` and gives the rest back to the other side.
  void Consume(uint32_t ring, int32_t put_side, uint32_t region, int32_t n, uint32_t scratch) {
    // `scratch` needs room for two 8-byte regions. With 100 bytes in `region` and n = 30, 30 bytes
    // change sides and 70 return to the side they came from.
    Split(region, n, scratch, scratch + 8);
    Put(ring, put_side, scratch);
    GiveBack(ring, 1 - put_side, scratch + 8);
  }
  PmwRegion& At(uint32_t region) { return rex::GuestRef<PmwRegion>(base, region); }
};

// Bytes of one decode unit: a frame of PCM, a block of the own format.
int32_t InputUnit(const PmwDecoderInfo& d) {
  // 16-bit stereo gives 16 / 8 * 2 = 4 bytes. Widths under 8 bits divide to 0, and the floor of 1
  // below keeps an empty ring smaller than one unit.
  int32_t unit = int16_t(d.kind) != 0 ? (int8_t(d.bits) / 8) * int8_t(d.channels) : int8_t(d.block_size);
  return std::max(unit, 1);
}

// A result equal to the length means the stretch is all zeros and more padding may follow it.
int32_t LeadingZeros(uint8_t* base, const PmwRegion& r) {
  int32_t n = std::max<int32_t>(r.length, 0);
  const uint8_t* p = rex::GuestHost(base, r.address);
  int32_t z = 0;
  while (z < n && p[z] == 0) ++z;
  return z;
}

// The channel rings the decoder writes: the file's channels, never more than the source has.
int32_t OutputChannels(uint8_t* base, const PmwSourceRecord& s) {
  int32_t file = int8_t(Info(base, s.info).channels);
  // A stereo file in a mono source gives 1. The upper bound of 2 matches the record's two output
  // regions.
  return std::clamp<int32_t>(std::min<int32_t>(file, s.channels), 0, 2);
}

// Moves up to `pending` samples of every channel ring from side `from` to the other side, as
// many as the ring with the least holds contiguously; zero-fills them on the way when `zero`.
// Gives the samples moved.
int32_t MovePending(PPCContext& ctx, uint8_t* base, uint32_t src, int32_t from, int32_t pending, bool zero) {
  auto& s = Src(base, src);
  Rings r{ctx, base};
  rex::GuestStackFrame frame(ctx, sizeof(PmwRegion));
  uint32_t region = frame.addr();
  int32_t n = std::clamp<int32_t>(s.channels, 0, 2);
  // Samples are 16 bits wide, so the limit is doubled to bytes, in 64 bits to avoid overflow.
  int64_t m = int64_t(pending) * 2;
  // This pass only measures: each region goes straight back, and nothing moves until the smallest
  // length is known.
  for (int32_t i = 0; i < n; ++i) {
    r.Take(s.channel_rings[i], from, kTakeAll, region);
    m = std::min<int64_t>(m, r.At(region).length);
    r.GiveBack(s.channel_rings[i], from, region);
  }
  // With 100 samples pending (200 bytes) and rings holding 300 and 151 bytes, m is 151 and k is
  // 75. The odd byte stays behind.
  int32_t k = int32_t(m / 2);
  if (k <= 0) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // The same amount is taken from every ring, which keeps the channels aligned with each other.
    r.Take(s.channel_rings[i], from, 2 * k, region);
    if (zero)
      std::memset(rex::GuestHost(base, r.At(region).address), 0, size_t(std::max<int32_t>(r.At(region).length, 0)));
    r.Put(s.channel_rings[i], 1 - from, region);
  }
  return k;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwSourceReset) {
  // Only the first call resets the decoder module and clears the table; later ones leave live
  // sources alone and just raise the count.
  if (rex::GuestRead32(base, gPmwSourceInitCount) == 0) {
    rex::Call(ctx, base, PmwDecoderModuleReset);
    std::memset(rex::GuestHost(base, gPmwSources), 0, gPmwSources.size);
  }
  rex::GuestWrite32(base, gPmwSourceInitCount, rex::GuestRead32(base, gPmwSourceInitCount) + 1);
}

PPC_FUNC(PmwSourceCreate) {
  rex::Args a(ctx, base);
  uint32_t input = a.u32(1), rings = a.u32(3);
  int32_t n = a.s32(2);
  // The record holds two channel rings.
  if (n < 1 || n > 2 || !rings) return rex::Return(ctx, 0u);
  uint32_t src = 0;
  for (uint32_t i = 0; i < kSourceCount; ++i) {
    uint32_t at = gPmwSources.addr + i * uint32_t(sizeof(PmwSourceRecord));
    if (Src(base, at).in_use == 0) {
      src = at;
      break;
    }
  }
  if (!src) return rex::Return(ctx, 0u);
  // The first channel ring's buffer, size and overhang describe the output for all channels, so
  // both rings are expected to share one layout.
  uint32_t ring0 = rex::GuestRead32(base, rings);
  uint32_t buffer = rex::Call(ctx, base, PmwRingGetBuffer, ring0);
  int32_t size = rex::Call(ctx, base, PmwRingGetSize, ring0);
  int32_t overhang = rex::Call(ctx, base, PmwRingGetOverhang, ring0);
  // Byte sizes are halved into 16-bit samples: a ring of 8192 bytes with an overhang of 512 gives
  // 4096 and 4352.
  uint32_t info = rex::Call(ctx, base, PmwSourceReadHeader, n, buffer, size / 2, size / 2 + overhang / 2);
  // The record has not been claimed yet, so a failure here leaves the slot free without any
  // cleanup.
  if (!info) return rex::Return(ctx, 0u);
  // The decoder calls PmwSourceOutputSpace with `src` to find where to write. Only the address is
  // registered, so the record can still be cleared below.
  rex::Call(ctx, base, PmwDecoderSetQueryHook, info, FuncAddr(base, PmwSourceOutputSpace), src);
  auto& s = Src(base, src);
  std::memset(&s, 0, sizeof(s));
  s.info = info;
  s.input_ring = input;
  s.channels = int8_t(n);
  for (int32_t i = 0; i < n; ++i) s.channel_rings[i] = rex::GuestRead32(base, rings + 4 * uint32_t(i));
  // An idle source is skipped by both stages until PmwSourceRestart moves it to the header stage.
  s.stage = kSourceIdle;
  s.end_limit = -1;
  s.quantum = kSourceNoQuantum;
  s.in_use = 1;
  rex::Return(ctx, src);
}

PPC_FUNC(PmwSourceDestroy) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  if (!src) return;
  auto& s = Src(base, src);
  // The information has to be released before the record is cleared, since its address is read
  // from there. The rings are not released.
  if (uint32_t info = s.info) rex::Call(ctx, base, PmwDecoderInfoRelease, info);
  std::memset(&s, 0, sizeof(s));
}

PPC_FUNC(PmwSourceSetInput) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1), ring = a.u32(2);
  auto& s = Src(base, src);
  s.input_ring = ring;
  // The plug-in decoder reads the ring itself, so it has to learn of the change as well.
  rex::Call(ctx, base, PmwPluginSetWord, uint32_t(s.info), ring);
}

PPC_FUNC(PmwSourceRestart) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  // The decoder information, the rings, the end callback and the padding flag are kept. Limit,
  // quantum and end bits go back to their defaults, so they have to be set after this call.
  s.samples_produced = 0;
  s.bytes_consumed = 0;
  s.sample_position = 0;
  s.end_position = 0;
  s.input_byte_position = 0;
  s.header_size = 0;
  s.silence_pending = 0;
  s.discard_pending = 0;
  s.end_limit = -1;
  s.quantum = kSourceNoQuantum;
  s.input_end_check = 0;
  s.stage = kSourceHeader;
}

PPC_FUNC(PmwSourceStop) {
  rex::Args a(ctx, base);
  auto& s = Src(base, a.u32(1));
  // The counters and positions stay readable after a stop; they are cleared by the next restart.
  rex::Call(ctx, base, PmwDecoderReset, uint32_t(s.info));
  s.stage = kSourceIdle;
}

PPC_FUNC(PmwSourceService) {
  auto& hooks = rex::GuestRef<PmwSourceHooks>(base, gPmwSourceHooks);
  if (uint32_t f = hooks.before.function) rex::CallIndirect(ctx, base, f, uint32_t(hooks.before.user));
  for (uint32_t i = 0; i < kSourceCount; ++i) {
    uint32_t src = gPmwSources.addr + i * uint32_t(sizeof(PmwSourceRecord));
    if (Src(base, src).in_use == 1) rex::Call(ctx, base, PmwSourceStep, src);
  }
  if (uint32_t f = hooks.after.function) rex::CallIndirect(ctx, base, f, uint32_t(hooks.after.user));
}

PPC_FUNC(PmwSourceStep) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  auto& s = Src(base, src);
  // Silence goes in before decoding, so it is heard ahead of the samples made in this pass. The
  // discard at the end comes after decoding, so it can already drop those samples.
  if (int32_t(s.silence_pending) > 0) rex::Call(ctx, base, PmwSourceInsertSilence, src);
  // The two stages exclude each other within a step: a source whose header was just parsed starts
  // decoding on the next pass.
  if (s.stage == kSourceDecoding) {
    rex::Call(ctx, base, PmwSourceDecodeStage, src);
  } else if (s.stage == kSourceHeader) {
    rex::Call(ctx, base, PmwSourceHeaderStage, src);
  }
  if (int32_t(s.discard_pending) > 0) rex::Call(ctx, base, PmwSourceDiscard, src);
}

PPC_FUNC(PmwSourceHeaderStage) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  auto& s = Src(base, src);
  uint32_t ring = s.input_ring, info = s.info;
  Rings r{ctx, base};
  rex::GuestStackFrame frame(ctx, 3 * sizeof(PmwRegion));
  uint32_t head = frame.addr(), scratch = head + 8;
  r.Take(ring, 1, kPmwHeadLimit, head);
  // Zero padding before a file is consumed.
  r.Split(head, LeadingZeros(base, r.At(head)), scratch, head);
  // The padding goes to the free side for good, even if the header itself has to wait for more
  // bytes.
  r.Put(ring, 0, scratch);
  // Read after the split, so it starts at the first non-zero byte. A head of nothing but zeros has
  // length 0 here and counts as waiting.
  PmwRegion h = r.At(head);
  // With the whole file in the ring, a head that waits for more can never be read.
  const bool whole = (s.input_end_check & kInputEnded) && r.Available(ring, 1) == 0;
  int32_t size = 0;
  // A result of 0 or one beyond the bytes held means the header is not complete yet; a negative
  // one means the format was not recognised. Fewer than 16 bytes are not parsed at all.
  if (h.length >= 16) size = rex::Call(ctx, base, PmwParseHeader, info, uint32_t(h.address), int32_t(h.length));
  if ((size == 0 || size > h.length) && whole) {
    r.GiveBack(ring, 1, head);
    rex::Call(ctx, base, PmwReportError, Text(kTxtSourceInputEnded));
    s.stage = kSourceRefused;
    return;
  }
  if (size == 0 || size > h.length) return r.GiveBack(ring, 1, head);
  if (size < 0) {
    // Without a raw kind there is nothing to fall back on, and the source is refused. The option
    // word only decides whether this is reported.
    if (uint16_t(Info(base, info).raw_kind) == 0) {
      r.GiveBack(ring, 1, head);
      if (rex::Call(ctx, base, PmwSourceGetOptionWord).u32() == 0) {
        rex::Call(ctx, base, PmwReportError, Text(kTxtSourceUnknownFormat));
      }
      s.stage = kSourceRefused;
      return;
    }
    rex::Call(ctx, base, PmwDecoderSetRawStream, info);
    // A raw stream has no header, so no bytes are consumed as one.
    size = 0;
  }
  s.header_size = size;
  int16_t kind = rex::Call(ctx, base, PmwDecoderGetKind, info).s32();
  if (kind == kPmwKindAu) s.input_end_check = s.input_end_check | kEndWhenEmpty;
  if (kind == kPmwKindTagged) {
    // Copied while the region is still held, because consuming it frees the space for new input.
    // At most 64 bytes fit the record.
    std::memcpy(s.header_copy, rex::GuestHost(base, h.address), size_t(std::min<int32_t>(h.length, 64)));
  }
  if (IsHookKind(kind)) {
    // The plug-in decoder reads the file from the ring itself, so the header is left in place for
    // it.
    r.GiveBack(ring, 1, head);
  } else {
    r.Consume(ring, 0, head, size, scratch);
  }
  s.stage = kSourceDecoding;
}

PPC_FUNC(PmwSourceDecodeStage) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  auto& s = Src(base, src);
  uint32_t info = s.info;
  // Run state 0 means the decoder has no input yet and 3 that its output is ready. In between only
  // the dispatch runs, so one decode may span several passes.
  if (rex::Call(ctx, base, PmwDecoderGetRunState, info).s32() == 0) rex::Call(ctx, base, PmwSourceFeed, src);
  rex::Call(ctx, base, PmwDecodeDispatch, info);
  if (rex::Call(ctx, base, PmwDecoderGetRunState, info).s32() == 3) rex::Call(ctx, base, PmwSourceCommit, src);
  if (IsHookKind(int16_t(rex::Call(ctx, base, PmwDecoderGetKind, info).s32()))) {
    int32_t made = rex::Call(ctx, base, PmwDecoderGetSamplesProduced, info);
    int32_t used = rex::Call(ctx, base, PmwDecoderGetBytesConsumed, info);
    // These kinds take their input past the source's region, so their progress is added from the
    // decoder's own counts. This block leaves end_position and input_byte_position as they are.
    s.samples_produced = s.samples_produced + made;
    s.sample_position = s.sample_position + made;
    s.bytes_consumed = s.bytes_consumed + used;
  }
}

PPC_FUNC(PmwSourceFeed) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  auto& s = Src(base, src);
  // The region lives in the record, not on the stack, because the input stays lent until
  // PmwSourceCommit, which may run in a later pass.
  uint32_t ring = s.input_ring, info = s.info, region = PMW_SRC_FIELD(src, input_region);
  Rings r{ctx, base};
  rex::GuestStackFrame frame(ctx, 3 * sizeof(PmwRegion));
  uint32_t scratch = frame.addr(), more = scratch + 16;
  // The callback runs before any region is taken and before sample_position is read, so a position
  // it sets takes effect in this same feed.
  if (int32_t(s.end_limit) >= 0 && int32_t(s.end_position) >= int32_t(s.end_limit) && s.end_callback) {
    rex::CallIndirect(ctx, base, s.end_callback, uint32_t(s.end_argument));
  }
  const int16_t kind = rex::Call(ctx, base, PmwDecoderGetKind, info).s32();
  const int32_t waiting = r.Available(ring, 1);
  if ((s.input_end_check & kEndWhenEmpty) && waiting == 0) {
    s.stage = kSourceEnded;
    return;
  }
  // A file cut short of its declared count ends where its bytes do.
  if ((s.input_end_check & kInputEnded) && !IsHookKind(kind) && waiting < InputUnit(Info(base, info))) {
    s.stage = kSourceEnded;
    return;
  }
  // From here on every way out has to consume the region, give it back or leave it with the
  // decoder.
  r.Take(ring, 1, kTakeAll, region);
  PmwRegion in = r.At(region);
  if (kind == kPmwKindOwn && in.length >= 4 && Be16(base, in.address) == 0x8001) {
    s.stage = kSourceEnded;
    int32_t got = rex::Call(ctx, base, PmwOwnTrailerRead, uint32_t(in.address), int32_t(in.length), more);
    int32_t block = rex::GuestRead16(base, more);
    // A trailer that cannot be read or is longer than the bytes held stays in the ring; the source
    // has ended all the same.
    if (got != 0 || block > in.length) return r.GiveBack(ring, 1, region);
    r.Consume(ring, 0, region, block, scratch);
    ClearRegion(base, region);
    if (s.padding_skip == 0) return;
    // A take reaches only to the end of the contiguous stretch, so an all-zero stretch needs
    // another round. The loop ends at the first non-zero byte, which stays in the ring, or when no
    // bytes are left.
    for (;;) {
      r.Take(ring, 1, kTakeAll, more);
      PmwRegion pad = r.At(more);
      if (pad.length <= 0) return;
      int32_t z = LeadingZeros(base, pad);
      r.Consume(ring, 0, more, z, scratch);
      if (z != pad.length) return;
    }
  }
  const int32_t total = rex::Call(ctx, base, PmwDecoderGetSampleCount, info);
  const int32_t pos = s.sample_position;
  // For the plug-in kind with a total of 10000, position 9424 ends the source, as 9424 + 576
  // reaches 10000, while 9423 does not. Position 0 is left out of that test so that a file shorter
  // than the margin is still decoded.
  if (pos >= total ||
      (kind == kPmwKindPlugin && ((pos > 0 && int64_t(total) <= int64_t(pos) + kHookEndMargin) || total < 1))) {
    s.stage = kSourceEnded;
    return r.GiveBack(ring, 1, region);
  }
  int32_t room = r.Available(s.channel_rings[0], 0) / 2;
  // With less than one block of room, nothing is started and the input goes back for a later pass
  // to try again.
  if (room < rex::Call(ctx, base, PmwDecoderGetBlockSamples, info).s32()) return r.GiveBack(ring, 1, region);
  if (kind == kPmwKindChunked) {
    if (rex::Call(ctx, base, PmwDecoderGetBits, info).s32() == 16) {
      int32_t c = rex::Call(ctx, base, PmwDecoderGetChannels, info);
      // No bytes past the declared count reach the decoder.
      if (c > 0 && int64_t(in.length / c) / 2 + pos > total) {
        // For 16-bit stereo with 1000 samples declared, position 900 and 800 bytes held, 200
        // samples would pass the end. The first 100 * 2 * 2 = 400 bytes are kept and the other 400
        // returned.
        r.Split(region, (total - pos) * c * 2, region, scratch);
        r.GiveBack(ring, 1, scratch);
      }
    } else {
      rex::Call(ctx, base, PmwReportError, Text(kTxtSourceBadWidth));
    }
  }
  in = r.At(region);
  if (kind == kPmwKindPlugin) {
    // The plug-in decoder reads the ring itself; the region is not the source's to commit.
    r.GiveBack(ring, 1, region);
    // With an empty region PmwSourceCommit has no input to consume. `in` is a copy and still holds
    // the address and length for the call below.
    ClearRegion(base, region);
  }
  rex::Call(ctx, base, PmwDecoderSetInput, info, uint32_t(in.address), int32_t(in.length));
  rex::Call(ctx, base, PmwDecoderStart, info);
}

PPC_FUNC(PmwSourceCommit) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  auto& s = Src(base, src);
  uint32_t info = s.info;
  Rings r{ctx, base};
  rex::GuestStackFrame frame(ctx, 2 * sizeof(PmwRegion));
  uint32_t scratch = frame.addr();
  int32_t total = rex::Call(ctx, base, PmwDecoderGetSampleCount, info);
  int32_t used = rex::Call(ctx, base, PmwDecoderGetBytesConsumed, info);
  int32_t made = rex::Call(ctx, base, PmwDecoderGetSamplesProduced, info);
  // With a total of 1000, position 900 and 160 samples made, only 100 count; the rest of the
  // output goes back as free space. A position past the total gives 0.
  made = std::max<int32_t>(0, std::min<int64_t>(made, int64_t(total) - int32_t(s.sample_position)));
  // The decoder's count is held to the bytes actually lent, since the split below relies on it.
  used = std::clamp<int32_t>(used, 0, std::max<int32_t>(s.input_region.length, 0));
  uint32_t region = PMW_SRC_FIELD(src, input_region);
  // Used bytes become free space, and unused ones return to the data side, where the next feed
  // finds them again.
  r.Consume(s.input_ring, 0, region, used, scratch);
  ClearRegion(base, region);
  for (int32_t i = 0; i < std::clamp<int32_t>(s.channels, 0, 2); ++i) {
    uint32_t out = PMW_SRC_FIELD(src, output_regions) + 8 * uint32_t(i);
    // Samples turn into bytes here: the first 2 * made bytes become readable and the unused
    // remainder goes back to the free side.
    r.Consume(s.channel_rings[i], 1, out, 2 * made, scratch);
    ClearRegion(base, out);
  }
  // All counters advance by the clamped amounts. The three positions can be moved by their
  // setters, while samples_produced and bytes_consumed run on from the restart.
  s.samples_produced = s.samples_produced + made;
  s.sample_position = s.sample_position + made;
  s.end_position = s.end_position + made;
  s.bytes_consumed = s.bytes_consumed + used;
  s.input_byte_position = s.input_byte_position + used;
  // Finishing comes last, after the decoder's counts have been read.
  rex::Call(ctx, base, PmwDecoderFinish, info);
}

PPC_FUNC(PmwSourceOutputSpace) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1), index_out = a.u32(2), room_out = a.u32(3), to_end_out = a.u32(4);
  auto& s = Src(base, src);
  Rings r{ctx, base};
  int32_t n = OutputChannels(base, s);
  for (int32_t i = 0; i < 2; ++i) {
    uint32_t out = PMW_SRC_FIELD(src, output_regions) + 8 * uint32_t(i);
    if (i < n) {
      // The regions are kept in the record because PmwSourceCommit later splits them into written
      // samples and unused space.
      r.Take(s.channel_rings[i], 0, kSourceOutputTake, out);
    } else {
      ClearRegion(base, out);
    }
  }
  uint32_t buffer = rex::Call(ctx, base, PmwRingGetBuffer, uint32_t(s.channel_rings[0]));
  const PmwRegion& out0 = s.output_regions[0];
  // The write position is given as a sample index from the start of the first ring's buffer: 512
  // bytes in gives 256.
  rex::GuestWrite32(base, index_out, uint32_t(int32_t(uint32_t(out0.address) - buffer) / 2));
  // Without a quantum the value is the largest int32_t, so the region's length decides. One take
  // of 16384 bytes allows at most 8192 samples.
  rex::GuestWrite32(base, room_out, uint32_t(std::min<int32_t>(s.quantum, out0.length / 2)));
  int32_t limit = s.end_limit;
  // A limit of 1000 with end_position at 900 leaves 100 samples. A negative limit means none, and
  // a large fixed room is given instead.
  rex::GuestWrite32(base, to_end_out, uint32_t(limit < 0 ? kSourceNoEndRoom : limit - int32_t(s.end_position)));
  rex::Return(ctx, uint32_t(Info(base, s.info).ring));
}

PPC_FUNC(PmwSourceInsertSilence) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  // The free side is zero-filled and handed over as readable samples. What does not fit stays
  // pending for the next pass.
  int32_t k = MovePending(ctx, base, src, 0, Src(base, src).silence_pending, true);
  Src(base, src).silence_pending = Src(base, src).silence_pending - k;
}

PPC_FUNC(PmwSourceDiscard) {
  rex::Args a(ctx, base);
  uint32_t src = a.u32(1);
  // Readable samples go back to the free side unheard; if the rings hold fewer than asked, the
  // remainder is dropped in later passes.
  int32_t k = MovePending(ctx, base, src, 1, Src(base, src).discard_pending, false);
  Src(base, src).discard_pending = Src(base, src).discard_pending - k;
}
