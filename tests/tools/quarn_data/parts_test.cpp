// Part lists: the text form, the file it writes, and the command that lists a file as the title
// reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "title/scene/core/core.h"
#include "tools/quarn_data/part_list.h"

namespace quarn::test {
namespace {

// Checks part lists in memory, from text through PartListSpec and encoded bytes to
// scene::PartList, and then through the executable, whose write and list output must agree. Parts
// gathers stdout and stderr together, so a refusal can be searched like a listing. The status it
// stores is pclose's wait status, or -1 if the pipe does not open, so the tests only compare it
// with 0.
std::string Parts(const std::string& args, int* status) {
  std::string cmd = std::string(QUARN_DATA_EXE) + " parts " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  *status = p ? pclose(p) : -1;
  return out;
}

TEST(PartListTest, TextReadsIntoTheFileTheTitleReads) {
  data::PartListSpec plan;
  std::string why;
  ASSERT_TRUE(
      data::ParsePartListText("# a head\npivot 8 32\npart 0x20000001 2 3 2 1\ncells 4,5 -\n"
                              "part 1 0 0 0 0\n",
                              plan, &why))
      << why;
  auto bytes = data::EncodePartList(plan);
  scene::PartList back;
  ASSERT_TRUE(scene::ReadPartList(bytes.data(), bytes.size(), back, &why)) << why;
  EXPECT_EQ(back.pivot_x, 8);
  EXPECT_EQ(back.pivot_y, 32);
  ASSERT_EQ(back.parts.size(), 2u);
  EXPECT_EQ(back.parts[0].tag, 0x20000001u);
  EXPECT_EQ(back.parts[0].column, 2);
  EXPECT_EQ(back.parts[0].row, 3);
  EXPECT_EQ(back.parts[0].columns, 2);
  EXPECT_EQ(back.parts[0].rows, 1);
  // A 16-byte head, two 16-byte parts and two cells of two bytes make 52; the second part, 0 x 0,
  // adds no cells.
  ASSERT_EQ(bytes.size(), 16 + 2 * 16 + 4u);
  EXPECT_EQ(back.parts[0].cells, 48u);
  // The - cell is stored as 255,255.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()), (std::vector<uint8_t>{4, 5, 255, 255}));

  // Among these, cells come before any part, a 2 x 1 part gets one cell, and 256 does not fit a
  // cell's byte.
  const char* bad[] = {
      "pivot 8\n", "part 1 0 0 1\n",      "cells 1,1\n", "part 1 0 0 2 1\ncells 1,1\n", "part 1 0 0 1 1\ncells 1,256\n",
      "frame 3\n", "part 1 0 0 70000 1\n"};
  for (const char* text : bad) EXPECT_FALSE(data::ParsePartListText(text, plan, &why)) << text;
}

TEST(PartListTest, CommandWritesAndListsAsTheTitleReads) {
  TempDir dir("quarn-parts");
  std::string plan = (dir.path() / "list.txt").string(), out = (dir.path() / "list.parts").string();
  std::ofstream(plan) << "pivot 8 32\npart 1 0 1 2 1\ncells 0,0 -\n";
  int status = 0;
  std::string listed = Parts("write --sheet 64x32 " + plan + " " + out, &status);
  EXPECT_EQ(status, 0) << listed;
  // Row 1 is listed as 16 and cell 0,0 as 1,1, so the listing is no echo of the text.
  EXPECT_EQ(listed,
            "parts 1, pivot 8 32, sheet 64 x 32\n"
            "part 0: tag 0x00000001 at 0, 16, 2 x 1 cells\n"
            "   1,1 -\n");
  EXPECT_EQ(Parts("list --sheet 64x32 " + out, &status), listed);
  // A file cut short is refused as the title refuses it.
  std::ofstream(out, std::ios::binary | std::ios::trunc) << std::string(20, '\1');
  // Twenty bytes hold the 16-byte head but only 4 bytes of a part's 16.
  std::string refused = Parts("list " + out, &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("refuses"), std::string::npos) << refused;
}

}  // namespace
}  // namespace quarn::test
