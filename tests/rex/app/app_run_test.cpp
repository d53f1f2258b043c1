// rex::ReXApp end to end in one process (offscreen video): the title's main thread runs,
// "Execution complete" ends the loop; the window's close and a quit request from any thread
// end it too; events reach every handler on the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "rex/app/rex_app.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/kernel/kernel_state.h"
#include "rex/kernel/thread.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace gm = rex::guest_map;
using namespace std::chrono_literals;

// Lies inside the code range and is listed in kMappings, so the launch can resolve it.
constexpr uint32_t kEntryAddr = gm::kCodeBase + 0x200;
// Written by the title's thread and read by the test's threads, hence atomic. The fixture sets it
// back to 0 for each test.
std::atomic<int> g_entry_runs{0};
// While true, the title's entry never returns by itself and has to be stopped from outside.
std::atomic<bool> g_forever{false};

// Counts itself before it loops, so a thread that sees the count rise knows that the title is
// running.
void TestTitleEntry(PPCContext&, uint8_t*) {
  g_entry_runs.fetch_add(1);
  while (g_forever.load()) rex::kernel::GuestThread::SleepFor(5);
}
// Entries whose main thread dies of an error.
constexpr uint32_t kNoFunctionAddr = gm::kCodeBase + 0x300;
constexpr uint32_t kCallsNowhereAddr = gm::kCodeBase + 0x310;
constexpr uint32_t kHostErrorAddr = gm::kCodeBase + 0x320;
// The target has no entry in kMappings, so the indirect call fails on the title's own thread,
// after a launch that went well.
void TestCallsNowhere(PPCContext& ctx, uint8_t* base) { rex::CallIndirect(ctx, base, gm::kCodeBase + 0x400); }
void TestHostError(PPCContext&, uint8_t*) { throw std::runtime_error("out of cheese"); }
// Ascending by guest address and closed by a zero pair. kNoFunctionAddr is left out on purpose: an
// image that starts there has no host function to run.
const PPCFuncMapping kMappings[] = {
    {kEntryAddr, TestTitleEntry}, {kCallsNowhereAddr, TestCallsNowhere}, {kHostErrorAddr, TestHostError}, {0, nullptr}};
const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, kMappings, 0, 0};

class AppRunTest : public ::testing::Test {
 protected:
  // The SDL drivers are chosen here, before a test body builds its context, because SDL reads
  // these variables when its subsystems start. Every test also begins with a good image and a run
  // count of 0.
  AppRunTest() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::create_directories(dir / "game");
    WriteImage(kEntryAddr);
    g_entry_runs = 0;
  }
  // Writes an image with a header and an empty basefile, since the entries here are host functions
  // and read nothing from it. Truncation lets a test replace the constructor's image with one that
  // starts elsewhere.
  void WriteImage(uint32_t entry) {
    rex::xex::ImageHeader h;
    h.entry_point = entry;
    h.image_base = gm::kImageBase;
    h.image_size = gm::kImageSize;
    auto file = rex::xex::Write(h, {});
    std::ofstream(dir / "game" / "default.xex", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }

  // Puts every root below the temporary folder, so a run neither finds nor leaves files in the
  // user's own folders.
  std::vector<std::string> Args() {
    return {"apptest", "--game_data_root=" + (dir / "game").string(), "--user_data_root=" + (dir / "user").string(),
            "--cache_root=" + (dir / "cache").string(), "--shader_cache_root=" + (dir / "shaders").string()};
  }
  quarn::test::TempDir temp{"quarn-app"};
  fs::path dir = temp.path();
};

TEST_F(AppRunTest, MainThreadEndsAndExecutionCompleteEndsTheLoop) {
  g_forever = false;
  rex::ui::WindowedAppContext context(Args());
  rex::ReXApp app(context, "apptest", kInfo);
  int code = app.Run();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_entry_runs.load(), 1);
  EXPECT_FALSE(app.abandoned());
  ASSERT_TRUE(app.runtime());
  // The app is still in scope, so the runtime can be asked whether the title's thread has really
  // gone after Run.
  EXPECT_EQ(app.runtime()->kernel().live_thread_count(), 0u);
}

TEST_F(AppRunTest, ClosingTheWindowOrAQuitRequestEndsARunningTitle) {
  // The run count is not reset between the two rounds: it goes from 0 to 1 in the first and from 1
  // to 2 in the second. This is why both the wait and the final check are written in terms of how.
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how ? "quit from another thread" : "window close");
    g_forever = true;
    rex::ui::WindowedAppContext context(Args());
    rex::ReXApp app(context, "apptest", kInfo);
    // Needs its own thread, because Run blocks this one until the loop ends. It waits for the
    // title to start, so the request meets a running title and not one still being launched.
    std::thread asker([&] {
      while (g_entry_runs.load() == how) std::this_thread::sleep_for(1ms);
      if (how) {
        context.RequestQuit();
        return;
      }
      // The close button: SDL's window event, queued to the UI thread like any other.
      context.CallInUIThread([&] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        // SDL window events carry the id of their window, which lets the receiver tell whose close
        // button was pressed.
        e.window.windowID = app.window()->id();
        SDL_PushEvent(&e);
      });
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.Run(), 0);
    asker.join();
    // A bound on the whole run, so a stop that only succeeds after a long timeout fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(app.abandoned());  // the sleeping title thread was stopped
    EXPECT_EQ(g_entry_runs.load(), how + 1);
  }
  // The flag is global, and a later test whose entry should return would otherwise loop.
  g_forever = false;
}

TEST_F(AppRunTest, StartFailureEndsRunWithCodeOne) {
  auto image = dir / "game" / "default.xex";
  // A damaged image: one byte past its end.
  std::ofstream(image, std::ios::binary | std::ios::app) << 'x';
  // The damaged image has to come first, as the second round deletes the file.
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "no image" : "damaged image");
    if (missing) fs::remove(image);
    rex::ui::WindowedAppContext context(Args());
    rex::ReXApp app(context, "apptest", kInfo);
    EXPECT_EQ(app.Run(), 1);
    // Neither failure gets as far as the title's entry.
    EXPECT_EQ(g_entry_runs.load(), 0);
  }
}

// Covers three ways to die: an entry without a function, an indirect call to an address without
// one, and a C++ exception out of host code.
TEST_F(AppRunTest, AMainThreadThatDiesOfAnErrorEndsTheRunWithCodeOneAndSaysWhy) {
  struct {
    uint32_t entry;
    const char* why;
  } cases[] = {
      {kNoFunctionAddr, "no function at guest address 0x820C0300"},
      {kCallsNowhereAddr, "no function at guest address 0x820C0400"},
      {kHostErrorAddr, "host error: out of cheese"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteImage(c.entry);
    auto args = Args();
    args.push_back("--log_file=" + (dir / "log.txt").string());
    rex::ui::WindowedAppContext context(args);
    rex::ReXApp app(context, "apptest", kInfo);
    EXPECT_EQ(app.Run(), 1);
    // The log path is shared by the cases, but each looks for its own reason, so a line left by an
    // earlier case cannot satisfy a later one.
    std::ifstream in(dir / "log.txt");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(std::string("the title's main thread died (") + c.why), std::string::npos) << log;
  }
}

TEST_F(AppRunTest, EventsReachEveryHandlerOnTheUIThread) {
  rex::ui::WindowedAppContext context({"x"});
  std::string error;
  ASSERT_TRUE(context.Initialize(&error)) << error;
  // A type number reserved from SDL's user range keeps real window or device events out of the
  // counts.
  uint32_t user = SDL_RegisterEvents(1);
  std::atomic<int> seen_a{0}, seen_b{0};
  std::atomic<bool> off_thread{false};
  auto ui = std::this_thread::get_id();
  int a = rex::ui::AddEventHandler([&](const SDL_Event& e) {
    if (e.type != user) return;
    if (std::this_thread::get_id() != ui) off_thread = true;
    // fetch_add returns the value before the addition, so the second event, which sees 1, asks to
    // quit. Handler b must still receive that same event for its count to reach 2.
    if (seen_a.fetch_add(1) == 1) context.RequestQuit();
  });
  int b = rex::ui::AddEventHandler([&](const SDL_Event& e) {
    if (e.type == user) seen_b.fetch_add(1);
  });
  std::thread poster([&] {
    for (int i = 0; i < 2; ++i) {
      SDL_Event e{};
      e.type = user;
      SDL_PushEvent(&e);
    }
  });
  context.RunMainLoop();
  poster.join();
  // The handlers capture locals by reference, so they are removed before those go out of scope.
  rex::ui::RemoveEventHandler(a);
  rex::ui::RemoveEventHandler(b);
  EXPECT_EQ(seen_a.load(), 2);
  EXPECT_EQ(seen_b.load(), 2);
  EXPECT_FALSE(off_thread.load());
}

}  // namespace
