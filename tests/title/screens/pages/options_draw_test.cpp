// The options screen: markers at the confirmed and live values, the switches, the blinking
// switch cursor, the pulsing highlight bar, and the fade and slide.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

// Each test writes the selected row, the pulse counter or a live value straight into guest memory,
// draws one frame through Show and looks for exact rectangles from slot 33. Expected alphas assume
// the default opacity of 255.
class OptionsDrawTest : public PagesDrawTest {
 protected:
  // The settings must be reset before the backup, which takes the defaults as the confirmed
  // values. Row and pulse are then zeroed so that each test counts pulses from a known start.
  void SetUp() override {
    PagesDrawTest::SetUp();
    env.Call(GameResetSettings, 0u);
    env.Call(ScreenOptionsBackup);
    SetWord(gOptionsRow, 0);
    SetWord(gOptionsPulse, 0);
  }
  // Variable 1903 is the screen's time, which drives fade and slide. A drawn frame also advances
  // the pulse by one, so tests set the counter one below the value they want.
  void Show(uint32_t t, uint32_t a = 255) {
    SetVar(1903, t);
    Frame(ScreenOptionsFrame, a);
  }
  DrawnRect R(uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y, int32_t alpha = 255) {
    return {33, u, v, w, h, x, y, 0xFFFFFF, alpha, 1};
  }
  // Height 33 picks slider markers and 30 step markers. The switch cursor's pieces share this v
  // range but are 100 or 50 wide, so the width test keeps them out.
  std::vector<DrawnRect> Markers(uint32_t h) {
    std::vector<DrawnRect> out;
    for (const auto& r : Rects(33)) {
      if (r.v >= 317 && r.v <= 352 && r.h == h && (r.w == 33 || r.w == 36)) out.push_back(r);
    }
    return out;
  }
};

// A slider marker sits at 209 + 365 * value / 128 in whole numbers, so 64 gives 209 + 182 = 391.
// Loading the row makes the confirmed value equal the live one, which puts both markers at one
// spot.
TEST_F(OptionsDrawTest, MarkerPositions) {
  struct Case {
    uint32_t row, addr;
    int32_t value;
    int32_t x, y;
  };
  const Case cases[] = {
      {0, 0x826FE298, 128, 574, 142}, {0, 0x826FE298, 0, 209, 142}, {1, 0x826FCA40, 64, 391, 237},
      {5, 0x826FE29C, 3, 767, 139},   {6, 0x826FE2A4, 2, 767, 224}, {8, 0x826FE290, 1, 887, 394},
      {9, 0x826FDA74, 3, 767, 514},   {9, 0x826FDA74, 1, 887, 479}, {10, 0x826FDA90, 0, 855, 599},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
    SetWord(gOptionsRow, c.row);
    SetWord(c.addr, uint32_t(c.value));
    env.Call(ScreenOptionsLoadRow);
    Show(500);
    bool slider = c.row <= 2;
    EXPECT_TRUE(Has(R(slider ? 1383 : 1418, 352, slider ? 33 : 36, slider ? 33 : 30, c.x, c.y)));
    EXPECT_TRUE(Has(R(slider ? 1383 : 1418, 317, slider ? 33 : 36, slider ? 33 : 30, c.x, c.y)));
  }
}

// Three sliders each have a confirmed marker (v 352), and row 1 adds the live one (v 317) right
// after its own, hence four. The six step rows show confirmed markers alone.
TEST_F(OptionsDrawTest, LiveMarkerOnlyOnTheSelectedRow) {
  SetWord(gOptionsRow, 1);
  SetWord(0x826FCA40, 100);  // unconfirmed
  Show(500);
  auto sliders = Markers(33);
  ASSERT_EQ(sliders.size(), 4u);
  EXPECT_EQ(sliders[1], R(1383, 352, 33, 33, 391, 237));
  EXPECT_EQ(sliders[2], R(1383, 317, 33, 33, 209 + 365 * 100 / 128, 237));
  EXPECT_EQ(Markers(30).size(), 6u);
}

// Switches lie five to a line, 95 apart across and 52 down. The cursor is whole at pulse 16 and
// 17; at 32 its four quarters move 2 pixels outward, so the right half lands at x + 50 + 2.
TEST_F(OptionsDrawTest, SwitchesAndTheirBlinkingCursor) {
  SetWord(gSettingsArray32.addr + 4 * 7, 0);
  SetWord(gOptionsRow, 4);
  SetWord(gOptionsSwitch, 7);  // line 1, column 2
  SetWord(gOptionsPulse, 15);  // becomes 16: the whole frame
  Show(500);
  EXPECT_TRUE(Has(R(1281 + 190, 159 + 52, 93, 50, 170 + 190, 429 + 52)));
  EXPECT_TRUE(Has(R(1281 + 95, 1 + 52, 93, 50, 170 + 95, 429 + 52)));
  int32_t x = 165 + 190, y = 424 + 52;
  EXPECT_TRUE(Has(R(1281, 317, 100, 55, x, y)));
  Show(500);  // 17
  EXPECT_TRUE(Has(R(1281, 317, 100, 55, x, y)));
  SetWord(gOptionsPulse, 31);  // 32: four quarters
  Show(500);
  EXPECT_FALSE(Has(R(1281, 317, 100, 55, x, y)));
  EXPECT_TRUE(Has(R(1281, 317, 50, 27, x - 2, y - 2)));
  EXPECT_TRUE(Has(R(1331, 317, 50, 27, x + 52, y - 2)));
  EXPECT_TRUE(Has(R(1281, 344, 50, 28, x - 2, y + 29)));
  EXPECT_TRUE(Has(R(1331, 344, 50, 28, x + 52, y + 29)));
  // The highlight bar of row 4 where row 3's would be, at full pulse.
  EXPECT_TRUE(Has(R(1281, 42 * 4 + 343, 516, 40, 136, 385 - 3, 255 * 64 >> 6)));
}

// The pulse p, after its increment and modulo 64, scales alpha by 32 + p up to 32 and by 96 - p
// beyond it, over 64. A counter of 63 wraps to 0 and gives 32; 40 becomes 41 and gives 55.
TEST_F(OptionsDrawTest, HighlightBarPulses) {
  struct Case {
    uint32_t row, pulse_before;
    int32_t x, o;
    uint32_t v;
    int32_t alpha;
  };
  const Case cases[] = {
      {0, 63, 136, 100, 385, 255 * 32 >> 6},        {2, 15, 136, 290, 469, 255 * 48 >> 6},
      {5, 40, 729, 100, 553, 255 * (96 - 41) >> 6}, {9, 0, 729, 440, 721, 255 * 33 >> 6},
      {10, 31, 729, 560, 763, 255 * 64 >> 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row);
    SetWord(gOptionsRow, c.row);
    SetWord(gOptionsPulse, c.pulse_before);
    Show(500);
    EXPECT_TRUE(Has(R(1281, c.v, 516, 40, c.x, c.o - 3, c.alpha)));
  }
}

// Between times 48 and 64 the alpha rises from 0 to 255 while the offset falls from 160 to 0. At
// 1008 both are halfway out. Times 47 and 1016 draw no markers and leave the pulse at 3.
TEST_F(OptionsDrawTest, FadeSlideAndThePulseStandingStill) {
  Show(48);
  EXPECT_TRUE(Has(R(1383, 352, 33, 33, 391, 160 + 142, 0)));
  EXPECT_EQ(Word(gOptionsPulse), 1u);
  Show(64);
  EXPECT_TRUE(Has(R(1383, 352, 33, 33, 391, 142, 255)));
  Show(1008);
  EXPECT_TRUE(Has(R(1383, 352, 33, 33, 391, 80 + 142, 127)));
  EXPECT_EQ(Word(gOptionsPulse), 3u);
  Show(47);
  Show(1016);
  EXPECT_EQ(Word(gOptionsPulse), 3u);
  EXPECT_TRUE(Markers(33).empty());
}

}  // namespace
}  // namespace quarn::test
