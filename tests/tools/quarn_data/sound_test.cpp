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

}  // namespace
}  // namespace quarn::data
