// The statistics screen: the play time, the two shares and the emblems, as drawn.
#include "tests/title/screens/pages/pages_fixture.h"
#include "title/shell/globals.h"

namespace quarn::test {
namespace {

class StatsDrawTest : public PagesDrawTest {
 protected:
  void Show(uint32_t v, uint32_t a = 255) {
    SetVar(1903, v);
    Frame(ScreenStatsFrame, a);
  }
  // The numbers of one line in drawing order (right to left): the glyph codes of each run of
  // glyphs drawn by one call.
  std::vector<std::vector<uint32_t>> Runs(float y) {
    std::vector<std::vector<uint32_t>> out;
    float last = -1;
    for (const auto& g : Glyphs()) {
      if (std::fabs(g.y - y) > 0.01f) continue;
      if (out.empty() || std::fabs(g.x - last) > 0.01f) out.emplace_back();
      out.back().push_back(g.code);
      last = g.right;
    }
    return out;
  }
  float RightEnd(float y, size_t run) {
    size_t n = 0;
    float last = -1, end = 0;
    for (const auto& g : Glyphs()) {
      if (std::fabs(g.y - y) > 0.01f) continue;
      if (n && std::fabs(g.x - last) < 0.01f) {
        last = g.right;
      } else {
        ++n;
        last = g.right;
      }
      if (n == run + 1) end = last;
    }
    return end;
  }
};

TEST_F(StatsDrawTest, PlayTime) {
  struct Case {
    uint32_t seconds;
    const char *h, *m, *s;
  };
  const Case cases[] = {{3725, "1", " 2", " 5"}, {3600000, "999", "59", "59"}, {0, "0", " 0", " 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    SetVar(990, c.seconds);
    Show(500);
    auto runs = Runs(164);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], Digits(c.s));
    EXPECT_EQ(runs[1], Digits(c.m));
    EXPECT_EQ(runs[2], Digits(c.h));
    EXPECT_FLOAT_EQ(RightEnd(164, 0), 1086);  // the seconds end 2 pixels before the (empty) label
  }
}

TEST_F(StatsDrawTest, Shares) {
  Show(500);
  EXPECT_EQ(Runs(266), (std::vector<std::vector<uint32_t>>{Digits("00"), Digits("0")}));
  EXPECT_EQ(Runs(368), (std::vector<std::vector<uint32_t>>{Digits("00"), Digits("0")}));
  uint8_t* seen = rex::GuestHost(base, Word(gSeenTable));
  std::fill(seen, seen + kSeenTableBytes, 1);
  Show(500);
  EXPECT_EQ(Runs(368), (std::vector<std::vector<uint32_t>>{Digits("00"), Digits("100")}));
  EXPECT_FLOAT_EQ(RightEnd(368, 0), 1086);
  // The whole part ends 3 pixels before the point label, 48 before the percent label.
  EXPECT_FLOAT_EQ(RightEnd(368, 1), 1088 - 48 - 3);
}

TEST_F(StatsDrawTest, EmblemsFadeAndSlide) {
  SetFlag(824);
  Show(1008);
  // The backdrop draws from the same sheet first; the emblems are the 126 by 78 pieces.
  std::vector<DrawnRect> emblems;
  for (const auto& r : Rects(33)) {
    if (r.w == 126 && r.h == 78) emblems.push_back(r);
  }
  ASSERT_EQ(emblems.size(), 9u);
  EXPECT_EQ(emblems[3], (DrawnRect{33, 1698, 1, 126, 78, 752, 80 + 473, 0xFFFFFF, 127, 1}));
  EXPECT_EQ(emblems[4], (DrawnRect{33, 1837, 169, 126, 78, 932, 80 + 473, 0xFFFFFF, 127, 1}));
  EXPECT_EQ(emblems[8], (DrawnRect{33, 1698, 258, 126, 78, 752, 80 + 583, 0xFFFFFF, 127, 1}));
  EXPECT_FALSE(Runs(80 + 164).empty());

  Show(47);
  for (const auto& r : Rects(33)) EXPECT_FALSE(r.w == 126 && r.h == 78);
  EXPECT_TRUE(Glyphs().empty());
}

}  // namespace
}  // namespace quarn::test
