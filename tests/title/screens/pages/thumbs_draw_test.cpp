// The thumbnail grid as drawn: cells by record state and kind, shown numbers, play times and
// dates, the fades of the transition counter, and the atlas the opening builds.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

constexpr uint32_t kGreen = 0xAAFFAA, kRed = 0xFFAAAA;

// Slot 31 holds the thumbnail atlas, and the sheet the other pieces come from is 33, so the first
// number of an expected rectangle tells the two apart. At 960 by 810 the slot takes 6 columns and
// 9 rows of 160 by 90 thumbnails, 54 in all, which is enough for a page of 50.
class ThumbsDrawTest : public PagesDrawTest {
 protected:
  void SetUp() override {
    PagesDrawTest::SetUp();
    env.Call(GameSaveInit);
    env.Call(DrawSlotCreate, 31u, 960u, 810u, 32u);
  }
  void Show(uint32_t t, uint32_t a = 255) {
    SetVar(1903, t);
    Frame(ScreenThumbFrame, a);
  }
  DrawnRect R(uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y, int32_t alpha = 255) {
    return {33, u, v, w, h, x, y, 0xFFFFFF, alpha, 1};
  }
  // Stores the seconds low byte first in bytes 12 to 15 of the record: 3725 is 0x0E8D, so byte 12
  // gets 0x8D, byte 13 gets 0x0E and the other two get 0.
  void PlayTime(uint32_t n, uint32_t seconds) {
    for (uint32_t b = 0; b < 4; ++b) SetRecordByte(n, 12 + b, uint8_t(seconds >> (8 * b)));
  }
  // The 36-byte rectangle calls of one cell (x0, y0 its corner), in order.
  std::vector<DrawnRect> CellRects(int32_t x0, int32_t y0) {
    std::vector<DrawnRect> out;
    for (const auto& r : recorder.rects) {
      // Only the top left corner of a rectangle counts. Cells stand 512 by 141 pixels apart, so
      // the pieces of a neighbour stay out, but x0 and y0 must be the resting place: during a fade
      // the cells are drawn lower.
      if (r.x >= x0 && r.x < x0 + 508 && r.y >= y0 && r.y < y0 + 128) out.push_back(r);
    }
    return out;
  }
};

TEST_F(ThumbsDrawTest, EmptyUpperPage) {
  env.Call(ScreenThumbOpen, 1u);
  Show(500);
  auto cell = CellRects(153, 102);
  ASSERT_EQ(cell.size(), 5u);
  EXPECT_EQ(cell[0], R(1, 852, 508, 128, 153, 102));  // under the cursor
  EXPECT_EQ(cell[1], R(79, 981, 37, 37, 160, 147));
  EXPECT_EQ(cell[2], R(457, 981, 15, 22, 161, 151));       // 0
  EXPECT_EQ(cell[3], R(457 + 17, 981, 15, 22, 176, 151));  // 1
  EXPECT_EQ(cell[4], R(511, 721, 178, 108, 195, 108));
  auto next = CellRects(153 + 512, 102 + 141 * 3);  // cell 7: number 8
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(next[0].v, 721u);
  // The digits lie 17 texels apart on the sheet. Number 8 is drawn as 08, so its second digit
  // starts at 457 + 136 = 593.
  EXPECT_EQ(next[3].u, 457u + 17 * 8);
}

TEST_F(ThumbsDrawTest, PresentRecordsShowKindThumbnailAndTexts) {
  // Record 1 is the later one by its minute, 6 against 5, although its second is lower. Record 0
  // has byte 18 set and stays away from the cursor, so the two cells differ in look.
  Stamp(0, 24, 3, 7, 14, 5, 9);
  SetRecordByte(0, 18, 1);
  PlayTime(0, 3599999);
  Stamp(1, 24, 3, 7, 14, 6, 0);
  PlayTime(1, 3725);
  env.Call(ScreenThumbOpen, 0u);  // newest: record 1, the cursor's cell
  ASSERT_EQ(Word(gThumbCursor), 1u);
  Show(500);
  auto cell = CellRects(153, 102);
  ASSERT_EQ(cell.size(), 6u);
  EXPECT_EQ(cell[1], R(40, 981, 37, 37, 160, 147));
  EXPECT_EQ(cell[2].u, 287u);
  // A present record adds a sixth piece, drawn before the last one. Its source column is 160 times
  // the index on the page, and it lands 51 right and 15 below the cell's corner.
  EXPECT_EQ(cell[4], (DrawnRect{31, 0, 0, 160, 90, 204, 117, 0xFFFFFF, 255, 1}));
  EXPECT_EQ(cell[5], R(871, 721, 178, 108, 195, 108));
  auto other = CellRects(665, 102);
  ASSERT_EQ(other.size(), 6u);
  EXPECT_EQ(other[0].v, 852u);
  EXPECT_EQ(other[1].u, 1u);
  EXPECT_EQ(other[2].u, 117u);
  EXPECT_EQ(other[4], (DrawnRect{31, 160, 0, 160, 90, 716, 117, 0xFFFFFF, 255, 1}));
  EXPECT_EQ(other[5].u, 691u);

  auto join = [](std::initializer_list<const char*> parts) {
    std::vector<uint32_t> out;
    for (const char* p : parts) {
      auto d = Digits(p);
      out.insert(out.end(), d.begin(), d.end());
    }
    return out;
  };
  int32_t yt = 102 + 61;
  // 3599999 is 999 * 3600 + 59 * 60 + 59. Hours are padded with blanks to four places, while the
  // minute of the date below gets a leading zero.
  EXPECT_EQ(Codes(float(yt - 1), kGreen), join({" 999", "59", "59"}));
  EXPECT_EQ(Codes(float(yt + 31), kGreen), join({"2024", " 3", " 7", "14", "05"}));
  EXPECT_EQ(Codes(float(yt - 1), kRed), join({"   1", " 2", " 5"}));
  EXPECT_EQ(Codes(float(yt + 31), kRed), join({"2024", " 3", " 7", "14", "06"}));
  // The black copy lies one pixel below the coloured text. Both cells share that line, so it holds
  // 8 + 8 = 16 glyphs.
  EXPECT_EQ(Codes(float(yt), 0x000000).size(), 2 * Codes(float(yt - 1), kRed).size());
}

TEST_F(ThumbsDrawTest, ClearedFlagShowsThePlaceholderUnderTheCursor) {
  Stamp(0, 24, 3, 7, 14, 5, 9);
  env.Call(ScreenThumbOpen, 0u);
  // The opening sets this flag, so clearing it has to come afterwards.
  SetFlag(1846, false);
  Show(500);
  auto cell = CellRects(153, 102);
  ASSERT_EQ(cell.size(), 5u);
  EXPECT_EQ(cell[1].u, 79u);
  EXPECT_EQ(cell[4], R(511, 721, 178, 108, 195, 108));
  EXPECT_FALSE(Codes(float(102 + 61 + 31), kRed).empty());  // the texts stay
}

TEST_F(ThumbsDrawTest, UpperPageNumbersRunFromOne) {
  Stamp(99, 24, 3, 7, 14, 5, 9);
  env.Call(ScreenThumbOpen, 1u);
  ASSERT_EQ(Word(gThumbTop), 42u);
  Show(500);
  auto first = CellRects(153, 102);
  // The top left cell is index 42 on the page, shown as 43. Record 99 is index 49, seven cells
  // further on, shown as 50.
  EXPECT_EQ(first[2].u, 457u + 17 * 4);  // 43
  EXPECT_EQ(first[3].u, 457u + 17 * 3);
  auto last = CellRects(665, 102 + 141 * 3);  // record 99: 50
  EXPECT_EQ(last[2].u, 117u + 17 * 5);
  EXPECT_EQ(last[3].u, 117u);
}

TEST_F(ThumbsDrawTest, FadesOfTheTransitionCounter) {
  env.Call(ScreenThumbOpen, 0u);
  struct Case {
    uint32_t t;
    int32_t alpha, bar, s;
  };
  // Step 56 is halfway from 48 to 64: alpha is 255 * 8 / 16 = 127 and the cells still sit 160 - 80
  // = 80 pixels low. The bar follows 16 steps later, so it reaches 127 at 72, but it leaves
  // together with the cells.
  const Case cases[] = {{48, 0, 0, 160},     {56, 127, 0, 80}, {72, 255, 127, 0},  {100, 255, 255, 0},
                        {108, 127, 127, 80}, {116, 0, 0, 160}, {117, 255, 255, 0}, {1008, 127, 127, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    Show(c.t);
    EXPECT_TRUE(Has(R(1281, 1, 44, 596, 1177, 88, c.bar)));
    EXPECT_TRUE(Has(R(1281, 600, 32, 32, 1180, 131, c.bar)));
    EXPECT_TRUE(Has(R(1, 852, 508, 128, 153, 102 + c.s, c.alpha)));
  }
  // At step 48 the bar is still recorded with alpha 0. Outside the visible steps it must not be
  // drawn at all, which is why alpha 0 is the value looked for.
  for (uint32_t t : {47u, 1016u}) {
    Show(t);
    EXPECT_FALSE(Has(R(1281, 1, 44, 596, 1177, 88, 0)));
    EXPECT_TRUE(Glyphs().empty());
  }
  // 42 is the last top index, 50 cells less the 8 in view, and moves the knob the full 468 pixels.
  SetWord(gThumbTop, 42);
  Show(500);
  EXPECT_TRUE(Has(R(1281, 600, 32, 32, 1180, 131 + 468, 255)));
}

TEST_F(ThumbsDrawTest, OpeningBuildsTheAtlasAndRefreshRenewsOneCell) {
  uint32_t thumbs = Word(gSlotThumbnails);
  auto paint = [&](uint32_t n, uint32_t argb) {
    for (uint32_t p = 0; p < 160 * 90; ++p) env.Write32(thumbs + shell::kThumbBytes * n + 4 * p, argb);
  };
  auto texel = [&](uint32_t x, uint32_t y) {
    // The lock returns the address of the pixels and writes the bytes per row to the guest word
    // passed to it, so that word must be read before the address can be worked out.
    uint32_t pitch_word = env.heap().Alloc(4, true);
    uint32_t p = env.Call(DrawSlotLock, 31u, pitch_word).u32();
    uint32_t v = env.Read32(p + env.Read32(pitch_word) * y + 4 * x);
    env.Call(DrawSlotUnlock, 31u);
    return v;
  };
  Stamp(57, 24, 3, 7, 14, 5, 9);  // page index 7: cell (160, 90)
  paint(57, 0xFF102030);
  paint(58, 0xFF405060);  // not present: skipped
  env.Call(ScreenThumbOpen, 1u);
  EXPECT_EQ(texel(165, 95), 0xFF102030u);
  EXPECT_NE(texel(325, 95), 0xFF405060u);
  // New pixels in the save block reach the atlas only through the refresh, which takes the record
  // number from variable 2093.
  paint(57, 0xFF707070);
  SetVar(2093, 57);
  env.Call(ScreenThumbRefresh);
  EXPECT_EQ(texel(165, 95), 0xFF707070u);
  paint(57, 0xFF808080);
  // Record 57 was repainted just before, so an unchanged texel also shows that the refresh does
  // not rebuild the whole page.
  SetVar(2093, 20);  // not on the upper page: nothing
  env.Call(ScreenThumbRefresh);
  EXPECT_EQ(texel(165, 95), 0xFF707070u);
}

}  // namespace
}  // namespace quarn::test
