// The menu overlay on the gl plug-in: the layouts' pictures and buttons by animation value,
// the cursors' highlights and pictures, and the display pass drawing it while flag 1240 is set.
#include "tests/title/screens/menus/menus_fixture.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/script/script.h"
#include "title/script/thread.h"

namespace quarn::test {
namespace {

constexpr int kSheet = 9;

Drawn Base(int row = 220) { return At(4, 0, row, 0, 0, 1280, 720, 255); }
Drawn Opening(uint32_t a) { return At(8, 0, 0, 0, 0, 1280, 720, a); }
Drawn Panel1(int x, int y, uint32_t a) { return At(kSheet, 1, 1, x, y, 420, 308, a); }
Drawn Panel2(uint32_t a) { return At(kSheet, 1, 311, 65, 62, 420, 308, a); }
Drawn SmallStrip(uint32_t a) { return At(kSheet, 1, 651, 1078, 663, 138, 19, a); }
Drawn Picture(int slot, int level) { return At(slot, 0, 0, 0, 0, 1280, 720, 255, level); }
// A button of height e about centre line y, left edge x.
Drawn ButtonXY(int x, int y, int row, bool lit, int e) {
  return Drawn{kSheet, lit ? 643 : 423, row, x, y - e / 2, x + 218, y - e / 2 + e, 255};
}
Drawn Button(int p, int row, bool lit, int e = 48) { return ButtonXY(424 + 21 * p, 403 + 79 * p, row, lit, e); }

std::vector<Drawn> Join(std::initializer_list<std::vector<Drawn>> parts) {
  std::vector<Drawn> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<Drawn> kFixed = {Panel1(65, 62, 255), Panel2(255), SmallStrip(255)};
const std::vector<Drawn> kSettled = Join({{Base()}, kFixed});

class MenuOverlayTest : public ScreensDrawTest {
 protected:
  void SetUp() override {
    ScreensDrawTest::SetUp();
    SetUpSlots({4, 5, 6, 7, 8, 9});
    SetVar(1903, 500);
  }
  std::vector<Drawn> Layout(uint32_t layout, uint32_t v) {
    SetVar(1014, layout);
    SetVar(1016, v);
    return Draws([&] { env.Call(ScreenMenuFrame); });
  }
  void SetCursor(uint32_t list, uint32_t v) { env.Write32(gMenuListCursors + 4 * list, v); }
};

TEST_F(MenuOverlayTest, HiddenOnlyWhileTheCounterIsAtTheShownMark) {
  SetVar(1033, 80);
  SetVar(1034, 0x102030);
  SetVar(1903, 100);
  EXPECT_EQ(Layout(2, 0), std::vector<Drawn>{});
  for (uint32_t v : {0u, 99u, 101u, 1049u}) {
    SetVar(1903, v);
    EXPECT_EQ(Layout(2, 0), Join({kSettled, {Rect(0, 0, 1280, 720, 80)}})) << v;
  }
  // No layout past 14, but the fade rectangle still, in its colour.
  for (uint32_t layout : {15u, 0xFFFFFFFFu})
    EXPECT_EQ(Layout(layout, 0), std::vector<Drawn>{Rect(0, 0, 1280, 720, 80)});
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").back()->vertices[0].diffuse, 0x50102030u);
  SetVar(1033, 0);
  EXPECT_EQ(Layout(15, 0), std::vector<Drawn>{});
}

TEST_F(MenuOverlayTest, OpeningLayout) {
  struct Case {
    uint32_t c;
    std::vector<Drawn> drawn;
  } cases[] = {
      {0, {Base(0), Opening(255), Rect(0, 0, 1280, 720, 255)}},
      {15, {Base(60), Opening(255), Rect(0, 0, 1280, 720, 16)}},
      {30, {Base(120), Opening(200)}},
      {54, {Base(216), Opening(8)}},
      {55, {Base()}},
      {56, {Base(), Panel1(150, 20, 16)}},
      {70, {Base(), Panel1(71, 59, 240)}},
      {72, {Base(), Panel1(65, 62, 255), Panel2(16), SmallStrip(16)}},
      {200, kSettled},
  };
  for (const Case& c : cases) {
    env.Write32(gMenuBlinkCounter, 40);
    EXPECT_EQ(Layout(0, c.c), c.drawn) << c.c;
    EXPECT_EQ(env.Read32(gMenuBlinkCounter), 0u) << "the opening resets the blink";
  }
}

TEST_F(MenuOverlayTest, BlinkingStripRisesAndFallsEvery64Frames) {
  struct Case {
    uint32_t counter, next, alpha;
  } cases[] = {{0, 1, 8}, {5, 6, 48}, {30, 31, 248}, {31, 32, 255}, {32, 33, 248}, {62, 63, 8}, {63, 0, 0}};
  for (const Case& c : cases) {
    env.Write32(gMenuBlinkCounter, c.counter);
    auto drawn = Layout(1, 0);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[4], At(kSheet, 1, 672, 506, 469, 268, 30, c.alpha)) << c.counter;
    EXPECT_EQ(env.Read32(gMenuBlinkCounter), c.next);
  }
}

TEST_F(MenuOverlayTest, MainListUnfoldsAndFolds) {
  SetVar(1740, 1);
  EXPECT_EQ(Layout(3, 0), kSettled) << "no button yet";
  EXPECT_EQ(Layout(3, 9), Join({kSettled, {Button(0, 1, false, 27), Button(1, 51, true, 3)}}));
  std::vector<Drawn> all =
      Join({kSettled, {Button(0, 1, false), Button(1, 51, true), Button(2, 101, false), Button(3, 151, false)}});
  EXPECT_EQ(Layout(3, 40), all);
  EXPECT_EQ(Layout(3, 41), all);
  EXPECT_EQ(Layout(4, 7), all);
  // Folding away towards list 1: the main list shrinks over v = 0..15, list 1 grows from 17.
  EXPECT_EQ(Layout(7, 0), all);
  EXPECT_EQ(
      Layout(7, 5),
      Join({kSettled,
            {Button(0, 1, false, 33), Button(1, 51, true, 33), Button(2, 101, false, 33), Button(3, 151, false, 33)}}));
  EXPECT_EQ(Layout(7, 16), kSettled);
}

TEST_F(MenuOverlayTest, List0PictureWipesIn) {
  SetCursor(0, 0);
  // At v = 16 the main list is gone and list 0 not yet there: the base picture alone.
  EXPECT_EQ(Layout(5, 16), Join({{Base()}, kFixed}));
  EXPECT_EQ(Layout(5, 24),
            Join({{Base(), Picture(5, 135)}, kFixed, {Button(0, 201, true, 24), Button(1, 301, false, 24)}}));
  // Settled: the picture at full level covers the screen, no base picture under it.
  EXPECT_EQ(Layout(6, 3), Join({{Picture(5, 271)}, kFixed, {Button(0, 201, true), Button(1, 301, false)}}));
  // With flag 801 list 0 has three buttons and cursor 1 shows slot 7.
  SetFlag(801, true);
  SetCursor(0, 1);
  EXPECT_EQ(Layout(6, 0),
            Join({{Picture(7, 271)}, kFixed, {Button(0, 201, false), Button(1, 251, true), Button(2, 301, false)}}));
  SetCursor(0, 2);
  EXPECT_EQ(Layout(6, 0)[0], Picture(6, 271));
  // List 4's picture in layouts 11 and 12.
  SetCursor(4, 1);
  EXPECT_EQ(Layout(12, 0), Join({{Picture(6, 271)}, kFixed, {Button(0, 201, false), Button(1, 301, true)}}));
}

TEST_F(MenuOverlayTest, PictureChangeFromThePreviousButton) {
  SetCursor(0, 1);
  env.Write32(gMenuPreviousCursor, 0);
  const std::vector<Drawn> list = {Button(0, 201, false), Button(1, 301, true)};
  EXPECT_EQ(Layout(13, 0), Join({{Picture(6, 271)}, kFixed, list}));
  EXPECT_EQ(Layout(13, 8), Join({{Picture(5, 271), Picture(6, 135)}, kFixed, list}));
  EXPECT_EQ(Layout(13, 16), Join({{Picture(5, 271)}, kFixed, list}));
  // Layout 14 takes list 4's cursor; past 16 the level is clamped to the whole picture.
  SetCursor(4, 0);
  env.Write32(gMenuPreviousCursor, 1);
  EXPECT_EQ(Layout(14, 20), Join({{Picture(5, 271)}, kFixed, {Button(0, 201, true), Button(1, 301, false)}}));
}

TEST_F(MenuOverlayTest, ListsThatFlagsShorten) {
  // List 1: both buttons only while flag 1807 is clear and 1808 set; 401 stays at 445.
  SetFlag(1808, true);
  SetCursor(1, 0);
  EXPECT_EQ(Layout(8, 0), Join({kSettled, {Button(0, 351, true), ButtonXY(445, 482, 401, false, 48)}}));
  SetFlag(1807, true);
  SetCursor(1, 1);
  EXPECT_EQ(Layout(8, 0), Join({kSettled, {ButtonXY(445, 403, 401, true, 48)}}));
  // List 3: 551 alone without flag 802.
  SetCursor(3, 0);
  EXPECT_EQ(Layout(10, 0), Join({kSettled, {Button(0, 551, true)}}));
  SetFlag(802, true);
  SetCursor(3, 2);
  EXPECT_EQ(
      Layout(10, 0),
      Join({kSettled, {Button(0, 451, false), Button(1, 501, false), Button(2, 551, true), Button(3, 601, false)}}));
}

TEST_F(MenuOverlayTest, DisplayPassDrawsItWhileFlag1240IsSet) {
  env.Call(ScriptInitThreads);
  uint32_t t = env.Call(ScriptAllocThread, 0u).u32();
  auto& thread = rex::GuestRef<ScriptThread>(base, t);
  thread.flags = kScriptThreadShown;
  thread.displayKind = 7;
  SetVar(1014, 2);
  EXPECT_EQ(Draws([&] { env.Call(GameDrawDisplayList); }), std::vector<Drawn>{});
  SetFlag(1240, true);
  EXPECT_EQ(Draws([&] { env.Call(GameDrawDisplayList); }), kSettled);
}

}  // namespace
}  // namespace quarn::test
