// Bank files: the head's two forms, where an entry is read from, and entries that cannot be read.
#include "tests/title/sound/loader_fixture.h"

namespace quarn::test {
namespace {

// Bank files are built in memory, loaded through the sound loader and checked by which sectors an
// entry read returns. AddBank writes the file, loads its head and has the head checked, which
// settles the bank's kind and head size; ReadEntry then starts a load and polls it to its end.
// Sectors are filled with their own number, so the data read tells where it came from. Numbers in
// a head are little-endian.
void PutLe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class BankTest : public LoaderTest {
 protected:
  // A bank of `sectors` sectors, each sector's bytes its number; the head as given.
  std::vector<uint8_t>& AddBank(uint32_t n, const std::string& name, const std::vector<uint8_t>& head,
                                uint32_t sectors = 40) {
    auto& f = dev.files[name];
    f.assign(size_t(sectors) * 2048, 0);
    // The number is kept in one byte, so it is unique for up to 256 sectors.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i / 2048);
    // The head goes on top of the numbered bytes; what it does not cover in sector 0 stays 0.
    std::copy(head.begin(), head.end(), f.begin());
    NameBank(n, name);
    env.Call(SoundLoadFilePart, env.Read32(gSoundBankFileNames.addr + 4 * n),
             env.Read32(gSoundBankBuffers.addr + 4 * n), 0u, kSoundBankHeadSectors[n]);
    // The check works on the head in guest memory, so it has to follow the load above.
    env.Call(SoundCheckBankHeader, n);
    return f;
  }
  // The tag takes 4 bytes without a terminator, the head size the next 4, and entries of 8 bytes
  // follow. Under a tag other than LNK4 those first 8 bytes count as entry 0, so the first pair
  // given here becomes entry 1.
  static std::vector<uint8_t> Head(const char* tag, uint32_t head_size,
                                   std::vector<std::pair<uint32_t, uint32_t>> entries) {
    std::vector<uint8_t> h(8 + 8 * entries.size());
    std::memcpy(h.data(), tag, 4);
    PutLe32(h, 4, head_size);
    for (size_t i = 0; i < entries.size(); ++i) {
      PutLe32(h, 8 + 8 * i, entries[i].first);
      PutLe32(h, 12 + 8 * i, entries[i].second);
    }
    return h;
  }
  uint32_t Kind(uint32_t n) { return env.Read32(gSoundBankKinds.addr + 4 * n); }
  uint32_t HeadSize(uint32_t n) { return env.Read32(gSoundBankSizes.addr + 4 * n); }
  // Reads the entry; the poll's end and the sectors read (the first byte of each sector).
  std::pair<uint32_t, std::vector<uint8_t>> ReadEntry(uint32_t n, uint32_t i) {
    // The filler is neither zero nor a sector number in use, so leftover buffer contents can be
    // told from loaded data.
    Fill(kBuffer, 0x8000, 0xEE);
    dev.read_counts.clear();
    env.Call(SoundLoadBankEntry, n, i, kBuffer);
    uint32_t r = PollToEnd();
    // A load may be split into several reads, so their counts are added up.
    int32_t count = 0;
    for (int32_t c : dev.read_counts) count += c;
    std::vector<uint8_t> sectors;
    for (int32_t s = 0; s < count; ++s) sectors.push_back(rex::GuestHost(base, kBuffer)[2048 * s]);
    return {r, sectors};
  }
};

TEST_F(BankTest, EntriesAreReadFromTheDataArea) {
  // "LNK4" with head 16,384: entry 0 at bytes 8-15, start 3 size word 10 -> sectors 11-15.
  AddBank(0, "tagged", Head("LNK4", 16384, {{3, 10}}));
  EXPECT_EQ(Kind(0), 4u);
  EXPECT_EQ(HeadSize(0), 16384u);
  // The head's 16384 bytes are 8 sectors, plus start 3 gives sector 11. The size word counts units
  // of 1024 bytes, so 10 is 5 sectors.
  EXPECT_EQ(ReadEntry(0, 0), (std::pair<uint32_t, std::vector<uint8_t>>{0, {11, 12, 13, 14, 15}}));

  // "LNK5" is untagged: entry 0 is the first 8 bytes, the data area starts at sector 16.
  auto untagged = Head("LNK5", 0, {{0, 7}});
  AddBank(1, "untagged", untagged);
  EXPECT_EQ(Kind(1), 3u);
  EXPECT_EQ(HeadSize(1), 32768u);
  // Size word 7 is halved and rounded down to 3 sectors.
  EXPECT_EQ(ReadEntry(1, 1), (std::pair<uint32_t, std::vector<uint8_t>>{0, {16, 17, 18}}));

  // A head of 10,000 bytes: the data area starts at sector 4.
  AddBank(2, "odd", Head("LNK4", 10000, {{0, 2}, {1, 5}}));
  // 10000 / 2048 rounds down to 4, and start 1 makes it sector 5; size word 5 gives 2 sectors.
  EXPECT_EQ(ReadEntry(2, 1), (std::pair<uint32_t, std::vector<uint8_t>>{0, {5, 6}}));
  EXPECT_EQ(ReadEntry(2, 0).second, std::vector<uint8_t>{4});
}

TEST_F(BankTest, EntriesThatCannotBeReadFailTheLoad) {
  // The first size word is negative when read as signed, and half of it is the -1073741824 sectors
  // in the message.
  auto head = Head("LNK4", 4096, {{0, 0x80000000u}, {0, 0x20}});
  head.resize(4096);
  // Entry 510 begins at byte 8 + 8 * 510 = 4088 and ends exactly at the 4096 bytes loaded.
  PutLe32(head, 8 + 8 * 510, 1);  // the last entry the loaded head holds
  PutLe32(head, 12 + 8 * 510, 2);
  AddBank(2, "b2", head);
  auto untagged = Head("QQQQ", 0, {});
  untagged.resize(4096);
  // Without a tag the table starts at byte 0, so the last entry is one higher, 511, at the same
  // byte 4088.
  PutLe32(untagged, 8 * 511, 1);
  PutLe32(untagged, 8 * 511 + 4, 2);
  AddBank(3, "b3", untagged);
  // Eight sectors are 16384 bytes, half of what entry 1 needs: size word 0x20 is 16 sectors, or
  // 32768 bytes.
  uint32_t small = env.heap().Alloc(8 * 2048, true);
  struct Case {
    const char* what;
    uint32_t bank, entry, buffer;
    uint32_t result;
    const char* logged;
  };
  const Case cases[] = {
      {"the last tagged entry of the head", 2, 510, kBuffer, 0, nullptr},
      {"the last untagged entry of the head", 3, 511, kBuffer, 0, nullptr},
      {"a tagged entry past the head", 2, 511, kBuffer, 2, "bank 2 entry 511 (b2): past the loaded head"},
      {"an untagged entry past the head", 3, 512, kBuffer, 2, "bank 3 entry 512 (b3): past the loaded head"},
      {"a negative sector count", 2, 0, kBuffer, 2, "bank 2 entry 0 (b2): a read of -1073741824 sectors"},
      {"an entry larger than its buffer", 2, 1, small, 2, "bank 2 entry 1 (b2): 32768 bytes do not fit"},
      {"no such bank", 5, 0, kBuffer, 2, "bank 5 entry 0: no such bank"},
      {"no such bank, from a byte", 255, 0, kBuffer, 2, "bank 255 entry 0: no such bank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture lines("sound");
    env.Call(SoundLoadBankEntry, c.bank, c.entry, c.buffer);
    EXPECT_EQ(PollToEnd(), c.result);
    if (c.logged) {
      EXPECT_TRUE(lines.Contains(c.logged)) << testing::PrintToString(lines.lines());
    }
    // A refused load must not leave a file handle open either.
    EXPECT_EQ(HandlesInUse(), 0);
  }
}

TEST_F(BankTest, EntriesThatHoldNothingLoadNothing) {
  // A bank of 40 sectors, data from sector 2: two entries, then the head's zero padding.
  AddBank(2, "b2", Head("LNK4", 4096, {{30, 40}, {0, 1}, {36, 4}, {38, 4}, {40, 2}}));
  struct Case {
    const char* what;
    uint32_t entry;
    const char* logged;  // null: read as usual
  };
  const Case cases[] = {
      {"sectors past the file's end", 0, "bank 2 entry 0 (b2): sectors 32 to 51 run past the file's end at sector 40"},
      {"a size word of 1", 1, "bank 2 entry 1 (b2): an entry of 0 sectors; nothing loaded"},
      {"the last sectors of the file", 2, nullptr},
      {"one sector past the end", 3, "bank 2 entry 3 (b2): sectors 40 to 41 run past"},
      {"starting past the end", 4, "bank 2 entry 4 (b2): sectors 42 to 42 run past"},
      {"an entry past the table, from the padding", 20, "bank 2 entry 20 (b2): an entry of 0 sectors"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture lines("sound");
    auto [result, sectors] = ReadEntry(2, c.entry);
    // An entry with nothing to read ends with 0, unlike the refused ones above, which end with 2.
    EXPECT_EQ(result, 0u) << "the load completes";
    EXPECT_EQ(HandlesInUse(), 0);
    if (!c.logged) {
      EXPECT_EQ(sectors, (std::vector<uint8_t>{38, 39}));
      continue;
    }
    EXPECT_TRUE(lines.Contains(c.logged)) << testing::PrintToString(lines.lines());
    EXPECT_TRUE(sectors.empty());
    // The filler must be gone from the first sector, so the caller finds zeros and not old data.
    const uint8_t* p = rex::GuestHost(base, kBuffer);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 2048), std::vector<uint8_t>(2048, 0)) << "nothing earlier is left";
  }
}

TEST_F(BankTest, MissingBankIsUntaggedAndReadsNothing) {
  NameBank(4, "absent");
  env.Call(SoundLoadFilePart, env.Read32(gSoundBankFileNames.addr + 16), env.Read32(gSoundBankBuffers.addr + 16), 0u,
           2u);
  env.Call(SoundCheckBankHeader, 4u);
  // Without the tag the bank falls back to the untagged form and its fixed head size, even though
  // no file was opened.
  EXPECT_EQ(Kind(4), 3u);
  EXPECT_EQ(HeadSize(4), 32768u);
  env.Call(SoundLoadBankEntry, 4u, 0u, kBuffer);
  EXPECT_EQ(PollToEnd(), 2u) << "its file cannot be opened";
}

}  // namespace
}  // namespace quarn::test
