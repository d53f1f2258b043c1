// The cursor menu on the gl plug-in: the panels sliding with the opening value, the entries
// greyed by flags, and the play time and read ratio texts.
#include "tests/title/screens/menus/menus_fixture.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

namespace quarn::test {
namespace {

constexpr int kSheet = 30, kFont = 29;

class CursorMenuDrawTest : public ScreensDrawTest {
 protected:
  void SetUp() override {
    ScreensDrawTest::SetUp();
    SetUpSlots({29, 30});
    env.Call(MsgInit);
    SetVar(2300, 0xFFFF);
  }
  std::vector<Drawn> Frame(uint32_t mode, uint32_t cursor, uint32_t a, int slot) {
    SetVar(1737, mode);
    SetVar(1738, cursor);
    std::vector<Drawn> out;
    for (const Drawn& d : Draws([&] { env.Call(ScreenCursorMenuFrame, a); })) {
      if (d.slot == slot) out.push_back(d);
    }
    return out;
  }
  // The glyph quads of a number drawn as the menu draws it.
  std::vector<Drawn> Number(uint32_t value, uint32_t columns, uint32_t fill, int x, int y, uint32_t a, int* end) {
    uint32_t buffer = env.heap().Alloc(32, true);
    env.Call(MsgNumberToText, value, buffer, columns, fill);
    return Draws([&] { *end = env.Call(MsgDrawTextBox, kFont, x, y, 300u, buffer, 0u, 0xFFFFFFu, 24u, a).s32(); });
  }
};

Drawn Entry(int column, int row, int x, int y, uint32_t a) { return At(kSheet, column, row, x, y, 254, 26, a); }

TEST_F(CursorMenuDrawTest, PanelsEntriesAndCursor) {
  // Mode 0, flags clear: entries 0, 2 and 3 greyed; fully open at 256.
  auto drawn = Frame(0, 1, 256, kSheet);
  std::vector<Drawn> expected = {At(kSheet, 1767, 448, 992, 114, 281, 379, 255),
                                 Drawn{kSheet, 101, 1, 1009, 164, 1263, 206, 255}};
  const int columns[7] = {1097, 841, 1097, 1097, 585, 585, 585}, rows[7] = {1, 29, 57, 85, 113, 141, 169};
  for (int k = 0; k < 7; ++k) expected.push_back(Entry(columns[k], rows[k], 1009, 126 + 54 * k, 255));
  for (int i = 0; i < 3; ++i) expected.push_back(At(kSheet, 1353, 1 + 48 * i, 35, 58 + 90 * i, 218, 48, 255));
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(Draws([&] { env.Call(ScreenCursorMenuFrame, 256u); })[0], Rect(0, 0, 1280, 720, 128)) << "darkened";

  // Mode 1 with its bottom cap, half open, the cursor past the count: no bar.
  drawn = Frame(1, 6, 128, kSheet);
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], At(kSheet, 1767, 448, 1120, 168, 281, 303, 128));
  EXPECT_EQ(drawn[1], At(kSheet, 1767, 829, 1120, 471, 281, 19, 128));
  EXPECT_EQ(drawn[2], Entry(1097, 1, 1137, 180, 128));
  EXPECT_EQ(drawn[7], Entry(585, 169, 1137, 450, 128)) << "the last entry at y 450";

  // Mode 2: all enabled; flag 1907 picks entry 1's other picture.
  SetFlag(1907, true);
  drawn = Frame(2, 2, 200, kSheet);
  ASSERT_EQ(drawn.size(), 9u);
  EXPECT_EQ(drawn[1], At(kSheet, 1767, 892, 1048, 471, 281, 19, 200));
  EXPECT_EQ(drawn[2], (Drawn{kSheet, 101, 1, 1065, 434, 1319, 476, 200}));
  EXPECT_EQ(drawn[3], Entry(585, 113, 1065, 342, 200));
  EXPECT_EQ(drawn[4], Entry(585, 225, 1065, 396, 200));
  EXPECT_EQ(drawn[5], Entry(841, 169, 1065, 450, 200));
}

TEST_F(CursorMenuDrawTest, PlayTimeAndReadRatio) {
  const uint32_t a = 200;
  const int x = 200 - 146;
  struct Case {
    uint32_t seconds, hours;
  } cases[] = {{3600 * 5 + 61, 5}, {3599999, 999}, {3600000, 999}, {0xFFFFFFFF, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    SetVar(2304, c.seconds);
    auto drawn = Frame(0, 0, a, kFont);
    int end = 0;
    auto hours = Number(c.hours, 0, 0, x, 295, a, &end);
    auto at = std::search(drawn.begin(), drawn.end(), hours.begin(), hours.end());
    EXPECT_NE(at, drawn.end()) << "the hours at the panel's left";
    if (c.hours == 999) {
      // 59 minutes and 59 seconds: both as "59", right-aligned.
      auto fifty = Number(59, 2, 0, 0, 295, a, &end);
      size_t seen = 0;
      for (size_t i = 0; i + fifty.size() <= drawn.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < fifty.size() && same; ++k) {
          same = drawn[i + k].u == fifty[k].u && drawn[i + k].v == fifty[k].v && drawn[i + k].y0 == fifty[k].y0;
        }
        seen += same;
      }
      EXPECT_EQ(seen, 2u);
    }
  }
  // The read ratio's whole per cent at the panel's left and its hundredths as two digits.
  uint32_t counts = env.heap().Alloc(8, true);
  uint32_t ratio = env.Call(MsgReadRatio, counts, counts + 4).u32();
  auto drawn = Frame(0, 0, a, kFont);
  int end = 0;
  auto whole = Number(ratio / 100, 0, 0, x, 205, a, &end);
  EXPECT_NE(std::search(drawn.begin(), drawn.end(), whole.begin(), whole.end()), drawn.end());
  auto hundredths = Number(ratio % 100, 2, 1, end + 10, 205, a, &end);
  EXPECT_NE(std::search(drawn.begin(), drawn.end(), hundredths.begin(), hundredths.end()), drawn.end());
}

}  // namespace
}  // namespace quarn::test
