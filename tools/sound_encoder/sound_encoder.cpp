/*
 * Turns interleaved 16-bit samples into complete sound files held in memory. EncodeOwn writes a
 * block-coded format: it fills the header, gets the filter from Coefficients and the key from
 * KeyParams, then passes each channel's 32 samples to EncodeBlock, which tries several scales
 * through TryScale. Predictor state runs on per channel, while one key state runs through the
 * blocks of all channels, so blocks must be encoded in file order. The chunked, Au, AIFF and
 * tagged encoders keep no such state and write a header followed by uncompressed or mu-law
 * samples.
 */
#include "tools/sound_encoder/sound_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "title/pmw/sound_data.h"

namespace quarn::tools::sound {
namespace data = quarn::pmw::sound;
namespace {

constexpr int32_t kSector = 2048;

// Big-endian store into bytes that must already exist; the vector is not grown here.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v >> 16));
  Put16(b, at + 2, uint16_t(v));
}

// Casting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// caught first. The upper test uses 2147483648 because float cannot hold 2147483647 exactly.
int32_t SaturatingInt(float v) {
  if (std::isnan(v) || v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// Accepts indices from -(kKeyTableLength - 1) upwards: the offset moves a negative remainder onto
// the front of the table.
uint16_t KeyTableAt(int32_t index) { return data::kKeyTable[size_t(index + data::kKeyTableLength - 1)]; }

// The last two reconstructed samples of one channel, s1 being the newer.
struct Predictor {
  int32_t s1, s2;
};

// The prediction is fixed point with 12 fraction bits. With c1 = 4096, c2 = 0 and s1 = 100 it is
// 100, so value 3 at scale 10 gives 130.
int32_t Reconstruct(int32_t value, int32_t scale, int32_t c1, int32_t c2, const Predictor& p) {
  return std::clamp(value * scale + ((c1 * p.s1 + c2 * p.s2) >> 12), -32768, 32767);
}

// Encodes 32 samples at one scale; gives the squared error, the nibbles and the end state.
int64_t TryScale(const int16_t* x, int32_t scale, int32_t c1, int32_t c2, Predictor& p, uint8_t* nibbles,
                 int16_t* out) {
  int64_t err = 0;
  for (int i = 0; i < 32; ++i) {
    int32_t pred = (c1 * p.s1 + c2 * p.s2) >> 12;
    int32_t best_v = 0;
    int64_t best_e = std::numeric_limits<int64_t>::max();
    int32_t guess = int32_t(std::lround(double(x[i] - pred) / scale));
    // Neighbours of the guess are compared by their real error after clamping. Both bounds are
    // clamped too, so a guess of 20 still leaves 7 as a candidate.
    for (int32_t v = std::clamp(guess - 1, -8, 7); v <= std::clamp(guess + 1, -8, 7); ++v) {
      int64_t e = int64_t(Reconstruct(v, scale, c1, c2, p)) - x[i];
      if (e * e < best_e) best_e = e * e, best_v = v;
    }
    int32_t s = Reconstruct(best_v, scale, c1, c2, p);
    err += best_e;
    if (i % 2 == 0) {
      nibbles[i] = uint8_t(best_v & 15);
    } else {
      // Odd samples are stored as the position of their value in kLowNibble, not as the value
      // itself, so the table must hold each value from -8 to 7.
      nibbles[i] =
          uint8_t(std::find(data::kLowNibble.begin(), data::kLowNibble.end(), best_v) - data::kLowNibble.begin());
    }
    out[i] = int16_t(s);
    // The state advances on the reconstructed sample, not the input, so it matches what a decoder
    // has and errors do not pile up. s2 must take the old s1 before s1 is replaced.
    p.s2 = p.s1;
    p.s1 = s;
  }
  return err;
}

void EncodeBlock(const int16_t* x, int32_t c1, int32_t c2, Predictor& p, uint16_t& key, uint16_t mul, uint16_t inc,
                 uint8_t* block, int16_t* out) {
  int32_t peak = 0;
  // An estimate only: the whole block is measured against the prediction for its first sample.
  for (int i = 0; i < 32; ++i) peak = std::max(peak, std::abs(int32_t(x[i]) - ((c1 * p.s1 + c2 * p.s2) >> 12)));
  // 7 is the largest positive nibble. A peak of 700 gives base 100, so scales from 25 to 400 are
  // tried.
  int32_t base = std::max(1, peak / 7);
  int64_t best = std::numeric_limits<int64_t>::max();
  int32_t best_scale = 1;
  for (double f : {0.25, 0.5, 0.7, 1.0, 1.4, 2.0, 3.0, 4.0}) {
    // The upper limit keeps scale - 1 within the 13 bits stored in the block.
    int32_t sc = std::clamp(int32_t(base * f), 1, 8192);
    // Each trial works on a copy, so the channel's state stays at the start of the block.
    Predictor q = p;
    uint8_t n[32];
    int16_t o[32];
    int64_t e = TryScale(x, sc, c1, c2, q, n, o);
    if (e < best) best = e, best_scale = sc;
  }
  uint8_t n[32];
  // Run again with the winning scale, this time on the real state, to keep its nibbles and output.
  TryScale(x, best_scale, c1, c2, p, n, out);
  uint16_t word = uint16_t(((best_scale - 1) ^ key) & 0x1FFF);
  // The key steps once per block. With all three parameters zero it stays zero and the scale is
  // stored plain.
  key = uint16_t((uint32_t(key) * mul + inc) & 0x7FFF);
  block[0] = uint8_t(word >> 8);
  block[1] = uint8_t(word);
  for (int i = 0; i < 16; ++i) block[2 + i] = uint8_t(n[2 * i] << 4 | n[2 * i + 1]);
}

}  // namespace

void Coefficients(int32_t frequency, int32_t rate, int16_t& c1, int16_t& c2) {
  float x = float(frequency) * data::kCoefScale / float(rate);
  float t = float(std::cos(double(x)));
  float s = float(std::sqrt(data::kCoefRadicand));
  float a = s - t, b = s - data::kCoefOffset;
  // The root of a² - b² in factored form. If a is smaller than b the result is NaN, which
  // SaturatingInt turns into a value whose low 16 bits are zero, so both coefficients become 0.
  float d = std::sqrt((a + b) * (a - b));
  float z = (a - d) / b;
  c1 = int16_t(uint16_t(SaturatingInt(data::kCoef1Scale * z)));
  c2 = int16_t(uint16_t(SaturatingInt(data::kCoef2Scale * z * z)));
}

// Returns the start value, multiplier and increment for the key stepping in EncodeBlock. Modes
// from 16 up derive them from the sample count, so the count must be final before the call.
std::array<uint16_t, 3> KeyParams(int version, int key_mode, int32_t samples) {
  if (version < 4 || key_mode < 8) return {0, 0, 0};
  if (key_mode < 16) return data::kDefaultKey;
  char text[16];
  std::snprintf(text, sizeof(text), data::kKeyCountFormat, samples);
  std::array<uint16_t, 3> out{};
  for (int pass = 0; pass < 3; ++pass) {
    uint16_t cur = data::kKeySeeds[size_t(pass)];
    for (int i = 0; i < 8; ++i) {
      int32_t product = int32_t(int16_t(KeyTableAt(int8_t(text[i]) + 128))) * int32_t(int16_t(cur));
      // The remainder keeps the sign of the product, so the index may be negative; KeyTableAt
      // allows for that.
      cur = KeyTableAt(product % data::kKeyTableLength);
    }
    out[size_t(pass)] = cur;
  }
  return out;
}

// Expects one or two channels, as there are two predictors. When the loop is refused, error is set
// and bytes stays empty.
OwnFile EncodeOwn(const std::vector<int16_t>& pcm, const OwnOptions& o) {
  OwnFile f;
  const int ch = o.channels;
  f.samples = int32_t(pcm.size() / size_t(ch));
  // Offset of the loop fields. Version 4 puts them after its history values, which end at byte 31.
  const int r = o.version == 4 ? 32 : 20;
  const int info_at = o.loop ? r + 24 : r + 4;
  f.header_length = o.info_chunk ? std::max(r + 40, info_at + 32) : r + 28;
  const int32_t block_bytes = 18 * ch;
  if (o.loop) {
    if (o.loop_start < 0 || o.loop_end <= o.loop_start || o.loop_end > f.samples) {
      f.error = "the loop " + std::to_string(o.loop_start) + "-" + std::to_string(o.loop_end) +
                " is not a non-empty range within the " + std::to_string(f.samples) + " samples";
      return f;
    }
    // The players seek back to the start by sector; at an end inside a block they may play on
    // past the loop end when the loop is switched off.
    if (o.loop_start % 32 != 0 || o.loop_end % 32 != 0) {
      f.error = "the loop " + std::to_string(o.loop_start) + "-" + std::to_string(o.loop_end) +
                " does not start and end on blocks of 32 samples, so the players cannot repeat it exactly";
      return f;
    }
    // Zeros at the header's end put the loop start's block on a sector boundary.
    int32_t at = f.header_length + o.loop_start / 32 * block_bytes;
    // Version 4, mono, no info chunk, loop start 3200: 60 + 100 * 18 = 1860, so 188 zeros are
    // added and the block lands at 2048. The outer remainder adds nothing when it is already
    // aligned.
    f.header_length += (kSector - at % kSector) % kSector;
  }
  std::vector<uint8_t>& b = f.bytes;
  b.assign(size_t(f.header_length), 0);
  Put16(b, 0, data::kHeaderMagic);
  // Written after the padding above, since it depends on the final header length.
  Put16(b, 2, uint16_t(f.header_length - 4));
  b[4] = 0;
  b[5] = data::kBlockBytes;
  b[6] = data::kBlockBits;
  b[7] = uint8_t(ch);
  Put32(b, 8, uint32_t(o.rate));
  Put32(b, 12, uint32_t(f.samples));
  Put16(b, 16, uint16_t(o.frequency));
  b[18] = uint8_t(o.version);
  b[19] = uint8_t(o.key_mode);
  if (o.version == 4) {
    Put16(b, 24, uint16_t(o.history[0]));
    Put16(b, 26, uint16_t(o.history[1]));
    Put16(b, 28, uint16_t(o.history[2]));
    Put16(b, 30, uint16_t(o.history[3]));
  }
  if (o.loop) {
    Put16(b, size_t(r) + 2, 1);
    // The bytes are file offsets.
    Put32(b, size_t(r) + 8, uint32_t(o.loop_start));
    Put32(b, size_t(r) + 12, uint32_t(f.header_length + o.loop_start / 32 * block_bytes));
    Put32(b, size_t(r) + 16, uint32_t(o.loop_end));
    // Points just past the last block of the loop, as loop_end is exclusive.
    Put32(b, size_t(r) + 20, uint32_t(f.header_length + o.loop_end / 32 * block_bytes));
  }
  if (o.info_chunk) {
    Put32(b, size_t(info_at), 0x41494E46u);
    Put32(b, size_t(info_at) + 4, 1);
    Put16(b, size_t(info_at) + 24, o.volume);
    Put16(b, size_t(info_at) + 28, o.pan[0]);
    Put16(b, size_t(info_at) + 30, o.pan[1]);
  }
  // The decoder starts from the history bytes as they stand (version 5 shares them with the range block).
  Predictor p[2] = {{0, 0}, {0, 0}};
  // Must follow all header writes. In version 5 with a loop, bytes 28 to 31 hold the loop start,
  // so a start of 3200 gives the second channel the state 0, 3200.
  if (o.version >= 4) {
    auto at = [&](size_t i) { return int16_t(b[i] << 8 | b[i + 1]); };
    p[0] = {at(24), at(26)};
    p[1] = {at(28), at(30)};
  }
  int16_t c1, c2;
  Coefficients(o.frequency, o.rate, c1, c2);
  auto key = KeyParams(o.version, o.key_mode, f.samples);
  uint16_t state = key[0];
  // Rounds up: 100 samples take 4 blocks, the last filled out with 28 zeros.
  const int32_t blocks = (f.samples + 31) / 32;
  f.reconstruction.assign(size_t(ch), std::vector<int16_t>(size_t(blocks) * 32));
  for (int32_t k = 0; k < blocks; ++k) {
    for (int c = 0; c < ch; ++c) {
      int16_t x[32] = {};
      for (int i = 0; i < 32; ++i) {
        size_t frame = size_t(k) * 32 + size_t(i);
        if (frame < size_t(f.samples)) x[i] = pcm[frame * size_t(ch) + size_t(c)];
      }
      uint8_t block[18];
      EncodeBlock(x, c1, c2, p[c], state, key[1], key[2], block, &f.reconstruction[size_t(c)][size_t(k) * 32]);
      b.insert(b.end(), block, block + 18);
    }
  }
  // Drops the samples that only filled the last block.
  for (auto& r : f.reconstruction) r.resize(size_t(f.samples));
  if (o.end_block) {
    size_t at = b.size();
    b.resize(at + 16, 0);
    Put16(b, at, data::kEndMagic);
    Put16(b, at + 2, 12);
  }
  return f;
}

std::vector<uint8_t> EncodeChunked(const std::vector<int16_t>& pcm, int channels, int32_t rate) {
  return EncodeChunked(pcm, channels, rate, SampleForm::k16);
}

namespace {

// Mu-law code of a 16-bit sample: the code whose expansion in the title's table lies nearest.
uint8_t MuLawCode(int16_t v) {
  uint8_t best = 0;
  int32_t err = std::numeric_limits<int32_t>::max();
  for (int c = 0; c < 256; ++c) {
    int32_t e = std::abs(int32_t(data::kMuLaw[size_t(c)]) - v);
    // The strict comparison keeps the lowest code when two are equally near.
    if (e < err) err = e, best = uint8_t(c);
  }
  return best;
}

// Rounds towards minus infinity: 255 gives 0 and -1 gives -1.
int8_t High8(int16_t v) { return int8_t(v >> 8); }

}  // namespace

std::vector<uint8_t> EncodeChunked(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form) {
  const bool eight = form == SampleForm::k8;
  const uint32_t width = eight ? 1 : 2;
  // This local does not hide the namespace alias in data::, because lookup before :: ignores
  // variables.
  const uint32_t data = uint32_t(pcm.size() * width);
  std::vector<uint8_t> b(44 + size_t(data), 0);
  auto le = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(&b[0], data::kTagChunked, 4);
  // The size leaves out the first 8 bytes of the file: 44 + data - 8.
  le(4, 36 + data, 4);
  std::memcpy(&b[8], data::kTagChunkedForm, 4);
  std::memcpy(&b[12], data::kTagChunkFormat, 4);
  le(16, 16, 4);
  le(20, 1, 2);
  le(22, uint32_t(channels), 2);
  le(24, uint32_t(rate), 4);
  le(28, uint32_t(rate) * uint32_t(channels) * width, 4);
  le(32, uint32_t(channels) * width, 2);
  le(34, eight ? 8 : form == SampleForm::kSplit ? 4 : 16, 2);
  std::memcpy(&b[36], data::kTagChunkData, 4);
  le(40, data, 4);
  if (eight) {
    // Eight-bit samples are unsigned here, with silence at 128.
    for (size_t i = 0; i < pcm.size(); ++i) b[44 + i] = uint8_t(High8(pcm[i]) + 128);
  } else if (form == SampleForm::kSplit && channels == 2) {
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
      uint16_t l = uint16_t(pcm[i]), r = uint16_t(pcm[i + 1]);
      size_t at = 44 + 2 * i;
      // Low bytes of both channels come first, then the high bytes: 0x1234 and 0x5678 become 34 78
      // 12 56. Without exactly two channels, kSplit uses the plain order below.
      b[at] = uint8_t(l), b[at + 1] = uint8_t(r), b[at + 2] = uint8_t(l >> 8), b[at + 3] = uint8_t(r >> 8);
    }
  } else {
    for (size_t i = 0; i < pcm.size(); ++i) le(44 + 2 * i, uint16_t(pcm[i]), 2);
  }
  return b;
}

std::vector<uint8_t> EncodeAu(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form) {
  const uint32_t width = form == SampleForm::k16 ? 2 : 1;
  std::vector<uint8_t> b(24, 0);
  std::memcpy(b.data(), data::kTagAu, 4);
  Put32(b, 4, 24);
  Put32(b, 8, uint32_t(pcm.size() * width));
  Put32(b, 12, form == SampleForm::kMuLaw ? 1 : form == SampleForm::k8 ? 2 : 3);
  Put32(b, 16, uint32_t(rate));
  Put32(b, 20, uint32_t(channels));
  for (int16_t v : pcm) {
    if (form == SampleForm::kMuLaw) {
      b.push_back(MuLawCode(v));
    } else if (form == SampleForm::k8) {
      // Signed, without the offset of 128 that EncodeChunked adds.
      b.push_back(uint8_t(High8(v)));
    } else {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  return b;
}

std::vector<uint8_t> EncodeAiff(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form) {
  const uint32_t width = form == SampleForm::k8 ? 1 : 2;
  const uint32_t frames = uint32_t(pcm.size() / size_t(channels));
  // The 8 covers the offset and block size fields, left zero, that precede the samples in the
  // chunk.
  const uint32_t sound = 8 + uint32_t(pcm.size()) * width;
  std::vector<uint8_t> b(12 + 26 + 8 + 8, 0);
  std::memcpy(&b[0], data::kTagAiffForm, 4);
  std::memcpy(&b[8], data::kTagAiff, 4);
  std::memcpy(&b[12], "COMM", 4);
  Put32(b, 16, 18);
  Put16(b, 20, uint16_t(channels));
  Put32(b, 22, frames);
  Put16(b, 26, uint16_t(width * 8));
  // The rate as an 80-bit extended number: exponent and the mantissa's top bits.
  int e = 0;
  while ((uint32_t(rate) >> e) > 1) ++e;
  // For 32000, e is 14 and the exponent 16397; the shift below then moves the leading 1 to bit 63,
  // where the format stores it explicitly.
  Put16(b, 28, uint16_t(16383 + e));
  uint64_t m = uint64_t(uint32_t(rate)) << (63 - e);
  for (int i = 0; i < 8; ++i) b[30 + size_t(i)] = uint8_t(m >> (56 - 8 * i));
  std::memcpy(&b[38], "SSND", 4);
  Put32(b, 42, sound);
  for (int16_t v : pcm) {
    if (width == 1) {
      b.push_back(uint8_t(High8(v)));
    } else {
      b.push_back(uint8_t(uint16_t(v) >> 8));
      b.push_back(uint8_t(v));
    }
  }
  // Chunks start at even offsets; the filler byte is not counted in the chunk's size.
  if (sound & 1) b.push_back(0);
  // A chunk of its own pads a short file, so that the form still ends where its size says.
  if (b.size() < 4096) {
    // A chunk needs at least its 8-byte header, so a file of 4092 bytes grows to 4100, not 4096.
    size_t at = b.size(), pad = 4096 - at < 8 ? 8 : 4096 - at;
    b.resize(at + pad, 0);
    std::memcpy(&b[at], "APPL", 4);
    Put32(b, at + 4, uint32_t(pad - 8));
  }
  // Comes last because it counts the filler byte and the padding chunk.
  Put32(b, 4, uint32_t(b.size() - 8));
  return b;
}

std::vector<uint8_t> EncodeTagged(const std::vector<int16_t>& pcm, int channels, int32_t rate) {
  std::vector<uint8_t> b(48, 0);
  std::memcpy(b.data(), data::kTagTagged, 4);
  b[7] = 3;  // 48-byte header
  b[8] = 0;
  // Two bits hold the channel count less one, so 1 to 4 channels fit.
  b[9] = uint8_t((channels - 1) & 3);
  Put32(b, 12, uint32_t(pcm.size() * 2));
  // The field has 16 bits, so the rate must be below 65536.
  Put16(b, 42, uint16_t(rate));
  for (int16_t v : pcm) {
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v));
  }
  return b;
}

}  // namespace quarn::tools::sound
