// The own sound format's block decoder: 18-byte blocks of 32 prediction-coded 4-bit samples,
// decoded straight from the input into the source's output ring.
#include <algorithm>
#include <cstring>

#include "title/pmw/decode/decoder_internal.h"
#include "title/pmw/sound_data.h"

namespace quarn::pmw {
namespace {

// s1 is the last decoded sample and s2 the one before it. They carry over from block to block,
// while scale is replaced for each block.
struct Channel {
  int32_t s1, s2;
  int32_t scale;
  uint8_t* out;
};

// Only the low nibble needs a table, since a shift sign-extends the high one. c1 and c2 are
// fixed-point factors in which 4096 stands for 1.
struct Tables {
  int32_t low[16];
  int32_t c1, c2;
};

Tables LoadTables(uint8_t* base, int32_t c1, int32_t c2) {
  Tables t;
  for (uint32_t i = 0; i < 16; ++i) t.low[i] = int32_t(rex::GuestRead32(base, gPmwNibbleTable.addr + 4 * i));
  t.c1 = c1;
  t.c2 = c2;
  return t;
}

// Adds the scaled input to a prediction from the last two samples. With c1 4096, c2 0, s1 100, a
// value of 2 and scale 10 the result is 20 + 100 = 120. The clamped sample enters the history, so
// the next prediction builds on the limited value.
inline int32_t Sample(const Tables& t, Channel& ch, int32_t value) {
  int32_t s = value * ch.scale + ((t.c1 * ch.s1 + t.c2 * ch.s2) >> 12);
  s = std::clamp(s, -32768, 32767);
  ch.s2 = ch.s1;
  ch.s1 = s;
  return s;
}

// Guest samples are big-endian, so the high byte goes first. The pointer moves on by one sample.
inline void Put(uint8_t*& out, int32_t s) {
  out[0] = uint8_t(uint32_t(s) >> 8);
  out[1] = uint8_t(s);
  out += 2;
}

// The scale of a block from its scale word and the key state, which then advances one step.
inline int32_t TakeScale(uint16_t word, uint16_t& key, uint16_t mul, uint16_t inc) {
  // The mask and the added 1 keep the scale between 1 and 8192. Word 5 and key 3 give 6 + 1 = 7.
  int32_t scale = ((word ^ key) & 0x1FFF) + 1;
  // The unsigned widening matters, as two 16-bit values multiplied as int could overflow. Key 3
  // with mul 5 and inc 7 becomes 22; the mask keeps the key to 15 bits.
  key = uint16_t((uint32_t(key) * mul + inc) & 0x7FFF);
  return scale;
}

// Turns the 16 data bytes of one block into 32 samples, high nibble first.
void DecodeBytes(const Tables& t, const uint8_t* data, Channel& ch) {
  for (int i = 0; i < 16; ++i) {
    uint8_t b = data[i];
    // The signed shift keeps the nibble's sign: byte 0x9C is -100, which gives -7.
    Put(ch.out, Sample(t, ch, int32_t(int8_t(b)) >> 4));
    Put(ch.out, Sample(t, ch, t.low[b & 15]));
  }
}

// Input alternates between an 18-byte block for each channel, and output goes to two separate
// buffers. count and the result are in single blocks; an odd block at the end is left undecoded,
// so 5 gives at most 4.
int32_t DecodeStereo(uint8_t* base, bool mix, PPCContext& ctx) {
  rex::Args a(ctx, base);
  uint32_t input = a.u32(1);
  int32_t count = a.s32(2);
  uint32_t out0 = a.u32(3), hist0 = a.u32(4), out1 = a.u32(5), hist1 = a.u32(6);
  int32_t c1 = int16_t(a.u32(7)), c2 = int16_t(a.u32(8));
  uint32_t key_addr = a.u32(9);
  uint16_t mul = uint16_t(a.u32(10)), inc = uint16_t(a.u32(11));
  Tables t = LoadTables(base, c1, c2);
  Channel ch[2] = {{int16_t(rex::GuestRead16(base, hist0)), int16_t(rex::GuestRead16(base, hist0 + 2)), 0, nullptr},
                   {int16_t(rex::GuestRead16(base, hist1)), int16_t(rex::GuestRead16(base, hist1 + 2)), 0, nullptr}};
  // Both channels draw on one key in file order, so the second block's scale depends on the first
  // having been taken before it.
  uint16_t key = rex::GuestRead16(base, key_addr);
  uint8_t* o0 = rex::GuestHost(base, out0);
  uint8_t* o1 = rex::GuestHost(base, out1);
  const int32_t pairs = count / 2;
  for (int32_t p = 0; p < pairs; ++p) {
    const uint8_t* b0 = rex::GuestHost(base, input + uint32_t(p) * 36);
    const uint8_t* b1 = b0 + 18;
    uint16_t w0 = uint16_t(b0[0] << 8 | b0[1]);
    // A set top bit marks the end of the data. The key is stored for the caller, but the histories
    // are written back only when the loop runs to its end.
    if (w0 & 0x8000) {
      rex::GuestWrite16(base, key_addr, key);
      return 2 * p;
    }
    ch[0].scale = TakeScale(w0, key, mul, inc);
    uint16_t w1 = uint16_t(b1[0] << 8 | b1[1]);
    // A pair counts only when both blocks hold data, so an end mark here leaves the first block
    // out of the result as well.
    if (w1 & 0x8000) {
      rex::GuestWrite16(base, key_addr, key);
      return 2 * p;
    }
    ch[1].scale = TakeScale(w1, key, mul, inc);
    for (int i = 0; i < 16; ++i) {
      uint8_t x0 = b0[2 + i], x1 = b1[2 + i];
      // Rows are the high and then the low nibble, columns the channels. Both channels advance
      // together, so that each sample pair is ready for mixing.
      int32_t v[2][2] = {{int32_t(int8_t(x0)) >> 4, int32_t(int8_t(x1)) >> 4}, {t.low[x0 & 15], t.low[x1 & 15]}};
      for (auto& nib : v) {
        int32_t s0 = Sample(t, ch[0], nib[0]);
        int32_t s1 = Sample(t, ch[1], nib[1]);
        // Both outputs get 7/10 of the sum: 10000 and 20000 give 21000. Sample has already stored
        // its history, so each channel's prediction still runs on its own unmixed samples.
        if (mix) s0 = s1 = std::clamp((s0 + s1) * 7 / 10, -32768, 32767);
        Put(o0, s0);
        Put(o1, s1);
      }
    }
  }
  rex::GuestWrite16(base, key_addr, key);
  for (int c = 0; c < 2 && pairs > 0; ++c) {
    uint32_t h = c == 0 ? hist0 : hist1;
    rex::GuestWrite16(base, h, uint16_t(ch[c].s1));
    rex::GuestWrite16(base, h + 2, uint16_t(ch[c].s2));
  }
  return pairs > 0 ? 2 * pairs : 0;
}

// Blocks that hold the rest of the file, and the samples of its last block past the end.
// Worked in 64 bits: a sample count near the 32-bit limit must not wrap.
struct RunShape {
  int64_t need, pad;
};
// Rounds up to whole blocks: 100 samples at 32 per block need 4 blocks with 28 of padding, and 96
// need 3 with none. A block length of 0 gives a need of 0.
RunShape Shape(int32_t spb, int32_t left) {
  int64_t need = spb != 0 ? (int64_t(spb) + left - 1) / spb : 0;
  return {need, need * spb - left};
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Returns the number of blocks decoded, which is below count when an end mark comes first. Key and
// history are updated through their addresses, so the next call can carry on where this one ended.
PPC_FUNC(PmwDecodeBlocksMono) {
  rex::Args a(ctx, base);
  uint32_t input = a.u32(1);
  int32_t count = a.s32(2);
  uint32_t out = a.u32(3), hist = a.u32(4);
  int32_t c1 = int16_t(a.u32(5)), c2 = int16_t(a.u32(6));
  uint32_t key_addr = a.u32(7);
  uint16_t mul = uint16_t(a.u32(8)), inc = uint16_t(a.u32(9));
  Tables t = LoadTables(base, c1, c2);
  Channel ch{int16_t(rex::GuestRead16(base, hist)), int16_t(rex::GuestRead16(base, hist + 2)), 0,
             rex::GuestHost(base, out)};
  uint16_t key = rex::GuestRead16(base, key_addr);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* b = rex::GuestHost(base, input + uint32_t(i) * 18);
    uint16_t w = uint16_t(b[0] << 8 | b[1]);
    // On the end mark the key is stored, the history in guest memory stays as it was, and the
    // result counts the blocks before it.
    if (w & 0x8000) {
      rex::GuestWrite16(base, key_addr, key);
      return rex::ReturnS(ctx, i);
    }
    ch.scale = TakeScale(w, key, mul, inc);
    DecodeBytes(t, b + 2, ch);
  }
  rex::GuestWrite16(base, key_addr, key);
  if (count > 0) {
    rex::GuestWrite16(base, hist, uint16_t(ch.s1));
    rex::GuestWrite16(base, hist + 2, uint16_t(ch.s2));
  }
  rex::ReturnS(ctx, std::max(count, 0));
}

// The two variants differ only in mixing: this one writes the same downmix to both outputs, the
// other keeps the channels apart.
PPC_FUNC(PmwDecodeBlocksStereoA) { rex::ReturnS(ctx, DecodeStereo(base, true, ctx)); }
PPC_FUNC(PmwDecodeBlocksStereoB) { rex::ReturnS(ctx, DecodeStereo(base, false, ctx)); }

PPC_FUNC(PmwDecodeBlocksStereo) {
  // Same arguments: pass them through as they stand.
  if (rex::GuestRead32(base, gPmwStereoDownmix) != 0) {
    PmwDecodeBlocksStereoA(ctx, base);
  } else {
    PmwDecodeBlocksStereoB(ctx, base);
  }
}

// Decodes the whole request in one call, taking the codec from state 1 or 2 to 3. In other states
// it returns at once and blocks_done keeps its value.
PPC_FUNC(PmwDecodeOwnBlocks) {
  rex::Args a(ctx, base);
  uint32_t codec = a.u32(1);
  auto& c = Codec(base, codec);
  if (int32_t(c.run_state) == 1) c.run_state = 2;
  if (int32_t(c.run_state) != 2) return;
  // Passing addresses lets the block decoders update the codec in place, which is how key and
  // history reach the next run.
  uint32_t key = PMW_CODEC_FIELD(codec, key_state), hist = PMW_CODEC_FIELD(codec, history);
  int32_t done;
  // Modes other than 1 take the stereo path, where the second channel's history pair lies 4 bytes
  // after the first.
  if (int32_t(c.channel_mode) == 1) {
    done = rex::Call(ctx, base, PmwDecodeBlocksMono, uint32_t(c.input), int32_t(c.block_count), uint32_t(c.output[0]),
                     hist, int32_t(int16_t(c.coef1)), int32_t(int16_t(c.coef2)), key, uint32_t(c.key_multiplier),
                     uint32_t(c.key_increment))
               .s32();
  } else {
    done = rex::Call(ctx, base, PmwDecodeBlocksStereo, uint32_t(c.input), int32_t(c.block_count), uint32_t(c.output[0]),
                     hist, uint32_t(c.output[1]), hist + 4, int32_t(int16_t(c.coef1)), int32_t(int16_t(c.coef2)), key,
                     uint32_t(c.key_multiplier), uint32_t(c.key_increment))
               .s32();
  }
  c.blocks_done = done;
  c.run_state = 3;
}

PPC_FUNC(PmwOwnStartMono) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  int32_t blocks = a.s32(2);
  auto& d = Info(base, info);
  // The position counts 16-bit samples, so position 100 is 200 bytes into the ring.
  uint32_t out0 = uint32_t(d.work_ring) + 2 * uint32_t(int32_t(d.fill_position));
  rex::Call(ctx, base, PmwCodecSetupMono, uint32_t(d.codec), uint32_t(d.input), blocks, out0, 0u);
  rex::Call(ctx, base, PmwCodecStart, uint32_t(d.codec));
}

PPC_FUNC(PmwOwnStartStereo) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  int32_t blocks = a.s32(2);
  auto& d = Info(base, info);
  uint32_t out0 = uint32_t(d.work_ring) + 2 * uint32_t(int32_t(d.fill_position));
  uint32_t out1 = out0 + 2 * uint32_t(int32_t(d.work_region_length));
  // The run counts blocks per channel but the codec counts single blocks, so 4 becomes 8.
  rex::Call(ctx, base, PmwCodecSetupStereo, uint32_t(d.codec), uint32_t(d.input), 2 * blocks, out0, out1);
  rex::Call(ctx, base, PmwCodecStart, uint32_t(d.codec));
}

// Picks the largest block count per channel that the input, the free room, the rest of the file
// and the end of the ring all allow. The codec is started even for a count of 0; the run then
// completes with nothing produced.
PPC_FUNC(PmwOwnStartRun) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  int32_t spb = d.work_samples_per_block, capacity = d.work_capacity, channels = d.work_channels;
  int32_t pos = d.fill_position, room = d.free_room, left = d.samples_left, in = d.input_amount;
  RunShape shape = Shape(spb, left);
  // Counts the blocks that can begin before the capacity; the last may cross it. With 32 samples
  // per block, capacity 1000 and position 990 this is 1, which ends at 1022, and PmwOwnFinishRun
  // moves the 22 extra samples.
  int64_t fit = spb != 0 ? (int64_t(spb) + (int64_t(capacity) - pos) - 1) / spb : 0;
  // Padding behind the file's end needs no room of its own. With 100 samples left and room for
  // 110, the padding of 28 makes 138, enough for all 4 blocks, where 110 would allow only 3.
  int64_t free = left < room ? int64_t(room) + shape.pad : room;
  int64_t n = std::min<int64_t>({channels != 0 ? in / channels : 0, spb != 0 ? free / spb : 0, shape.need, fit});
  // Negative room or input must not reach the codec as a block count.
  n = std::max<int64_t>(n, 0);
  if (channels == 2) {
    rex::Call(ctx, base, PmwOwnStartStereo, info, int32_t(n));
  } else {
    rex::Call(ctx, base, PmwOwnStartMono, info, int32_t(n));
  }
}

// Moves the samples written past the capacity back to the start of each channel's region, so the
// data continues where the ring wraps.
PPC_FUNC(PmwRingSpillStereo) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t capacity = a.s32(2), region = a.s32(3), count = a.s32(4);
  if (count <= 0) return;
  for (int c = 0; c < 2; ++c) {
    uint32_t start = ring + 2 * uint32_t(c * region);
    // memmove is needed because source and target overlap when count exceeds capacity. region
    // separates the channels, while capacity is where each one wraps.
    std::memmove(rex::GuestHost(base, start), rex::GuestHost(base, start + 2 * uint32_t(capacity)), 2 * size_t(count));
  }
}

// Turns the codec's block count into samples per channel and bytes, then wraps what went past the
// capacity. It relies on samples_left still being the value the run was sized with.
PPC_FUNC(PmwOwnFinishRun) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  int32_t spb = d.work_samples_per_block, capacity = d.work_capacity, channels = d.work_channels;
  int32_t pos = d.fill_position, done = Codec(base, d.codec).blocks_done;
  RunShape shape = Shape(spb, d.samples_left);
  // done covers all channels: 8 stereo blocks of 32 samples make 128 per channel.
  int32_t produced = channels != 0 ? done * spb / channels : 0;
  // The run reached the file's last block, so its padding is taken off: with 100 samples left, 8
  // stereo blocks give 128 - 28 = 100.
  if (done >= shape.need * channels) produced = int32_t(std::max<int64_t>(produced - shape.pad, 0));
  d.samples_produced = produced;
  d.bytes_consumed = done * int32_t(d.work_block_size);
  int32_t spill = pos + produced - capacity;
  if (spill <= 0) return;
  if (channels == 2) {
    rex::Call(ctx, base, PmwRingSpillStereo, uint32_t(d.work_ring), capacity, int32_t(d.work_region_length), spill);
  } else if (spill > 0) {
    uint32_t start = d.work_ring;
    std::memmove(rex::GuestHost(base, start), rex::GuestHost(base, start + 2 * uint32_t(capacity)), 2 * size_t(spill));
  }
}

// Takes one run through start, decoding and finish. A new run needs the record at 1 and the codec
// at 0; a record in state 0 or 3 is left alone.
PPC_FUNC(PmwDecodeOwn) {
  rex::Args a(ctx, base);
  uint32_t info = a.u32(1);
  auto& d = Info(base, info);
  uint32_t codec = d.codec;
  if (int32_t(d.run_state) == 1 && int32_t(Codec(base, codec).run_state) == 0) {
    // The ring is queried first, because PmwOwnStartRun sizes the run from the position and room
    // in the record.
    QueryRing(ctx, base, info);
    rex::Call(ctx, base, PmwOwnStartRun, info);
    d.run_state = 2;
  }
  if (int32_t(d.run_state) != 2) return;
  rex::Call(ctx, base, PmwDecodeOwnBlocks, codec);
  if (int32_t(Codec(base, codec).run_state) != 3) return;
  // The order matters: the finish reads blocks_done, so the codec may be acknowledged only after
  // it, and the ring can advance only once samples_produced is known.
  rex::Call(ctx, base, PmwOwnFinishRun, info);
  rex::Call(ctx, base, PmwCodecAcknowledge, codec);
  AdvanceRing(ctx, base, info);
  d.run_state = 3;
}
