#pragma once
// The mixer's output as a WAV file: 16-bit PCM, stereo, each float sample clipped to -1 .. 1 and
// rounded to 32767 steps. WavWriter writes the mix as it comes and fills in the header's sizes
// when it closes; WriteWav writes a whole buffer at once.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rex::audio {

class WavWriter {
 public:
  // False with `error` when the file cannot be created.
  bool Open(const std::string& path, uint32_t rate, std::string* error);
  // Interleaved stereo. Past the format's 4 GiB of data nothing more is kept (Close says so).
  void Append(const float* stereo, uint32_t frames);
  // Writes the sizes and closes; false with `error` when a write failed or the data was cut.
  bool Close(std::string* error);
  bool is_open() const { return out_.is_open(); }
  uint64_t frames() const { return frames_; }

 private:
  std::ofstream out_;
  std::string path_;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
  bool cut_ = false;
};

bool WriteWav(const std::string& path, const std::vector<float>& stereo, uint32_t rate, std::string* error);

}  // namespace rex::audio
