// quarn-data archive: packing a folder and reading the table back through the title's loader;
// and what every subcommand's command line shares (--help, --version, a missing input named).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/quarn_data/archive.h"

namespace quarn::data {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes into a vector. A file that cannot be opened gives an empty
// vector and not an error, so callers tell the two apart by comparing the contents or looking for
// text in them.
std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own fixture and so its own folder. Inputs live in the "in" subfolder and
// outputs are written beside it, so an archive being made does not turn up among the files to
// pack.
class ArchiveTest : public ::testing::Test {
 protected:
  // The member `dir` is built before this body runs, although it is declared further down, so its
  // path can already be used here.
  ArchiveTest() { fs::create_directories(dir / "in"); }
  // Writes `size` bytes that step by 13 from the name's first letter, cut to 8 bits. Names that
  // start with different letters give different contents, so a file read from another file's
  // sectors shows up as a mismatch. For "b" the bytes start 98, 111, 124.
  void Add(const std::string& name, size_t size) {
    std::ofstream out(dir / "in" / name, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(char(i * 13 + name[0]));
  }
  quarn::test::TempDir dir{"quarn_archive"};
};

TEST_F(ArchiveTest, PackedFilesAreFoundWhereTheLoaderSays) {
  // The sizes sit on both sides of the sector edges: 0, 1, 2048, 2049 and 5000 bytes take 0, 1, 1,
  // 2 and 3 sectors. The names are in alphabetical order because the checks below pair entry k of
  // this list with entry k of the result.
  const std::vector<std::pair<std::string, size_t>> in = {{"a", 0}, {"b", 1}, {"c", 2048}, {"d", 2049}, {"e", 5000}};
  for (auto& [n, s] : in) Add(n, s);
  fs::create_directories(dir / "in" / "sub");  // folders are left out
  std::vector<PackedFile> packed;
  std::string error;
  ASSERT_TRUE(PackArchive(dir / "in", dir / "x.qar", dir / "x.toc", packed, error)) << error;
  // Five entries and not six shows that the folder "sub" was skipped. It must stop the test on
  // failure, since the loop below indexes `packed` by the length of `in`.
  ASSERT_EQ(packed.size(), in.size());
  std::vector<uint8_t> archive = Read(dir / "x.qar"), toc = Read(dir / "x.toc");
  EXPECT_EQ(archive.size() % kArchiveSector, 0u);
  // The table is written twice, as a file of its own and as the first bytes of the archive, and
  // both copies have to agree byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(archive.begin(), archive.begin() + toc.size()), toc)
      << "the archive opens with its table";

  std::vector<ListedFile> listed;
  // Only the table's bytes go in, so start sectors, sizes and sector counts come from the table
  // alone. The file names are not among the fields checked on this side; they are compared through
  // `packed`.
  ASSERT_TRUE(ListArchiveTable(toc, listed, error)) << error;
  ASSERT_EQ(listed.size(), in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(packed[k].name, in[k].first);
    EXPECT_EQ(listed[k].index, k);
    EXPECT_EQ(listed[k].size, in[k].second);
    // Rounds up to whole sectors: 2049 bytes give 4096 / 2048 = 2, and an empty file gives 2047 /
    // 2048 = 0.
    EXPECT_EQ(listed[k].sectors, (in[k].second + 2047) / 2048);
    std::vector<uint8_t> want = Read(dir / "in" / in[k].first);
    // Start sectors count from the beginning of the archive, table included, so no offset is added
    // for the table. The cast widens the value before the multiplication.
    size_t at = size_t(listed[k].start_sector) * kArchiveSector;
    // This has to stop the test and not merely record a failure, because the next line builds
    // iterators up to `at + want.size()`, which may not pass the archive's end.
    ASSERT_LE(at + want.size(), archive.size());
    EXPECT_EQ(std::vector<uint8_t>(archive.begin() + long(at), archive.begin() + long(at + want.size())), want)
        << in[k].first;
  }
}

TEST_F(ArchiveTest, RefusedInput) {
  std::string error;
  std::vector<ListedFile> listed;
  // Each refused table starts from a valid one made by ArchiveTable and has one thing changed, so
  // the refusal can be put down to that change.
  std::vector<uint8_t> bad_tag = ArchiveTable({10});
  bad_tag[0] = 'X';
  EXPECT_FALSE(ListArchiveTable(bad_tag, listed, error));
  EXPECT_NE(error.find("tag"), std::string::npos) << error;
  std::vector<uint8_t> short_table = ArchiveTable({10, 20, 30});
  // The count is stored low byte first from offset 4: 0x2C + 0x01 * 256 = 44 + 256 = 300. The
  // bytes above these two stay 0 from the original count of 3.
  short_table[4] = 0x2C;  // 300 files, of which three are there
  short_table[5] = 0x01;
  EXPECT_FALSE(ListArchiveTable(short_table, listed, error)) << "ends before its count";
  EXPECT_FALSE(ListArchiveTable({}, listed, error));
  // ArchiveTable itself accepts the oversized length; it is the reading side that refuses it. The
  // packing side is tried separately below with a real file.
  EXPECT_FALSE(ListArchiveTable(ArchiveTable({uint32_t(kArchiveMaxFileBytes + 1)}), listed, error))
      << "too large for the game's sector counts";

  { std::ofstream(dir / "in" / "huge").put('x'); }
  // Growing a one-byte file sets its length without writing the content out, which keeps the test
  // quick. One byte over the limit is the smallest size that has to be refused.
  fs::resize_file(dir / "in" / "huge", kArchiveMaxFileBytes + 1);
  std::vector<PackedFile> packed;
  EXPECT_FALSE(PackArchive(dir / "in", dir / "x.qar", dir / "x.toc", packed, error));
  // The refusal must leave no archive behind, not even a partial one.
  EXPECT_FALSE(fs::exists(dir / "x.qar"));
}

TEST_F(ArchiveTest, CommandLine) {
  Add("one", 3000);
  std::string exe = QUARN_DATA_EXE;
  // std::system returns 0 here only if the shell ran and the program exited with 0, so comparing
  // with 0 needs no decoding of the status.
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
  // 3000 is the size of the one packed file. Finding it in the listing shows that the size went
  // through both commands, with x.toc's counterpart y.toc as the only link between them.
  EXPECT_NE(std::string(out.begin(), out.end()).find("3000"), std::string::npos);
  EXPECT_NE(std::system((exe + " archive list " + (dir / "none").string() + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((exe + " nothing 2>/dev/null").c_str()), 0);
}

// Runs quarn-data with `args`; its exit code, with its standard output and error in `out`, `err`.
int RunCommand(const fs::path& dir, const std::string& args, std::string& out, std::string& err) {
  // The line goes through the shell, so spaces in `args` separate arguments and nothing is quoted.
  // Standard input is /dev/null, so a command that reads it gets end of file instead of making the
  // test wait.
  std::string line = std::string(QUARN_DATA_EXE) + " " + args + " > " + (dir / "out").string() + " 2> " +
                     (dir / "err").string() + " < /dev/null";
  int status = std::system(line.c_str());
  // Both files are emptied by the redirections at every run, so text from an earlier call in the
  // same folder cannot leak into this result.
  std::vector<uint8_t> o = Read(dir / "out"), e = Read(dir / "err");
  out.assign(o.begin(), o.end());
  err.assign(e.begin(), e.end());
  // std::system returns a wait status, not the exit code itself. A run that did not exit normally
  // gives -1, which matches none of the codes 0, 1 and 2 the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLineTest, VersionNamesTheVersionAndTheCommit) {
  quarn::test::TempDir dir{"quarn_data_cli"};
  std::string out, err;
  EXPECT_EQ(RunCommand(dir.path(), "--version", out, err), 0) << err;
  // regex_match has to cover the whole output, so extra lines or a missing final newline fail.
  // "quarn-data 1.2.3 (commit abc)" and a newline would match; a version of two numbers would not.
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(quarn-data \d+\.\d+\.\d+ \(commit [^)]+\)\n)"))) << out;
}

// Every subcommand answers --help with its usage on standard output and exit code 0, and writes
// nothing: --help is never taken as a file name.
TEST(CommandLineTest, EverySubcommandsHelpExitsZeroWithItsUsage) {
  quarn::test::TempDir dir{"quarn_data_cli"};
  for (const char* command : {"xex", "lzx", "archive", "image", "script", "sound", "movie", "bank", "sheet", "parts",
                              "map", "sound encode", "bank build", "xex OUT"}) {
    SCOPED_TRACE(command);
    std::string out, err;
    // Keeps the first word: "sound encode" gives "sound". For a single word, find returns npos and
    // substr then keeps all of it.
    std::string name = std::string(command).substr(0, std::string(command).find(' '));
    EXPECT_EQ(RunCommand(dir.path(), std::string(command) + " --help", out, err), 0) << err;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(out.rfind("usage: quarn-data " + name, 0), 0u) << out;
    // The command runs in the test's own working directory, so a relative file name taken from
    // "--help" would appear there and not in the temporary folder.
    EXPECT_FALSE(fs::exists(fs::current_path() / "--help"));
  }
}

// An option without its value, or with one it cannot take, is named and is a usage error: exit 2,
// the subcommand's usage after it, nothing written (the lzx subcommand quit without its usage,
// and took a bad number as 0).
TEST(CommandLineTest, AnOptionsMissingOrBadValueIsNamed) {
  quarn::test::TempDir dir{"quarn_data_cli"};
  const std::string in = (dir / "input").string(), out_file = (dir / "output").string();
  // The input really exists, so a failure cannot come from a missing file, which has exit code 1
  // and not 2. The temporary stream is closed at the end of the statement, before any command
  // runs.
  std::ofstream(in) << "some bytes";
  struct Case {
    std::string args, option;
  };
  // The option stands before the file names in some cases and after them in others, and its value
  // is either absent or unusable. "--sub 0 0 2" at the end of the line has three of its four
  // numbers.
  const Case cases[] = {
      {"lzx " + in + " " + out_file + " --block-size", "--block-size"},
      {"lzx --partition 64k " + in + " " + out_file, "--partition"},
      {"lzx --window-bits 22 " + in + " " + out_file, "--window-bits"},
      {"lzx --block-size 0 " + in + " " + out_file, "--block-size"},
      {"movie write --frames 0 " + out_file, "--frames"},
      {"movie write --size 33x20 " + out_file, "--size"},
      {"movie write --size 320 " + out_file, "--size"},
      {"movie write " + out_file + " --fps", "--fps"},
      {"map write --sub 0 0 x 2 8 8 " + out_file, "--sub"},
      {"map write 8 8 " + out_file + " --sub 0 0 2", "--sub"},
      {"parts --sheet 0x512 list " + in, "--sheet"},
      {"bank list --bank -1 " + in, "--bank"},
      {"sound encode --version 6 " + in + " " + out_file, "--version"},
      {"sound encode " + in + " " + out_file + " --raw 24000", "--raw"},
      {"sound encode --loop 10 " + in + " " + out_file, "--loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out, err;
    EXPECT_EQ(RunCommand(dir.path(), c.args, out, err), 2) << err;
    // Builds the expected start of the message from the first word of the arguments, as in
    // "quarn-data lzx: --block-size".
    EXPECT_NE(err.find("quarn-data " + c.args.substr(0, c.args.find(' ')) + ": " + c.option), std::string::npos) << err;
    EXPECT_NE(err.find("usage: quarn-data"), std::string::npos) << err;
    // The folder is shared by all cases, so an output left by one case would also fail the ones
    // after it.
    EXPECT_FALSE(fs::exists(out_file));
  }
}

// A missing input file ends the subcommand with 1 and a line that names the file.
TEST(CommandLineTest, AMissingInputFileIsNamed) {
  quarn::test::TempDir dir{"quarn_data_cli"};
  // This path is never created. It is searched for in full in the error text, so a message with
  // only the reason for the failure is not enough.
  const std::string in = (dir / "no-such-input").string(), out_file = (dir / "output").string();
  const std::string cases[] = {
      "lzx " + in + " " + out_file,
      "archive list " + in,
      "image encode 32 " + in + " " + out_file,
      "image decode " + in + " " + out_file,
      "script asm " + in + " " + out_file,
      "script disasm " + in,
      "sound encode " + in + " " + out_file,
      "sound info " + in,
      "sound decode " + in + " " + out_file,
      "movie info " + in,
      "bank build " + out_file + " raw:" + in,
      "bank list " + in,
      "parts write " + in + " " + out_file,
      "parts list " + in,
      "map read " + in,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::string out, err;
    EXPECT_EQ(RunCommand(dir.path(), c, out, err), 1) << err;
    EXPECT_NE(err.find(in), std::string::npos) << err;
    // Also holds where the output comes before the input on the command line, as in "bank build":
    // an input that cannot be read must not leave a started output behind.
    EXPECT_FALSE(fs::exists(out_file));
  }
}

}  // namespace
}  // namespace quarn::data
