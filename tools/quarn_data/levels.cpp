// quarn-data levels write VOICE... OUT: the voice level table of the voice files (sound s is the
// s-th file), measured from the samples the title's decoders give.
// quarn-data levels list FILE: the table read back through the title's SoundGetChannelLevel.
//
// The table (big-endian): a count N, then per sound a start in 4-byte units from the data area
// (the words between are not read), then the data area: a 2-bit level a sixth of a second,
// four to a byte from the lowest bits. The bank stores it compressed (lzx:).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/file_bytes.h"
#include "tools/quarn_data/guest_session.h"
#include "tools/quarn_data/sound_reader.h"

namespace quarn::data {
namespace {

constexpr uint32_t kVoiceChannel = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: quarn-data levels write VOICE... OUT\n"
               "       quarn-data levels list FILE\n");
  return 2;
}

// A sixth of a second's level from its loudness (dB of full scale, mean square over the
// sixth): below -40 silent, then steps at -26 and -14.
uint8_t Level(double mean_square) {
  double db = mean_square > 0 ? 10.0 * std::log10(mean_square) : -200.0;
  return db < -40 ? 0 : db < -26 ? 1 : db < -14 ? 2 : 3;
}

std::vector<uint8_t> Measure(const SoundInfo& info, const std::vector<int16_t>& frames) {
  std::vector<uint8_t> levels;
  const int channels = std::max(info.channels, 1);
  const size_t total = frames.size() / size_t(channels);
  for (size_t k = 0;; ++k) {
    size_t from = size_t(uint64_t(k) * uint64_t(info.rate) / 6), to = size_t(uint64_t(k + 1) * uint64_t(info.rate) / 6);
    if (from >= total) break;
    to = std::min(to, total);
    double sum = 0;
    for (size_t i = from * size_t(channels); i < to * size_t(channels); ++i) {
      double v = frames[i] / 32768.0;
      sum += v * v;
    }
    levels.push_back(Level(sum / double((to - from) * size_t(channels))));
  }
  return levels;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// Each sound's levels padded to whole 4-byte units (16 sixths), as the starts count them.
std::vector<uint8_t> Pack(const std::vector<std::vector<uint8_t>>& sounds) {
  std::vector<uint8_t> out(4 + 4 * sounds.size(), 0);
  Put16(out, 0, uint32_t(sounds.size()));
  size_t data = out.size();
  for (size_t s = 0; s < sounds.size(); ++s) {
    Put16(out, 4 + 4 * s, uint32_t((out.size() - data) / 4));
    size_t at = out.size();
    out.resize(at + (sounds[s].size() + 15) / 16 * 4, 0);
    for (size_t k = 0; k < sounds[s].size(); ++k) out[at + k / 4] |= uint8_t(sounds[s][k] << (2 * (k % 4)));
  }
  return out;
}

uint32_t Be16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }

// Every sixth of every sound as the title's SoundGetChannelLevel reads it for channel 2 playing
// that sound at the middle of that sixth.
int List(const std::vector<uint8_t>& file) {
  if (file.size() < 4 || file.size() > kPackedLoadBufferBytes) {
    std::fprintf(stderr, "quarn-data levels: %zu bytes: not a level table the title's %u-byte block holds\n",
                 file.size(), kPackedLoadBufferBytes);
    return 1;
  }
  const uint32_t count = Be16(file, 0);
  const size_t data = 4 + 4 * size_t(count);
  if (data > file.size()) {
    std::fprintf(stderr, "quarn-data levels: %u sounds, but the file ends inside their starts\n", count);
    return 1;
  }
  GuestSession s(16u << 20);
  uint8_t* base = s.base();
  uint32_t table = s.heap().Alloc(kPackedLoadBufferBytes, true);
  rex::GuestWrite32(base, gPackedLoadBuffer, table);
  std::memcpy(rex::GuestHost(base, table), file.data(), file.size());
  auto& ch = rex::GuestRef<sound::SoundChannel>(
      base, gSoundChannels.addr + kVoiceChannel * uint32_t(sizeof(sound::SoundChannel)));
  constexpr int32_t kRate = 600;  // a sixth is 100 samples
  ch.active = 1;
  ch.finished = 0;
  ch.time_base = kRate;
  std::printf("sounds %u\n", count);
  for (uint32_t n = 0; n < count; ++n) {
    const size_t start = data + 4 * size_t(Be16(file, 4 + 4 * n));
    size_t end = file.size();
    for (uint32_t m = 0; m < count; ++m) {
      size_t other = data + 4 * size_t(Be16(file, 4 + 4 * m));
      if (other > start && other < end) end = other;
    }
    if (start > file.size()) {
      std::printf("sound %u: starts past the end of the file\n", n);
      continue;
    }
    std::string levels;
    ch.active_sound = int32_t(n);
    for (size_t k = 0; k < 4 * (end - start); ++k) {
      ch.position_samples = int32_t(100 * k + 50);
      levels += char('0' + s.Call(SoundGetChannelLevel, kVoiceChannel).u32());
    }
    // The padding of the last unit is silence: the sound has ended before it.
    while (levels.size() > 1 && levels.back() == '0') levels.pop_back();
    std::printf("sound %u: %zu sixths: %s\n", n, levels.size(), levels.c_str());
  }
  return 0;
}

int Write(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> sounds;
  for (int i = 0; i + 1 < argc; ++i) {
    std::vector<uint8_t> file;
    if (!ReadFile(argv[i], file)) {
      std::fprintf(stderr, "quarn-data levels: cannot read %s\n", argv[i]);
      return 1;
    }
    SoundInfo info;
    std::vector<int16_t> frames;
    std::string error;
    if (!DecodeSound(file, info, frames, error) || info.rate <= 0) {
      std::fprintf(stderr, "quarn-data levels: %s: %s\n", argv[i], error.empty() ? "no rate" : error.c_str());
      return 1;
    }
    sounds.push_back(Measure(info, frames));
  }
  std::vector<uint8_t> out = Pack(sounds);
  if (out.size() > kPackedLoadBufferBytes || (out.size() - 4 - 4 * sounds.size()) / 4 > 0xFFFF) {
    std::fprintf(stderr, "quarn-data levels: a table of %zu bytes is more than the title's block of %u\n", out.size(),
                 kPackedLoadBufferBytes);
    return 1;
  }
  std::ofstream o(argv[argc - 1], std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!o) {
    std::fprintf(stderr, "quarn-data levels: cannot write %s\n", argv[argc - 1]);
    return 1;
  }
  o.close();
  return List(out);
}

}  // namespace

int LevelsMain(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[0], "write") == 0) return Write(argc - 1, argv + 1);
  if (argc == 2 && std::strcmp(argv[0], "list") == 0) {
    std::vector<uint8_t> file;
    if (!ReadFile(argv[1], file)) {
      std::fprintf(stderr, "quarn-data levels: cannot read %s\n", argv[1]);
      return 1;
    }
    return List(file);
  }
  return Usage();
}

}  // namespace quarn::data
