// Start-up's bank step on the built game data: the five heads, the three directory images and
// the start-up file, then entries read and decompressed as the image loader and scripts do.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/built_image.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "title/pmw/streams.h"
#include "title/sound/globals.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> HostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), {}};
}

class BanksE2eTest : public GuestTest {
 protected:
  void SetUp() override { LoadBuiltImage(env); }
  uint32_t Word(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  std::vector<uint8_t> Bytes(uint32_t addr, size_t n) {
    const uint8_t* p = rex::GuestHost(base, addr);
    return {p, p + n};
  }
  uint32_t PollToEnd() {
    uint32_t r = 1;
    for (int i = 0; i < 20000 && r == 1; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // while the file worker reads
      r = env.Call(SoundPollLoad).u32();
    }
    return r;
  }
  fs::path data = QUARN_TEST_DATA;
  fs::path work = QUARN_TEST_DATA_WORK;
};

TEST_F(BanksE2eTest, StartUpLoadsTheBanksDirectoriesAndStartUpFile) {
  GameFiles files(env, data);
  GameFiles::AllocSoundBuffers(env);
  LogCapture log("sound");
  env.Call(SoundLoadBanks);
  const uint32_t kinds[] = {4, 3, 4, 3, 4}, sizes[] = {2048, 32768, 2048, 32768, 2048};
  for (uint32_t n = 0; n < kSoundBankCount; ++n) {
    EXPECT_EQ(Word(gSoundBankKinds, n), kinds[n]) << n;
    EXPECT_EQ(Word(gSoundBankSizes, n), sizes[n]) << n;
  }
  const uint32_t counts[] = {3, 2, 2};  // sounds in voice, effects, music
  const char* names[] = {"voice", "effects", "music"};
  for (uint32_t k = 0; k < kSoundDirCount; ++k) {
    EXPECT_TRUE(log.Contains("directory image " + std::to_string(k) + " (game:\\sound\\" + names[k] + ".qar) loaded"));
    EXPECT_EQ(rex::GuestRef<pmw::PmwDirectory>(base, Word(gSoundWorkBuffers, k)).count, counts[k]) << k;
  }
  auto startup = HostFile(data / "sound" / "startup.dat");
  ASSERT_NE(Word(gSoundExtraBuffer), 0u);
  EXPECT_EQ(env.heap().Size(Word(gSoundExtraBuffer)), 2048u);
  EXPECT_EQ(Bytes(Word(gSoundExtraBuffer), startup.size()), startup);

  // The character, compressed in bank 0 (tagged) and stored in bank 3 (untagged).
  auto character = HostFile(work / "images" / "character.img");
  uint32_t read = env.heap().Alloc(0x10000, true), out = env.heap().Alloc(0x10000, true);
  env.Call(SoundLoadBankEntry, 0u, 1u, read);
  ASSERT_EQ(PollToEnd(), 0u);
  env.Call(SoundDecompressBegin, read, out);
  int steps = 1;
  while (env.Call(SoundDecompressStep).u32() == 0) ++steps;
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(Bytes(out, character.size()), character);
  env.Call(SoundLoadBankEntry, 3u, 0u, read);
  ASSERT_EQ(PollToEnd(), 0u);
  EXPECT_EQ(Bytes(read, character.size()), character);
}

TEST_F(BanksE2eTest, MissingGameDataLeavesUntaggedBanksAndAllocatesNothing) {
  TempDir empty;
  GameFiles files(env, empty.path());
  GameFiles::AllocSoundBuffers(env);
  LogCapture log("sound");
  uint32_t in_use = env.heap().bytes_in_use();
  env.Call(SoundLoadBanks);
  for (uint32_t n = 0; n < kSoundBankCount; ++n) EXPECT_EQ(Word(gSoundBankKinds, n), 3u) << n;
  EXPECT_EQ(Word(gSoundExtraBuffer), 0u);
  EXPECT_EQ(env.heap().bytes_in_use(), in_use);
  EXPECT_TRUE(log.Contains("game:\\sound\\startup.dat is missing or empty; nothing allocated"));
  EXPECT_TRUE(log.Contains("directory image 0 (game:\\sound\\voice.qar) failed to load"));
}

}  // namespace
}  // namespace quarn::test
