// The runtime: set-up from a game data folder, its errors, and the title's main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "rex/app/runtime.h"
#include "rex/core/call.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/kernel/thread.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/heap.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace gm = rex::guest_map;

// The only address in kMappings, so it must also be the entry point of an image that is meant to
// start.
constexpr uint32_t kEntryAddr = gm::kCodeBase + 0x100;
// Offset 0x1000 into the image, which WriteImage's basefile of 0x2000 bytes covers.
constexpr uint32_t kMarker = gm::kImageBase + 0x1000;  // a word of the basefile

// Both are stored by the title's thread and read by the test after that thread has ended.
std::atomic<uint32_t> g_seen_marker{0};
std::atomic<uint32_t> g_seen_r1{0};

// The test title's start-up routine: reads its image and leaves.
void TestEntry(PPCContext& ctx, uint8_t* base) {
  // Reads through the guest memory base, so the value shows that the basefile was loaded at its
  // guest address.
  g_seen_marker = rex::GuestRead32(base, kMarker);
  g_seen_r1 = ctx.r1.u32;
  // What the entry leaves in r3 becomes the thread's exit code, which the test expects to be 5.
  ctx.r3.u64 = 5;
}
const PPCFuncMapping kMappings[] = {{kEntryAddr, TestEntry}, {0, nullptr}};
const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, kMappings, 0, 0};

class RuntimeTest : public ::testing::Test {
 protected:
  // Prepares a valid configuration, except that the game folder has no image yet. Tests of a
  // refusal change one thing, so that only this can be the cause.
  RuntimeTest() {
    fs::create_directories(root / "game");
    config.game_data_root = root / "game";
    config.user_data_root = root / "user";
    config.cache_root = root / "cache";
    config.heap_size_mb = 64;
  }

  // A fingerprint of 0 is accepted with this test's small table; a caller passes another value to
  // describe an image made for a different one.
  void WriteImage(uint32_t entry = kEntryAddr, uint64_t table_fingerprint = 0) {
    rex::xex::ImageHeader h;
    h.entry_point = entry;
    h.table_fingerprint = table_fingerprint;
    h.image_base = gm::kImageBase;
    h.image_size = gm::kImageSize;
    std::vector<uint8_t> basefile(0x2000);
    // Stored big-endian, as guest memory is, so that GuestRead32 gives back the same number.
    rex::store_be<uint32_t>(basefile.data() + (kMarker - gm::kImageBase), 0xC0FFEE01);
    auto file = rex::xex::Write(h, basefile);
    std::ofstream(config.game_data_root / "default.xex", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }

  // Set-up with `info` fails, with `text` in its message, and launches nothing.
  void ExpectRefused(const PPCImageInfo& info, const std::string& text) {
    rex::Runtime runtime;
    EXPECT_FALSE(runtime.Setup(info, config));
    EXPECT_NE(runtime.error().find(text), std::string::npos) << runtime.error();
    // A refused set-up must leave nothing to launch: the thread pointer is null.
    EXPECT_FALSE(runtime.PrepareModuleLaunch());
  }

  quarn::test::TempDir temp{"quarn-runtime"};
  fs::path root = temp.path();
  rex::RuntimeConfig config;
};

TEST_F(RuntimeTest, SetsUpTheFamiliesAndRunsTheMainThread) {
  WriteImage();
  rex::Runtime runtime;
  ASSERT_TRUE(runtime.Setup(kInfo, config)) << runtime.error();
  // Set-up publishes the parts of the runtime as global services, and the kernel found that way
  // must be the runtime's own.
  EXPECT_EQ(rex::GetService<rex::kernel::KernelState>(), &runtime.kernel());
  ASSERT_TRUE(rex::GetService<rex::xapi::Heap>());
  // 64 MiB from the configuration, or 67108864 bytes.
  EXPECT_EQ(rex::GetService<rex::xapi::Heap>()->capacity(), 64u << 20);
  ASSERT_TRUE(rex::GetService<rex::xapi::FileSystem>());
  EXPECT_TRUE(rex::GetService<rex::xapi::FileSystem>()->HasRoot("game"));
  // The constructor only named this folder; set-up has created it.
  EXPECT_TRUE(fs::is_directory(config.user_data_root));
  EXPECT_EQ(rex::GuestRead32(runtime.base(), kMarker), 0xC0FFEE01u);
  // Registered and sealed: the entry resolves through the in-guest table.
  EXPECT_EQ(rex::ResolveGuestFunction(runtime.base(), kEntryAddr), &TestEntry);

  // The thread is created suspended, so the caller can finish its preparations before any title
  // code runs.
  auto main_thread = runtime.PrepareModuleLaunch();
  ASSERT_TRUE(main_thread);
  EXPECT_EQ(main_thread->suspend_count(), 1u);
  EXPECT_EQ(main_thread->stack_size(), rex::Runtime::kMainThreadStackSize);
  // Times out after 20 ms, because the thread has not been resumed.
  EXPECT_FALSE(main_thread->Wait(20));
  // Returns the suspend count from before the call; going from 1 to 0 starts the thread.
  EXPECT_EQ(main_thread->Resume(), 1u);
  ASSERT_TRUE(main_thread->Wait(10000));
  EXPECT_EQ(g_seen_marker.load(), 0xC0FFEE01u);
  // r1 is the stack pointer in the PowerPC calling convention, so it must not lie below the base
  // of this thread's stack.
  EXPECT_GE(g_seen_r1.load(), main_thread->stack_base());
  EXPECT_EQ(main_thread->exit_code(), 5u);
  EXPECT_TRUE(runtime.Shutdown(std::chrono::seconds(5)));
}

TEST_F(RuntimeTest, ServicesAreWithdrawnWhenTheRuntimeGoes) {
  WriteImage();
  {
    // The inner scope destroys the runtime without a call to Shutdown, so the destructor alone has
    // to withdraw the services.
    rex::Runtime runtime;
    ASSERT_TRUE(runtime.Setup(kInfo, config)) << runtime.error();
  }
  EXPECT_FALSE(rex::GetService<rex::kernel::KernelState>());
  EXPECT_FALSE(rex::GetService<rex::xapi::Heap>());
  EXPECT_FALSE(rex::GetService<rex::xapi::FileSystem>());
  EXPECT_FALSE(rex::GetService<rex::Memory>());
}

// Each refused set-up names what is wrong.
TEST_F(RuntimeTest, RefusesAMissingGameDataRoot) {
  // Only the root is wrong. The message is expected to quote the path, which tells the user which
  // setting to correct.
  config.game_data_root = root / "missing";
  ExpectRefused(kInfo, (root / "missing").string() + "\" does not exist");
}

TEST_F(RuntimeTest, RefusesAGameDataRootThatIsAFile) {
  std::ofstream(root / "plain") << "x";
  config.game_data_root = root / "plain";
  ExpectRefused(kInfo, "is not a folder");
}

// The fixture's folder exists but holds no image; the message gives the full path of the file that
// was looked for.
TEST_F(RuntimeTest, RefusesAMissingImage) { ExpectRefused(kInfo, (config.game_data_root / "default.xex").string()); }

TEST_F(RuntimeTest, RefusesABadImage) {
  // Two bytes are too few for any image header.
  std::ofstream(config.game_data_root / "default.xex") << "MZ";
  ExpectRefused(kInfo, "refused");
}

TEST_F(RuntimeTest, RefusesAnImageForAnotherFunctionTable) {
  // The image is otherwise good. The message prints the fingerprint as 16 hexadecimal digits,
  // hence the leading zeros.
  WriteImage(kEntryAddr, 0xF00D);
  ExpectRefused(kInfo, "built for function table 0x000000000000F00D");
}

// Refused from its size: a sparse file, never read.
TEST_F(RuntimeTest, RefusesAnImageOf2GiBUnread) {
  WriteImage();
  // Growing the file keeps the valid header in front, so nothing but the size can be at fault. 2
  // << 30 is the 2147483648 of the message.
  fs::resize_file(config.game_data_root / "default.xex", 2ull << 30);
  ExpectRefused(kInfo, "file of 2147483648 bytes is larger than any image");
}

TEST_F(RuntimeTest, RefusesAHeapTooLarge) {
  WriteImage();
  // One above the largest heap accepted on the command line. The configuration is filled in
  // directly here, so set-up has to check the range itself.
  config.heap_size_mb = 769;
  ExpectRefused(kInfo, "rexcrt_heap_size_mb = 769");
}

TEST_F(RuntimeTest, RefusesAnotherImageLayout) {
  WriteImage();
  PPCImageInfo info = kInfo;
  // A copy of the good description with one field changed; the image file still has the size of
  // the fixture's layout.
  info.image_size = 0x850000;
  ExpectRefused(info, "image layout");
}

TEST_F(RuntimeTest, RefusesAMissingFunctionTable) {
  WriteImage();
  PPCImageInfo info = kInfo;
  // A null table is refused at set-up, before a lookup could go through it.
  info.func_mappings = nullptr;
  ExpectRefused(info, "no function table");
}

TEST_F(RuntimeTest, ShutdownStopsAMainThreadThatWaitsForEver) {
  // An entry that sleeps for ever in the kernel: shutdown wakes and ends it.
  static const PPCFuncMapping sleeper[] = {{kEntryAddr,
                                            [](PPCContext& ctx, uint8_t* base) {
                                              for (;;) {
                                                // Each sleep enters the kernel, which gives shutdown
                                                // a place to stop a thread that never returns by
                                                // itself.
                                                rex::kernel::GuestThread::SleepFor(1000);
                                                (void)ctx;
                                                (void)base;
                                              }
                                            }},
                                           {0, nullptr}};
  WriteImage();
  PPCImageInfo info = kInfo;
  info.func_mappings = sleeper;
  rex::Runtime runtime;
  ASSERT_TRUE(runtime.Setup(info, config)) << runtime.error();
  auto t = runtime.PrepareModuleLaunch();
  ASSERT_TRUE(t);
  t->Resume();
  // Still running after 20 ms, so the shutdown below really has a live thread to end.
  EXPECT_FALSE(t->Wait(20));
  EXPECT_TRUE(runtime.Shutdown(std::chrono::seconds(5)));
  // The handle stays usable after the shutdown, so the test can tell that the thread has ended and
  // that its stack was given back.
  EXPECT_TRUE(t->ended());
  EXPECT_EQ(runtime.kernel().stack_bytes_in_use(), 0u);
}

}  // namespace
