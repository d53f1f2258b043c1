#pragma once
// Writes small movies with FFmpeg's own encoders: the sample data's movie and the tests'.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quarn::data {

struct MovieFormat {
  uint32_t width = 64, height = 48;
  uint32_t frames = 15;
  uint32_t fps = 30;
  bool sound = true;
  uint32_t sample_rate = 44100;
  double tone_hz = 440.0;
  double sound_seconds = 1e9;     // the sound track stops here when shorter than the pictures
  std::string container = "avi";  // any muxer that takes mpeg4 and pcm_s16le
};

// Frame i: the left half is FrameColour(i), the right half pure blue.
struct Rgb {
  uint8_t r, g, b;
};
inline Rgb FrameColour(uint32_t i) { return {uint8_t(40 + (i * 12) % 200), uint8_t(200 - (i * 12) % 180), 60}; }
constexpr Rgb kRightColour{20, 20, 230};

// Returns an empty string on success, else what failed.
std::string WriteMovie(const std::filesystem::path& path, const MovieFormat& desc);

}  // namespace quarn::data
