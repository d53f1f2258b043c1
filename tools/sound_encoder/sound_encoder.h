#pragma once
// Writer of the middleware's own sound format, for tests and data tools. It encodes against the
// decoder's own arithmetic, so `reconstruction` is exactly what the title's decoder gives.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::tools::sound {

struct OwnOptions {
  int channels = 1;
  int32_t rate = 44100;
  int version = 3;   // 3, 4 or 5
  int key_mode = 0;  // below 8 none, 8-15 the fixed key, 16 and above derived from the sample count
  int16_t frequency = 500;
  // Writes the range block with its presence word 1. Both ends must fall on blocks of 32 samples;
  // the header is padded so that the loop start's block begins a sector.
  bool loop = false;
  int32_t loop_start = 0, loop_end = 0;  // samples; the end is exclusive
  bool info_chunk = false;
  uint16_t volume = 0, pan[2] = {0, 0};
  std::array<int16_t, 4> history = {0, 0, 0, 0};  // version 4: ch0 recent, ch0 before, ch1 recent, ch1 before
  bool end_block = true;
};

struct OwnFile {
  std::string error;  // set, and nothing else, when the options cannot be written
  std::vector<uint8_t> bytes;
  int32_t header_length = 0;
  int32_t samples = 0;                               // per channel
  std::vector<std::vector<int16_t>> reconstruction;  // per channel, `samples` each
};

// `pcm` holds interleaved frames.
OwnFile EncodeOwn(const std::vector<int16_t>& pcm, const OwnOptions& options);

// The chunked (little-endian 16-bit) and tagged (big-endian 16-bit) PCM layouts. The tagged
// layout keeps the rate in 16 bits.
std::vector<uint8_t> EncodeChunked(const std::vector<int16_t>& pcm, int channels, int32_t rate);
std::vector<uint8_t> EncodeTagged(const std::vector<int16_t>& pcm, int channels, int32_t rate);

// How a container keeps its samples: 16-bit, 8-bit, 8-bit mu-law codes, or (chunked only) 16-bit
// with a two-channel frame's low bytes before its high bytes.
enum class SampleForm { k16, k8, kMuLaw, kSplit };

// The chunked layout in any of its sample forms but mu-law (8-bit samples unsigned, the split
// form marked as 4 bits, as the title's reader takes it).
std::vector<uint8_t> EncodeChunked(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form);
// AU: 16-bit samples low byte first (as the title's AU files keep them), signed 8-bit, or mu-law.
std::vector<uint8_t> EncodeAu(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form);
// AIFF: big-endian 16-bit or signed 8-bit samples. The title reads an AIFF head only once 4096
// bytes of the file are in, so a shorter file is padded after its sample chunk.
std::vector<uint8_t> EncodeAiff(const std::vector<int16_t>& pcm, int channels, int32_t rate, SampleForm form);

// The decoder's values, computed the same way on the host.
void Coefficients(int32_t frequency, int32_t rate, int16_t& c1, int16_t& c2);
std::array<uint16_t, 3> KeyParams(int version, int key_mode, int32_t samples);

}  // namespace quarn::tools::sound
