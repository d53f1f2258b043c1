// Scripts that walk through the commands (tests/title/script/startup/), assembled over a copy of
// the built game data, read by the real file loader, run by GameInit and GameFrame with scripted
// pad input.
#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "rex/core/service.h"
#include "tests/support/test_data_root.h"
#include "tests/support/test_pad.h"
#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

class SampleStartupTest : public ScriptTest {
 protected:
  // The test data with the walk-through scripts in place of its start-up script.
  std::filesystem::path GameRoot() override {
    std::map<int, std::vector<uint8_t>> scripts;
    for (int n : {362, 363, 364}) {
      auto src = std::filesystem::path(QUARN_SOURCE_DIR) / "tests/title/script/startup" / (std::to_string(n) + ".qs");
      std::ifstream in(src);
      EXPECT_TRUE(in) << src;
      scripts[n] = Asm(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return TestDataWithScripts(dir_.path(), scripts);
  }

  void PressA(bool down) { pad.Button(SDL_CONTROLLER_BUTTON_A, down); }
  void Frame() {
    env.Call(GameFrame);
    ++frames;
  }
  // Frames until `done` holds; reads run on the file workers, so a load takes some frames.
  bool FramesUntil(const std::function<bool()>& done, int most = 5000) {
    for (int i = 0; i < most; ++i) {
      if (done()) return true;
      Frame();
      std::this_thread::yield();
    }
    return done();
  }

  TestPad pad;
  int frames = 0;
};

TEST_F(SampleStartupTest, SampleScriptsRunThroughTheirCommands) {
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_EQ(Word(gScriptFileIds), 362u);
  for (int i = 0; i < 10; ++i) Frame();
  // The second thread set flag 1000 in its first turn and was let go by the first.
  EXPECT_EQ(Var(101), 1u);
  EXPECT_FALSE(Flag(1000));
  EXPECT_EQ(Var(102), gScriptThreadPool.addr + kScriptThreadBytes);
  EXPECT_EQ(Var(100), 9u);  // counting from the second frame
  const ScriptThread& fill = T(Pool(1));
  EXPECT_EQ(fill.flags.get(), kScriptThreadShown);
  EXPECT_EQ(fill.display_kind.get(), 3u);
  EXPECT_EQ(fill.display_data[kScriptDisplayValueWord].get(), 9u);
  EXPECT_EQ(fill.display_data[kScriptDisplayColourWord].get(), 0x3060A0u);
  EXPECT_EQ(RunList(), std::vector<uint32_t>{Var(102)});  // the frame's display list

  // A pressed: the first thread colours the fill green and vibrates the pad for 20 frames.
  PressA(true);
  Frame();
  PressA(false);
  EXPECT_EQ(fill.display_data[kScriptDisplayColourWord].get(), 0x30A030u);
  EXPECT_EQ(Var(2301), 200u);
  EXPECT_EQ(Var(2302), 30u);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(Var(2301), 0u);

  // Script 363 read into slot 1, called and returned from; then the chain load of 364 over it.
  ASSERT_TRUE(FramesUntil([&] { return Var(107) != 0; }));
  EXPECT_EQ(Var(2321), 364u);
  EXPECT_EQ(Var(103), 1u);
  EXPECT_EQ(Var(104), 5u);
  EXPECT_EQ(Var(105), 0u);
  EXPECT_EQ(Var(106), 1u);
  EXPECT_EQ(Var(107), 364u);
  EXPECT_EQ(Word(gScriptFileIds, 1), 364u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1222));
  EXPECT_EQ(T(Pool(0)).call_depth.get(), 0u);
  EXPECT_EQ(T(Pool(0)).group_slot.get(), 1u);
  Frame();
  EXPECT_EQ(Var(100), uint32_t(frames - 1));  // the fill thread counted on throughout
}

// Script 363 missing from the game data: its five failed reads show the disc error once (a
// fake dialog here), then the first thread waits on the load for good, the fill thread runs on.
class MissingScriptTest : public SampleStartupTest {
 protected:
  std::filesystem::path GameRoot() override {
    auto root = SampleStartupTest::GameRoot();
    std::filesystem::remove(root / "script" / "363.qsc");
    return root;
  }
  void TearDown() override {
    rex::SetService<script::ScriptLoaderCalls>(nullptr);
    SampleStartupTest::TearDown();
  }
  script::ScriptLoaderCalls loader;
};

TEST_F(MissingScriptTest, FailedBackgroundReadsShowTheDiscErrorOnceThenWait) {
  static int dialogs = 0;
  dialogs = 0;
  loader.disc_error = [](PPCContext&, uint8_t*) { ++dialogs; };
  rex::SetService(&loader);
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  for (int i = 0; i < 2; ++i) Frame();
  PressA(true);
  Frame();
  PressA(false);
  LogCapture log("sound");
  ASSERT_TRUE(FramesUntil([&] { return dialogs > 0; }, 100));
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Word(gScriptFileLoadState), 256u);
  EXPECT_EQ(Var(1701), 4u);
  EXPECT_TRUE(Flag(1222));
  EXPECT_EQ(Var(2321), 0u);
  EXPECT_EQ(Var(103), 0u);  // nothing of it ran
  EXPECT_EQ(T(Pool(0)).group_slot.get(), 0u);
  EXPECT_EQ(Var(100), uint32_t(frames - 1));
  size_t opens = 0;
  for (const auto& l : log.lines()) opens += l.find("363.qsc") != std::string::npos;
  EXPECT_EQ(opens, 5u) << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace quarn::test
