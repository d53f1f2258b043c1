// The routines through which sources, players and decoders reach a decoder information record,
// the decoder module's reset, the optional plug-in decoder's hooks and the source lock.
#include <cstring>

#include "title/pmw/decode/decoder_internal.h"

using namespace quarn::pmw;

// Zeroes the whole record pool, so a record set up before this call loses its codec, ring and
// state and has to be built again. Zero doubles as the idle value: in_use and run_state both read
// 0 afterwards. The default key and the setup hook in the key state are left as they stand.
PPC_FUNC(PmwDecoderModuleReset) {
  rex::Call(ctx, base, PmwCodecPoolReset);
  auto& key = rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState);
  // PmwKeyDerive only raises this count from 0 to 1, so after a reset it leaves the count alone.
  key.use_count = int32_t(key.use_count) + 1;
  std::memset(rex::GuestHost(base, gPmwDecoderInfoPool), 0, gPmwDecoderInfoPool.size);
  // With this word at 0, PmwParseOwnHeader refuses a header at an odd address.
  key.option_word = 0;
}

PPC_FUNC(PmwSourceGetOptionWord) { rex::Return(ctx, rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState).option_word); }

PPC_FUNC(PmwDecoderSetQueryHook) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  d.query_callback = a.u32(2);
  d.query_context = a.u32(3);
}

// Sets up the record for a stream without a header: 16-bit stereo at 48000 Hz. The work_ fields
// are filled just as PmwParseOwnHeader fills them, so ring, ring_capacity and region_length must
// be set before this call.
PPC_FUNC(PmwDecoderSetRawStream) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  d.fill_count = 0;
  d.channels = 2;
  // 127 is the largest value that stays positive when the byte is read as int8_t, as
  // PmwDecoderSetInput reads it.
  d.block_size = 127;
  d.samples_per_block = 1024;
  d.header_known = 1;
  d.rate = 48000;
  d.bits = 16;
  // The largest signed 32-bit value. Adding to it needs 64 bits, as Shape in the block decoder
  // does.
  d.samples = 0x7FFFFFFF;
  d.kind = int16_t(uint16_t(d.raw_kind));
  d.work_channels = 2;
  d.work_block_size = 127;
  d.work_samples_per_block = 1024;
  d.work_ring = uint32_t(d.ring);
  d.work_capacity = int32_t(d.ring_capacity);
  d.work_region_length = int32_t(d.region_length);
  d.frequency = 0;
  d.range_present = 0;
  d.range1 = 0;
  d.range0 = 0;
  for (auto& r : d.range) r = 0;
  d.samples_delivered = 0;
}

// Hands over the next span of input and clears the counters of the run before it, so results must
// be read out before this call. The amount is kept in units, not bytes, and a partial unit at the
// end is not counted.
PPC_FUNC(PmwDecoderSetInput) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  int32_t size = a.s32(3);
  d.input = a.u32(2);
  // Kind 0 counts single-channel blocks: 100 bytes of 18-byte blocks give 5. Other kinds count
  // sample frames: 16 bits on 2 channels make 4 bytes, so 100 bytes give 25.
  int32_t unit = int16_t(d.kind) != 0 ? (int8_t(d.bits) / 8) * int8_t(d.channels) : int8_t(d.block_size);
  // A block size of 0, or a sample width below 8 bits, makes the unit 0; the amount is then 0
  // instead of a division by zero.
  d.input_amount = unit != 0 ? size / unit : 0;
  d.samples_produced = 0;
  d.bytes_consumed = 0;
  d.hook_consumed = 0;
}

// Only an idle decoder is started. One in state 2 or 3 keeps its state and goes back to 0 through
// PmwDecoderFinish or PmwDecoderReset.
PPC_FUNC(PmwDecoderStart) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  if (int32_t(d.run_state) == 0) d.run_state = 1;
}

// Returns to idle from whatever state the record is in. The codec is reset along with it because
// PmwDecodeOwn starts a run only when the codec is idle too.
PPC_FUNC(PmwDecoderReset) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  rex::Call(ctx, base, PmwCodecReset, uint32_t(d.codec));
  d.run_state = 0;
}

// Closes a completed run. A call in a state other than 3 changes nothing, so it cannot cut a run
// short.
PPC_FUNC(PmwDecoderFinish) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  if (int32_t(d.run_state) != 3) return;
  rex::Call(ctx, base, PmwCodecAcknowledge, uint32_t(d.codec));
  d.fill_count = 0;
  d.run_state = 0;
}

// History and key are saved together because a block decodes correctly only with the values that
// the blocks before it left behind.
PPC_FUNC(PmwDecoderSaveCodec) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  // The values are 16 bits wide, so hist + 4 is the second pair and the key values lie 2 bytes
  // apart.
  uint32_t hist = PMW_INFO_FIELD(info, saved_history), key = PMW_INFO_FIELD(info, saved_key);
  rex::Call(ctx, base, PmwCodecGetHistory, uint32_t(d.codec), hist, hist + 4);
  rex::Call(ctx, base, PmwCodecGetKey, uint32_t(d.codec), key, key + 2, key + 4);
}

// The history goes in by address but the key by value, whereas the save passes addresses for both.
// PmwDecoderSaveCodec must have filled the fields first.
PPC_FUNC(PmwDecoderRestoreCodec) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  uint32_t hist = PMW_INFO_FIELD(info, saved_history);
  rex::Call(ctx, base, PmwCodecSetHistory, uint32_t(d.codec), hist, hist + 4);
  rex::Call(ctx, base, PmwCodecSetKey, uint32_t(d.codec), uint32_t(d.saved_key[0]), uint32_t(d.saved_key[1]),
            uint32_t(d.saved_key[2]));
}

// The cast in expr decides how a narrow field is widened: int8_t turns a bits byte of 0x80 into
// -128, while uint16_t returns an own_volume of 0xFF80 as 65408. The caller must pass an existing
// record.
#define PMW_DECODER_GETTER(Name, expr) \
  PPC_FUNC(Name) { \
    rex::Args a(ctx, base); \
    auto& d = Info(base, a.u32(1)); \
    rex::ReturnS(ctx, int32_t(expr)); \
  }

PMW_DECODER_GETTER(PmwDecoderGetRunState, int32_t(d.run_state))
PMW_DECODER_GETTER(PmwDecoderGetBits, int8_t(d.bits))
PMW_DECODER_GETTER(PmwDecoderGetBlockSamples, int32_t(d.samples_per_block))
PMW_DECODER_GETTER(PmwDecoderGetRate, int32_t(d.rate))
PMW_DECODER_GETTER(PmwDecoderGetSampleCount, int32_t(d.samples))
PMW_DECODER_GETTER(PmwDecoderGetInfoWord, int32_t(d.range[2]))
PMW_DECODER_GETTER(PmwDecoderGetOutputBuffer, uint32_t(d.ring))
PMW_DECODER_GETTER(PmwDecoderGetKind, int16_t(d.kind))
PMW_DECODER_GETTER(PmwDecoderGetBytesConsumed, int32_t(d.bytes_consumed))
PMW_DECODER_GETTER(PmwDecoderGetSamplesProduced, int32_t(d.samples_produced))
PMW_DECODER_GETTER(PmwDecoderGetInfoChunkWord, int32_t(d.info_word))
PMW_DECODER_GETTER(PmwDecoderGetOwnVolume, uint16_t(d.own_volume))

PPC_FUNC(PmwDecoderGetChannels) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  // The one getter here that accepts a null record: it reports the error and answers -1.
  if (!info) {
    rex::Call(ctx, base, PmwReportError, Text(kTxtDecoderNull));
    rex::ReturnS(ctx, -1);
    return;
  }
  rex::ReturnS(ctx, int8_t(Info(base, info).channels));
}

PPC_FUNC(PmwDecoderGetOwnPan) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  // The mask keeps the index inside the two entries, so index 2 reads entry 0 again.
  rex::Return(ctx, uint16_t(d.own_pan[a.u32(2) & 1]));
}

namespace {
PmwPluginHooks& Hooks(uint8_t* base) { return rex::GuestRef<PmwPluginHooks>(base, gPmwPluginHooks); }
}  // namespace

PPC_FUNC(PmwPluginSetWord) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  uint32_t word = a.u32(2);
  if (uint32_t context = d.plugin_context) rex::CallIndirect(ctx, base, Hooks(base).word, context, word);
}

// The amount is stored even when no plug-in is attached; the returned result is then 0.
PPC_FUNC(PmwPluginSetAmount) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  int32_t n = a.s32(2);
  uint64_t result = 0;
  if (uint32_t context = d.plugin_context) result = rex::CallIndirect(ctx, base, Hooks(base).amount, context, n).u64();
  d.plugin_amount = n;
  // 96 is the samples_per_block that PmwParseOwnHeader sets for the plug-in kind. An amount of 200
  // gives 2, as the remainder is dropped.
  d.plugin_blocks = n / 96;
  ctx.r3.u64 = result;
}

PPC_FUNC(PmwPluginEnd) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  if (uint32_t context = d.plugin_context) rex::CallIndirect(ctx, base, Hooks(base).end, context);
}

// No routine installs a decode hook; with none there is nothing to decode.
PPC_FUNC(PmwPluginDecode) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  // This hook receives the record's address, while the other three receive the plug-in context.
  if (uint32_t hook = Hooks(base).decode) rex::CallIndirect(ctx, base, hook, info);
}

PPC_FUNC(PmwSourceLock) { rex::Call(ctx, base, PmwLock); }
PPC_FUNC(PmwSourceUnlock) { rex::Call(ctx, base, PmwUnlock); }
