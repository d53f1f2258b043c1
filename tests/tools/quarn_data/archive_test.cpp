// quarn-data archive: packing a folder and reading the table back through the title's loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "tools/quarn_data/archive.h"

namespace quarn::data {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() { fs::create_directories(dir / "in"); }
  void Add(const std::string& name, size_t size) {
    std::ofstream out(dir / "in" / name, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(char(i * 13 + name[0]));
  }
  quarn::test::TempDir dir{"quarn_archive"};
};

TEST_F(ArchiveTest, PackedFilesAreFoundWhereTheLoaderSays) {
  const std::vector<std::pair<std::string, size_t>> in = {{"a", 0}, {"b", 1}, {"c", 2048}, {"d", 2049}, {"e", 5000}};
  for (auto& [n, s] : in) Add(n, s);
  fs::create_directories(dir / "in" / "sub");  // folders are left out
  std::vector<PackedFile> packed;
  std::string error;
  ASSERT_TRUE(PackArchive(dir / "in", dir / "x.qar", dir / "x.toc", packed, error)) << error;
  ASSERT_EQ(packed.size(), in.size());
  std::vector<uint8_t> archive = Read(dir / "x.qar"), toc = Read(dir / "x.toc");
  EXPECT_EQ(archive.size() % kArchiveSector, 0u);
  EXPECT_EQ(std::vector<uint8_t>(archive.begin(), archive.begin() + toc.size()), toc)
      << "the archive opens with its table";

  std::vector<ListedFile> listed;
  ASSERT_TRUE(ListArchiveTable(toc, listed, error)) << error;
  ASSERT_EQ(listed.size(), in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(packed[k].name, in[k].first);
    EXPECT_EQ(listed[k].index, k);
    EXPECT_EQ(listed[k].size, in[k].second);
    EXPECT_EQ(listed[k].sectors, (in[k].second + 2047) / 2048);
    std::vector<uint8_t> want = Read(dir / "in" / in[k].first);
    size_t at = size_t(listed[k].start_sector) * kArchiveSector;
    ASSERT_LE(at + want.size(), archive.size());
    EXPECT_EQ(std::vector<uint8_t>(archive.begin() + long(at), archive.begin() + long(at + want.size())), want)
        << in[k].first;
  }
}

TEST_F(ArchiveTest, RefusedInput) {
  std::string error;
  std::vector<ListedFile> listed;
  std::vector<uint8_t> bad_tag = ArchiveTable({10});
  bad_tag[0] = 'X';
  EXPECT_FALSE(ListArchiveTable(bad_tag, listed, error));
  EXPECT_NE(error.find("tag"), std::string::npos) << error;
  std::vector<uint8_t> short_table = ArchiveTable({10, 20, 30});
  short_table[4] = 0x2C;  // 300 files, of which three are there
  short_table[5] = 0x01;
  EXPECT_FALSE(ListArchiveTable(short_table, listed, error)) << "ends before its count";
  EXPECT_FALSE(ListArchiveTable({}, listed, error));
  EXPECT_FALSE(ListArchiveTable(ArchiveTable({uint32_t(kArchiveMaxFileBytes + 1)}), listed, error))
      << "too large for the game's sector counts";

  { std::ofstream(dir / "in" / "huge").put('x'); }
  fs::resize_file(dir / "in" / "huge", kArchiveMaxFileBytes + 1);
  std::vector<PackedFile> packed;
  EXPECT_FALSE(PackArchive(dir / "in", dir / "x.qar", dir / "x.toc", packed, error));
  EXPECT_FALSE(fs::exists(dir / "x.qar"));
}

TEST_F(ArchiveTest, CommandLine) {
  Add("one", 3000);
  std::string exe = QUARN_DATA_EXE;
  EXPECT_EQ(std::system((exe + " --help > " + (dir / "help").string()).c_str()), 0);
  std::vector<uint8_t> help = Read(dir / "help");
  for (const char* command : {"xex", "lzx", "archive pack", "archive list"}) {
    EXPECT_NE(std::string(help.begin(), help.end()).find(command), std::string::npos) << command;
  }
  std::string pack = exe + " archive pack " + (dir / "in").string() + " " + (dir / "y.qar").string() + " " +
                     (dir / "y.toc").string() + " > /dev/null";
  EXPECT_EQ(std::system(pack.c_str()), 0);
  std::string list = exe + " archive list " + (dir / "y.toc").string() + " > " + (dir / "list").string();
  EXPECT_EQ(std::system(list.c_str()), 0);
  std::vector<uint8_t> out = Read(dir / "list");
  EXPECT_NE(std::string(out.begin(), out.end()).find("3000"), std::string::npos);
  EXPECT_NE(std::system((exe + " archive list " + (dir / "none").string() + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((exe + " nothing 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace quarn::data
