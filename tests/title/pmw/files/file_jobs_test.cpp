// The file jobs run directly on the test's thread, on job blocks the test fills.
#include <filesystem>
#include <fstream>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/xapi.h"
#include "tests/support/temp_dir.h"
#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/files/devices.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace fs = std::filesystem;

// Runs the open, read, resize and delete jobs as plain calls, so each result can be checked as
// soon as the call returns. A job takes one guest address, reads its request from the block there
// and writes its results into the same block. OpenJob and Transfer fill such blocks at fixed
// addresses and return references into guest memory, so a later job on the same block overwrites
// what an earlier reference shows. Handles opened through OpenJob are collected and closed when
// the fixture goes away.
class PmwFileJobTest : public PmwTest {
 protected:
  PmwFileJobTest() {
    files.SetRoot("cache", dir, false);
    rex::SetService<rex::xapi::FileSystem>(&files);
    // 0x200 bytes from kJob reach up to kScratch + 0x400, so this clears the block at kTransfer
    // too.
    std::memset(rex::GuestHost(base, kJob), 0, 0x200);
  }
  ~PmwFileJobTest() override {
    for (uint32_t h : handles) env.Call(CloseHandle, h);
    // The handles are closed first, and the service is withdrawn only after the drain.
    files.io().Drain();
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }
  // Opens `name` through the open job; the job block is left at kJob.
  PmwFsOpenJob& OpenJob(const std::string& name, PPCFunc* job) {
    PutText(kPath, "cache:\\" + name);
    auto& j = Ref<PmwFsOpenJob>(kJob);
    j.path = kPath;
    env.Call(job, kJob);
    // A failed open leaves handle at 0, and there is then nothing to close.
    if (j.handle != 0) handles.push_back(j.handle);
    return j;
  }
  PmwFsTransferJob& Transfer(uint32_t handle, uint32_t count, bool abort) {
    // Clearing the block puts position back to 0 and removes the results of the transfer before.
    std::memset(rex::GuestHost(base, kTransfer), 0, sizeof(PmwFsTransferJob));
    auto& t = Ref<PmwFsTransferJob>(kTransfer);
    t.handle = handle;
    t.buffer = kBuffer;
    t.count = count;
    t.abort = abort ? 1u : 0u;
    return t;
  }
  TempDir temp{"pmw-jobs"};
  fs::path dir = temp.path();
  rex::xapi::FileSystem files;
  std::vector<uint32_t> handles;
  static constexpr uint32_t kPath = kScratch;
  static constexpr uint32_t kJob = kScratch + 0x200;
  static constexpr uint32_t kTransfer = kScratch + 0x300;
  static constexpr uint32_t kBuffer = kScratch + 0x10000;
};

TEST_F(PmwFileJobTest, ReadsInChunksOfWholeSectorsAndZeroFillPastTheEnd) {
  std::vector<uint8_t> data(0x20000 + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 5);
  std::ofstream(dir / "f.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  auto& open = OpenJob("f.bin", PmwFsJobOpen);
  ASSERT_EQ(int32_t(open.fail), 0);
  EXPECT_EQ(uint64_t(open.size), data.size());
  // 0x20000 bytes are 64 sectors of 2048, and the 100 bytes left over take one more.
  EXPECT_EQ(uint32_t(open.sectors), 65u);
  // 0x20001 bytes: two chunks, the second rounded up to a whole sector.
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, 0x22000);
  auto& t = Transfer(open.handle, 0x20001, false);
  env.Call(PmwFsJobRead, kTransfer);
  EXPECT_EQ(int32_t(t.result), 0);
  // moved counts whole sectors, not the bytes asked for or the bytes in the file: 0x20000 + 0x800
  // = 0x20800.
  EXPECT_EQ(uint32_t(t.moved), 0x20800u);
  EXPECT_EQ(uint32_t(t.stopped), 0u);
  EXPECT_EQ(uint64_t(t.position), 0x20800u);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kBuffer), data.data(), data.size()), 0);
  // The file ends at 0x20064, so the rest of its last sector must be zero rather than the 0xEE
  // fill.
  for (uint32_t i = uint32_t(data.size()); i < 0x20800; ++i) ASSERT_EQ(rex::GuestRead8(base, kBuffer + i), 0) << i;
  // The first byte after the last sector still has the fill, so the read did not run over.
  EXPECT_EQ(rex::GuestRead8(base, kBuffer + 0x20800), 0xEE);
  // An abort set before the first chunk moves nothing; a transfer of nothing does nothing.
  auto& stopped = Transfer(open.handle, 0x1000, true);
  env.Call(PmwFsJobRead, kTransfer);
  // An abort is not an error: result stays 0 and only stopped tells of it.
  EXPECT_EQ(int32_t(stopped.result), 0);
  EXPECT_EQ(uint32_t(stopped.stopped), 1u);
  EXPECT_EQ(uint32_t(stopped.moved), 0u);
  auto& none = Transfer(open.handle, 0, false);
  env.Call(PmwFsJobRead, kTransfer);
  EXPECT_EQ(int32_t(none.result), 0);
  EXPECT_EQ(uint32_t(none.stopped), 0u);
}

TEST_F(PmwFileJobTest, OpensSizesAndDeletes) {
  auto& absent = OpenJob("absent.bin", PmwFsJobOpen);
  EXPECT_EQ(uint32_t(absent.handle), 0u);
  EXPECT_EQ(int32_t(absent.fail), -1);
  // 2 is the Win32 code for a file that was not found. These checks must come before the next
  // OpenJob, which reuses the block.
  EXPECT_EQ(uint32_t(absent.error), 2u);
  // Opening an existing file for writing keeps its contents and reports size 0.
  std::ofstream(dir / "keep.bin") << "contents";
  auto& w = OpenJob("keep.bin", PmwFsJobOpenWrite);
  ASSERT_EQ(int32_t(w.fail), 0);
  EXPECT_EQ(uint64_t(w.size), 0u);
  EXPECT_EQ(fs::file_size(dir / "keep.bin"), 8u);
  // The size request and the delete request below share the memory at kTransfer, so the size
  // results are checked before del is filled.
  auto& size = Ref<PmwFsSizeJob>(kTransfer);
  size.handle = w.handle;
  size.new_size = 5000;
  env.Call(PmwFsJobSetSize, kTransfer);
  EXPECT_EQ(int32_t(size.fail), 0);
  // 5000 bytes need 3 sectors of 2048, but the file itself gets the exact length and is not
  // rounded up.
  EXPECT_EQ(uint32_t(size.sectors), 3u);
  EXPECT_EQ(fs::file_size(dir / "keep.bin"), 5000u);
  auto& del = Ref<PmwFsDeleteRequest>(kTransfer);
  del.path = kPath;
  PutText(kPath, "cache:\\nothing.bin");
  env.Call(PmwFsJobDelete, kTransfer);
  EXPECT_EQ(int32_t(del.fail), -1);
  EXPECT_EQ(uint32_t(del.error), 2u);
}

}  // namespace
}  // namespace quarn::test
