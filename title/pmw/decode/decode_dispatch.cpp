// Decoding by kind: the own block format, the plug-in decoder, or one of the converters that
// write a container's uncompressed samples into the output ring as 16-bit samples.
#include <algorithm>

#include "title/pmw/decode/decoder_internal.h"

namespace quarn::pmw {
namespace {

// One input sample's value; `p` points at it (and, for the split layout, at its frame).
using SampleFn = int32_t (*)(uint8_t* base, const uint8_t* p);

int32_t S16Le(uint8_t*, const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
int32_t S16Be(uint8_t*, const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }
int32_t U8(uint8_t*, const uint8_t* p) { return (int32_t(p[0]) - 128) * 256; }
int32_t S8(uint8_t*, const uint8_t* p) { return int32_t(int8_t(p[0])) * 256; }
int32_t MuLaw(uint8_t* base, const uint8_t* p) {
  return int16_t(rex::GuestRead16(base, gPmwMuLawTable.addr + 2 * uint32_t(p[0])));
}

// One conversion step. `split`: two-channel frames hold both low bytes, then both high bytes.
void Convert(PPCContext& ctx, uint8_t* base, SampleFn fn, int32_t bytes_per_sample, bool split) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  if (int32_t(d.run_state) == 1 && int32_t(Codec(base, d.codec).run_state) == 0) {
    QueryRing(ctx, base, info);
    int32_t pos = d.fill_position;
    int32_t n = std::max(0, std::min({int32_t(d.work_capacity) - pos, int32_t(d.free_room), int32_t(d.input_amount)}));
    int32_t channels = int8_t(d.channels);
    // The input holds input amount frames of the record's width; a header whose bits differ
    // from the converter's would otherwise have it read past the input.
    const int32_t unit = (int8_t(d.bits) / 8) * channels;
    const int32_t frame = (channels == 2 ? 2 : 1) * bytes_per_sample;
    n = unit > 0 ? int32_t(std::min<int64_t>(n, int64_t(int32_t(d.input_amount)) * unit / frame)) : 0;
    const uint8_t* in = rex::GuestHost(base, d.input);
    uint8_t* out0 = rex::GuestHost(base, uint32_t(d.work_ring) + 2 * uint32_t(pos));
    if (channels == 2) {
      uint8_t* out1 = out0 + 2 * size_t(int32_t(d.work_region_length));
      for (int32_t i = 0; i < n; ++i, in += 2 * bytes_per_sample) {
        int32_t s0, s1;
        if (split) {
          s0 = int16_t(in[0] | in[2] << 8);
          s1 = int16_t(in[1] | in[3] << 8);
        } else {
          s0 = fn(base, in);
          s1 = fn(base, in + bytes_per_sample);
        }
        rex::store_be(out0 + 2 * size_t(i), uint16_t(s0));
        rex::store_be(out1 + 2 * size_t(i), uint16_t(s1));
      }
    } else {
      for (int32_t i = 0; i < n; ++i, in += bytes_per_sample)
        rex::store_be(out0 + 2 * size_t(i), uint16_t(fn(base, in)));
    }
    d.samples_produced = n;
    d.bytes_consumed = n * channels * bytes_per_sample;
    d.run_state = 2;
  }
  if (int32_t(d.run_state) == 2) {
    AdvanceRing(ctx, base, info);
    d.run_state = 3;
  }
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwConvertS16Le) { Convert(ctx, base, S16Le, 2, false); }
PPC_FUNC(PmwConvertS16Split) { Convert(ctx, base, S16Le, 2, true); }
PPC_FUNC(PmwConvertU8ToS16) { Convert(ctx, base, U8, 1, false); }
PPC_FUNC(PmwConvertS16Be) { Convert(ctx, base, S16Be, 2, false); }
// The title's own AU files keep 16-bit samples low byte first.
PPC_FUNC(PmwConvertAuS16) { Convert(ctx, base, S16Le, 2, false); }
PPC_FUNC(PmwConvertS8) { Convert(ctx, base, S8, 1, false); }
PPC_FUNC(PmwConvertMuLaw) { Convert(ctx, base, MuLaw, 1, false); }

PPC_FUNC(PmwDecodePcm) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  switch (uint16_t(Info(base, info).sub_format)) {
    case 0: rex::Call(ctx, base, PmwConvertS16Le, info); break;
    case 1: rex::Call(ctx, base, PmwConvertU8ToS16, info); break;
    case 2: rex::Call(ctx, base, PmwConvertS16Split, info); break;
    default: break;
  }
}

PPC_FUNC(PmwDecodeAu) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  switch (uint16_t(Info(base, info).sub_format)) {
    case 1: rex::Call(ctx, base, PmwConvertS8, info); break;
    case 2: rex::Call(ctx, base, PmwConvertMuLaw, info); break;
    default: rex::Call(ctx, base, PmwConvertAuS16, info); break;
  }
}

PPC_FUNC(PmwDecodeAiff) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  if (uint16_t(Info(base, info).sub_format) == 1) {
    rex::Call(ctx, base, PmwConvertS8, info);
  } else {
    rex::Call(ctx, base, PmwConvertS16Be, info);
  }
}

PPC_FUNC(PmwDecodeDispatch) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  switch (int16_t(d.kind)) {
    case kPmwKindOwn: rex::Call(ctx, base, PmwDecodeOwn, info); break;
    case kPmwKindChunked: rex::Call(ctx, base, PmwDecodePcm, info); break;
    case kPmwKindTagged: rex::Call(ctx, base, PmwConvertS16Be, info); break;
    case kPmwKindAiff: rex::Call(ctx, base, PmwDecodeAiff, info); break;
    case kPmwKindAu: rex::Call(ctx, base, PmwDecodeAu, info); break;
    case kPmwKindPlugin: rex::Call(ctx, base, PmwPluginDecode, info); break;
    default: break;
  }
  if (uint32_t hook = d.decode_hook) {
    int32_t delta = int32_t(uint32_t(int32_t(d.bytes_consumed)) - uint32_t(int32_t(d.hook_consumed)));
    if (delta < 0) delta = int32_t(uint32_t(delta) + 0x7FFFFFFFu);
    int32_t produced = int32_t(d.samples_produced) * int8_t(d.channels) * 2;
    rex::CallIndirect(ctx, base, hook, uint32_t(d.decode_hook_word), delta, produced);
    d.hook_consumed = int32_t(d.bytes_consumed);
  }
}
