// The own sound format's header: readers of single field groups, the end block, the header
// search, the prediction coefficients, the key derivation and the parse that fills a decoder
// information record.
#include <cmath>
#include <cstring>
#include <limits>

#include "title/pmw/decode/decoder_internal.h"
#include "title/pmw/sound_data.h"

namespace quarn::pmw {
namespace {

// The size field: header length minus 4, signed.
int16_t SizeField(uint8_t* base, uint32_t head) { return int16_t(Be16(base, head + 2)); }
bool IsOwnMagic(uint8_t* base, uint32_t head) { return Be16(base, head) == sound::kHeaderMagic; }

// Offset of the range block: version 4 moved it behind the initial history.
uint32_t RangeOffset(uint8_t* base, uint32_t head) { return rex::GuestRead8(base, head + 18) == 4 ? 32 : 20; }

// Truncation to a 32-bit integer that saturates; not-a-number gives the smallest value.
int32_t SaturatingInt(float v) {
  // Converting an out-of-range float to an integer is undefined in C++, so the limits are tested
  // first. The upper test uses >= because 2147483648 is exact as a float while the largest int32_t
  // is not.
  if (std::isnan(v) || v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// Indexes may be negative, down to -(kKeyTableLength - 1), which this offset maps to the table's
// first entry.
uint16_t KeyTableAt(uint8_t* base, int32_t index) {
  return rex::GuestRead16(base, gPmwKeyTable.addr + 2 * uint32_t(index + sound::kKeyTableLength - 1));
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Reads the fixed 16 bytes at the front. Both failures, -1 for a short head and -2 for a wrong
// magic, return before the first write, so the outputs then keep their old values.
PPC_FUNC(PmwOwnHeaderRead) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 16) return rex::ReturnS(ctx, -1);
  if (!IsOwnMagic(base, head)) return rex::ReturnS(ctx, -2);
  uint8_t block = rex::GuestRead8(base, head + 5), bits = rex::GuestRead8(base, head + 6);
  // The size field leaves out the first 4 bytes: a field of 32 means a header of 36.
  rex::GuestWrite16(base, a.u32(3), uint16_t(SizeField(base, head) + 4));
  rex::GuestWrite8(base, a.u32(4), rex::GuestRead8(base, head + 4));
  rex::GuestWrite8(base, a.u32(5), bits);
  rex::GuestWrite8(base, a.u32(6), block);
  rex::GuestWrite8(base, a.u32(7), rex::GuestRead8(base, head + 7));
  rex::GuestWrite32(base, a.u32(8), Be32(base, head + 8));
  rex::GuestWrite32(base, a.u32(9), Be32(base, head + 12));
  // The first 16 bits of a block hold its scale word and carry no samples, so 18 bytes at 4 bits
  // give (144 - 16) / 4 = 32. A width of 0 gives 0 instead of dividing by it.
  int32_t spb = int8_t(bits) != 0 ? (int8_t(block) * 8 - 16) / int8_t(bits) : 0;
  rex::GuestWrite32(base, a.u32(10), uint32_t(spb));
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwOwnHeaderFrequency) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 18) return rex::ReturnS(ctx, -1);
  if (!IsOwnMagic(base, head)) return rex::ReturnS(ctx, -2);
  // The length check covers the bytes at hand, this one the header itself. The field ends at byte
  // 18, and the size field counts from byte 4, hence 14.
  if (SizeField(base, head) < 14) return rex::ReturnS(ctx, -1);
  rex::GuestWrite16(base, a.u32(3), Be16(base, head + 16));
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwOwnHeaderVersion) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 20) return rex::ReturnS(ctx, -1);
  if (!IsOwnMagic(base, head)) return rex::ReturnS(ctx, -2);
  if (SizeField(base, head) < 16) return rex::ReturnS(ctx, -1);
  rex::GuestWrite8(base, a.u32(3), rex::GuestRead8(base, head + 18));
  rex::GuestWrite8(base, a.u32(4), rex::GuestRead8(base, head + 19));
  rex::ReturnS(ctx, 0);
}

// Reads the initial history. Versions below 4 carry none: they get zeros and count as a success,
// so decoding starts from silence.
PPC_FUNC(PmwOwnHeaderExtra) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t first = a.u32(3), second = a.u32(4);
  if (length < 20 || !IsOwnMagic(base, head) || SizeField(base, head) < 16) return rex::ReturnS(ctx, -1);
  if (rex::GuestRead8(base, head + 18) < 4) {
    for (uint32_t o : {0u, 2u}) {
      rex::GuestWrite16(base, first + o, 0);
      rex::GuestWrite16(base, second + o, 0);
    }
    return rex::ReturnS(ctx, 0);
  }
  if (length < 32 || SizeField(base, head) < 28) return rex::ReturnS(ctx, -1);
  // The file keeps each channel's two values together, at 24 and 26 and at 28 and 30. Here they
  // are regrouped by age, so first takes 24 and 28 and second takes 26 and 30.
  rex::GuestWrite16(base, first, Be16(base, head + 24));
  rex::GuestWrite16(base, first + 2, Be16(base, head + 28));
  rex::GuestWrite16(base, second, Be16(base, head + 26));
  rex::GuestWrite16(base, second + 2, Be16(base, head + 30));
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwOwnHeaderRange) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t presence = a.u32(4);
  // Cleared before the checks, so a head that is too short does not leave an earlier file's value
  // standing.
  rex::GuestWrite16(base, presence, 0);
  if (length < 20) return rex::ReturnS(ctx, -1);
  if (!IsOwnMagic(base, head)) return rex::ReturnS(ctx, -2);
  if (SizeField(base, head) < 16) return rex::ReturnS(ctx, -1);
  int32_t r = int32_t(RangeOffset(base, head));
  // With the block at 32 this asks for 60 bytes and a size field of at least 56; at 20 it asks for
  // 48 and 44.
  if (length < r + 28 || SizeField(base, head) < r + 24) return rex::ReturnS(ctx, -1);
  rex::GuestWrite32(base, a.u32(3), uint32_t(int32_t(int16_t(Be16(base, head + r)))));
  uint16_t present = Be16(base, head + r + 2);
  rex::GuestWrite16(base, presence, present);
  // range0 and the presence value are already written at this point; the remaining outputs are
  // left untouched.
  if (present != 1) return rex::ReturnS(ctx, -2);
  rex::GuestWrite16(base, a.u32(5), Be16(base, head + r + 6));
  for (int i = 0; i < 4; ++i) rex::GuestWrite32(base, a.u32(6 + i), Be32(base, head + r + 8 + 4 * i));
  rex::ReturnS(ctx, 0);
}

// Copies the optional info chunk. Only word is cleared in advance; the other outputs keep the
// defaults that PmwParseHeader set unless a chunk is found.
PPC_FUNC(PmwSourceParseAinf) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t word = a.u32(3), bytes = a.u32(4), volume = a.u32(5), pans = a.u32(6);
  rex::GuestWrite32(base, word, 0);
  if (length < 20) return rex::ReturnS(ctx, -1);
  if (!IsOwnMagic(base, head)) return rex::ReturnS(ctx, -2);
  if (SizeField(base, head) < 16) return rex::ReturnS(ctx, -1);
  int32_t r = int32_t(RangeOffset(base, head));
  if (length < r + 40 || SizeField(base, head) < r + 36) return rex::ReturnS(ctx, -1);
  // The chunk follows the range values if there are any and otherwise takes their place. With the
  // range block at 32 it starts at 56 or at 36.
  int32_t chunk = Be16(base, head + r + 2) != 0 ? r + 24 : r + 4;
  // The earlier check covers only the nearer position: a chunk at 56 ends at 88, while 72 bytes
  // were enough to get here.
  if (chunk + 32 > length) return rex::ReturnS(ctx, -1);
  // The constant is the ASCII text AINF read as a big-endian word.
  if (Be32(base, head + chunk) != 0x41494E46u) return rex::ReturnS(ctx, -2);
  rex::GuestWrite32(base, word, Be32(base, head + chunk + 4));
  std::memcpy(rex::GuestHost(base, bytes), rex::GuestHost(base, head + chunk + 8), 16);
  rex::GuestWrite16(base, volume, Be16(base, head + chunk + 24));
  rex::GuestWrite16(base, pans, Be16(base, head + chunk + 28));
  rex::GuestWrite16(base, pans + 2, Be16(base, head + chunk + 30));
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(PmwOwnTrailerRead) {
  rex::Args a(ctx, base);
  uint32_t head = a.u32(1);
  int32_t length = a.s32(2);
  if (length < 16) return rex::ReturnS(ctx, -1);
  if (Be16(base, head) != quarn::pmw::sound::kEndMagic) return rex::ReturnS(ctx, -2);
  rex::GuestWrite16(base, a.u32(3), uint16_t(SizeField(base, head) + 4));
  rex::ReturnS(ctx, 0);
}

// Writes an offset from the buffer's start, not an address. A failed search writes 0, which is
// also a valid offset, so the caller has to test the result.
PPC_FUNC(PmwOwnFindHeader) {
  rex::Args a(ctx, base);
  uint32_t buffer = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t out = a.u32(3);
  // Only even offsets are tried, and the bound keeps the two-byte read inside the buffer: 5 bytes
  // are searched at 0 and 2.
  for (int32_t k = 0; k + 1 < length; k += 2) {
    if (Be16(base, buffer + uint32_t(k)) == quarn::pmw::sound::kHeaderMagic) {
      rex::GuestWrite32(base, out, uint32_t(k));
      return rex::ReturnS(ctx, 0);
    }
  }
  rex::GuestWrite32(base, out, 0);
  rex::ReturnS(ctx, -1);
}

// Derives the two prediction factors from the header's frequency and the sample rate. The rate is
// a divisor, so PmwParseOwnHeader turns down a rate of 0 before it gets here.
PPC_FUNC(PmwComputeCoefficients) {
  rex::Args a(ctx, base);
  int32_t frequency = a.s32(1), rate = a.s32(2);
  const auto& k = rex::GuestRef<PmwCoefConstants>(base, gPmwCoefConstants);
  float x = float(frequency) * float(k.k1) / float(rate);
  // Each double result is rounded to float at once. Keeping more precision could change a
  // coefficient by one, and the error would carry through every sample predicted from it.
  float t = float(std::cos(double(x)));
  float s = float(std::sqrt(double(k.k2)));
  float av = s - t, bv = s - float(k.k3);
  // The product equals av * av - bv * bv, but loses less to rounding when the two are close.
  float d = std::sqrt((av + bv) * (av - bv));
  float z = (av - d) / bv;
  // The value is truncated and its low 16 bits are kept; readers cast them to int16_t, which
  // brings a negative value back.
  rex::GuestWrite16(base, a.u32(3), uint16_t(SaturatingInt(float(k.k4) * z)));
  rex::GuestWrite16(base, a.u32(4), uint16_t(SaturatingInt(float(k.k5) * z * z)));
}

PPC_FUNC(PmwPredictCoefficients) {
  rex::Args a(ctx, base);
  uint32_t codec = a.u32(1);
  int32_t rate = a.s32(2), frequency = a.s32(3);
  // The argument order changes here: this routine takes the rate first, the computation the
  // frequency first.
  rex::Call(ctx, base, PmwComputeCoefficients, frequency, rate, PMW_CODEC_FIELD(codec, coef1),
            PMW_CODEC_FIELD(codec, coef2));
}

// Turns text into three key values with one pass over it for each. Every pass starts from its own
// seed and feeds each character through the table, a product and the table again, so the order of
// the characters matters.
PPC_FUNC(PmwKeyDerive) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1);
  int32_t length = a.s32(2);
  uint32_t out[3] = {a.u32(3), a.u32(4), a.u32(5)};
  auto& key = rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState);
  if (int32_t(key.use_count) == 0) key.use_count = 1;
  // Cleared first, so the early return below hands back zeros.
  for (uint32_t o : out) rex::GuestWrite16(base, o, 0);
  if (!text && length <= 0) return rex::ReturnS(ctx, 0);
  for (int pass = 0; pass < 3; ++pass) {
    uint16_t cur = rex::GuestRead16(base, gPmwKeySeeds.addr + 2 * uint32_t(pass));
    for (int32_t i = 0; i < length; ++i) {
      int8_t c = int8_t(rex::GuestRead8(base, text + uint32_t(i)));
      // Adding 128 maps the signed character to 0 to 255. The product of two signed 16-bit values
      // fits in 32 bits but may be negative, and its remainder keeps the sign, which KeyTableAt
      // allows for.
      int32_t product = int32_t(int16_t(KeyTableAt(base, c + 128))) * int32_t(int16_t(cur));
      cur = KeyTableAt(base, product % quarn::pmw::sound::kKeyTableLength);
    }
    rex::GuestWrite16(base, out[pass], cur);
  }
  rex::ReturnS(ctx, 0);
}

// Chooses the key by version and mode. From version 4 on, a mode of 16 or more derives it from the
// sample count and modes 8 to 15 use the record's fixed key; all other headers get zeros. The
// larger limit must be tested first, as 16 also passes the test for 8.
PPC_FUNC(PmwOwnKeyParams) {
  rex::Args a(ctx, base);
  auto& d = Info(base, a.u32(1));
  int32_t version = a.s32(2), mode = a.s32(3), samples = a.s32(4);
  uint32_t out[3] = {a.u32(5), a.u32(6), a.u32(7)};
  uint16_t key[3] = {0, 0, 0};
  if (version >= 4 && mode >= 16) {
    // 16 bytes of text, then the three 2-byte key values in the remaining 8.
    rex::GuestStackFrame frame(ctx, 16 + 8);
    uint32_t buf = frame.addr();
    rex::Call(ctx, base, PmwFormat, buf, 16u, Text(kTxtKeyCountFormat), samples);
    // The derivation reads exactly 8 characters, whatever length the format produced.
    rex::Call(ctx, base, PmwKeyDerive, buf, 8, buf + 16, buf + 18, buf + 20);
    for (int i = 0; i < 3; ++i) key[i] = rex::GuestRead16(base, buf + 16 + 2 * uint32_t(i));
  } else if (version >= 4 && mode >= 8) {
    // An unset key is filled from the default and stays in the record. Once it is non-zero, a
    // later change of the default no longer reaches this decoder.
    if (d.fixed_key[0] == 0 && d.fixed_key[1] == 0 && d.fixed_key[2] == 0) {
      auto& defaults = rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState);
      for (int i = 0; i < 3; ++i) d.fixed_key[i] = uint16_t(defaults.default_key[i]);
    }
    for (int i = 0; i < 3; ++i) key[i] = d.fixed_key[i];
  }
  for (int i = 0; i < 3; ++i) rex::GuestWrite16(base, out[i], key[i]);
  rex::ReturnS(ctx, 0);
}

// Fills the record and its codec from an own-format head. It returns the header length on success,
// 0 when a required field group cannot be read and -1 when the header is refused.
PPC_FUNC(PmwParseOwnHeader) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1), head = a.u32(2);
  int32_t length = a.s32(3);
  auto& d = Info(base, info);
  const auto& key_state = rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState);
  if ((head & 1) && uint32_t(key_state.option_word) == 0) {
    rex::Call(ctx, base, PmwReportError2, Text(kTxtOwnOddHead), Text(kTxtOwnOddHeadWhy));
    return rex::ReturnS(ctx, -1);
  }
  d.header_known = 1;
  rex::GuestStackFrame frame(ctx, 32);
  uint32_t tmp = frame.addr();  // header length (2), version (1), key mode (1), key (6), pairs (8)
  // The reader takes bits before block_size, although the file stores them the other way round;
  // swapping the two addresses would corrupt both.
  if (rex::Call(ctx, base, PmwOwnHeaderRead, head, length, tmp, PMW_INFO_FIELD(info, encoding),
                PMW_INFO_FIELD(info, bits), PMW_INFO_FIELD(info, block_size), PMW_INFO_FIELD(info, channels),
                PMW_INFO_FIELD(info, rate), PMW_INFO_FIELD(info, samples), PMW_INFO_FIELD(info, samples_per_block))
          .s32() != 0) {
    return rex::ReturnS(ctx, 0);
  }
  // The output voice cannot run at 0 Hz, and the coefficients divide by the rate.
  if (int32_t(d.rate) == 0) {
    rex::Call(ctx, base, PmwReportError, Text(kTxtHeaderRateZero));
    return rex::ReturnS(ctx, -1);
  }
  uint16_t header_length = rex::GuestRead16(base, tmp);
  uint32_t version = tmp + 2, mode = tmp + 3, key = tmp + 4, pairs = tmp + 12;
  if (int8_t(d.encoding) <= 4) {
    // The block decoder reads 18-byte blocks of 4-bit samples for one or two channels: any
    // other layout would run it past its input and the ring's spill area.
    if (d.block_size != quarn::pmw::sound::kBlockBytes || d.bits != quarn::pmw::sound::kBlockBits ||
        (d.channels != 1 && d.channels != 2)) {
      return rex::ReturnS(ctx, -1);
    }
    if (rex::Call(ctx, base, PmwOwnHeaderVersion, head, length, version, mode).s32() != 0) return rex::ReturnS(ctx, 0);
    // The key depends on version, mode and sample count, so both header readers must have run by
    // now.
    rex::Call(ctx, base, PmwOwnKeyParams, info, uint32_t(rex::GuestRead8(base, version)),
              uint32_t(rex::GuestRead8(base, mode)), int32_t(d.samples), key, key + 2, key + 4);
    rex::Call(ctx, base, PmwCodecSetKey, uint32_t(d.codec), uint32_t(rex::GuestRead16(base, key)),
              uint32_t(rex::GuestRead16(base, key + 2)), uint32_t(rex::GuestRead16(base, key + 4)));
    if (rex::Call(ctx, base, PmwOwnHeaderFrequency, head, length, PMW_INFO_FIELD(info, frequency)).s32() != 0) {
      return rex::ReturnS(ctx, 0);
    }
    if (rex::Call(ctx, base, PmwOwnHeaderExtra, head, length, pairs, pairs + 4).s32() != 0) {
      return rex::ReturnS(ctx, 0);
    }
    // Uses the rate checked above and the frequency just read, so it cannot move ahead of them.
    rex::Call(ctx, base, PmwPredictCoefficients, uint32_t(d.codec), int32_t(d.rate),
              int32_t(int16_t(uint16_t(d.frequency))));
    rex::Call(ctx, base, PmwCodecSetHistory, uint32_t(d.codec), pairs, pairs + 4);
    // The results of this call and the next are ignored on purpose: both blocks are optional, and
    // range_present and info_word show what was found.
    rex::Call(ctx, base, PmwOwnHeaderRange, head, length, PMW_INFO_FIELD(info, range0),
              PMW_INFO_FIELD(info, range_present), PMW_INFO_FIELD(info, range1), PMW_INFO_FIELD(info, range[0]),
              PMW_INFO_FIELD(info, range[1]), PMW_INFO_FIELD(info, range[2]), PMW_INFO_FIELD(info, range[3]));
    rex::Call(ctx, base, PmwSourceParseAinf, head, length, PMW_INFO_FIELD(info, info_word),
              PMW_INFO_FIELD(info, info_bytes), PMW_INFO_FIELD(info, own_volume), PMW_INFO_FIELD(info, own_pan));
    d.kind = kPmwKindOwn;
  } else {
    // Encodings above 4 are left to the plug-in, so a record without a plug-in context cannot take
    // this header.
    if (uint32_t(d.plugin_context) == 0) {
      rex::Call(ctx, base, PmwReportError2, Text(kTxtOwnNoPlugin), Text(kTxtOwnNoPluginWhy));
      return rex::ReturnS(ctx, -1);
    }
    d.bits = 8;
    d.samples_per_block = 96;
    d.kind = kPmwKindPlugin;
    d.block_size = uint8_t(192 * d.channels);
    // This path reads no frequency and no range, so values from an earlier header are cleared
    // here.
    d.frequency = 0;
    d.range_present = 0;
    d.range0 = 0;
    d.range1 = 0;
    for (auto& r : d.range) r = 0;
    d.samples_delivered = 0;
    if (rex::Call(ctx, base, PmwOwnHeaderVersion, head, length, version, mode).s32() != 0) return rex::ReturnS(ctx, 0);
    uint32_t block = pairs;  // 0, then the three key parameters
    rex::GuestWrite16(base, block, 0);
    rex::Call(ctx, base, PmwOwnKeyParams, info, uint32_t(rex::GuestRead8(base, version)),
              uint32_t(rex::GuestRead8(base, mode)), int32_t(d.samples), block + 2, block + 4, block + 6);
    // The key block lies in this routine's stack frame, so the hook must copy whatever it wants to
    // keep.
    if (uint32_t hook = key_state.setup_hook) rex::CallIndirect(ctx, base, hook, uint32_t(d.plugin_context), block);
  }
  // Reached only on success: a failed parse leaves the previous work_ layout in place.
  d.work_channels = int8_t(d.channels);
  d.work_block_size = int8_t(d.block_size);
  d.work_samples_per_block = int32_t(d.samples_per_block);
  d.work_ring = uint32_t(d.ring);
  d.work_capacity = int32_t(d.ring_capacity);
  d.work_region_length = int32_t(d.region_length);
  d.fill_count = 0;
  rex::ReturnS(ctx, int16_t(header_length));
}
