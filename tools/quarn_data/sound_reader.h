#pragma once
// A sound file read the way the title reads it: its own identification, header readers and
// decoders, run on a guest memory of our own.
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::data {

struct SoundInfo {
  std::string format;  // "own", "own (plug-in)", "chunked", "tagged", "AIFF", "AU"
  int channels = 0;
  int32_t rate = 0;
  int32_t samples = 0;  // per channel
  int32_t header_length = 0;
  bool loop = false;
  int32_t loop_start = 0, loop_end = 0;
};

// Identifies and parses the head; false with a reason when the title would not play the file.
bool ReadSoundInfo(const std::vector<uint8_t>& file, SoundInfo& info, std::string& error);

// Decodes the whole file into interleaved 16-bit frames.
bool DecodeSound(const std::vector<uint8_t>& file, SoundInfo& info, std::vector<int16_t>& frames, std::string& error);

}  // namespace quarn::data
