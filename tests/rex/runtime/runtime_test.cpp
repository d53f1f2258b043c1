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

namespace {

namespace fs = std::filesystem;
namespace gm = rex::guest_map;

// Must match in the image header and in the function table, because Setup reads the entry from the
// image and the runtime finds the host function by that address.
constexpr uint32_t kEntryAddr = gm::kCodeBase + 0x100;
constexpr uint32_t kMarker = gm::kImageBase + 0x1000;  // a word of the basefile

// Globals, because a guest function is a plain function pointer with nowhere to keep captured
// state.
std::atomic<uint32_t> g_seen_marker{0};
std::atomic<uint32_t> g_seen_r1{0};

// The test title's start-up routine: reads its image and leaves.
void TestEntry(PPCContext& ctx, uint8_t* base) {
  g_seen_marker = rex::GuestRead32(base, kMarker);
  g_seen_r1 = ctx.r1.u32;
  // r3 carries a function's return value, which becomes the main thread's exit code: the test
  // below expects this 5.
  ctx.r3.u64 = 5;
}
// A zero address with a null function ends the table.
const PPCFuncMapping kMappings[] = {{kEntryAddr, TestEntry}, {0, nullptr}};
const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, kMappings, 0, 0};

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    // The process id and the test's name keep the folders of tests that run side by side apart.
    root = fs::temp_directory_path() / ("quarn-runtime-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(root);
    // Only the game folder is made here. The user folder is left out so that a test can see Setup
    // create it.
    fs::create_directories(root / "game");
    config.game_data_root = root / "game";
    config.user_data_root = root / "user";
    config.cache_root = root / "cache";
    config.heap_size_mb = 64;
  }
  ~RuntimeTest() override { fs::remove_all(root); }

 public:  // the error cases below spoil the set-up through these

  void WriteImage(uint32_t entry = kEntryAddr, uint64_t table_fingerprint = 0) {
    rex::xex::ImageHeader h;
    h.entry_point = entry;
    h.table_fingerprint = table_fingerprint;
    h.image_base = gm::kImageBase;
    h.image_size = gm::kImageSize;
    // The file holds only 0x2000 bytes although the header gives the full image size. The marker
    // at offset 0x1000 lies inside them.
    std::vector<uint8_t> basefile(0x2000);
    // Stored big-endian, the guest's byte order, so a guest read gives 0xC0FFEE01 back.
    rex::store_be<uint32_t>(basefile.data() + (kMarker - gm::kImageBase), 0xC0FFEE01);
    auto file = rex::xex::Write(h, basefile);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before Setup opens it.
    std::ofstream(config.game_data_root / "default.xex", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }

  fs::path root;
  rex::RuntimeConfig config;
};

TEST_F(RuntimeTest, SetsUpTheFamiliesAndRunsTheMainThread) {
  WriteImage();
  rex::Runtime runtime;
  ASSERT_TRUE(runtime.Setup(kInfo, config)) << runtime.error();
  // Compares addresses: the service that other code looks up must be this runtime's own kernel and
  // not a second one.
  EXPECT_EQ(rex::GetService<rex::kernel::KernelState>(), &runtime.kernel());
  ASSERT_TRUE(rex::GetService<rex::xapi::Heap>());
  // The setting is in MiB and the capacity in bytes: 64 << 20 is 67108864.
  EXPECT_EQ(rex::GetService<rex::xapi::Heap>()->capacity(), 64u << 20);
  ASSERT_TRUE(rex::GetService<rex::xapi::FileSystem>());
  EXPECT_TRUE(rex::GetService<rex::xapi::FileSystem>()->HasRoot("game"));
  EXPECT_TRUE(fs::is_directory(config.user_data_root));
  EXPECT_EQ(rex::GuestRead32(runtime.base(), kMarker), 0xC0FFEE01u);
  // Registered and sealed: the entry resolves through the in-guest table.
  EXPECT_EQ(rex::ResolveGuestFunction(runtime.base(), kEntryAddr), &TestEntry);

  // Hands back the main thread still suspended, which lets the caller look at it before any title
  // code runs.
  auto main_thread = runtime.PrepareModuleLaunch();
  ASSERT_TRUE(main_thread);
  EXPECT_EQ(main_thread->suspend_count(), 1u);
  EXPECT_EQ(main_thread->stack_size(), rex::Runtime::kMainThreadStackSize);
  // The wait must run out after 20 ms, since the thread still has its one suspend. Only the Resume
  // below lets TestEntry start.
  EXPECT_FALSE(main_thread->Wait(20));
  EXPECT_EQ(main_thread->Resume(), 1u);
  ASSERT_TRUE(main_thread->Wait(10000));
  // Read after the wait has succeeded, so the entry has stored both globals by now.
  EXPECT_EQ(g_seen_marker.load(), 0xC0FFEE01u);
  EXPECT_GE(g_seen_r1.load(), main_thread->stack_base());
  EXPECT_EQ(main_thread->exit_code(), 5u);
  EXPECT_TRUE(runtime.Shutdown(std::chrono::seconds(5)));
}

TEST_F(RuntimeTest, ServicesAreWithdrawnWhenTheRuntimeGoes) {
  WriteImage();
  {
    // Destroyed at the end of this block without a call to Shutdown, so the destructor alone has
    // to withdraw the services.
    rex::Runtime runtime;
    ASSERT_TRUE(runtime.Setup(kInfo, config)) << runtime.error();
  }
  EXPECT_FALSE(rex::GetService<rex::kernel::KernelState>());
  EXPECT_FALSE(rex::GetService<rex::xapi::Heap>());
  EXPECT_FALSE(rex::GetService<rex::xapi::FileSystem>());
  EXPECT_FALSE(rex::GetService<rex::Memory>());
}

TEST_F(RuntimeTest, SetupErrorsNameWhatIsWrong) {
  struct Case {
    const char* name;
    // Gets the fixture and the image info, so one case can damage files, settings or the table it
    // passes in.
    std::function<void(RuntimeTest&, PPCImageInfo&)> spoil;
    // A function and not a string, because some messages contain the temporary path, which is
    // known only at run time.
    std::function<std::string(RuntimeTest&)> message;
  };
  // Each case spoils one thing and expects an error that points to it. For example, 2ull << 30
  // makes a file of 2147483648 bytes and the message must give that number, while a fingerprint of
  // 0xF00D must appear padded to 16 hex digits.
  const Case cases[] = {
      {"no game data root", [](RuntimeTest& t, PPCImageInfo&) { t.config.game_data_root = t.root / "missing"; },
       [](RuntimeTest& t) { return (t.root / "missing").string() + "\" does not exist"; }},
      {"root is a file",
       [](RuntimeTest& t, PPCImageInfo&) {
         std::ofstream(t.root / "plain") << "x";
         t.config.game_data_root = t.root / "plain";
       },
       [](RuntimeTest&) { return std::string("is not a folder"); }},
      {"no default.xex", [](RuntimeTest& t, PPCImageInfo&) { fs::remove(t.config.game_data_root / "default.xex"); },
       [](RuntimeTest& t) { return (t.config.game_data_root / "default.xex").string(); }},
      {"bad image", [](RuntimeTest& t, PPCImageInfo&) { std::ofstream(t.config.game_data_root / "default.xex") << "MZ"; },
       [](RuntimeTest&) { return std::string("refused"); }},
      {"image for another function table", [](RuntimeTest& t, PPCImageInfo&) { t.WriteImage(kEntryAddr, 0xF00D); },
       [](RuntimeTest&) { return std::string("built for function table 0x000000000000F00D"); }},
      // Refused from its size: a sparse file, never read.
      {"image of 2 GiB",
       [](RuntimeTest& t, PPCImageInfo&) { fs::resize_file(t.config.game_data_root / "default.xex", 2ull << 30); },
       [](RuntimeTest&) { return std::string("file of 2147483648 bytes is larger than any image"); }},
      {"heap too large", [](RuntimeTest& t, PPCImageInfo&) { t.config.heap_size_mb = 769; },
       [](RuntimeTest&) { return std::string("rexcrt_heap_size_mb = 769"); }},
      {"other image layout", [](RuntimeTest&, PPCImageInfo& info) { info.image_size = 0x850000; },
       [](RuntimeTest&) { return std::string("image layout"); }},
      {"no function table", [](RuntimeTest&, PPCImageInfo& info) { info.func_mappings = nullptr; },
       [](RuntimeTest&) { return std::string("no function table"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage();
    // The cases change the fixture's settings in place, so the root and the heap size are put back
    // here; `info` starts as a fresh copy of kInfo for the same reason.
    config.game_data_root = root / "game";
    config.heap_size_mb = 64;
    PPCImageInfo info = kInfo;
    // Runs last, so nothing in the set-up above can undo the damage.
    c.spoil(*this, info);
    // A new runtime each round, so no error text is carried over from the case before.
    rex::Runtime runtime;
    EXPECT_FALSE(runtime.Setup(info, config));
    // Only a part of the message has to match, so its other wording may change freely.
    EXPECT_NE(runtime.error().find(c.message(*this)), std::string::npos) << runtime.error();
    // After a failed Setup there is no main thread to launch, and the call returns null.
    EXPECT_FALSE(runtime.PrepareModuleLaunch());
  }
}

TEST_F(RuntimeTest, ShutdownStopsAMainThreadThatWaitsForEver) {
  // An entry that sleeps for ever in the kernel: shutdown wakes and ends it.
  static const PPCFuncMapping sleeper[] = {
      {kEntryAddr, [](PPCContext& ctx, uint8_t* base) {
         // Has no way out of its own, so if the thread ends at all, it was shutdown that ended it.
         for (;;) {
           rex::kernel::GuestThread::SleepFor(1000);
           (void)ctx;
           (void)base;
         }
       }},
      {0, nullptr}};
  WriteImage();
  PPCImageInfo info = kInfo;
  // The table is replaced but keeps the same entry address, so the image written above still fits
  // it.
  info.func_mappings = sleeper;
  rex::Runtime runtime;
  ASSERT_TRUE(runtime.Setup(info, config)) << runtime.error();
  auto t = runtime.PrepareModuleLaunch();
  ASSERT_TRUE(t);
  t->Resume();
  // Running out after 20 ms shows that the thread is still alive before shutdown is asked to end
  // it.
  EXPECT_FALSE(t->Wait(20));
  EXPECT_TRUE(runtime.Shutdown(std::chrono::seconds(5)));
  EXPECT_TRUE(t->ended());
  // Ending the thread is not enough: its stack must have been returned as well.
  EXPECT_EQ(runtime.kernel().stack_bytes_in_use(), 0u);
}

}  // namespace
