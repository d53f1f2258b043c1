// Directory images: tables of contents loaded a sector at a time, and file locations.
#include "tests/title/pmw/stream_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// A table of contents: tag, count, then {offset, size} per file, little-endian.
std::vector<uint8_t> Table(uint32_t lead, const std::vector<uint32_t>& sizes, uint32_t count = 0xFFFFFFFF,
                           const char* tag = "QAR") {
  // The vector starts zeroed, so the fourth tag byte, which the three-byte copy below does not
  // reach, is 0.
  std::vector<uint8_t> t(8 + 8 * sizes.size());
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) t[at + i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(t.data(), tag, 3);
  // A count given by the caller is written as it is and does not change the table's length, so a
  // table can claim 300 files and hold entries for 3.
  put(4, count == 0xFFFFFFFF ? uint32_t(sizes.size()) : count);
  uint32_t offset = lead;
  for (size_t k = 0; k < sizes.size(); ++k) {
    put(8 + 8 * k, offset);
    put(12 + 8 * k, sizes[k]);
    // Each file starts on a sector boundary. With a lead of 4096 and sizes 100, 2048 and 2049 the
    // offsets are 4096, 6144 and 8192.
    offset += (sizes[k] + 2047) & ~2047u;
  }
  return t;
}

class PmwDirectoryTest : public PmwStreamTest {
 protected:
  static constexpr uint32_t kImage = kBuffer;

  // Loads `table` as directory `id` and polls until the load ends; the final state.
  int32_t Load(int32_t id, const std::vector<uint8_t>& table, uint32_t image_size = 0x10000, uint32_t width = 0) {
    dev.files["toc" + std::to_string(id)] = table;
    uint32_t name = GuestText("toc" + std::to_string(id));
    int32_t r = width == 0 ? env.Call(PmwMemLoadStart, id, name, 0u, kImage, image_size).s32()
                           : env.Call(PmwDirLoadStart, id, 0, 0, name, 0u, 0u, kUnknownSectors, kImage,
                                      gPmwDirWork.addr, 2048u, width, image_size)
                                 .s32();
    if (r != 0) return r;
    return Poll(id);
  }
  // State 2 means still loading. The server runs before each query, and the limit of 1000 rounds
  // turns a stuck load into a returned 2 instead of an endless loop.
  int32_t Poll(int32_t id) {
    int32_t st = 2;
    for (int i = 0; i < 1000 && st == 2; ++i) {
      Server();
      st = env.Call(PmwMemLoadGetState, id).s32();
    }
    return st;
  }
  struct Location {
    int32_t result, start, count, bytes;
    uint32_t open_word;
    std::string name;
  };
  Location Locate(int32_t k, int32_t n) {
    uint32_t out = kScratch + 0x400;
    Location l;
    l.result = env.Call(PmwDirGetLocation, k, n, out + 16, out, out + 4, out + 8, out + 12).s32();
    l.open_word = env.Read32(out);
    l.start = int32_t(env.Read32(out + 4));
    l.count = int32_t(env.Read32(out + 8));
    l.bytes = int32_t(env.Read32(out + 12));
    l.name = Text(out + 16);
    return l;
  }
  PmwDirectory& Dir() { return Ref<PmwDirectory>(kImage); }
  uint16_t Count16(uint32_t k) { return rex::GuestRead16(base, kImage + 282 + 2 * k); }
};

TEST_F(PmwDirectoryTest, ThreeFilesInSectorCounts) {
  ASSERT_EQ(Load(0, Table(4096, {100, 2048, 2049})), 3);
  EXPECT_EQ(uint32_t(Dir().count), 3u);
  EXPECT_EQ(uint16_t(Dir().count16), 3u);
  // The counts begin at byte 282, so three of them end at 282 + 6 = 288; the formula rounds that
  // end up to a multiple of 4.
  EXPECT_EQ(uint32_t(Dir().image_length), (2u * 3 + 284) & ~3u);
  EXPECT_EQ(Dir().width, 0);
  EXPECT_EQ(rex::GuestRead16(base, kImage + 280), 2u) << "the leading area in sectors";
  EXPECT_EQ(Count16(0), 1u);
  EXPECT_EQ(Count16(1), 1u);
  EXPECT_EQ(Count16(2), 2u);
  // The start is a running sum: 2 leading sectors plus 1 and 1 for the files before it. Width 0
  // keeps no byte size, so 2049 comes back as 2 * 2048 = 4096.
  Location l = Locate(0, 2);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.start, 4);
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.bytes, 4096);
  EXPECT_EQ(l.name, "toc0");
  EXPECT_EQ(Locate(0, 0).start, 2);

  uint32_t out = kScratch + 0x400;
  EXPECT_EQ(env.Call(PmwFileGetLocation, 0, 1, out + 16, out, out + 4, out + 8).s32(), 0);
  EXPECT_EQ(env.Read32(out + 4), 3u);
  EXPECT_EQ(env.Read32(out + 8), 1u);
}

TEST_F(PmwDirectoryTest, ThreeFilesInByteSizes) {
  ASSERT_EQ(Load(5, Table(4096, {100, 2048, 2049}), 0x10000, 1), 3);
  EXPECT_EQ(Dir().width, 1);
  // Width 1 spends four bytes on a file, which lets the lookup give back the exact 2049 and round
  // the sector count up from it.
  EXPECT_EQ(uint32_t(Dir().image_length), 4u * 3 + 288);
  Location l = Locate(5, 2);
  EXPECT_EQ(l.start, 4);
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.bytes, 2049);
}

TEST_F(PmwDirectoryTest, EntriesRunAcrossChunks) {
  std::vector<uint32_t> sizes;
  // Sizes cycle through 1 to 5 sectors. The table takes 8 + 8 * 300 = 2408 bytes, so it needs a
  // second chunk of 2048.
  for (uint32_t k = 0; k < 300; ++k) sizes.push_back(2048 * (k % 5) + 1);
  auto table = Table(0, sizes);
  ASSERT_EQ(table[2044] | table[2045] << 8, int(sizes[254] & 0xFFFF)) << "entry 254 ends the first chunk";
  ASSERT_EQ(Load(1, table), 3);
  int32_t start = 0;
  for (uint32_t k = 0; k < 300; ++k) {
    ASSERT_EQ(Count16(k), k % 5 + 1) << k;
    Location l = Locate(1, int32_t(k));
    ASSERT_EQ(l.start, start) << k;
    start += int32_t(k % 5 + 1);
  }
}

TEST_F(PmwDirectoryTest, RefusedTables) {
  // The image holds the file count and the sectors of a file in 16 bits: 65536 files do not fit,
  // nor does a file of 0xFFFF * 2048 + 1 bytes, which rounds up to 0x10000 sectors. Three files
  // need 288 bytes, one more than the 287 offered.
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    uint32_t image_size;
  } cases[] = {
      {"count of 65536", Table(0, {1}, 65536), 0x10000},
      {"file of more than 0xFFFF sectors", Table(0, {10, 0xFFFF * 2048 + 1}), 0x10000},
      {"wrong tag", Table(0, {1}, 0xFFFFFFFF, "XYZ"), 0x10000},
      {"table ends before its count", Table(0, {1, 2, 3}, 300), 0x10000},
      {"empty table file", {}, 0x10000},
      {"image buffer too small for the table", Table(0, {1, 2, 3}), 287},
  };
  for (auto& c : cases) {
    // Byte 287 is the first one outside a 287-byte buffer. It is set again for each case because
    // the other cases offer a larger buffer that covers it.
    rex::GuestWrite8(base, kImage + 287, 0xEE);
    EXPECT_EQ(Load(2, c.table, c.image_size), 4) << c.what;
    EXPECT_EQ(uint32_t(Ref<PmwDirLoad>(gPmwDirLoad).handle), 0u) << c.what;
    if (c.image_size == 287) {
      EXPECT_EQ(rex::GuestRead8(base, kImage + 287), 0xEE) << "nothing past the buffer";
    }
  }
  // The start call itself refuses these, so there is nothing to poll. An image with no files
  // already takes 284 bytes.
  EXPECT_EQ(env.Call(PmwMemLoadStart, 2, GuestText("toc2"), 0u, kImage, 283u).s32(), -3) << "no room for the head";
  EXPECT_EQ(env.Call(PmwMemLoadStart, 256, GuestText("toc2"), 0u, kImage, 0x1000u).s32(), -3);
  EXPECT_EQ(env.Call(PmwMemLoadStart, 2, GuestText("toc2"), 0u, 0u, 0x1000u).s32(), -3);
  EXPECT_EQ(Load(3, Table(0, {}, 0)), 3) << "an empty table loads";
  EXPECT_EQ(Locate(3, 0).result, -3);
}

TEST_F(PmwDirectoryTest, OneLoadAtATime) {
  dev.files["toc2"] = Table(0, {10, 20});
  // While the device holds its reads, the load stays at 2 through a server pass, so the second
  // start meets one in progress.
  dev.hold = true;
  ASSERT_EQ(env.Call(PmwMemLoadStart, 2, GuestText("toc2"), 0u, kImage, 0x1000u).s32(), 0);
  Server();
  EXPECT_EQ(env.Call(PmwMemLoadGetState, 2).s32(), 2);
  EXPECT_EQ(env.Call(PmwMemLoadGetState, 1).s32(), -3) << "not the id being loaded";
  EXPECT_EQ(env.Call(PmwMemLoadStart, 1, GuestText("toc2"), 0u, kImage + 0x1000, 0x1000u).s32(), -1);
  dev.hold = false;
  Finish();
  EXPECT_EQ(Poll(2), 3);
  EXPECT_EQ(Locate(2, 1).count, 1);
}

TEST_F(PmwDirectoryTest, LookupsOutsideTheDirectory) {
  ASSERT_EQ(Load(0, Table(0, {100, 200})), 3);
  // Directory 0 has two files, so index 2 is one past the end; 7 was not loaded, and -1 and 256
  // are outside the id range.
  for (auto [k, n] : {std::pair{0, 2}, {0, -1}, {7, 0}, {-1, 0}, {256, 0}}) {
    // The name buffer starts with text, so the empty name below shows that a failed lookup writes
    // it too.
    PutText(kScratch + 0x410, "junk");
    Location l = Locate(k, n);
    EXPECT_EQ(l.result, -3) << k << "/" << n;
    EXPECT_EQ(l.start, -1);
    EXPECT_EQ(l.count, -1);
    EXPECT_EQ(l.bytes, -1);
    EXPECT_EQ(l.open_word, 0u);
    EXPECT_EQ(l.name, "");
  }
}

// An archive opens with its own table; the files follow it in whole sectors.
TEST_F(PmwDirectoryTest, OpenAFileOfADirectory) {
  std::vector<uint32_t> sizes = {2048, 3000, 100};
  std::vector<uint8_t> archive = Table(2048, sizes);
  archive.resize(2048);
  for (size_t k = 0; k < sizes.size(); ++k) {
    for (uint32_t i = 0; i < sizes[k]; ++i) archive.push_back(uint8_t(k * 50 + i));
    archive.resize((archive.size() + 2047) & ~size_t(2047));
  }
  dev.files["arc"] = archive;
  ASSERT_EQ(env.Call(PmwMemLoadStart, 0, GuestText("arc"), 0u, kImage, 0x1000u).s32(), 0);
  ASSERT_EQ(Poll(0), 3);
  uint32_t h = env.Call(PmwFileHandleCreate);
  ASSERT_EQ(env.Call(PmwFileOpenEntry, h, 0, 1).s32(), 0);
  // 3000 bytes take 2 sectors; the base is 1 sector of table plus 1 of file 0.
  EXPECT_EQ(Ref<PmwFileHandle>(h).size, 2);
  EXPECT_EQ(uint32_t(Ref<PmwFileHandle>(h).base_sector), 2u);
  EXPECT_EQ(env.Call(PmwFileRead, h, 2, kBuffer + 0x8000).s32(), 2);
  for (int i = 0; i < 20 && env.Call(PmwFileGetState, h).s32() == 2; ++i) {}
  EXPECT_EQ(env.Call(PmwFileGetState, h).s32(), 3);
  // File 1 starts at 2 * 2048 = 4096 and ends at 7096; the padding after it is not compared.
  EXPECT_EQ(Bytes(kBuffer + 0x8000, 3000), std::vector<uint8_t>(archive.begin() + 4096, archive.begin() + 7096));
  env.Call(PmwFileClose, h);
}

}  // namespace
}  // namespace quarn::test
