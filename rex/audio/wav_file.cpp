/*
 * Streams float samples into a WAV file whose sizes are known only at the end. Open writes a
 * header with zero sizes, Append adds samples and counts frames, and Close goes back to write the
 * header again with the final count. An Append or Close without an open file does nothing.
 */
#include "rex/audio/wav_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rex::audio {
namespace {

constexpr uint32_t kFrameBytes = 4;  // two 16-bit channels
// The RIFF size (data + 36) must fit 32 bits.
constexpr uint64_t kMaxFrames = (uint64_t(std::numeric_limits<uint32_t>::max()) - 36) / kFrameBytes;

void PutLe(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Header(uint32_t rate, uint64_t frames) {
  std::vector<uint8_t> b;
  uint32_t data = uint32_t(frames * kFrameBytes);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size covers the 36 header bytes that follow it plus the data: 100 frames give 400 and
  // 436.
  PutLe(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(b, 16, 4);
  PutLe(b, 1, 2);  // PCM
  PutLe(b, 2, 2);
  PutLe(b, rate, 4);
  PutLe(b, rate * kFrameBytes, 4);
  PutLe(b, kFrameBytes, 2);
  PutLe(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  PutLe(b, data, 4);
  return b;
}

void PutSamples(std::vector<uint8_t>& b, const float* stereo, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The argument order turns a NaN into 1, so lround gets a value within range.
    float c = std::max(-1.0f, std::min(1.0f, stereo[i]));
    // The casts keep the two's complement bits: -0.5 rounds to -16384, stored as the bytes 00 C0.
    PutLe(b, uint32_t(uint16_t(int16_t(std::lround(c * 32767.0f)))), 2);
  }
}

}  // namespace

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string* error) {
  path_ = path;
  frames_ = 0;
  cut_ = false;
  out_.open(path, std::ios::binary | std::ios::trunc);
  auto header = Header(rate, 0);
  out_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  if (!out_) {
    // Leaves is_open() false, so later Append and Close calls return early.
    out_.close();
    *error = path + " cannot be written";
    return false;
  }
  rate_ = rate;
  return true;
}

void WavWriter::Append(const float* stereo, uint32_t frames) {
  if (!out_.is_open()) return;
  // frames_ never passes kMaxFrames, so the subtraction cannot wrap.
  uint64_t keep = std::min<uint64_t>(frames, kMaxFrames - frames_);
  if (keep < frames) cut_ = true;
  std::vector<uint8_t> b;
  b.reserve(size_t(keep) * kFrameBytes);
  PutSamples(b, stereo, size_t(keep) * 2);
  out_.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  frames_ += keep;
}

bool WavWriter::Close(std::string* error) {
  if (!out_.is_open()) return true;
  auto header = Header(rate_, frames_);
  out_.seekp(0);
  out_.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  out_.close();
  // Stream errors persist, so this one test covers the Append writes, the header and the last
  // flush.
  if (out_.fail()) {
    *error = path_ + " could not be written whole";
    return false;
  }
  if (cut_) {
    *error = path_ + " holds only the first " + std::to_string(frames_) + " frames (the format's 4 GiB)";
    return false;
  }
  return true;
}

bool WriteWav(const std::string& path, const std::vector<float>& stereo, uint32_t rate, std::string* error) {
  WavWriter w;
  if (!w.Open(path, rate, error)) return false;
  // Counts whole frames, so an odd last sample is left out.
  w.Append(stereo.data(), uint32_t(stereo.size() / 2));
  return w.Close(error);
}

}  // namespace rex::audio
