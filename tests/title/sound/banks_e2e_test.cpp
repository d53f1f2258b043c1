// Start-up's bank step on the built game data: the five heads, the three directory images and
// the start-up file, then entries read and decompressed as the image loader and scripts do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "tests/support/built_image.h"
#include "tests/support/game_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/pmw.h"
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

// The test data's banks and archives, cut or flipped by the test: what start-up says of each, and
// what an entry read afterwards gives.
struct Damage {
  const char* name;
  const char* file;  // under the game data
  uintmax_t bytes;   // what is left of it (the whole when larger)
  std::vector<std::string> logged;
  uint32_t bank, entry;
  int refused_dir = -1;                  // the directory image that start-up refuses
  std::pair<uintmax_t, char> flip = {};  // a byte set, when its value is not 0
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedDataTest : public BanksE2eTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedDataTest, IsToldAndLoadsNothing) {
  const Damage& d = GetParam();
  TempDir data;
  for (const char* folder : {"bank", "sound"}) fs::copy(BanksE2eTest::data / folder, data / folder);
  if (d.bytes < fs::file_size(data / d.file)) fs::resize_file(data / d.file, d.bytes);
  if (d.flip.second) {
    std::fstream f(data / d.file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(d.flip.first));
    f.put(d.flip.second);
  }
  GameFiles files(env, data.path());
  GameFiles::AllocSoundBuffers(env);
  LogCapture log("sound");
  env.Call(SoundLoadBanks);
  uint32_t read = env.heap().Alloc(0x10000, true);
  std::fill_n(rex::GuestHost(base, read), 2048, 0xEE);
  env.Call(SoundLoadBankEntry, d.bank, d.entry, read);
  EXPECT_EQ(PollToEnd(), 0u) << "the load completes: no disc error";
  for (const auto& line : d.logged) EXPECT_TRUE(log.Contains(line)) << line << testing::PrintToString(log.lines());
  EXPECT_EQ(Bytes(read, 2048), std::vector<uint8_t>(2048, 0)) << "nothing earlier is left";
  if (d.refused_dir >= 0) {
    uint32_t k = uint32_t(d.refused_dir), out = env.heap().Alloc(16, true);
    EXPECT_EQ(rex::GuestRef<pmw::PmwDirectory>(base, Word(gSoundWorkBuffers, k)).count, 0u);
    EXPECT_EQ(env.Call(PmwFileGetLocation, k, 0, 0u, out, out + 4, out + 8).s32(), -3) << "none of its files plays";
    EXPECT_FALSE(log.Contains("directory image " + std::to_string(k) + " (game:\\sound\\music.qar) loaded"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDataTest,
    testing::Values(
        Damage{"EmptyBank",
               "bank/bank1.lnk",
               0,
               {"bank 1 (game:\\bank\\bank1.lnk): the file holds 0 bytes, shorter than its head of 32768 bytes; the "
                "bank is refused",
                "bank 1 entry 1 (game:\\bank\\bank1.lnk): the bank's head was cut short; nothing loaded"},
               1,
               1},
        Damage{"UntaggedHeadCutToASector",
               "bank/bank3.lnk",
               2048,
               {"bank 3 (game:\\bank\\bank3.lnk): the file holds 2048 bytes, shorter than its head of 4096 bytes"},
               3,
               0},
        Damage{"TaggedBankCutAfterItsHead",
               "bank/bank0.lnk",
               2048,
               {"bank 0 entry 1 (game:\\bank\\bank0.lnk): sectors 2 to 2 run past the file's end at sector 1; "
                "nothing loaded"},
               0,
               1},
        // "LNK5" is no tag: entry 0 is then the first 8 bytes, its start the tag's letters.
        Damage{"TagFlipped",
               "bank/bank0.lnk",
               UINTMAX_MAX,
               {"bank 0 entry 0 (game:\\bank\\bank0.lnk): sectors 894127708 to 894128731 run past the file's end at "
                "sector 29; nothing loaded"},
               0,
               0,
               -1,
               {3, '5'}},
        // The archive's two files end at sector 27; ten sectors are left. The entry read is whole.
        Damage{"MusicArchiveCutShort",
               "sound/music.qar",
               20480,
               {"directory image 2 (game:\\sound\\music.qar): its table names sectors up to 27, past the archive's "
                "end (10 sectors); the archive is refused"},
               0,
               20,
               2}),
    [](const auto& info) { return std::string(info.param.name); });

// A bank file that is not there is named once, by the file it would be, and its entries fail
// as an unreadable file does without opening it again.
TEST_F(BanksE2eTest, AMissingBankIsNamedOnceByItsHostFile) {
  TempDir data;
  for (const char* folder : {"bank", "sound"}) fs::copy(BanksE2eTest::data / folder, data / folder);
  fs::remove(data / "bank" / "bank2.lnk");
  GameFiles files(env, data.path());
  GameFiles::AllocSoundBuffers(env);
  LogCapture sound("sound"), pmw("pmw");
  env.Call(SoundLoadBanks);
  uint32_t read = env.heap().Alloc(0x10000, true);
  for (int attempt = 0; attempt < 5; ++attempt) {
    env.Call(SoundLoadBankEntry, 2u, 0u, read);
    EXPECT_EQ(PollToEnd(), 2u);
  }
  std::string host = (data / "bank" / "bank2.lnk").string();
  EXPECT_TRUE(sound.Contains("bank 2: its file " + host + " (game:\\bank\\bank2.lnk) is missing"))
      << testing::PrintToString(sound.lines());
  size_t naming = 0;
  for (const auto* log : {&sound, &pmw}) {
    for (const auto& line : log->lines()) naming += line.find("bank2.lnk") != std::string::npos;
  }
  EXPECT_EQ(naming, 1u) << testing::PrintToString(sound.lines()) << testing::PrintToString(pmw.lines());
  EXPECT_EQ(Word(gSoundBankKinds, 2), 3u) << "untagged, as a head of zeros";
}

// A file number that the archive does not hold: the report says which number and which archive.
TEST_F(BanksE2eTest, ALookupPastTheArchiveNamesTheNumberAndTheArchive) {
  GameFiles files(env, data);
  GameFiles::AllocSoundBuffers(env);
  env.Call(SoundLoadBanks);
  LogCapture pmw("pmw");
  uint32_t out = env.heap().Alloc(16, true);
  EXPECT_EQ(env.Call(PmwFileGetLocation, 2, 9, 0u, out, out + 4, out + 8).s32(), -3);
  EXPECT_EQ(env.Call(PmwFileGetLocation, 7, 0, 0u, out, out + 4, out + 8).s32(), -3);
  EXPECT_TRUE(pmw.Contains("bad file number: file 9 of directory 2 (game:\\sound\\music.qar), which holds 2"))
      << testing::PrintToString(pmw.lines());
  EXPECT_TRUE(pmw.Contains("bad directory id: directory 7 (file 0)")) << testing::PrintToString(pmw.lines());
}

}  // namespace
}  // namespace quarn::test
