// quarn-data sound encode|info|decode: writes the title's sound layouts from a WAV or raw input
// and reads any sound file back with the title's own identification and decoders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/file_bytes.h"
#include "tools/quarn_data/sound_reader.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace quarn::data {
namespace {

namespace enc = quarn::tools::sound;

// Turns WAV or headerless samples into one of several sound containers, describes or decodes such
// files, and makes test tones. Encode brings either input to one interleaved 16-bit buffer, checks
// channels and rate, then hands it to the encoder of the chosen format. Decode and Tone write
// headerless big-endian samples, the form Encode takes with --raw, so their output can be fed back
// in. SoundMain picks the handler by the first word and strips it, so each handler finds its own
// arguments from argv[0] on.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Reads n bytes as a little-endian number by starting at the highest one: the bytes 44 AC give
// 0xAC44, which is 44100. There is no bounds check, so callers must know that at + n lies within
// b.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// A 16-bit PCM WAV file: its interleaved samples, channels and rate.
bool ReadWav(const std::vector<uint8_t>& b, std::vector<int16_t>& pcm, int& channels, int32_t& rate,
             std::string& error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  bool fmt = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = Le(b, at + 4, 4);
    size_t body = at + 8;
    // A chunk that claims more than the file holds is cut to what is there, so a truncated
    // recording still yields its samples. The subtraction cannot wrap, because the loop condition
    // keeps body within the file. The cut also comes before the format chunk's test for 16 bytes,
    // which makes the reads up to body + 15 valid.
    if (size > b.size() - body) size = uint32_t(b.size() - body);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      if (Le(b, body, 2) != 1 || Le(b, body + 14, 2) != 16) {
        error = "only 16-bit PCM WAV files are read";
        return false;
      }
      channels = int(Le(b, body + 2, 2));
      rate = int32_t(Le(b, body + 4, 4));
      fmt = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && fmt) {
      // Samples are taken in pairs of bytes and an odd last byte is dropped: 5 bytes give 2
      // samples. Reading stops at the first data chunk that follows a format chunk; one that comes
      // earlier is skipped like an unknown chunk.
      for (size_t i = 0; i + 1 < size; i += 2) pcm.push_back(int16_t(Le(b, body + i, 2)));
      return true;
    }
    // RIFF chunks are padded to an even length that the size field leaves out. A chunk at 12 with
    // size 5 has its body at 20, so the next header is at 26, not 25.
    at = body + size + (size & 1);
  }
  error = "a WAV file without format and data chunks";
  return false;
}

int Encode(int argc, char** argv) {
  enc::OwnOptions o;
  std::string format = "own";
  bool raw = false;
  int channels = 0;
  int32_t rate = 0;
  std::vector<std::string> files;
  std::string samples = "16";
  uint32_t version = uint32_t(o.version);
  ArgReader args("sound", argc, argv);
  for (std::string a; args.Next(a);) {
    if (a == "--format") {
      args.Text(a, format);
    } else if (a == "--samples") {
      args.Text(a, samples);
    } else if (a == "--version") {
      args.Number(a, 3, 5, version);
    } else if (a == "--key") {
      std::string k;
      args.Text(a, k);
      // An unknown word becomes -1, which the check after the loop turns into a usage error,
      // whatever the format.
      o.key_mode = k == "none" ? 0 : k == "fixed" ? 8 : k == "count" ? 16 : -1;
    } else if (a == "--loop") {
      o.loop = true;
      if (args.Signed(a, INT32_MIN, INT32_MAX, o.loop_start)) args.Signed(a, INT32_MIN, INT32_MAX, o.loop_end);
    } else if (a == "--raw") {
      raw = true;
      if (args.Signed(a, INT32_MIN, INT32_MAX, rate)) args.Signed(a, INT32_MIN, INT32_MAX, channels);
    } else {
      files.push_back(a);
    }
  }
  o.version = int(version);
  // The sample forms each container keeps.
  enc::SampleForm form = samples == "8"       ? enc::SampleForm::k8
                         : samples == "mulaw" ? enc::SampleForm::kMuLaw
                         : samples == "split" ? enc::SampleForm::kSplit
                                              : enc::SampleForm::k16;
  // An unknown word for --samples has fallen back to k16 above, so it must be refused here or it
  // would silently encode as 16-bit. The own and tagged formats accept 16 alone.
  const bool form_ok = samples == "16" || (format == "chunked" && (samples == "8" || samples == "split")) ||
                       (format == "au" && (samples == "8" || samples == "mulaw")) ||
                       (format == "aiff" && samples == "8");
  if (!args.ok() || files.size() != 2 ||
      (format != "own" && format != "chunked" && format != "tagged" && format != "au" && format != "aiff") ||
      o.key_mode < 0 || !form_ok) {
    return kUsageError;
  }
  std::vector<uint8_t> in;
  if (!ReadInput("sound", files[0], in)) return 1;
  std::vector<int16_t> pcm;
  std::string error;
  if (raw) {
    // Raw input has the high byte first, so 12 34 becomes 0x1234, while the WAV reader takes the
    // low byte first. Raw data has no header, so its rate and channels come from the --raw option.
    for (size_t i = 0; i + 1 < in.size(); i += 2) pcm.push_back(int16_t(in[i] << 8 | in[i + 1]));
  } else if (!ReadWav(in, pcm, channels, rate, error)) {
    std::fprintf(stderr, "quarn-data sound: %s: %s\n", files[0].c_str(), error.c_str());
    return 1;
  }
  // This has to come before the trimming below, which divides by the channel count; a WAV header
  // can supply zero.
  if (channels != 1 && channels != 2) {
    std::fprintf(stderr, "quarn-data sound: the title's decoders take one or two channels, not %d\n", channels);
    return 1;
  }
  if (rate <= 0 || ((format == "tagged" || format == "aiff") && rate > 65535)) {
    std::fprintf(stderr, "quarn-data sound: a rate of %d cannot be written in this format\n", rate);
    return 1;
  }
  // Drops an incomplete last frame, so that the encoders get whole frames: 7 stereo samples become
  // 6.
  pcm.resize(pcm.size() / size_t(channels) * size_t(channels));
  std::vector<uint8_t> out;
  if (format == "own") {
    // The version, key and loop options reach the encoder through o, so they have an effect in
    // this format alone.
    o.channels = channels;
    o.rate = rate;
    enc::OwnFile own = enc::EncodeOwn(pcm, o);
    if (!own.error.empty()) {
      std::fprintf(stderr, "quarn-data sound: %s: %s\n", files[0].c_str(), own.error.c_str());
      return 1;
    }
    out = std::move(own.bytes);
  } else if (format == "chunked") {
    out = enc::EncodeChunked(pcm, channels, rate, form);
  } else if (format == "au") {
    out = enc::EncodeAu(pcm, channels, rate, form);
  } else if (format == "aiff") {
    out = enc::EncodeAiff(pcm, channels, rate, form);
  } else {
    out = enc::EncodeTagged(pcm, channels, rate);
  }
  if (!WriteFile(files[1], out)) {
    std::fprintf(stderr, "quarn-data sound: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

int Info(int argc, char** argv) {
  if (argc != 1) {
    return kUsageError;
  }
  std::vector<uint8_t> file;
  if (!ReadInput("sound", argv[0], file)) return 1;
  SoundInfo info;
  std::string error;
  if (!ReadSoundInfo(file, info, error)) {
    std::fprintf(stderr, "quarn-data sound: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::printf("format: %s\nchannels: %d\nrate: %d\nsamples: %d\n", info.format.c_str(), info.channels, info.rate,
              info.samples);
  if (info.loop) {
    std::printf("loop: %d-%d\n", info.loop_start, info.loop_end);
  } else {
    std::printf("loop: none\n");
  }
  return 0;
}

int Decode(int argc, char** argv) {
  if (argc != 2) {
    return kUsageError;
  }
  std::vector<uint8_t> file;
  if (!ReadInput("sound", argv[0], file)) return 1;
  SoundInfo info;
  std::vector<int16_t> frames;
  std::string error;
  if (!DecodeSound(file, info, frames, error)) {
    std::fprintf(stderr, "quarn-data sound: %s: %s\n", argv[0], error.c_str());
    return 1;
  }
  std::vector<uint8_t> out;
  out.reserve(frames.size() * 2);
  // The bytes go out high first, through an unsigned cast that keeps the bit pattern: -2 becomes
  // FF FE. Rate and channel count are not stored, so a later encode --raw must be given them.
  for (int16_t v : frames) {
    out.push_back(uint8_t(uint16_t(v) >> 8));
    out.push_back(uint8_t(v));
  }
  if (!WriteFile(argv[1], out)) {
    std::fprintf(stderr, "quarn-data sound: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace

// A sine tone at three quarters of full scale, faded in and out over 5 ms so that it starts
// and ends without a click; mono 16-bit big-endian samples, as --raw reads them. With --gate MS
// it sounds for MS, is silent for MS and so on, as syllables are (each burst faded alike). With
// --right HZ the tone is stereo, its right channel at HZ (frames left first).
int Tone(int argc, char** argv) {
  long gate_ms = 0;
  double right_hz = 0;
  while (argc >= 2 && (std::strcmp(argv[0], "--gate") == 0 || std::strcmp(argv[0], "--right") == 0)) {
    bool gate = std::strcmp(argv[0], "--gate") == 0;
    if (gate) {
      gate_ms = std::atol(argv[1]);
    } else {
      right_hz = std::atof(argv[1]);
    }
    argc -= 2;
    argv += 2;
    // A value that is zero, negative or not a number clears argc, which both ends this loop and
    // fails the count check below.
    if (gate ? gate_ms <= 0 : right_hz <= 0) argc = 0;
  }
  if (argc != 4) {
    return kUsageError;
  }
  double hz = std::atof(argv[0]);
  long ms = std::atol(argv[1]), rate = std::atol(argv[2]);
  if (hz <= 0 || ms <= 0 || ms > 60000 || rate < 1000 || rate > 192000) {
    std::fprintf(stderr, "quarn-data sound tone: a tone of %s Hz for %s ms at %s Hz cannot be made\n", argv[0], argv[1],
                 argv[2]);
    return kUsageError;
  }
  // At 48000 Hz, 1000 ms give 48000 samples and a fade of 240. The lowest accepted rate, 1000,
  // still gives a fade of 5, so the divisions by it are never by zero.
  size_t n = size_t(rate * ms / 1000), fade = size_t(rate / 200);
  // Without a gate the burst is the whole tone, so the silent half of the period is never reached.
  // The minimum of one sample keeps the modulo below from dividing by zero.
  size_t burst = gate_ms ? std::max<size_t>(size_t(rate * gate_ms / 1000), 1) : n;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    // The last burst may be cut short by the end of the tone, and len shrinks so that it still
    // fades out. With n 800 and burst 300, sample 700 has in = 100 and len = min(300, 800 - 600) =
    // 200.
    size_t in = i % (2 * burst), len = std::min(burst, n - (i - in));
    // The smallest of full level, rise and fall wins, so the first and last samples of a burst are
    // zero. The silent half is decided first, since len - 1 - in is unsigned and could wrap there.
    double edge = in >= burst ? 0.0 : std::min({1.0, double(in) / double(fade), double(len - 1 - in) / double(fade)});
    // A right_hz of 0 is skipped, which leaves the output mono. The phase follows i and not in, so
    // it runs on through the silences.
    for (double f : {hz, right_hz}) {
      if (f <= 0) continue;
      auto v = int16_t(std::lround(24576.0 * edge * std::sin(2.0 * M_PI * f * double(i) / double(rate))));
      out.push_back(uint8_t(uint16_t(v) >> 8));
      out.push_back(uint8_t(v));
    }
  }
  if (!WriteFile(argv[3], out)) {
    std::fprintf(stderr, "quarn-data sound: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

int SoundMain(int argc, char** argv) {
  if (argc >= 1 && std::strcmp(argv[0], "tone") == 0) return Tone(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "encode") == 0) return Encode(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "info") == 0) return Info(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "decode") == 0) return Decode(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "play") == 0) return SoundPlay(argc - 1, argv + 1);
  return kUsageError;
}

}  // namespace quarn::data
