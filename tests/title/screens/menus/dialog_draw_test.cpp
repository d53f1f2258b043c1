// The dialog box on the gl plug-in: the frame cut to the text width, the highlight under the
// cursor's option, and the shadowed texts.
#include "tests/title/screens/menus/menus_fixture.h"
#include "title/screens/screens.h"
#include "title/text/text.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {
namespace {

// Each test puts a box into the dialog's guest memory words, records the quads that
// ScreenDialogFrame draws at a chosen opacity, and compares those of one texture slot with the
// expected list. Slot 30 holds the frame pieces and highlights, slot 29 the glyphs, so one draw
// call can be checked for art and for text separately. The state lives in globals such as
// gDialogWidth and gDialogCursor, so a box must be built and set up before its width is read.
constexpr int kSheet = 30, kFont = 29;

class DialogDrawTest : public ScreensDrawTest {
 protected:
  void SetUp() override {
    ScreensDrawTest::SetUp();
    SetUpSlots({29, 30});
    env.Call(MsgInit);
  }
  // Encodes the message and copies it into guest memory, since the dialog and text calls take a
  // guest address.
  uint32_t Text(std::string_view msg) {
    auto r = script_asm::EncodeText(msg);
    uint32_t a = env.heap().Alloc(uint32_t(r.file.size()), true);
    std::memcpy(rex::GuestHost(base, a), r.file.data(), r.file.size());
    return a;
  }
  std::vector<Drawn> Only(const std::vector<Drawn>& in, int slot) {
    std::vector<Drawn> out;
    for (const Drawn& d : in) {
      if (d.slot == slot) out.push_back(d);
    }
    return out;
  }
  // The box with one line and options whose widths are set by hand.
  void Box(uint32_t style, std::vector<uint32_t> optionWidths, uint32_t cursor) {
    env.Call(ScreenDialogOpen, style);
    env.Call(ScreenDialogAddLine, line);
    for (size_t i = 0; i < optionWidths.size(); ++i) {
      env.Call(ScreenDialogAddOption, option);
      // Must fall between adding the option and the set-up, which works out the box width from
      // these words.
      env.Write32(gDialogOptionWidths + 4 * uint32_t(i), optionWidths[i]);
    }
    env.Call(ScreenDialogSetup, 255u);
    // Written last, so the draw sees this cursor; 255 matches no option and gives no highlight.
    env.Write32(gDialogCursor, cursor);
  }
  uint32_t line = 0, option = 0;
};

TEST_F(DialogDrawTest, FrameAndHighlight) {
  line = Text("Go on?");
  option = Text("Yes");
  // The narrowest box is one piece; a wider one a left piece, middle pieces and a right piece.
  Box(0, {}, 255);
  ASSERT_EQ(env.Read32(gDialogWidth), 294u);
  EXPECT_EQ(Only(Draws([&] { env.Call(ScreenDialogFrame, 200u); }), kSheet),
            std::vector<Drawn>{At(kSheet, 371, 606, 455, 204, 368, 212, 200)});
  Box(1, {200, 180}, 1);
  // Each option takes its width plus 40: 200 + 40 + 180 + 40 = 460.
  ASSERT_EQ(env.Read32(gDialogWidth), 460u);
  // The pieces span 181 + 140 + 140 + 73 = 534, the width 460 plus 74 of border. Opacity 256 is
  // drawn as 255, and the highlight is as wide as its option, 690 to 870.
  EXPECT_EQ(
      Only(Draws([&] { env.Call(ScreenDialogFrame, 256u); }), kSheet),
      (std::vector<Drawn>{At(kSheet, 1, 606, 372, 204, 181, 212, 255), At(kSheet, 182, 606, 553, 204, 140, 212, 255),
                          At(kSheet, 182, 606, 693, 204, 140, 212, 255), At(kSheet, 296, 606, 833, 204, 73, 212, 255),
                          Drawn{kSheet, 101, 45, 690, 355, 870, 397, 255}}));
  // Style 0's highlight, on the first option.
  Box(0, {200, 180}, 0);
  auto drawn = Only(Draws([&] { env.Call(ScreenDialogFrame, 100u); }), kSheet);
  EXPECT_EQ(drawn.back(), (Drawn{kSheet, 101, 1, 450, 355, 650, 397, 100}));
  EXPECT_EQ(drawn.front().u, 371);
}

TEST_F(DialogDrawTest, TextsWithTheirShadows) {
  line = Text("Go on?");
  option = Text("Yes");
  Box(0, {200, 180}, 255);
  for (uint32_t i = 0; i < 2; ++i) {
    env.Write32(gDialogOptionWidths + 4 * i, env.Call(MsgMeasureText, option, 0u, 32u).u32());
  }
  // Run again so that the box width follows the measured widths instead of 200 and 180.
  env.Call(ScreenDialogSetup, 255u);
  uint32_t w = env.Read32(gDialogWidth);
  // Both options have the same text, so s is twice one option's width plus 40, and the last option
  // ends at the box's right edge, 640 + h.
  int h = int(w / 2), s = 2 * int(env.Read32(gDialogOptionWidths) + 40);
  auto text = [&](int x, int y, uint32_t str, uint32_t rgb) {
    env.Call(MsgDrawTextBox, kFont, x, y, w, str, 0u, rgb, 32u, 180u);
  };
  auto expected = Draws([&] {
    env.Call(DrawBindSlotShader, kFont);
    text(639 - h, 235, line, 0), text(641 - h, 237, line, 0), text(640 - h, 236, line, 0xFFFFFF);
    int x = 680 + h - s;
    for (int i = 0; i < 2; ++i, x += s / 2) {
      text(x - 1, 364, option, 0), text(x + 1, 366, option, 0), text(x, 365, option, 0xFFFFFF);
    }
  });
  std::vector<uint32_t> colours;
  // Taken before the next recording, to hold the expected texts' colours alone.
  for (const auto* e : Calls("D3DDevice_DrawVerticesUP")) colours.push_back(e->vertices[0].diffuse);
  auto drawn = Only(Draws([&] { env.Call(ScreenDialogFrame, 180u); }), kFont);
  EXPECT_EQ(drawn, expected);
  std::vector<uint32_t> got;
  for (const auto* e : Calls("D3DDevice_DrawVerticesUP")) {
    // The frame's own quads are recorded too, so the font texture picks out the glyphs.
    if (e->state.textures[0] == uint32_t(Slot(kFont).texture)) got.push_back(e->vertices[0].diffuse);
  }
  EXPECT_EQ(got, colours);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), 0xB4000000u) << "the shadow first";
}

// Drawn before any set-up, the width word is 0: the box is drawn at its narrowest.
TEST_F(DialogDrawTest, BeforeSetupDrawsTheNarrowestFrame) {
  env.Write32(gDialogWidth, 0);
  env.Write32(gDialogLineCount, 0);
  env.Write32(gDialogOptionCount, 0);
  env.Write32(gDialogStyle, 0);
  EXPECT_EQ(Only(Draws([&] { env.Call(ScreenDialogFrame, 255u); }), kSheet),
            std::vector<Drawn>{At(kSheet, 371, 606, 455, 204, 368, 212, 255)});
}

}  // namespace
}  // namespace quarn::test
