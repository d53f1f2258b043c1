// The window frames drawn on the gl plug-in: which cells of the window sheet land where, the
// animated marks, and the screens' text helpers' quads.
#include <algorithm>

#include "tests/title/render2d/draw_fixture.h"
#include "tests/title/text/text_fixture.h"
#include "title/render2d/image_data.h"
#include "title/text/windows.h"

namespace quarn::test {
namespace {

constexpr uint32_t kSheet = 30, kGlyphs = 29;

// One drawn quad: its screen rectangle and the texel corner it starts from.
struct Sprite {
  int x0, y0, x1, y1, u, v;
  uint32_t argb;
  bool operator==(const Sprite&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sprite& s) {
  return o << "(" << s.x0 << "," << s.y0 << ")-(" << s.x1 << "," << s.y1 << ") uv " << s.u << "," << s.v;
}

class WindowDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(MsgInit);
    env.Call(DrawSlotCreate, kSheet, 2048u, 1024u, 32u);
    env.Call(DrawSlotCreate, kGlyphs, 2048u, 256u, 32u);
    Layout(0, {{10, 1000}, {11, 1}, {12, 900}, {13, 600}});
    Layout(9, {{2, 100}, {3, 60}, {10, 1000}, {12, 1000}, {13, 600}, {21, 8}});
    env.Write32(env.Read32(gScriptVars) + 4 * 2305, 0);
  }
  void Layout(uint32_t n, const std::vector<std::pair<int, int>>& fields) { LoadMsgLayout(env, n, fields); }
  // The quads of `draw`, in order.
  template <typename F>
  std::vector<Sprite> Sprites(F draw, float texW = 2048, float texH = 1024) {
    gfx->draw_log()->Clear();
    draw();
    std::vector<Sprite> out;
    const float o = render2d::kPixelOffset;
    for (const auto* d : Calls("D3DDevice_DrawVerticesUP")) {
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, u = 1e9f, v = 1e9f;
      for (const auto& p : d->vertices) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        u = std::min(u, p.tex[0][0] * texW), v = std::min(v, p.tex[0][1] * texH);
      }
      out.push_back({int(x0 + o), int(y0 + o), int(x1 + o), int(y1 + o), int(u + 0.5f), int(v + 0.5f),
                     d->vertices.empty() ? 0 : d->vertices[0].diffuse});
    }
    return out;
  }
  uint32_t Text(std::string_view msg) {
    auto r = script_asm::EncodeText(msg);
    uint32_t a = env.heap().Alloc(uint32_t(r.file.size()), true);
    std::memcpy(rex::GuestHost(base, a), r.file.data(), r.file.size());
    return a;
  }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }
  uint32_t Mark(uint32_t i) { return env.Read32(gMsgWaitMark.addr + 4 * i); }
};

TEST_F(WindowDrawTest, MainWindowFrameNamePlateAndDim) {
  env.Call(MsgShowText, Text("{name}Bo{/name}Hello"), 0u, 0u);
  auto drawn = Sprites([&] { env.Call(MsgMainWindowDraw, 200u); });
  ASSERT_EQ(drawn.size(), 2u);  // flag 1202 is clear: no wait mark
  EXPECT_EQ(drawn[0], (Sprite{65, 431, 65 + 468, 431 + 61, 0, 260, 0xC8FFFFFF}));
  EXPECT_EQ(drawn[1], (Sprite{64, 486, 64 + 1152, 486 + 215, 0, 319, 0xC8FFFFFF}));

  Layout(0, {{1, 1}, {10, 1000}});
  drawn = Sprites([&] { env.Call(MsgMainWindowDraw, 200u); });
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].x1, 1280);
  EXPECT_EQ(drawn[0].argb, uint32_t(200 * 140 >> 8) << 24);
  EXPECT_TRUE(Sprites([&] { env.Call(MsgMainWindowDraw, 0u); }).empty());
}

TEST_F(WindowDrawTest, WaitMarkCyclesItsCells) {
  env.Call(MsgShowText, Text("Hello"), 0u, 0u);
  SetFlag(1202, true);
  struct Case {
    int field1;
    uint32_t frames;
  } cases[] = {{0, 14}, {2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field1);
    Layout(0, {{1, c.field1}, {10, 1000}, {11, 1}, {12, 900}, {13, 600}});
    env.Write32(gMsgWaitMark.addr, 0), env.Write32(gMsgWaitMark.addr + 4, 0);
    std::vector<int> us;
    for (uint32_t i = 0; i < 9 * c.frames + 1; ++i) {
      auto drawn = Sprites([&] { env.Call(MsgMainWindowDraw, 255u); });
      ASSERT_EQ(drawn.size(), 3u);  // the panel, the mark and its shadow
      EXPECT_EQ(drawn[1].x0, 900);
      EXPECT_EQ(drawn[2].x0, 901);
      EXPECT_EQ(drawn[2].argb, 0x7F000000u);
      us.push_back(drawn[1].u);
    }
    EXPECT_EQ(us[0], 467 + 24);  // the first shown cell is frame 1
    for (uint32_t i = 1; i < 9; ++i) EXPECT_EQ(us[i], us[0]);
    EXPECT_EQ(*std::max_element(us.begin(), us.end()), int(467 + 24 * (c.frames - 1)));
    EXPECT_EQ(us[9 * c.frames], us[0]);  // a whole cycle
  }
  // Opacity 0 keeps the animation where it was; variable 1012 bit 4 freezes it.
  uint32_t tick = Mark(0), frame = Mark(1);
  Sprites([&] { env.Call(MsgMainWindowDraw, 0u); });
  env.Write32(env.Read32(gScriptVars) + 4 * 1012, 0x10);
  EXPECT_EQ(Sprites([&] { env.Call(MsgMainWindowDraw, 255u); }).size(), 1u);
  EXPECT_EQ(Mark(0), tick);
  EXPECT_EQ(Mark(1), frame);
  // Behind the text: eight right of its end, 24 above it.
  env.Write32(env.Read32(gScriptVars) + 4 * 1012, 0);
  Layout(0, {{10, 1000}, {11, 2}});
  auto drawn = Sprites([&] { env.Call(MsgMainWindowDraw, 255u); });
  auto& s0 = rex::GuestRef<text::MsgSlot>(base, env.Read32(gMsgSlots));
  EXPECT_EQ(drawn[1].x0, s0.end_x + 8);
  EXPECT_EQ(drawn[1].y0, s0.end_y - 24);
}

TEST_F(WindowDrawTest, ChoicePanelsArrowsAndBox) {
  env.Write32(env.Read32(gScriptVars) + 4 * 1032, 0);
  env.Call(MsgChoiceReset);
  for (const char* m : {"A", "B", "C"}) env.Call(MsgChoiceLayout, Text(m), 1u, 0u, 0u);
  env.Call(MsgChoiceUpdate);
  auto drawn = Sprites([&] { env.Call(MsgChoiceDraw, 255u); });
  std::vector<std::pair<int, int>> at;
  for (const auto& s : drawn) at.push_back({s.x0, s.y0});
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{168, 196}, {228, 327}, {288, 458}}));
  EXPECT_EQ(Mark(0) | Mark(1), 0u);  // no cursor: no arrows, the marks stay

  text::MsgChoice& c = text::Choice(base);
  c.cursor = 1;
  drawn = Sprites([&] { env.Call(MsgChoiceDraw, 255u); });
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[3], (Sprite{c.items[1].x - 28, c.items[1].y + 6, c.items[1].x - 4, c.items[1].y + 30, 467 + 24, 284,
                              0xFFFFFFFF}));
  EXPECT_EQ(drawn[4].x0, c.items[1].x + int(c.items[1].width));
  EXPECT_EQ(drawn[4].u, 683 - 24);
  c.cursor = 3;  // past the shown answers: no highlight
  EXPECT_EQ(Sprites([&] { env.Call(MsgChoiceDraw, 255u); }).size(), 3u);

  // Arrangement 1: nine cells around the column, then the highlight over the cursor's answer.
  env.Write32(env.Read32(gScriptVars) + 4 * 1032, 1);
  c.cursor = 0;
  drawn = Sprites([&] { env.Call(MsgChoiceDraw, 255u); });
  ASSERT_EQ(drawn.size(), 10u);
  EXPECT_EQ(drawn[0], (Sprite{c.min_x - 16, c.top_y - 16, c.min_x, c.top_y, 0, 0, 0xFFFFFFFF}));
  EXPECT_EQ(drawn[8],
            (Sprite{c.min_x, c.top_y, c.min_x + int(c.max_width), c.top_y + c.total_height, 16, 16, 0xFFFFFFFF}));
  EXPECT_EQ(drawn[9].u, 112);
  EXPECT_EQ(drawn[9].x1 - drawn[9].x0, int(c.items[0].width));
}

TEST_F(WindowDrawTest, AuxWindowsUseTheirOwnCellsAndAlphaBelowZeroDrawsNothing) {
  env.Call(MsgAuxWindowReset, 1u);
  env.Call(MsgAuxWindowLayout, Text("Item"), 1u);
  env.Call(MsgAuxWindowUpdate, 1u, 0u);
  auto drawn = Sprites([&] { env.Call(MsgAuxWindowDraw, 1u, 150u); });
  ASSERT_EQ(drawn.size(), 9u);
  EXPECT_EQ(drawn[0].v, 48);
  EXPECT_EQ(drawn[0].argb >> 24, 150u);
  EXPECT_TRUE(Sprites([&] { env.Call(MsgAuxWindowDraw, 1u, uint32_t(-20)); }).empty());
}

TEST_F(WindowDrawTest, HistoryScrollThumbFollowsThePage) {
  for (int i = 0; i < 40; ++i) env.Call(MsgLogAppend, Text("Line"), uint32_t(i == 39 ? 5 : -1), 0xFFFFu);
  env.Call(MsgLogOpen);
  env.Call(MsgLogLayoutPage);
  uint32_t last = env.Read32(gMsgLogLastStart);
  ASSERT_GT(last, 0u);
  auto thumb = [&] { return Sprites([&] { env.Call(MsgLogDraw, 255u); }).back(); };
  EXPECT_EQ(thumb().y0, 630);
  EXPECT_EQ(thumb().u, 1768);
  env.Write32(gMsgLogFirst, 0);
  EXPECT_EQ(thumb().y0, 100);
  env.Write32(gMsgLogFirst, last);
  // Title, background, the voice icon of the newest entry and the cursor bar under it, track, thumb.
  auto drawn = Sprites([&] { env.Call(MsgLogDraw, 255u); });
  EXPECT_EQ(drawn[0], (Sprite{63, 8, 63 + 830, 8 + 80, 1, 871, 0xFFFFFFFF}));
  EXPECT_EQ(drawn[1].x0, 100 - 35);
  EXPECT_EQ(drawn[1].argb >> 24, 255u / 4);
  EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const Sprite& s) { return s.u == 1768 && s.v == 35; }), 1);
  EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const Sprite& s) { return s.u == 101; }), 1);
}

// Layout fields other than 2, 3, 6 and 7 are unsigned: values of 32,768 and more are drawn
// where they say, not 65,536 before it.
TEST_F(WindowDrawTest, LayoutFieldsOf32768AndMoreAreUnsigned) {
  // The main window's wait mark at fields 12 and 13.
  env.Call(MsgShowText, Text("Hello"), 0u, 0u);
  SetFlag(1202, true);
  Layout(0, {{10, 1000}, {11, 1}, {12, 40000}, {13, 33000}});
  auto drawn = Sprites([&] { env.Call(MsgMainWindowDraw, 255u); });
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[1].x0, 40000);
  EXPECT_EQ(drawn[1].y0, 33000);

  // The history: its background by fields 12 and 13, the cursor bar by field 10, and two entries
  // of one page 40,000 apart by field 21, as the page's fit counted them.
  Layout(9, {{2, 100}, {3, 60}, {10, 40000}, {12, 40000}, {13, 65000}, {21, 40000}});
  for (int i = 0; i < 2; ++i) env.Call(MsgLogAppend, Text("Line"), 5u, 0xFFFFu);
  env.Call(MsgLogOpen);
  ASSERT_EQ(env.Read32(gMsgLogFit.addr), 2u);
  drawn = Sprites([&] { env.Call(MsgLogDraw, 255u); });
  EXPECT_EQ(drawn[1].x1 - drawn[1].x0, 40036);
  EXPECT_EQ(drawn[1].y1 - drawn[1].y0, 65002);
  std::vector<int> icons;
  for (const Sprite& d : drawn) {
    if (d.u == 1768 && d.v == 35) icons.push_back(d.y0);
    if (d.u == 101) {
      EXPECT_EQ(d.x1 - d.x0, 40000);
    }
  }
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[1] - icons[0], int(env.Read32(gMsgLogHeights.addr)) + 40000);
}

TEST_F(WindowDrawTest, ScreenTextQuads) {
  env.Call(DrawBindSlotShader, kGlyphs);
  auto chars = [&](std::vector<uint32_t> codes) {
    std::vector<uint8_t> b;
    for (uint32_t c : codes) b.push_back(uint8_t(0x80 | c >> 8)), b.push_back(uint8_t(c));
    b.push_back(255);
    uint32_t a = env.heap().Alloc(uint32_t(b.size()), true);
    std::memcpy(rex::GuestHost(base, a), b.data(), b.size());
    return a;
  };
  uint32_t four = chars({400, 400, 400, 400});
  auto drawn = Sprites([&] { env.Call(MsgDrawText, kGlyphs, 10u, 20u, four, 2u, 0xFFFFFFu, 24u, 255u); }, 2048, 256);
  ASSERT_EQ(drawn.size(), 3u);  // limit 2: three characters
  EXPECT_EQ(drawn[2], (Sprite{58, 20, 82, 44, 32 * (400 & 63) + 1, 32 * (400 >> 6) + 1, 0xFFFFFFFF}));
  EXPECT_EQ(env.Call(MsgDrawText, kGlyphs, 10u, 20u, four, 0u, 0xFFFFFFu, 24u, 255u).u32(), 10u + 96);

  // Four glyphs of 100 squeezed into 300: each 75 wide.
  drawn = Sprites([&] { env.Call(MsgDrawTextBox, kGlyphs, 0u, 0u, 300u, four, 0u, 0xFFFFFFu, 100u, 255u); }, 2048, 256);
  ASSERT_EQ(drawn.size(), 4u);
  for (const auto& s : drawn) EXPECT_EQ(s.x1 - s.x0, 75);

  // A character missing from the list: glyph 66, lowered by 15/32 of the size.
  uint32_t str = env.heap().Alloc(4, true);
  rex::GuestWrite8(base, str, '~');
  drawn = Sprites([&] { env.Call(MsgDrawAsciiText, kGlyphs, 0u, 100u, str, 0xFFFFFFu, 8u, 32u, 400u); }, 2048, 256);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (Sprite{0, 115, 16, 147, 64, 33, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace quarn::test
