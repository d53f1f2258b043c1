// A text, a question and a choice end to end: the built image and the test data with a
// test script as the start-up file, run by GameInit and GameFrame with the controller's buttons.
#include <SDL2/SDL.h>

#include <algorithm>
#include <filesystem>

#include "rex/core/service.h"
#include "tests/support/test_pad.h"
#include "tests/title/script/script_fixture.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

namespace quarn::test {
namespace {

// The assembler lays no data at labels, so the layouts (box width 1000; the main window's wait
// mark by its fields; the choices' gap 10; the history's view 600 high) are set by guest writes.
const char* const kScript = R"(start:
  = mem[0x83801130, 5] = 1000 << 16 | 1
  = mem[0x83801290, 5] = 1000 << 16
  = mem[0x83801290, 10] = 10
  = mem[0x838012BC, 5] = 1000 << 16
  = mem[0x838012BC, 6] = 600
  = var[1012] = 1
  msgwindow 1
  showtext 0, 1, 0
  textwait 0
  = var[20] = 1
  showtext 0, 1, 1
  textwait 0
  choice 0, 1
  choice 1, 2
  choice 2, 3, 0
  choice 1, 4
  choicerun 0
  choicerun 1
  choicerun 2, 50
  = var[21] = 1
stay:
  yield
  goto stay
.msg "Hello there, this reveals.{wait}"
.msg "Which one?{go}"
.msg "“Red”"
.msg "“Green”"
.msg "“Blue”"
)";

class TextE2eTest : public ScriptTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy(QUARN_TEST_DATA, root_.path(), fs::copy_options::recursive);
    ScriptTest::SetUp();
    files_->Put("script/362.qsc", Asm(kScript));
  }
  std::filesystem::path GameRoot() override { return root_.path(); }

  void Button(int button, bool down) { pad.Button(button, down); }
  // One frame with the button newly pressed, then one with it let go.
  void Tap(int button) {
    Button(button, true);
    Frame();
    Button(button, false);
    Frame();
  }
  void Frame() { env.Call(GameFrame); }
  bool FramesUntil(const std::function<bool()>& done, int most = 600) {
    for (int i = 0; i < most && !done(); ++i) Frame();
    return done();
  }
  text::MsgSlot& Slot0() { return rex::GuestRef<text::MsgSlot>(base, Word(gMsgSlots)); }

  TempDir root_{"quarn-text-e2e"};
  TestPad pad;
};

TEST_F(TextE2eTest, ATextAQuestionAndAChoiceReachTheHistory) {
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return Flag(1200); }));
  Frame();
  ASSERT_GT(Slot0().total, 0u);
  EXPECT_LT(uint32_t(Slot0().elapsed), Slot0().total);  // revealing over frames
  Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  Button(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(uint32_t(Slot0().elapsed), Slot0().total);  // the A completes it
  ASSERT_TRUE(FramesUntil([&] { return Flag(1202); }));
  Frame();
  EXPECT_EQ(Var(20), 0u);  // waiting for the player
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(FramesUntil([&] { return Var(20) == 1; }));  // the page faded and ended
  EXPECT_EQ(Word(gMsgLogEntryCount), 1u);

  ASSERT_TRUE(FramesUntil([&] { return Var(1009) > 255; }));
  EXPECT_EQ(Slot0().status, 2);  // the question stays under the choice
  EXPECT_EQ(text::Choice(base).shown_count, 2u);
  Frame();
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(text::Choice(base).cursor, 1);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(FramesUntil([&] { return Var(21) == 1; }));
  EXPECT_EQ(Var(50), 2u);
  // The text, the question and the quoted answer, each with its length.
  ASSERT_EQ(Word(gMsgLogEntryCount), 3u);
  uint32_t lengths = Word(gMsgLogEntryLength);
  EXPECT_GT(env.Read32(lengths), env.Read32(lengths + 4));
  // The answer's glyphs, in quotes.
  std::vector<uint16_t> glyphs, want;
  uint32_t start = env.Read32(Word(gMsgLogEntryStart) + 8), ring = Word(gMsgLogRingCodes);
  for (uint32_t i = 0; i < env.Read32(lengths + 8); ++i) {
    uint16_t c = rex::GuestRead16(base, ring + 2 * (start + i));
    if (!(c & 0x8000)) glyphs.push_back(c);
  }
  auto blue = script_asm::EncodeText("Blue").file;
  for (size_t i = 0; i + 1 < blue.size(); i += 2) want.push_back(uint16_t((blue[i] & 0x7F) << 8 | blue[i + 1]));
  EXPECT_NE(std::search(glyphs.begin(), glyphs.end(), want.begin(), want.end()), glyphs.end());
  EXPECT_EQ(glyphs.front(), 139u);  // quoted
  EXPECT_EQ(glyphs.back(), 140u);
  EXPECT_EQ(env.Call(MsgIsRead, 362u, 4u).u32(), 1u);
}

}  // namespace
}  // namespace quarn::test
