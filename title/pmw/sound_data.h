#pragma once
// The constant data of the middleware's sound decoders: the own format's key material,
// prediction constants and nibble table, the file tags and the mu-law expansion. The title lays
// these into its image data (image_data.cpp); the tools that write the own format use the same
// values.
#include <array>
#include <cstdint>

namespace quarn::pmw::sound {

// Prediction coefficients: x = f * kCoefScale / rate; c = (a - sqrt((a + b)(a - b))) / b with
// a = sqrt(kCoefRadicand) - cos(x), b = sqrt(kCoefRadicand) - kCoefOffset; c1 = kCoef1Scale * c,
// c2 = kCoef2Scale * c * c (a two-pole predictor on 12 fraction bits).
inline constexpr float kCoefScale = 6.28318548f;
inline constexpr double kCoefRadicand = 2.0;
inline constexpr float kCoefOffset = 1.0f;
inline constexpr float kCoef1Scale = 8192.0f;
inline constexpr float kCoef2Scale = -4096.0f;

// Values of a block's low nibbles (the high nibble is a plain signed 4-bit value).
inline constexpr std::array<int32_t, 16> kLowNibble = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, -8};

// Key derivation: a substitution table of kKeyTableLength entries, with the entries for the
// negative indexes -(length - 1) .. -1 stored directly before entry 0.
inline constexpr int32_t kKeyTableLength = 263;
inline constexpr int32_t kKeyTableStored = 2 * kKeyTableLength - 1;
inline constexpr std::array<uint16_t, 3> kKeySeeds = {0x5A3C, 0x1F27, 0x6B91};
// Key parameters of the fixed key modes (state, multiplier, increment).
inline constexpr std::array<uint16_t, 3> kDefaultKey = {0x2A5F, 0x41C5, 0x3039};
// The sample count as key text: always at least 8 characters.
inline constexpr char kKeyCountFormat[] = "%08d";

// Stored order: index 0 of the array is table index -(length - 1).
constexpr std::array<uint16_t, kKeyTableStored> MakeKeyTable() {
  std::array<uint16_t, kKeyTableStored> t{};
  uint32_t s = 0x9E3779B9u;
  for (auto& e : t) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    e = uint16_t(s >> 7);
  }
  return t;
}
inline constexpr std::array<uint16_t, kKeyTableStored> kKeyTable = MakeKeyTable();

// Four-character tags of the container formats.
inline constexpr char kTagTagged[4] = {'Q', 'P', 'C', 'M'};       // tagged PCM
inline constexpr char kTagChunked[4] = {'R', 'I', 'F', 'F'};      // chunked PCM, at 0
inline constexpr char kTagChunkedForm[4] = {'W', 'A', 'V', 'E'};  // chunked PCM, at 8
inline constexpr char kTagChunkFormat[4] = {'f', 'm', 't', ' '};
inline constexpr char kTagChunkData[4] = {'d', 'a', 't', 'a'};
inline constexpr char kTagAiffForm[4] = {'F', 'O', 'R', 'M'};
inline constexpr char kTagAiff[4] = {'A', 'I', 'F', 'F'};
inline constexpr char kTagAu[4] = {'.', 's', 'n', 'd'};
inline constexpr char kTagAuOld[4] = {'.', 's', 'd', '\0'};

// 8-bit mu-law codes expanded to 16-bit linear values.
constexpr std::array<int16_t, 256> MakeMuLaw() {
  std::array<int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int u = ~i & 0xFF;
    int v = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    t[size_t(i)] = int16_t((u & 0x80) ? 0x84 - v : v - 0x84);
  }
  return t;
}
inline constexpr std::array<int16_t, 256> kMuLaw = MakeMuLaw();

// The own format's block codec.
inline constexpr int kBlockBytes = 18;
inline constexpr int kBlockSamples = 32;
inline constexpr int kBlockBits = 4;
inline constexpr uint16_t kHeaderMagic = 0x8000;
inline constexpr uint16_t kEndMagic = 0x8001;

}  // namespace quarn::pmw::sound
