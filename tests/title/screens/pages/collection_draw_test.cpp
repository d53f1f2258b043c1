// The collection screen's rectangles: the fade and slide of each group of parts, the highlights,
// the optional columns, the scroll thumb and the information box.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

// These tests open the collection screen, set its scroll position, cursor and view bytes, draw one
// frame at a chosen value of variable 1903, and compare the rectangles taken from slot 33. Opening
// comes first, then the cursor and bytes, then `Show`. A rectangle's texel corner tells which
// variant was drawn, lit or unlit, and its position and alpha tell how far the transition has run.
class CollectionDrawTest : public PagesDrawTest {
 protected:
  void Show(uint32_t v, uint32_t a = 255) {
    SetVar(1903, v);
    Frame(ScreenCollectionFrame, a);
  }
  void Cursor(uint32_t top, uint32_t line, uint32_t column) {
    SetWord(gCollectionTop, top);
    SetWord(gCollectionRow, line);
    SetWord(gCollectionColumn, column);
  }
  DrawnRect R(uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y, int32_t alpha) {
    return {33, u, v, w, h, x, y, 0xFFFFFF, alpha, 1};
  }
  // Matches on the texel area alone, so a part is found wherever it has slid and however faint it
  // is.
  bool Any(uint32_t u, uint32_t v, uint32_t w, uint32_t h) {
    for (const auto& r : Rects(33)) {
      if (r.u == u && r.v == v && r.w == w && r.h == h) return true;
    }
    return false;
  }
  // The cells' rectangles (65 by 40 from texel column 1142 or 1208).
  std::vector<DrawnRect> Cells() {
    std::vector<DrawnRect> out;
    for (const auto& r : Rects(33)) {
      if (r.w == 65 && r.h == 40) out.push_back(r);
    }
    return out;
  }
};

TEST_F(CollectionDrawTest, FadeAndSlideByTransitionCounter) {
  env.Call(ScreenCollectionOpen, 0u);
  Cursor(0, 0, 0);
  // `a` is the outer alpha, rising over 48 to 64; `b` and `c` rise over 64 to 80, so 72 gives 255
  // * 8 / 16 = 127. `s` is the slide, ten pixels a count: 56 leaves (64 - 56) * 10 = 80. On the
  // way out at 1008, `b` is halved while `c` stays full.
  struct Case {
    uint32_t v;
    int32_t a, b, c, s;
  };
  const Case cases[] = {
      {48, 0, 0, 0, 160},     {56, 127, 0, 0, 80},    {64, 255, 0, 0, 0},
      {72, 255, 127, 127, 0}, {80, 255, 255, 255, 0}, {1008, 127, 127, 255, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "v " << c.v);
    Show(c.v);
    EXPECT_TRUE(Has(R(1281, 121, 44, 490, 1189, 203, c.b))) << "track";
    EXPECT_TRUE(Has(R(1281, 721, 79, 54, 263, c.s + 213, c.c))) << "cursor frame";
    EXPECT_TRUE(Has(R(1108, 721, 32, 32, 1195, c.s + 245, c.b))) << "scroll thumb";
    // The header under the cursor uses its lit picture at texel row 721 only once the inner alpha
    // is above zero, else the plain one at 831.
    EXPECT_TRUE(Has(R(1, c.b ? 721 : 831, 260, 110, 270, c.s + 91, c.a))) << "first header";
  }
  for (uint32_t v : {47u, 1016u}) {
    Show(v);
    EXPECT_FALSE(Any(1281, 121, 44, 490)) << v;
    EXPECT_TRUE(Cells().empty()) << v;
  }
}

TEST_F(CollectionDrawTest, CellsShowTheViewAndTheCursorCross) {
  env.Call(ScreenCollectionOpen, 0u);
  SetView(3, 3);  // id 2603: row 3, column 0
  SetView(4, 2);
  SetView(1, 0);
  Cursor(0, 3, 1);
  Show(500);
  auto cells = Cells();
  ASSERT_EQ(cells.size(), 11u * 12);
  // Cells are drawn row by row, twelve to a row. The texel row shows the state in steps of 41 from
  // 721: empty 721, view 0 at 762, view 2 at 803, view 3 at 844. Texel column 1208 marks the
  // cursor's row and column.
  auto cell = [&](uint32_t r, uint32_t c) { return cells[12 * r + c]; };
  EXPECT_EQ(cell(3, 0), R(1208, 844, 65, 40, 270, 340, 255));  // owned, on the cursor's line
  EXPECT_EQ(cell(4, 0), R(1142, 803, 65, 40, 270, 380, 255));  // known
  EXPECT_EQ(cell(1, 0), R(1142, 762, 65, 40, 270, 260, 255));  // absent
  EXPECT_EQ(cell(0, 2), R(1142, 721, 65, 40, 400, 220, 255));  // empty
  EXPECT_EQ(cell(9, 1).u, 1208u);                              // the cursor's column

  Show(56);  // no inner alpha: no cross
  for (const auto& r : Cells()) EXPECT_EQ(r.u, 1142u);
}

TEST_F(CollectionDrawTest, OptionalColumnsFollowTheirBytes) {
  env.Call(ScreenCollectionOpen, 1u);
  SetView(511, 3);
  Show(500);
  EXPECT_EQ(Cells().size(), 11u * 12);
  // Column n stands at x = 270 + 65n, here 270 + 13 * 65 = 1115, with its header at texel 1 + 65n
  // = 846.
  EXPECT_TRUE(Has(R(846, 831, 65, 110, 1115, 91, 255)));  // header 13 follows byte 511
  EXPECT_FALSE(Has(R(781, 831, 65, 110, 1050, 91, 255)));
  SetView(510, 3);
  SetView(505, 3);
  SetView(506, 3);
  Show(500);
  EXPECT_EQ(Cells().size(), 11u * 14);
  EXPECT_TRUE(Has(R(781, 831, 65, 110, 1050, 91, 255)));
  EXPECT_TRUE(Has(R(911, 831, 65, 110, 855, 91, 255)));   // column 9 with byte 506 too
  EXPECT_TRUE(Has(R(1041, 831, 65, 110, 920, 91, 255)));  // column 10 without its byte
}

TEST_F(CollectionDrawTest, BracketsMarkTheCursorsGroup) {
  env.Call(ScreenCollectionOpen, 0u);
  Cursor(0, 5, 0);  // rows 4, 5, 6 form a group; row 7 stands alone
  Show(500);
  std::vector<DrawnRect> brackets;
  for (const auto& r : Rects(33)) {
    if (r.x == 148) brackets.push_back(r);
  }
  // Rows 0 to 2, 4 to 6 and 8 to 10 give three pieces each, and rows 3 and 7 two each: 9 + 4 = 13.
  // A lone row is a 36-high piece closed by a 4-high one, so row 3 ends at 220 + 3 * 40 + 36 =
  // 376. The cursor's group takes the lit pieces at texel column 1393.
  ASSERT_EQ(brackets.size(), 13u);  // row 3 and row 7 alone: two pieces each
  EXPECT_EQ(brackets[0], R(1281, 1, 110, 40, 148, 220, 255));
  EXPECT_EQ(brackets[4], R(1281, 117, 110, 4, 148, 376, 255));
  EXPECT_EQ(brackets[5], R(1393, 1, 110, 40, 148, 380, 255));
  EXPECT_EQ(brackets[6], R(1393, 41, 110, 40, 148, 420, 255));
  EXPECT_EQ(brackets[7], R(1393, 81, 110, 40, 148, 460, 255));
  EXPECT_EQ(brackets[8], R(1281, 1, 110, 36, 148, 500, 255));
}

TEST_F(CollectionDrawTest, ScrollThumbAndInformationBox) {
  env.Call(ScreenCollectionOpen, 0u);
  Cursor(222, 3, 0);
  Show(1008);
  // A top row of 222 puts the thumb at the full travel, 245 + 365 = 610, and the slide at 1008
  // adds 80.
  EXPECT_TRUE(Has(R(1108, 721, 32, 32, 1195, 80 + 610, 127)));

  Cursor(0, 3, 0);
  SetView(3, 0);
  Show(500);
  EXPECT_FALSE(Has(R(1, 943, 300, 50, 345, 389, 255)));
  SetView(3, 2);
  Show(500);
  // The box opens 10 pixels right of the cell, 270 + 65 + 10 = 345. For column 9 it lies on the
  // left instead, ending 20 before the cell: 855 - 20 - 300 = 535.
  EXPECT_TRUE(Has(R(1, 943, 300, 50, 345, 389, 255)));
  Cursor(0, 5, 7);
  // Makes sure the table has no entry here, so the missing box below is due to the empty cell.
  ASSERT_EQ(Cell(5, 7), 0u);
  Show(500);
  EXPECT_FALSE(Has(R(1, 943, 300, 50, 405, 354, 255)));  // an empty cell has none
  Cursor(0, 5, 9);                                       // id 2838
  SetView(238, 3);
  Show(500);
  EXPECT_TRUE(Has(R(1, 943, 300, 50, 535, 354, 255)));
}

TEST_F(CollectionDrawTest, AlternativeTable) {
  SetVar(2303, 1);
  env.Call(ScreenCollectionOpen, 1u);
  Cursor(0, 0, 6);
  SetView(491, 3);
  Show(500);
  EXPECT_EQ(Cells().size(), 11u * 10);
  // The first header spans five columns here, 5 * 65 = 325, against four in the other table.
  EXPECT_TRUE(Has(R(1, 831, 325, 110, 270, 91, 255)));
  EXPECT_TRUE(Has(R(391, 721, 65, 110, 660, 91, 255)));  // column 6 lit, with byte 491
  EXPECT_TRUE(Has(R(651, 831, 65, 110, 725, 91, 255)));
  Cursor(31, 0, 0);
  Show(500);
  // The division is whole: 31 * 365 / 29 = 390, so the thumb is at 635.
  EXPECT_TRUE(Has(R(1108, 721, 32, 32, 1195, 245 + 31 * 365 / 29, 255)));
}

}  // namespace
}  // namespace quarn::test
