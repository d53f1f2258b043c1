// Headers of the container formats of uncompressed samples: AU, AIFF, a chunked little-endian
// layout and a tagged big-endian layout. Every read stays within the bytes the head holds.
#include <algorithm>
#include <cstring>

#include "title/pmw/decode/decoder_internal.h"

namespace quarn::pmw {
namespace {

// The first offset from 0 at which `tag` stands wholly within the head, or -1.
int32_t FindTag(uint8_t* base, uint32_t head, int32_t length, PmwSoundTag tag) {
  for (int32_t k = 0; k + 4 <= length; ++k) {
    if (HasTag(base, head + uint32_t(k), tag)) return k;
  }
  return -1;
}

struct AiffFields {
  int32_t rate = 0, channels = 0, bits = 0, frames = 0;
  uint32_t data_bytes = 0;  // sample bytes the SSND chunk holds
};

enum class Walk { kFound, kWait, kRefuse };

// Walks the chunks of an AIFF head one by one, forward only, each chunk's header and the
// payload bytes read only when the head holds them.
Walk WalkAiff(uint8_t* base, uint32_t head, int32_t length, AiffFields& f, uint32_t& data) {
  data = 0;
  if (length < 12 || !HasTag(base, head, kTagAiffForm) || !HasTag(base, head + 8, kTagAiff)) return Walk::kWait;
  const uint64_t form_end = 8 + uint64_t(Be32(base, head + 4));
  const uint64_t avail = uint64_t(length);
  bool comm = false, ssnd = false;
  uint64_t p = 12;
  auto incomplete = [&] { return length < kPmwHeadLimit ? Walk::kWait : Walk::kRefuse; };
  while (p < form_end) {
    if (p + 8 > avail) return incomplete();
    uint32_t at = head + uint32_t(p);
    uint32_t size = Be32(base, at + 4);
    if (size >= 0x80000000u) return Walk::kRefuse;
    uint64_t end = p + 8 + size + (size & 1);
    if (p + 8 + size > form_end) return Walk::kRefuse;
    if (!comm && std::memcmp(rex::GuestHost(base, at), "COMM", 4) == 0) {
      // No more of the file makes a short COMM chunk longer.
      if (size < 18) return Walk::kRefuse;
      if (p + 8 + 18 > avail) return incomplete();
      f.channels = int16_t(Be16(base, at + 8));
      f.frames = int32_t(Be32(base, at + 10));
      f.bits = int16_t(Be16(base, at + 14));
      int32_t shift = 16398 - int32_t(Be16(base, at + 16));
      uint32_t m = Be16(base, at + 18);
      f.rate = shift >= 0 && shift <= 31 ? int32_t(m >> shift) : 0;
      comm = true;
    } else if (!ssnd && std::memcmp(rex::GuestHost(base, at), "SSND", 4) == 0) {
      if (size < 8) return Walk::kRefuse;
      if (p + 16 > avail) return incomplete();
      uint64_t start = p + 16 + Be32(base, at + 8);
      if (start > p + 8 + size) return Walk::kRefuse;
      data = head + uint32_t(start);
      f.data_bytes = uint32_t(p + 8 + size - start);
      ssnd = true;
    }
    if (comm && ssnd) return Walk::kFound;
    p = end;
  }
  return ssnd ? Walk::kFound : Walk::kRefuse;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwParseAu) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 24 || !(HasTag(base, head, kTagAu) || HasTag(base, head, kTagAuOld))) return rex::Return(ctx, 0);
  uint32_t header = Be32(base, head + 4);
  if (header > uint32_t(length)) return rex::Return(ctx, 0);
  uint16_t sub;
  int32_t bits;
  switch (Be32(base, head + 12)) {
    case 1: sub = 2, bits = 8; break;
    case 2: sub = 1, bits = 8; break;
    case 3: sub = 0, bits = 16; break;
    default: return rex::Return(ctx, 0);
  }
  int32_t data = int32_t(Be32(base, head + 8)), channels = int32_t(Be32(base, head + 20));
  int32_t samples = channels == 0 ? 0 : (sub == 0 ? (data / 2) / channels : data / channels);
  rex::GuestWrite32(base, a.u32(3), Be32(base, head + 16));
  rex::GuestWrite32(base, a.u32(4), uint32_t(channels));
  rex::GuestWrite32(base, a.u32(5), uint32_t(bits));
  rex::GuestWrite32(base, a.u32(6), uint32_t(samples));
  rex::GuestWrite16(base, a.u32(7), sub);
  rex::Return(ctx, head + header);
}

// Outputs of the readers below: header length (16-bit), encoding, bits, block size, channels
// (8-bit each), rate, samples, samples per block (32-bit each), sub-format (16-bit).
// -1: wait for more of the file; -2: an encoding this library cannot decode.
PPC_FUNC(PmwReadAuHeader) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  // Read before the nested call below, which reuses the argument registers.
  uint32_t hlen = a.u32(3), encoding = a.u32(4), bits_out = a.u32(5), block_out = a.u32(6), channels_out = a.u32(7);
  uint32_t rate_out = a.u32(8), samples_out = a.u32(9), spb_out = a.u32(10), sub_out = a.u32(11);
  if (length < 24) {
    rex::GuestWrite16(base, hlen, 0);
    return rex::ReturnS(ctx, -1);
  }
  uint32_t code = Be32(base, head + 12);
  if ((HasTag(base, head, kTagAu) || HasTag(base, head, kTagAuOld)) && (code < 1 || code > 3)) {
    rex::GuestWrite16(base, hlen, 0);
    return rex::ReturnS(ctx, -2);
  }
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t t = frame.addr();
  uint32_t data = rex::Call(ctx, base, PmwParseAu, head, length, t, t + 4, t + 8, t + 12, sub_out).u32();
  if (data == 0) return rex::ReturnS(ctx, -1);
  int16_t header = int16_t(data - head);
  rex::GuestWrite16(base, hlen, uint16_t(header));
  if (header <= 0) return rex::ReturnS(ctx, -1);
  int8_t channels = int8_t(rex::GuestRead32(base, t + 4)), bits = int8_t(rex::GuestRead32(base, t + 8));
  rex::GuestWrite32(base, rate_out, rex::GuestRead32(base, t));
  rex::GuestWrite8(base, channels_out, uint8_t(channels));
  rex::GuestWrite8(base, bits_out, uint8_t(bits));
  rex::GuestWrite32(base, samples_out, rex::GuestRead32(base, t + 12));
  rex::GuestWrite8(base, encoding, 0xFF);
  rex::GuestWrite8(base, block_out, uint8_t(channels * bits / 8));
  rex::GuestWrite32(base, spb_out, 1);
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwParseAiff) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  AiffFields f;
  uint32_t data;
  Walk w = WalkAiff(base, head, length, f, data);
  rex::GuestWrite32(base, a.u32(3), uint32_t(f.rate));
  rex::GuestWrite32(base, a.u32(4), uint32_t(f.channels));
  rex::GuestWrite32(base, a.u32(5), uint32_t(f.bits));
  rex::GuestWrite32(base, a.u32(6), uint32_t(f.frames));
  rex::Return(ctx, w == Walk::kFound ? data : 0);
}

// -1: wait for more of the file; -2: not an AIFF head this library can play.
PPC_FUNC(PmwReadAiffHeader) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t hlen = a.u32(3);
  rex::GuestWrite16(base, hlen, 0);
  if (length < 4096) return rex::ReturnS(ctx, -1);
  AiffFields f;
  uint32_t data;
  Walk w = WalkAiff(base, head, length, f, data);
  if (w == Walk::kRefuse) return rex::ReturnS(ctx, -2);
  if (w == Walk::kWait) return rex::ReturnS(ctx, -1);
  int16_t header = int16_t(data - head);
  rex::GuestWrite16(base, hlen, uint16_t(header));
  if (header <= 0) return rex::ReturnS(ctx, -2);
  int8_t channels = int8_t(f.channels), bits = int8_t(f.bits);
  // The samples end with the SSND chunk even when COMM counts more frames.
  int32_t frame_bytes = channels * bits / 8, frames = f.frames;
  if (frame_bytes > 0) frames = int32_t(std::min<int64_t>(frames, f.data_bytes / uint32_t(frame_bytes)));
  rex::GuestWrite32(base, a.u32(8), uint32_t(f.rate));
  rex::GuestWrite8(base, a.u32(7), uint8_t(channels));
  rex::GuestWrite8(base, a.u32(5), uint8_t(bits));
  rex::GuestWrite32(base, a.u32(9), uint32_t(frames));
  rex::GuestWrite8(base, a.u32(4), 0xFF);
  rex::GuestWrite8(base, a.u32(6), uint8_t(channels * bits / 8));
  rex::GuestWrite32(base, a.u32(10), 1);
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwParseChunked) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  int32_t fmt = FindTag(base, head, length, kTagChunkFormat);
  if (fmt < 0 || fmt + 28 > length) return rex::ReturnS(ctx, -1);
  uint32_t f = head + uint32_t(fmt) + 8;
  if (int16_t(Le16(base, f)) > 1) return rex::ReturnS(ctx, -1);
  int32_t data = FindTag(base, head, length, kTagChunkData);
  if (data < 0 || data + 8 > length) return rex::ReturnS(ctx, -1);
  int32_t size = int32_t(Le32(base, head + uint32_t(data) + 4));
  uint8_t channels = rex::GuestRead8(base, f + 2), block = rex::GuestRead8(base, f + 12);
  uint8_t bits = rex::GuestRead8(base, f + 14);
  int32_t rate = int32_t(Le32(base, f + 4));
  rex::GuestWrite16(base, a.u32(3), uint16_t(data + 8));
  rex::GuestWrite8(base, a.u32(4), 0xFF);
  int32_t spb = 1;
  int32_t samples = int8_t(block) != 0 ? size / int8_t(block) : 0;
  uint32_t sub = a.u32(11);
  if (bits == 16) {
    rex::GuestWrite16(base, sub, 0);
  } else if (bits == 8) {
    rex::GuestWrite16(base, sub, 1);
  } else if (bits == 4) {
    rex::GuestWrite16(base, sub, 2);
    block = uint8_t(2 * channels);
    spb = 4;
    samples = int8_t(channels) != 0 ? (size / 2) / int8_t(channels) : 0;
    bits = 16;
  }
  rex::GuestWrite8(base, a.u32(5), bits);
  rex::GuestWrite8(base, a.u32(6), block);
  rex::GuestWrite8(base, a.u32(7), channels);
  rex::GuestWrite32(base, a.u32(8), uint32_t(rate));
  rex::GuestWrite32(base, a.u32(9), uint32_t(samples));
  rex::GuestWrite32(base, a.u32(10), uint32_t(spb));
  if (rate == 0) rex::Call(ctx, base, PmwReportError, Text(kTxtHeaderRateZero));
  // 24- and 32-bit samples have no converter: the 16-bit one would play them as noise.
  bool bad = bits == 0 || bits == 24 || bits == 32 || block == 0 || (channels != 1 && channels != 2) || rate == 0;
  rex::ReturnS(ctx, bad ? -1 : 0);
}

PPC_FUNC(PmwParseTagged) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 44) return rex::ReturnS(ctx, -1);
  rex::GuestWrite16(base, a.u32(3), uint16_t(rex::GuestRead8(base, head + 7) * 16));
  rex::GuestWrite8(base, a.u32(7), uint8_t((rex::GuestRead8(base, head + 9) & 3) + 1));
  rex::GuestWrite32(base, a.u32(8), Be16(base, head + 42));
  uint8_t format = rex::GuestRead8(base, head + 8);
  if (format < 4) rex::GuestWrite16(base, a.u32(11), format == 0 ? 0 : format == 1 ? 1 : 2);
  rex::GuestWrite8(base, a.u32(6), 2);
  rex::GuestWrite8(base, a.u32(4), 0xFF);
  rex::GuestWrite32(base, a.u32(10), 1);
  // Samples per channel, as the other readers count them.
  rex::GuestWrite32(base, a.u32(9),
                    uint32_t(int32_t(Be32(base, head + 12)) / 2 / ((rex::GuestRead8(base, head + 9) & 3) + 1)));
  rex::GuestWrite8(base, a.u32(5), 16);
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwFindChunkTag) {
  rex::Args a(ctx, base);
  uint32_t buffer = a.u32(1);
  int32_t length = a.s32(2);
  int32_t k = FindTag(base, buffer, length, kTagChunked);
  rex::GuestWrite16(base, a.u32(3), uint16_t(k < 0 ? 0 : k));
  rex::ReturnS(ctx, k < 0 ? -1 : 0);
}

namespace {

enum class OnFailure { kWait, kRefuse };

// A set-up routine: reader into the record, then the common end.
void Setup(PPCContext& ctx, uint8_t* base, PPCFunc* reader, int16_t kind, OnFailure failure) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1), head = a.u32(2);
  int32_t length = a.s32(3);
  auto& d = Info(base, info);
  d.header_known = 1;
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t hlen = frame.addr();
  int32_t r = rex::Call(ctx, base, reader, head, length, hlen, PMW_INFO_FIELD(info, encoding),
                        PMW_INFO_FIELD(info, bits), PMW_INFO_FIELD(info, block_size), PMW_INFO_FIELD(info, channels),
                        PMW_INFO_FIELD(info, rate), PMW_INFO_FIELD(info, samples),
                        PMW_INFO_FIELD(info, samples_per_block), PMW_INFO_FIELD(info, sub_format))
                  .s32();
  if (r == -2) return rex::ReturnS(ctx, -1);
  if (r != 0) return rex::ReturnS(ctx, failure == OnFailure::kWait ? 0 : -1);
  // The converters handle one or two channels; a head with none would decode nothing for ever.
  if ((kind == kPmwKindAu || kind == kPmwKindAiff) && d.channels != 1 && d.channels != 2) {
    return rex::ReturnS(ctx, -1);
  }
  // The output voice cannot run at 0 Hz, and the decode quantum would be 0.
  if (int32_t(d.rate) == 0) {
    rex::Call(ctx, base, PmwReportError, Text(kTxtHeaderRateZero));
    return rex::ReturnS(ctx, -1);
  }
  if (kind == kPmwKindAiff) d.sub_format = d.bits == 8 ? 1 : 0;
  rex::ReturnS(ctx, FinishContainerSetup(d, kind, rex::GuestRead16(base, hlen)));
}

}  // namespace

PPC_FUNC(PmwSetupTagged) { Setup(ctx, base, PmwParseTagged, kPmwKindTagged, OnFailure::kWait); }
PPC_FUNC(PmwSetupChunked) { Setup(ctx, base, PmwParseChunked, kPmwKindChunked, OnFailure::kRefuse); }
PPC_FUNC(PmwSetupAiff) { Setup(ctx, base, PmwReadAiffHeader, kPmwKindAiff, OnFailure::kWait); }
PPC_FUNC(PmwSetupAu) { Setup(ctx, base, PmwReadAuHeader, kPmwKindAu, OnFailure::kWait); }
