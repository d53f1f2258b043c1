// The test data read through the file API over the real file device: a whole file, and the
// packed archive by its directory image.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/files/streams.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace fs = std::filesystem;

// Compares what guest code reads through the title's file API with the same bytes read directly
// from the host. HostFile supplies the expected bytes, and the fixture brings up the lock, the
// server tables, the ring pool and both modules before it initialises the file system. Reads are
// asynchronous: PmwFileRead only starts one, and WaitRead polls until it has ended, after which
// the guest buffer can be compared. Archive entries take the same path once the directory image
// has been loaded and an entry opened by its index.
std::vector<uint8_t> HostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PmwFilesE2eTest : public PmwTest {
 protected:
  PmwFilesE2eTest() {
    files.SetRoot("game", QUARN_TEST_DATA, true);
    files.SetRoot("d", QUARN_TEST_DATA, true);
    rex::SetService<rex::xapi::FileSystem>(&files);
    env.Call(PmwInitLock);
    env.Call(PmwServerTablesInit);
    env.Call(PmwRingPoolInit);
    env.Call(PmwStreamModuleReset);
    env.Call(PmwFileModuleReset);
    PutText(kRoot + 8, "game:\\");
    // PmwInitFileSystem gets the address of a pointer to the root text, not of the text itself;
    // the text lies 8 bytes further on.
    env.Write32(kRoot, kRoot + 8);
    env.Call(PmwInitFileSystem, kRoot);
  }
  ~PmwFilesE2eTest() override { rex::SetService<rex::xapi::FileSystem>(nullptr); }

  uint32_t Name(const std::string& s) {
    PutText(next_name_, s);
    uint32_t at = next_name_;
    // Each name gets its own 0x100 bytes, so earlier names stay intact; a name with its terminator
    // must fit in that.
    next_name_ += 0x100;
    return at;
  }
  // Polls the handle's state (each poll runs the stream server) until the read has ended.
  int32_t WaitRead(uint32_t h) {
    int32_t st = 2;
    // States 1 and 2 both mean that the read has not ended. The bound turns a read that hangs into
    // a failed check, since the caller then gets a state other than 3.
    for (int i = 0; i < 100000 && (st == 1 || st == 2); ++i) {
      st = env.Call(PmwFileGetState, h).s32();
      if (st == 2) std::this_thread::yield();
    }
    return st;
  }
  std::vector<uint8_t> Bytes(uint32_t addr, size_t n) {
    const uint8_t* p = rex::GuestHost(base, addr);
    return {p, p + n};
  }

  rex::xapi::FileSystem files;
  static constexpr uint32_t kRoot = kScratch;
  static constexpr uint32_t kImage = kScratch + 0x1000;
  static constexpr uint32_t kOut = kScratch + 0x2000;
  uint32_t next_name_ = kScratch + 0x3000;
};

TEST_F(PmwFilesE2eTest, WholeFileEqualsTheGameData) {
  std::vector<uint8_t> want = HostFile(fs::path(QUARN_TEST_DATA) / "default.xex");
  // HostFile returns an empty vector for a file it cannot open, and an empty file would make the
  // comparison below meaningless.
  ASSERT_FALSE(want.empty());
  uint32_t h = env.Call(PmwFileOpenWait, Name("default.xex"), 0u);
  ASSERT_NE(h, 0u);
  int32_t sectors = env.Call(PmwFileGetSize, h).s32();
  EXPECT_EQ(sectors, int32_t((want.size() + 2047) / 2048));
  // The buffer is sized in whole sectors, because the read fills the last one completely.
  uint32_t buffer = env.heap().Alloc(uint32_t(sectors) * 2048, true, 32);
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(env.Call(PmwFileRead, h, sectors, buffer).s32(), sectors);
  EXPECT_EQ(WaitRead(h), 3);
  EXPECT_EQ(Bytes(buffer, want.size()), want);
  // The tail is 0 to 2047 bytes long, and empty when the file ends on a sector boundary.
  std::vector<uint8_t> tail = Bytes(buffer + uint32_t(want.size()), size_t(sectors) * 2048 - want.size());
  EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 0)) << "the last sector is filled with zeros";
  env.Call(PmwFileClose, h);
  EXPECT_EQ(env.Call(PmwFileOpenWait, Name("no_such_file.bin"), 0u).u32(), 0u);
}

TEST_F(PmwFilesE2eTest, PackedArchiveByItsDirectory) {
  fs::path source = fs::path(QUARN_SOURCE_DIR) / "tests" / "data" / "archive";
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(source)) names.push_back(e.path());
  // Directory iteration has no fixed order, while entry k of the archive must be compared with
  // file k by name.
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());

  // The image gets 0x1000 bytes, just the gap between kImage and kOut.
  ASSERT_EQ(env.Call(PmwMemLoadStart, 0, Name("files.qar"), 0u, kImage, 0x1000u).s32(), 0);
  int32_t st = 2;
  for (int i = 0; i < 100000 && st == 2; ++i) {
    // Here the test runs the servers itself between polls of the load state.
    env.Call(PmwExecuteServers);
    env.Call(PmwStreamServer);
    st = env.Call(PmwMemLoadGetState, 0).s32();
    if (st == 2) std::this_thread::yield();
  }
  ASSERT_EQ(st, 3);
  EXPECT_EQ(rex::GuestRef<PmwDirectory>(base, kImage).count, uint32_t(names.size()));
  // One buffer serves each entry in turn; it holds 32 sectors, so no file in the archive may be
  // larger than 64 KiB.
  uint32_t buffer = env.heap().Alloc(0x10000, true, 32);
  for (size_t k = 0; k < names.size(); ++k) {
    std::vector<uint8_t> want = HostFile(names[k]);
    // The name is written at kOut + 16, the start sector at kOut + 4 and the sector count at kOut
    // + 8.
    ASSERT_EQ(env.Call(PmwFileGetLocation, 0, int32_t(k), kOut + 16, kOut, kOut + 4, kOut + 8).s32(), 0);
    EXPECT_EQ(Text(kOut + 16), "files.qar");
    int32_t count = int32_t(env.Read32(kOut + 8));
    EXPECT_EQ(count, int32_t((want.size() + 2047) / 2048)) << names[k];
    // Open the entry as the players do and read it from its start sector.
    uint32_t h;
    {
      // The new handle is created and bound to its entry under one hold of the lock.
      env.Call(PmwLock);
      h = env.Call(PmwFileHandleCreate);
      ASSERT_EQ(env.Call(PmwFileOpenEntry, h, 0, int32_t(k)).s32(), 0);
      env.Call(PmwUnlock);
    }
    // The handle's base is the entry's start sector within the archive.
    EXPECT_EQ(uint32_t(rex::GuestRef<PmwFileHandle>(base, h).base_sector), env.Read32(kOut + 4));
    ASSERT_EQ(env.Call(PmwFileRead, h, count, buffer).s32(), count);
    EXPECT_EQ(WaitRead(h), 3);
    EXPECT_EQ(Bytes(buffer, want.size()), want) << names[k];
    env.Call(PmwFileClose, h);
  }
}

TEST_F(PmwFilesE2eTest, FileSystemInitialisesOnce) {
  EXPECT_EQ(Text(gPmwCurrentDevice.addr), "FILE") << "paths without a device go to the file device";
  EXPECT_EQ(Text(gPmwRootPath.addr), "D:\\");
  CaptureLog();
  // The fixture has already initialised the file system, so the null argument must have no effect
  // beyond one log message.
  env.Call(PmwInitFileSystem, 0u);
  ASSERT_EQ(Recorder().log.size(), 1u);
  EXPECT_EQ(Recorder().log[0], Text(TextAddr(kTxtFsInitRepeated)));
  EXPECT_EQ(Text(gPmwRootPath.addr), "D:\\") << "the repeated call changes nothing";
}

}  // namespace
}  // namespace quarn::test
