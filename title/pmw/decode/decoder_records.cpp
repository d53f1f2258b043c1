// Decoder information records and codec states: two fixed pools of 32, their creation and
// release, the record's default ring callbacks and the codec state's accessors.
#include <cstring>

#include "title/pmw/decode/decoder_internal.h"

namespace quarn::pmw {
namespace {

uint32_t InfoAddr(int i) { return gPmwDecoderInfoPool.addr + uint32_t(i) * sizeof(PmwDecoderInfo); }
uint32_t CodecAddr(int i) { return gPmwCodecStatePool.addr + uint32_t(i) * sizeof(PmwCodecState); }

}  // namespace

// The callback gets addresses inside the record and writes the three values there, so they are
// current only after this call. Convert therefore calls it before it reads the fill position and
// free room.
void QueryRing(PPCContext& ctx, uint8_t* base, uint32_t info) {
  auto& d = Info(base, info);
  rex::CallIndirect(ctx, base, d.query_callback, uint32_t(d.query_context), PMW_INFO_FIELD(info, fill_position),
                    PMW_INFO_FIELD(info, free_room), PMW_INFO_FIELD(info, samples_left));
}

void AdvanceRing(PPCContext& ctx, uint8_t* base, uint32_t info) {
  auto& d = Info(base, info);
  rex::CallIndirect(ctx, base, d.advance_callback, uint32_t(d.advance_context), int32_t(d.bytes_consumed),
                    int32_t(d.samples_produced));
}

// The channels, block size, samples per block and ring fields must be set before this call,
// because the working copies are taken from them here.
int32_t FinishContainerSetup(PmwDecoderInfo& d, int16_t kind, uint16_t header_length) {
  d.frequency = 0;
  d.range_present = 0;
  d.range0 = 0;
  d.range1 = 0;
  for (auto& r : d.range) r = 0;
  d.work_channels = int8_t(d.channels);
  d.work_block_size = int8_t(d.block_size);
  d.work_samples_per_block = int32_t(d.samples_per_block);
  d.work_ring = uint32_t(d.ring);
  d.work_capacity = int32_t(d.ring_capacity);
  d.work_region_length = int32_t(d.region_length);
  // Both counters belong to the default ring callbacks; zero means an empty ring and no samples
  // delivered.
  d.fill_count = 0;
  d.samples_delivered = 0;
  d.kind = kind;
  // Lengths from 0x8000 up come out negative.
  return int16_t(header_length);
}

}  // namespace quarn::pmw

using namespace quarn::pmw;

// Zeroing the pool clears each in_use word, so all codec states become free at once; decoder
// records that still hold a codec address are not changed.
PPC_FUNC(PmwCodecPoolReset) { std::memset(rex::GuestHost(base, gPmwCodecStatePool), 0, gPmwCodecStatePool.size); }

PPC_FUNC(PmwCodecStateCreate) {
  for (int i = 0; i < kPmwDecoderPoolSize; ++i) {
    auto& c = Codec(base, CodecAddr(i));
    // The first free slot wins; when none is left the result is 0.
    if (int32_t(c.in_use) != 0) continue;
    c = {};
    c.index = i;
    c.in_use = 1;
    // The coefficients are written straight into the state, so this has to follow the clearing
    // above.
    rex::Call(ctx, base, PmwComputeCoefficients, 500, 44100, PMW_CODEC_FIELD(CodecAddr(i), coef1),
              PMW_CODEC_FIELD(CodecAddr(i), coef2));
    rex::Return(ctx, CodecAddr(i));
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwCodecStateRelease) {
  rex::Args a(ctx, base);
  // Clearing the whole state also clears in_use, which returns the slot to the pool. A zero
  // address is accepted and does nothing.
  if (uint32_t codec = a.u32(1)) Codec(base, codec) = {};
}

// Claims the first free decoder record, gives it a codec state and the caller's ring, and returns
// its address. The result is 0 when the record pool or the codec pool is full.
PPC_FUNC(PmwSourceReadHeader) {
  rex::Args a(ctx, base);
  int32_t owner = a.s32(1);
  uint32_t ring = a.u32(2);
  int32_t capacity = a.s32(3), region = a.s32(4);
  for (int i = 0; i < kPmwDecoderPoolSize; ++i) {
    uint32_t info = InfoAddr(i);
    auto& d = Info(base, info);
    if (uint16_t(d.in_use) != 0) continue;
    d = {};
    d.in_use = 1;
    uint32_t codec = rex::Call(ctx, base, PmwCodecStateCreate).u32();
    d.codec = codec;
    if (!codec) {
      // The codec word is 0 here, so the release just clears the record and frees its slot.
      rex::Call(ctx, base, PmwDecoderInfoRelease, info);
      rex::Return(ctx, 0);
      return;
    }
    d.owner = owner;
    d.ring = ring;
    d.ring_capacity = capacity;
    d.region_length = region;
    d.query_callback = FuncAddr(base, PmwDecoderQuery);
    // The context is the record's own address, which is how the default callbacks find their
    // counters.
    d.query_context = info;
    d.advance_callback = FuncAddr(base, PmwDecoderAdvance);
    d.advance_context = info;
    d.info_word = 0;
    std::memset(d.info_bytes, 0, sizeof(d.info_bytes));
    d.own_volume = 0;
    d.own_pan[0] = 0xFF80;
    d.own_pan[1] = 0xFF80;
    rex::Return(ctx, info);
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwDecoderInfoRelease) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  if (!info) return;
  auto& d = Info(base, info);
  // Kept in a local because the record's word is cleared before the codec state is released.
  uint32_t codec = d.codec;
  d.codec = 0;
  rex::Call(ctx, base, PmwCodecStateRelease, codec);
  d = {};
}

PPC_FUNC(PmwDecoderQuery) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  // Guest words: 32-bit arithmetic that wraps.
  rex::GuestWrite32(base, a.u32(2), uint32_t(int32_t(d.fill_count)));
  // With a capacity of 4096 and a fill count of 1000, the free room is 3096; with 5000 samples and
  // 1000 delivered, 4000 are left.
  rex::GuestWrite32(base, a.u32(3), uint32_t(int32_t(d.ring_capacity)) - uint32_t(int32_t(d.fill_count)));
  rex::GuestWrite32(base, a.u32(4), uint32_t(int32_t(d.samples)) - uint32_t(int32_t(d.samples_delivered)));
  rex::Return(ctx, d.ring);
}

PPC_FUNC(PmwDecoderAdvance) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  // The third argument is the number of samples produced; the bytes consumed, in the second, are
  // not used. The fill count only grows here, so the free room shrinks with each run.
  uint32_t n = a.u32(3);
  d.fill_count = int32_t(uint32_t(int32_t(d.fill_count)) + n);
  d.samples_delivered = int32_t(uint32_t(int32_t(d.samples_delivered)) + n);
}

PPC_FUNC(PmwCodecSetHistory) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // Each address holds two 16-bit words. With 10, 20 at recent and 1, 2 at before, the history
  // becomes 10, 1, 20, 2.
  uint32_t recent = a.u32(2), before = a.u32(3);
  c.history[0] = int16_t(rex::GuestRead16(base, recent));
  c.history[2] = int16_t(rex::GuestRead16(base, recent + 2));
  c.history[1] = int16_t(rex::GuestRead16(base, before));
  c.history[3] = int16_t(rex::GuestRead16(base, before + 2));
}

// Uses the same layout as PmwCodecSetHistory, so what it writes can be passed back there
// unchanged.
PPC_FUNC(PmwCodecGetHistory) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  uint32_t recent = a.u32(2), before = a.u32(3);
  rex::GuestWrite16(base, recent, uint16_t(int16_t(c.history[0])));
  rex::GuestWrite16(base, recent + 2, uint16_t(int16_t(c.history[2])));
  rex::GuestWrite16(base, before, uint16_t(int16_t(c.history[1])));
  rex::GuestWrite16(base, before + 2, uint16_t(int16_t(c.history[3])));
}

PPC_FUNC(PmwCodecSetKey) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // Just the low 16 bits of each argument are kept.
  c.key_state = uint16_t(a.u32(2));
  c.key_multiplier = uint16_t(a.u32(3));
  c.key_increment = uint16_t(a.u32(4));
}

PPC_FUNC(PmwCodecGetKey) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // Writes the current key state, with the multiplier and increment, to three separate addresses;
  // the three values can be handed back to PmwCodecSetKey.
  rex::GuestWrite16(base, a.u32(2), c.key_state);
  rex::GuestWrite16(base, a.u32(3), c.key_multiplier);
  rex::GuestWrite16(base, a.u32(4), c.key_increment);
}

// State 0 allows set-up and start, PmwCodecStart makes it 1, and PmwCodecAcknowledge takes 3 back
// to 0.
PPC_FUNC(PmwCodecGetState) {
  rex::Args a(ctx, base);
  rex::ReturnS(ctx, Codec(base, a.u32(1)).run_state);
}

namespace {
void CodecSetup(PPCContext& ctx, uint8_t* base, int32_t mode) {
  // Reads the arguments from the guest context again, so the two wrappers must call this before
  // anything that changes the argument registers.
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // A codec that is not at state 0 keeps its buffers and mode, and the caller gets 0 instead of 1.
  if (int32_t(c.run_state) != 0) {
    rex::Return(ctx, 0);
    return;
  }
  c.channel_mode = mode;
  c.input = a.u32(2);
  c.block_count = a.s32(3);
  // Both output addresses are stored in either mode, so a mono caller's fifth argument lands in
  // the second one too.
  c.output[0] = a.u32(4);
  c.output[1] = a.u32(5);
  rex::Return(ctx, 1);
}
}  // namespace

PPC_FUNC(PmwCodecSetupMono) { CodecSetup(ctx, base, 1); }
PPC_FUNC(PmwCodecSetupStereo) { CodecSetup(ctx, base, 2); }

PPC_FUNC(PmwCodecStart) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // A second start before the state is back at 0 changes nothing, so the block count of a run in
  // progress is kept.
  if (int32_t(c.run_state) != 0) return;
  c.blocks_done = 0;
  c.run_state = 1;
}

PPC_FUNC(PmwCodecReset) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // Works from any state. The history is cleared as well, but the key, coefficients, buffers and
  // in_use stay.
  c.run_state = 0;
  for (auto& h : c.history) h = 0;
}

PPC_FUNC(PmwCodecAcknowledge) {
  rex::Args a(ctx, base);
  auto& c = Codec(base, a.u32(1));
  // Any other state is left alone, so an early acknowledge cannot cancel a started run.
  if (int32_t(c.run_state) == 3) c.run_state = 0;
}
