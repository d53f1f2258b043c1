// quarn-data map: a tile map with sub-maps written and read back through the title's map header
// reader and window cut, and a map too large for the title's buffer refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
}

}  // namespace
