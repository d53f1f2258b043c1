// The dialog box end to end: a script on the built game data loads the sheets, builds a box of
// one line and two options through the dialog command, fades it in, waits for the pad, and
// reads the answer; the game's own frame loop runs it and draws the box.
#include <SDL2/SDL.h>

#include <filesystem>
#include <thread>

#include "rex/core/service.h"
#include "tests/support/null_graphics.h"
#include "tests/support/test_data_root.h"
#include "tests/support/test_pad.h"
#include "tests/title/script/script_fixture.h"
#include "title/screens/globals.h"

namespace quarn::test {
namespace {

constexpr const char* kScript = R"(start:
  slotcreate 1, 29, 2048, 256
  imageload 29, 0, 3
  slotcreate 1, 30, 2048, 1024
  imageload 30, 0, 4
  = var[10] = 1
  dialog 0
  dialog 3, 0
  dialog 4, 1
  dialog 4, 2
  dialog 2, 1
  = word[33] = 11
  = word[0] |= 0x20000000
  dialog 6
  = var[10] = 2
  dialog 5
  = var[10] = 3
  dialog 7
  = var[10] = 4
done:
  yield
  goto done
.msg "Save the game before you go?"
.msg "Yes"
.msg "No"
)";

class DialogE2eTest : public ScriptTest {
 protected:
  void SetUp() override {
    gfx = InstallNullGraphics();
    ScriptTest::SetUp();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    gfx.reset();
  }
  std::filesystem::path GameRoot() override { return TestDataWithScripts(dir_.path(), {{362, Asm(kScript)}}); }
  void Button(SDL_GameControllerButton b, bool down) { pad.Button(b, down); }
  void Press(SDL_GameControllerButton b) {
    Button(b, true);
    env.Call(GameFrame);
    Button(b, false);
    env.Call(GameFrame);
  }
  bool FramesUntil(const std::function<bool()>& done, int most = 2000) {
    for (int i = 0; i < most; ++i) {
      if (done()) return true;
      env.Call(GameFrame);
      std::this_thread::yield();
    }
    return done();
  }
  // The box's frame pieces drawn in one frame (from the window sheet's rows 606 on).
  size_t FramePieces() {
    recorder.calls.clear();
    env.Call(GameFrame);
    size_t n = 0;
    for (const auto& c : recorder.Only("DrawSlotRect")) n += c.args[0] == 30 && c.args[2] == 606;
    return n;
  }

  TestPad pad;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

TEST_F(DialogE2eTest, ScriptBuildsTheBoxWaitsForThePadAndReadsTheAnswer) {
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return Var(10) == 1; }));
  EXPECT_EQ(Word(gDialogLineCount), 1u);
  EXPECT_EQ(Word(gDialogOptionCount), 2u);
  EXPECT_GE(Word(gDialogWidth), 294u);
  EXPECT_EQ(Var(1028), 255u);

  // Sixteen frames of fade-in, then the box waits with its frame on the screen.
  ASSERT_TRUE(FramesUntil([&] { return Var(10) == 2; }, 40));
  EXPECT_EQ(Var(1739), 256u);
  for (int i = 0; i < 10; ++i) env.Call(GameFrame);
  EXPECT_EQ(Var(10), 2u) << "waiting for the pad";
  EXPECT_GE(FramePieces(), 1u);

  // A with no option under the cursor decides nothing; right goes to the last option, left
  // back to the first, and A takes it.
  Press(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(Var(10), 2u);
  Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  EXPECT_EQ(Word(gDialogCursor), 1u);
  Press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  EXPECT_EQ(Word(gDialogCursor), 0u);
  Press(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(Var(1028), 0u);

  // The fade-out brings the opacity back to 0, and the box is no longer drawn.
  ASSERT_TRUE(FramesUntil([&] { return Var(10) == 4; }, 40));
  EXPECT_EQ(Var(1739), 0u);
  EXPECT_EQ(FramePieces(), 0u);
}

// B takes the cancel answer the script gave the set-up.
TEST_F(DialogE2eTest, CancelGivesTheScriptsCancelAnswer) {
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return Var(10) == 2; }));
  Press(SDL_CONTROLLER_BUTTON_B);
  ASSERT_TRUE(FramesUntil([&] { return Var(10) == 4; }, 40));
  EXPECT_EQ(Var(1028), 1u);
}

}  // namespace
}  // namespace quarn::test
