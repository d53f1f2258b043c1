// quarn-data sound: files written by its encoder, read back by the title's own decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "tools/quarn_data/sound_reader.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace quarn::data {
namespace {

namespace fs = std::filesystem;
namespace enc = quarn::tools::sound;

void Save(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Be(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// A tone that is never 0, so each frame played stands out from the silence around it.
std::vector<int16_t> Tone(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) s.push_back(int16_t(9000 + 8000 * std::sin(i * 0.05 * (c + 1))));
  }
  return s;
}

// AU: the 24-byte header, then big-endian 16-bit samples.
std::vector<uint8_t> Au(uint32_t encoding, uint32_t rate, const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> b = {'.', 's', 'n', 'd'};
  Be(b, 24, 4);
  Be(b, uint32_t(pcm.size() * 2), 4);
  Be(b, encoding, 4);
  Be(b, rate, 4);
  Be(b, 1, 4);
  for (int16_t v : pcm) Be(b, uint16_t(v), 2);
  return b;
}

// AIFF, mono 16-bit: COMM (of `comm` payload bytes) declaring `frames`, SSND with the samples,
// then `trailing` bytes of another chunk. Rates of 65536 Hz and more take the next exponent.
std::vector<uint8_t> Aiff(uint32_t rate, uint32_t frames, const std::vector<int16_t>& pcm, uint32_t comm = 18,
                          size_t trailing = 0) {
  std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'};
  Be(b, comm, 4);
  Be(b, 1, 2);
  Be(b, frames, 4);
  Be(b, 16, 2);
  uint32_t e = 16398, m = rate;
  while (m > 0xFFFF) m >>= 1, ++e;
  Be(b, e, 2);
  Be(b, m, 2);
  b.resize(20 + comm, 0);
  b.insert(b.end(), {'S', 'S', 'N', 'D'});
  Be(b, uint32_t(8 + pcm.size() * 2), 4);
  Be(b, 0, 4);
  Be(b, 0, 4);
  for (int16_t v : pcm) Be(b, uint16_t(v), 2);
  if (trailing) {
    b.insert(b.end(), {'A', 'N', 'N', 'O'});
    Be(b, uint32_t(trailing), 4);
    b.resize(b.size() + trailing, 0x41);
  }
  uint32_t form = uint32_t(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(form >> (24 - 8 * i));
  return b;
}

// Frames of a captured WAV's left channel from the first that is not silent to the last.
size_t Sounding(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> left;
  for (size_t i = 44; i + 3 < wav.size(); i += 4) left.push_back(int16_t(wav[i] | wav[i + 1] << 8));
  auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return v != 0; });
  auto last = std::find_if(left.rbegin(), left.rend(), [](int16_t v) { return v != 0; });
  return first == left.end() ? 0 : size_t(left.rend() - last) - size_t(first - left.begin());
}

class SoundCommandTest : public ::testing::Test {
 protected:
  int Run(const std::string& args) {
    std::string cmd = std::string(QUARN_DATA_EXE) + " sound " + args + " >" + (dir / "out.txt").string() + " 2>&1";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Output() {
    auto b = Read(dir / "out.txt");
    return {b.begin(), b.end()};
  }
  quarn::test::TempDir dir{"quarn_sound"};
};

TEST_F(SoundCommandTest, EncodeInfoDecode) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < 3000; ++i) {
    pcm.push_back(int16_t(9000 * std::sin(i * 0.07)));
    pcm.push_back(int16_t(4000 * std::sin(i * 0.19)));
  }
  {
    auto wav = enc::EncodeChunked(pcm, 2, 32000);
    std::ofstream(dir / "in.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  }
  ASSERT_EQ(Run("encode --version 4 --key fixed --loop 320 2016 " + (dir / "in.wav").string() + " " +
                (dir / "a.own").string()),
            0)
      << Output();
  ASSERT_EQ(Run("info " + (dir / "a.own").string()), 0);
  EXPECT_EQ(Output(), "format: own\nchannels: 2\nrate: 32000\nsamples: 3000\nloop: 320-2016\n");
  ASSERT_EQ(Run("decode " + (dir / "a.own").string() + " " + (dir / "a.raw").string()), 0) << Output();
  enc::OwnOptions o;
  o.channels = 2;
  o.rate = 32000;
  o.version = 4;
  o.key_mode = 8;
  o.loop = true;
  o.loop_start = 320;
  o.loop_end = 2016;
  auto expected = enc::EncodeOwn(pcm, o);
  auto raw = Read(dir / "a.raw");
  ASSERT_EQ(raw.size(), 3000u * 4);
  for (size_t i = 0; i < 3000; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      size_t k = 4 * i + 2 * c;
      ASSERT_EQ(int16_t(raw[k] << 8 | raw[k + 1]), expected.reconstruction[c][i]) << i;
    }
  }
  ASSERT_EQ(Run("encode --format tagged " + (dir / "in.wav").string() + " " + (dir / "b.tag").string()), 0);
  ASSERT_EQ(Run("decode " + (dir / "b.tag").string() + " " + (dir / "b.raw").string()), 0) << Output();
  raw = Read(dir / "b.raw");
  ASSERT_EQ(raw.size(), pcm.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(int16_t(raw[2 * i] << 8 | raw[2 * i + 1]), pcm[i]) << i;
}

// Each container and sample form `encode` writes comes back through the title's decoders as the
// samples it was given, to the precision of its form.
TEST_F(SoundCommandTest, EveryContainerFormReadsBackAsTheTitleDecodesIt) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < 3000; ++i) {
    pcm.push_back(int16_t(9000 * std::sin(i * 0.07)));
    pcm.push_back(int16_t(-4000 * std::sin(i * 0.19)));
  }
  Save(dir / "stereo.wav", enc::EncodeChunked(pcm, 2, 24000));
  std::vector<int16_t> mono;
  for (size_t i = 0; i < pcm.size(); i += 2) mono.push_back(pcm[i]);
  Save(dir / "mono.wav", enc::EncodeChunked(mono, 1, 24000));
  struct Case {
    const char* options;
    const char* format;
    int channels;
    int tolerance;  // per sample
  };
  const Case cases[] = {
      {"--format au", "AU", 2, 0},
      {"--format au --samples 8", "AU", 1, 256},
      {"--format au --samples mulaw", "AU", 1, 300},
      {"--format aiff", "AIFF", 2, 0},
      {"--format aiff --samples 8", "AIFF", 1, 256},
      {"--format chunked --samples 8", "chunked", 2, 256},
      {"--format chunked --samples split", "chunked", 2, 0},
      {"--format chunked --samples split", "chunked", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + ", " + std::to_string(c.channels) + " channel(s)");
    const std::vector<int16_t>& in = c.channels == 2 ? pcm : mono;
    fs::path wav = dir / (c.channels == 2 ? "stereo.wav" : "mono.wav"), out = dir / "c.snd";
    ASSERT_EQ(Run(std::string("encode ") + c.options + " " + wav.string() + " " + out.string()), 0) << Output();
    ASSERT_EQ(Run("info " + out.string()), 0) << Output();
    EXPECT_EQ(Output(), std::string("format: ") + c.format + "\nchannels: " + std::to_string(c.channels) +
                            "\nrate: 24000\nsamples: 3000\nloop: none\n");
    ASSERT_EQ(Run("decode " + out.string() + " " + (dir / "c.raw").string()), 0) << Output();
    auto raw = Read(dir / "c.raw");
    ASSERT_EQ(raw.size(), in.size() * 2);
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i)
      worst = std::max(worst, std::abs(int16_t(raw[2 * i] << 8 | raw[2 * i + 1]) - in[i]));
    EXPECT_LE(worst, c.tolerance);
  }
  // Forms a container does not keep are refused with the usage.
  for (const char* bad : {"--format au --samples split", "--format aiff --samples mulaw", "--format own --samples 8",
                          "--format chunked --samples mulaw", "--format wav"}) {
    EXPECT_EQ(Run(std::string("encode ") + bad + " " + (dir / "mono.wav").string() + " " + (dir / "x").string()), 2)
        << bad;
  }
}

TEST_F(SoundCommandTest, FilesTheTitleRefusesExitWithOne) {
  std::vector<uint8_t> junk(100, 0x41);
  std::ofstream(dir / "junk", std::ios::binary).write(reinterpret_cast<const char*>(junk.data()), 100);
  EXPECT_EQ(Run("info " + (dir / "junk").string()), 1);
  EXPECT_NE(Output().find("not a sound file"), std::string::npos) << Output();
  EXPECT_EQ(Run("decode " + (dir / "junk").string() + " " + (dir / "x").string()), 1);
  EXPECT_EQ(Run("info " + (dir / "missing").string()), 1);
  EXPECT_EQ(Run("frobnicate"), 2);
  // Loops the players could not repeat exactly.
  auto wav = enc::EncodeChunked(std::vector<int16_t>(1000, 5), 1, 32000);
  std::ofstream(dir / "in.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  for (const char* loop : {"10 512", "0 500", "64 64", "0 1024", "-32 128"}) {
    EXPECT_EQ(
        Run(std::string("encode --loop ") + loop + " " + (dir / "in.wav").string() + " " + (dir / "l.own").string()), 1)
        << loop;
    EXPECT_NE(Output().find("the loop"), std::string::npos) << Output();
    EXPECT_FALSE(fs::exists(dir / "l.own")) << loop;
  }
}

// A capture of the mixer holds the file's decoded samples, once through its loop, with nothing
// before or between them but silence.
TEST_F(SoundCommandTest, PlayCapturesTheMixedOutput) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < 20000; ++i) pcm.push_back(int16_t(9000 + 8000 * std::sin(i * 0.05)));
  enc::OwnOptions o;
  o.rate = 48000;
  o.loop = true;
  o.loop_start = 3200;
  o.loop_end = 9600;
  auto own = enc::EncodeOwn(pcm, o);
  std::ofstream(dir / "a.own", std::ios::binary)
      .write(reinterpret_cast<const char*>(own.bytes.data()), std::streamsize(own.bytes.size()));
  ASSERT_EQ(Run("play " + (dir / "a.own").string() + " --capture " + (dir / "a.wav").string()), 0) << Output();
  auto wav = Read(dir / "a.wav");
  ASSERT_GT(wav.size(), 44u);
  std::vector<int16_t> left;
  for (size_t i = 44; i + 3 < wav.size(); i += 4) left.push_back(int16_t(wav[i] | wav[i + 1] << 8));
  size_t start = 0;
  while (start < left.size() && left[start] == 0) ++start;
  ASSERT_GE(left.size() - start, own.reconstruction[0].size());
  double num = 0, den = 0;
  for (size_t i = 0; i < own.reconstruction[0].size(); ++i) {
    num += double(left[start + i]) * own.reconstruction[0][i];
    den += double(own.reconstruction[0][i]) * own.reconstruction[0][i];
  }
  double gain = num / den, worst = 0;
  for (size_t i = 0; i < own.reconstruction[0].size(); ++i) {
    worst = std::max(worst, std::abs(left[start + i] - gain * own.reconstruction[0][i]));
  }
  EXPECT_GT(gain, 0.2);
  EXPECT_LT(worst, 2.0);
  size_t after = start + own.reconstruction[0].size();
  EXPECT_EQ(std::count(left.begin() + long(after), left.end(), 0), long(left.size() - after)) << "then silence";

  std::vector<uint8_t> junk(5000, 0x41);
  std::ofstream(dir / "junk", std::ios::binary).write(reinterpret_cast<const char*>(junk.data()), 5000);
  EXPECT_EQ(Run("play " + (dir / "junk").string() + " --capture " + (dir / "j.wav").string()), 1);
  EXPECT_EQ(Run("play"), 2);
}

// The players end each file at the end of its data: a stereo tagged file at its count per
// channel, a file cut short at its last byte, an AIFF whose COMM counts more frames than its
// SSND holds at the SSND's end.
TEST_F(SoundCommandTest, PlayEndsEachFileWhereItsDataDoes) {
  Save(dir / "stereo.wav", enc::EncodeChunked(Tone(4000, 2), 2, 48000));
  ASSERT_EQ(Run("encode --format tagged " + (dir / "stereo.wav").string() + " " + (dir / "a_stereo.tag").string()), 0)
      << Output();
  auto wav = enc::EncodeChunked(Tone(8000, 1), 1, 48000);
  wav.resize(44 + 2 * 3000);
  Save(dir / "b_cut.wav", wav);
  Save(dir / "c_long_comm.aiff", Aiff(48000, 6000, Tone(3000, 1), 18, 1000));
  enc::OwnOptions o;
  o.rate = 48000;
  auto own = enc::EncodeOwn(Tone(8000, 1), o).bytes;
  own.resize(own.size() / 2);
  Save(dir / "d_cut.own", own);
  struct Case {
    const char* file;
    int32_t count;    // the players' sample count
    size_t sounding;  // frames captured, 0: not compared
  };
  for (const Case& c : {Case{"a_stereo.tag", 4000, 4000}, Case{"b_cut.wav", 8000, 3000},
                        Case{"c_long_comm.aiff", 3000, 3000}, Case{"d_cut.own", 8000, 0}}) {
    SCOPED_TRACE(c.file);
    if (Run("play " + (dir / c.file).string() + " --capture " + (dir / "out.wav").string()) != 0) {
      ADD_FAILURE() << Output();
      continue;
    }
    EXPECT_NE(Output().find("played " + std::to_string(c.count) + " samples"), std::string::npos) << Output();
    if (c.sounding) {
      EXPECT_EQ(Sounding(Read(dir / "out.wav")), c.sounding);
    }
  }
}

// Heads no more of the file could make readable, and rates of 0, are refused at once: the
// player ends in its error state with the reason in the log, instead of preparing for ever.
TEST_F(SoundCommandTest, PlayRefusesHeadsItCanNeverPlay) {
  const std::string kUnknown = "format is not known", kRate = "a sample rate of 0";
  auto pcm = Tone(2000, 1);
  auto wav24 = enc::EncodeChunked(pcm, 1, 48000);
  wav24[32] = 3, wav24[34] = 24;
  auto wav32 = enc::EncodeChunked(pcm, 1, 48000);
  wav32[32] = 4, wav32[34] = 32;
  enc::OwnOptions o;
  o.rate = 48000;
  auto own = enc::EncodeOwn(pcm, o).bytes;
  std::fill(own.begin() + 8, own.begin() + 12, 0);
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    std::string why;
  };
  const Case cases[] = {
      {"a_law.au", Au(27, 48000, pcm), kUnknown},
      {"float.au", Au(6, 48000, pcm), kUnknown},
      {"short_comm.aiff", Aiff(48000, 2000, pcm, 16), kUnknown},
      {"one_sector.aiff", Aiff(48000, 500, Tone(500, 1)), "ended before its header"},
      {"int24.wav", wav24, kUnknown},
      {"int32.wav", wav32, kUnknown},
      {"96k.aiff", Aiff(96000, 2000, pcm), kRate},
      {"rate0.au", Au(3, 0, pcm), kRate},
      {"rate0.tag", enc::EncodeTagged(pcm, 1, 0), kRate},
      {"rate0.wav", enc::EncodeChunked(pcm, 1, 0), kRate},
      {"rate0.own", own, kRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Save(dir / c.file, c.bytes);
    EXPECT_EQ(Run("play " + (dir / c.file).string() + " --capture " + (dir / "out.wav").string()), 1);
    EXPECT_NE(Output().find("the player ended in state 6"), std::string::npos) << Output();
    EXPECT_NE(Output().find(c.why), std::string::npos) << Output();
  }
}

// info and decode read a file as the players do: the declared count and no more, an AIFF in
// its sectors; a file cut short is named so.
TEST_F(SoundCommandTest, DecodeReadsAsThePlayersDo) {
  // 8-bit mono of 1,001 samples: the pad byte and a chunk behind the data are not samples.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                              0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0xE9, 3,   0,   0};
  for (int i = 0; i < 1001; ++i) wav.push_back(uint8_t(0x90 + i % 32));
  wav.push_back(0x80);
  wav.insert(wav.end(), {'L', 'I', 'S', 'T', 64, 0, 0, 0});
  wav.resize(wav.size() + 64, 0x41);
  Save(dir / "odd.wav", wav);
  ASSERT_EQ(Run("decode " + (dir / "odd.wav").string() + " " + (dir / "odd.raw").string()), 0) << Output();
  auto raw = Read(dir / "odd.raw");
  ASSERT_EQ(raw.size(), 1001u * 2);
  EXPECT_EQ(int16_t(raw[2000] << 8 | raw[2001]), int16_t((0x90 + 1000 % 32 - 128) * 256));

  auto pcm = Tone(1400, 1);
  auto aiff = Aiff(48000, 1400, pcm);
  ASSERT_LT(aiff.size(), 4096u);
  Save(dir / "small.aiff", aiff);
  ASSERT_EQ(Run("info " + (dir / "small.aiff").string()), 0) << Output();
  EXPECT_EQ(Output(), "format: AIFF\nchannels: 1\nrate: 48000\nsamples: 1400\nloop: none\n");
  ASSERT_EQ(Run("decode " + (dir / "small.aiff").string() + " " + (dir / "small.raw").string()), 0) << Output();
  raw = Read(dir / "small.raw");
  ASSERT_EQ(raw.size(), pcm.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(int16_t(raw[2 * i] << 8 | raw[2 * i + 1]), pcm[i]) << i;

  auto cut = enc::EncodeChunked(Tone(3000, 2), 2, 48000);
  cut.resize(cut.size() / 2);
  Save(dir / "cut.wav", cut);
  EXPECT_EQ(Run("decode " + (dir / "cut.wav").string() + " " + (dir / "cut.raw").string()), 1);
  EXPECT_NE(Output().find("cut short: it ends after 1494 of its 3000 samples"), std::string::npos) << Output();
}

// A voice of syllables a third of a second long: its level table, read back through the title's
// level reader, is loud in the syllables and silent between them; a table that ends inside its
// own starts is refused.
TEST_F(SoundCommandTest, LevelsFollowTheVoice) {
  const std::string raw = (dir / "v.raw").string(), voice = (dir / "v.own").string(), other = (dir / "w.own").string(),
                    table = (dir / "v.levels").string();
  ASSERT_EQ(Run("tone --gate 333 440 1000 24000 " + raw), 0) << Output();
  ASSERT_EQ(Run("encode --raw 24000 1 " + raw + " " + voice), 0) << Output();
  ASSERT_EQ(Run("tone 440 300 24000 " + raw), 0) << Output();
  ASSERT_EQ(Run("encode --raw 24000 1 " + raw + " " + other), 0) << Output();
  auto levels = [&](const std::string& args) {
    std::string cmd = std::string(QUARN_DATA_EXE) + " levels " + args + " >" + (dir / "out.txt").string() + " 2>&1";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  };
  ASSERT_EQ(levels("write " + voice + " " + other + " " + table), 0) << Output();
  ASSERT_EQ(levels("list " + table), 0) << Output();
  EXPECT_NE(Output().find("sounds 2"), std::string::npos) << Output();
  EXPECT_NE(Output().find("sound 0: 6 sixths: 330033"), std::string::npos) << Output();
  EXPECT_NE(Output().find("sound 1: 2 sixths: 33"), std::string::npos) << Output();
  // The header, two starts and the data: 4 + 8 + 4 + 4 bytes.
  EXPECT_EQ(Read(table).size(), 20u);

  std::vector<uint8_t> cut = Read(table);
  cut.resize(6);
  Save(dir / "cut.levels", cut);
  EXPECT_EQ(levels("list " + (dir / "cut.levels").string()), 1) << Output();
}

}  // namespace
}  // namespace quarn::data
