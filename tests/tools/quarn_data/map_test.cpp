// quarn-data map: a tile map with sub-maps written and read back through the title's map header
// reader and window cut, and a map too large for the title's buffer refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <sys/wait.h>

#include "tests/support/temp_dir.h"

namespace {

std::string Command(const std::string& command, const quarn::test::TempDir& dir, int* rc) {
  std::string out = (dir / "out.txt").string();
  *rc = std::system((command + " > " + out + " 2>&1").c_str());
  std::ifstream in(out);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(MapCommandTest, WritesAndReadsBack) {
  quarn::test::TempDir dir;
  std::string exe = QUARN_DATA_EXE, map = (dir / "a.map").string();
  int rc = 0;
  Command(exe + " map write --sub 2 1 3 2 --sub 9 4 4 4 10 5 " + map, dir, &rc);
  ASSERT_EQ(rc, 0);
  std::string out = Command(exe + " map read " + map, dir, &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("main map: 10 x 5 cells"), std::string::npos) << out;
  EXPECT_NE(out.find("sub-maps: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("1: at (2, 1), 3 x 2 cells, cells at byte 120"), std::string::npos) << out;
  EXPECT_NE(out.find("window 0: 10 x 5 cells (160 x 80 pixels)"), std::string::npos) << out;
  // Sub-map 1's six cells and the one cell of sub-map 2 inside the map come from sheet B.
  EXPECT_NE(out.find("43 from sheet A, 7 from sheet B, 0 empty"), std::string::npos) << out;

  Command(exe + " map write 200 200 " + map, dir, &rc);
  EXPECT_NE(rc, 0);
  Command(exe + " map write 10 " + map, dir, &rc);
  EXPECT_NE(rc, 0);

  // --tiles: a whole picture of 80 x 45 tiles over a larger map, again from its start past
  // column 79 and row 44; the sub-map's cells the same grid of sheet B (rows from 64).
  Command(exe + " map write --tiles 80 45 --sub 48 20 80 45 128 65 " + map, dir, &rc);
  ASSERT_EQ(rc, 0);
  std::ifstream in(map, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), {});
  auto cell = [&](size_t at) { return std::pair<int, int>(uint8_t(b.at(at)), uint8_t(b.at(at + 1))); };
  auto main_cell = [&](int c, int r) { return cell(4 + 2 * (size_t(r) * 128 + c)); };
  EXPECT_EQ(main_cell(79, 44), std::make_pair(79, 44));
  EXPECT_EQ(main_cell(81, 46), std::make_pair(1, 1));
  size_t sub = 4 * (uint8_t(b.at(4 + 2 * 128 * 65 + 2)) | uint8_t(b.at(4 + 2 * 128 * 65 + 3)) << 8);
  EXPECT_EQ(cell(sub + 8 + 2 * (44 * 80 + 79)), std::make_pair(79, 64 + 44));
  out = Command(exe + " map read " + map, dir, &rc);
  EXPECT_EQ(rc, 0) << out;
  for (const char* bad : {"--tiles 0 4", "--tiles 255 4", "--tiles 16 65", "--tiles 16"}) {
    Command(exe + " map write " + bad + " 8 8 " + map, dir, &rc);
    EXPECT_NE(rc, 0) << bad;
  }
}

// A map file cut or flipped: the reader says what is wrong with it and exits 1; the zeros the
// title's buffer holds past a file are never read as a map.
TEST(MapCommandTest, ReadRefusesACutOrFlippedFile) {
  quarn::test::TempDir dir;
  std::string exe = QUARN_DATA_EXE, map = (dir / "a.map").string(), bad = (dir / "bad.map").string();
  int rc = 0;
  // 10 x 5 cells to byte 104, the count, two places, sub-map 1 at 112 (3 x 2), sub-map 2 at 132 (4 x 4), 172 bytes.
  Command(exe + " map write --sub 2 1 3 2 --sub 9 4 4 4 10 5 " + map, dir, &rc);
  ASSERT_EQ(rc, 0);
  std::ifstream in(map, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(whole.size(), 172u);
  struct Case {
    size_t keep;                     // bytes left of the file
    std::pair<size_t, char> flip{};  // then a byte set, when its offset is not 0
    const char* said;
  };
  const Case cases[] = {
      {0, {}, "a file of 0 bytes is shorter than the map's header (4 bytes)"},
      {3, {}, "a file of 3 bytes is shorter than the map's header"},
      {50, {}, "the main map's 10 x 5 cells and the sub-map count need 106 bytes; the file has 50"},
      {105, {}, "need 106 bytes; the file has 105"},
      {108, {}, "the places of its 2 sub-maps run past the file's end (108 bytes)"},
      {116, {}, "sub-map 1's header at byte 112 lies past the file's end (116 bytes)"},
      {130, {}, "sub-map 1's 3 x 2 cells run past the file's end (130 bytes)"},
      {171, {}, "sub-map 2's 4 x 4 cells run past the file's end (171 bytes)"},
      {172, {109, '\x7F'}, "sub-map 2's header at byte 130180 lies past the file's end (172 bytes)"},
      {172, {138, '\x40'}, "sub-map 2's 4 x 64 cells run past the file's end (172 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::string bytes = whole.substr(0, c.keep);
    if (c.flip.first) bytes[c.flip.first] = c.flip.second;
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
    std::string out = Command(exe + " map read " + bad, dir, &rc);
    EXPECT_EQ(WEXITSTATUS(rc), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(out.find("main map:"), std::string::npos) << "nothing read as a map: " << out;
  }
}

}  // namespace
