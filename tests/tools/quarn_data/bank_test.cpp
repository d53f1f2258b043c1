// quarn-data bank: banks written in both forms and read back through the title's loader, bank
// and decompression functions, and the command line on the same path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "tools/quarn_data/bank.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace quarn::data {
namespace {

// Repeats a cycle of seven letters in an order set by `seed`: 3 gives a, d, g, c, f, b, e. The
// remainder stays below 7, so the string's closing zero is never picked. Such short cycles
// compress well, and different seeds keep the entries apart.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t("abcdefg"[(i * seed) % 7]);
  return v;
}

TEST(BankTest, EntriesReadBackWhereTheTitleFindsThem) {
  auto text = Pattern(100000, 3);
  // One compressed item and two raw ones. The raw sizes need 3 sectors with padding (5000) and
  // exactly 1 without (2048).
  std::vector<BankEntry> entries = {
      {lzx::EncodeItem(text.data(), text.size(), 0x8000)}, {Pattern(5000, 5)}, {Pattern(2048, 1)}};
  struct Case {
    bool tagged;
    uint32_t slot;
    uint32_t data_sector;
  };
  // The data starts right after the head: 2048 bytes of head put it at sector 1, and 32768 bytes
  // put it at sector 16.
  for (const Case& c : {Case{true, 0, 1}, Case{false, 2, 16}, Case{true, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << (c.tagged ? "tagged" : "untagged") << " as bank " << c.slot);
    std::vector<uint8_t> bank;
    std::string error;
    ASSERT_TRUE(BuildBank(entries, c.tagged, bank, error)) << error;
    ListedBank listed;
    ASSERT_TRUE(ListBank(bank, c.slot, listed, error)) << error;
    EXPECT_EQ(listed.tagged, c.tagged);
    EXPECT_EQ(listed.head_bytes, c.tagged ? 2048u : 32768u);
    // The compressed length depends on the encoder, so the expected sector count is worked out
    // from the item and not written as a number.
    uint32_t item_sectors = uint32_t((entries[0].bytes.size() + 2047) / 2048);
    ASSERT_EQ(listed.entries.size(), 3u);
    // Entries follow each other without gaps, so each first sector is the sum of the sectors
    // before it. A raw entry is listed at its padded size, 5000 bytes as 3 * 2048 = 6144, while a
    // compressed one is listed at the size it unpacks to.
    const ListedBankEntry want[] = {{0, c.data_sector, item_sectors, true, 100000},
                                    {1, c.data_sector + item_sectors, 3, false, 6144},
                                    {2, c.data_sector + item_sectors + 3, 1, false, 2048}};
    for (size_t i = 0; i < 3; ++i) {
      const auto& e = listed.entries[i];
      // Compares the fields as tuples of references, so one failure shows the whole entry.
      EXPECT_EQ(std::tie(e.index, e.first_sector, e.sectors, e.compressed, e.size),
                std::tie(want[i].index, want[i].first_sector, want[i].sectors, want[i].compressed, want[i].size))
          << i;
    }
  }
}

TEST(BankTest, OnlyTheLoadedHeadsEntriesAreReached) {
  // 600 is more than the 511 entries bank 2 can reach, so there the loaded head sets the limit and
  // not the bank's own count.
  std::vector<BankEntry> many(600, BankEntry{Pattern(10, 1)});
  std::vector<uint8_t> bank;
  std::string error;
  ASSERT_TRUE(BuildBank(many, true, bank, error)) << error;
  ListedBank listed;
  ASSERT_TRUE(ListBank(bank, 2, listed, error)) << error;
  EXPECT_EQ(listed.entries.size(), 511u) << "bank 2 loads 2 sectors of head: entries 0 to 510";
  // The same bytes read as bank 0 give all 600, so how much is reached depends on the slot and not
  // on the file. `listed` is reused, which works only because ListBank replaces the earlier
  // entries instead of adding to them.
  ASSERT_TRUE(ListBank(bank, 0, listed, error)) << error;
  EXPECT_EQ(listed.entries.size(), 600u);
}

// A number kept free is an entry of 0 sectors; the entries after it keep their numbers, also
// behind an empty entry 0, whose table words are the head's zero padding.
TEST(BankTest, EmptyEntriesKeepTheNumbersAfterThem) {
  // The second field marks a number as kept free on purpose. An entry with no bytes and no mark is
  // refused by BuildBank, as the test of failing banks checks.
  std::vector<BankEntry> entries = {{{}, true}, {Pattern(3000, 1)}, {{}, true}, {Pattern(10, 2)}};
  for (bool tagged : {true, false}) {
    SCOPED_TRACE(tagged ? "tagged" : "untagged");
    std::vector<uint8_t> bank;
    std::string error;
    ASSERT_TRUE(BuildBank(entries, tagged, bank, error)) << error;
    ListedBank listed;
    ASSERT_TRUE(ListBank(bank, tagged ? 0 : 1, listed, error)) << error;
    uint32_t data = tagged ? 1 : 16;
    ASSERT_EQ(listed.entries.size(), 4u);
    // An empty entry is given the sector where the next data begins, so it shares its first sector
    // with the entry after it: 0 with 1, and 2 with 3. The 3000 bytes take 2 sectors and the 10
    // bytes take 1.
    const uint32_t sectors[] = {0, 2, 0, 1}, first[] = {data, data, data + 2, data + 2};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(listed.entries[i].index, i);
      EXPECT_EQ(listed.entries[i].sectors, sectors[i]) << i;
      EXPECT_EQ(listed.entries[i].first_sector, first[i]) << i;
    }
    // Empty entries add nothing to the file: head plus 3 sectors is 4 * 2048 = 8192 bytes tagged
    // and 19 * 2048 = 38912 untagged.
    EXPECT_EQ(bank.size(), (data + 3) * 2048u);
  }
}

TEST(BankTest, BanksThatCannotBeWrittenOrRead) {
  std::vector<uint8_t> bank;
  std::string error;
  EXPECT_FALSE(BuildBank({{Pattern(10, 1)}, {}}, true, bank, error));
  EXPECT_EQ(error, "entry 1 is empty");
  EXPECT_FALSE(BuildBank(std::vector<BankEntry>(4097, BankEntry{Pattern(1, 1)}), false, bank, error));
  // An entry whose compressed item is damaged (its first block's length cut to 0) is reported.
  auto text = Pattern(40000, 3);
  auto item = lzx::EncodeItem(text.data(), text.size(), 0x8000);
  std::fill(item.begin() + 48, item.begin() + 52, 0);
  // Building succeeds with the damaged item, since BuildBank does not reject it. The damage is
  // reported when ListBank decompresses the entry.
  ASSERT_TRUE(BuildBank({{item}}, true, bank, error)) << error;
  ListedBank listed;
  EXPECT_FALSE(ListBank(bank, 0, listed, error));
  EXPECT_EQ(error, "entry 0 does not decompress");
  EXPECT_FALSE(ListBank(bank, 5, listed, error));
}

TEST(BankTest, CommandBuildsAndLists) {
  quarn::test::TempDir dir;
  {
    std::ofstream(dir / "a.txt") << std::string(3000, 'a');
    std::ofstream(dir / "b.txt") << std::string(70000, 'b');
  }
  std::string exe = QUARN_DATA_EXE;
  std::string bank = (dir / "x.lnk").string();
  // Arguments after the bank's name become entries 0, 1 and 2 in order, each with its kind in
  // front. The word "empty" stands alone because it has no file.
  std::string build = exe + " bank build --untagged " + bank + " raw:" + (dir / "a.txt").string() +
                      " empty lzx:" + (dir / "b.txt").string();
  ASSERT_EQ(std::system(build.c_str()), 0);
  std::string list = exe + " bank list --bank 1 " + bank + " > " + (dir / "out.txt").string() + " 2>/dev/null";
  ASSERT_EQ(std::system(list.c_str()), 0);
  std::ifstream in(dir / "out.txt");
  std::string out((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(out.find("untagged, head 32768 bytes"), std::string::npos) << out;
  // The listing shows the padded size: 3000 bytes fill 2 sectors, so 4096. The compressed entry 2
  // then starts at 16 + 2 = 18, as the empty entry 1 takes no room, and shows its unpacked 70000
  // bytes.
  EXPECT_NE(out.find("    0  sector     16      2 sectors  raw 4096 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("    1  empty\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    2  sector     18      1 sectors  lzx 70000 bytes"), std::string::npos) << out;
  // An entry argument without a kind before its file name is refused.
  EXPECT_NE(std::system((exe + " bank build " + bank + " nokind.txt 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace quarn::data
