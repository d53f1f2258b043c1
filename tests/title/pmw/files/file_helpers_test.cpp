// The 64-bit file size and seek helpers over real files.
#include <filesystem>
#include <fstream>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/title/pmw/pmw_fixture.h"

// Checks that file sizes and positions above 4 GiB pass between guest code and the host with their
// high half intact. The fixture maps the guest's cache: device to a temporary directory, where
// Open makes a host file and opens it with the guest's CreateFileA. The tests call the size or
// seek helper on that handle and read its 64-bit result from guest memory at kOut.
PPC_EXTERN_FUNC(CreateFileA);

namespace quarn::test {
namespace {

using namespace quarn::pmw;

namespace fs = std::filesystem;

class PmwFileHelperTest : public PmwTest {
 protected:
  PmwFileHelperTest() {
    files.SetRoot("cache", dir, false);
    rex::SetService<rex::xapi::FileSystem>(&files);
  }
  ~PmwFileHelperTest() override {
    for (uint32_t h : handles) env.Call(CloseHandle, h);
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }
  // A sparse file of `size` bytes, opened for reading and writing.
  uint32_t Open(const std::string& name, uint64_t size) {
    { std::ofstream(dir / name).put('x'); }
    fs::resize_file(dir / name, size);
    PutText(kScratch + 0x1000, "cache:\\" + name);
    uint32_t h = env.Call(CreateFileA, kScratch + 0x1000, 0xC0000000u, 0u, 0u, 3u, 0u, 0u);
    EXPECT_NE(h, 0xFFFFFFFFu);
    handles.push_back(h);
    return h;
  }
  // temp is declared first, so it is built before dir takes its path and destroyed after files.
  TempDir temp{"pmw-files"};
  fs::path dir = temp.path();
  rex::xapi::FileSystem files;
  std::vector<uint32_t> handles;
  static constexpr uint32_t kOut = kScratch;
};

TEST_F(PmwFileHelperTest, SizesAcrossThe32BitBoundary) {
  // 0xFFFFFFFF is also what the 32-bit GetFileSize returns on failure, yet here it must count as a
  // valid size. The last case would read as 7 if the high half were lost.
  struct Case {
    uint64_t size;
  } cases[] = {{0}, {5000}, {0xFFFFFFFFull}, {0x100000000ull + 7}};
  int n = 0;
  for (const auto& c : cases) {
    uint32_t h = Open("f" + std::to_string(n++), c.size);
    env.Write32(kOut, 0xDEAD);
    EXPECT_EQ(uint32_t(env.Call(PmwOsFileSize64, h, kOut)), 1u) << c.size;
    EXPECT_EQ(rex::GuestRead64(base, kOut), c.size);
  }
}

TEST_F(PmwFileHelperTest, SizeRefusesNullsAndBadHandles) {
  uint32_t h = Open("a", 10);
  // A marker: none of the three refused calls may write to the result address.
  rex::GuestWrite64(base, kOut, 0x1111);
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSize64, 0u, kOut)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSize64, h, 0u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSize64, 0x7777u, kOut)), 0u);
  EXPECT_EQ(rex::GuestRead64(base, kOut), 0x1111u);
}

TEST_F(PmwFileHelperTest, SeekMovesByA64BitDistance) {
  uint32_t h = Open("b", 0x180000000ull);
  // The rows depend on their order, as method 1 counts from where the row before left the pointer:
  // 0x100000010 - 0x20 = 0xFFFFFFF0. Method 2 counts from the end: 0x180000000 - 1 = 0x17FFFFFFF.
  struct Case {
    int64_t distance;
    uint32_t method;
    uint64_t position;
  } cases[] = {
      {0x100000010ll, 0, 0x100000010ull},
      {-0x20, 1, 0x0FFFFFFF0ull},
      {-1, 2, 0x17FFFFFFFull},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uint32_t(env.Call(PmwOsFileSeek64, h, c.distance, kOut, c.method)), 1u) << c.distance;
    EXPECT_EQ(rex::GuestRead64(base, kOut), c.position) << c.distance;
  }
  // Without a result address the pointer still moves.
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSeek64, h, int64_t(0x123456789), 0u, 0u)), 1u);
  // Moving by 0 from the current position reads back where the previous call left the pointer.
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSeek64, h, int64_t(0), kOut, 1u)), 1u);
  EXPECT_EQ(rex::GuestRead64(base, kOut), 0x123456789ull);
  // A negative position and a null handle fail.
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSeek64, h, int64_t(-1), kOut, 0u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwOsFileSeek64, 0u, int64_t(0), kOut, 0u)), 0u);
}

}  // namespace
}  // namespace quarn::test
