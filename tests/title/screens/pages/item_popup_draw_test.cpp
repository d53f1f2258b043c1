// The item pop-up's bars over a lifetime: sliding in for 15 frames, staying, sliding out, and
// hidden with the message layer.
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

class ItemPopupDrawTest : public PagesDrawTest {
 protected:
  // One scene frame: the step, then the drawing.
  void SceneFrame() {
    recorder.rects.clear();
    env.Call(ScreenItemPopupUpdate);
    env.Call(ScreenItemPopupDraw);
  }
  DrawnRect Bar(int32_t dx, uint32_t row, int32_t alpha) {
    // The texts of the test image's bank 2 are not loaded: the entry's width is 0.
    return {30, 1, 535, 829, 69, -709 + dx, 72 + 75 * int32_t(row), 0xFFFFFF, alpha, 1};
  }
};

TEST_F(ItemPopupDrawTest, BarTimeline) {
  env.Call(ScreenItemPopupOpen, 20u);
  env.Call(ScreenItemPopupDraw);
  EXPECT_TRUE(Rects(30).empty()) << "waiting at 240";
  struct Step {
    int frame;
    int32_t dx, alpha;  // alpha -1: no bar
  };
  const Step steps[] = {{1, -300, 16}, {8, -160, 128},  {15, -20, 240},  {16, 0, 256},
                        {224, 0, 256}, {225, -20, 240}, {239, -300, 16}, {240, 0, -1}};
  int frame = 0;
  for (const auto& s : steps) {
    while (frame < s.frame) SceneFrame(), ++frame;
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    if (s.alpha < 0) {
      EXPECT_TRUE(Rects(30).empty());
    } else {
      ASSERT_EQ(Rects(30).size(), 1u);
      EXPECT_EQ(Rects(30)[0], Bar(s.dx, 0, s.alpha));
    }
  }
  EXPECT_EQ(Word(gItemPopupCount), 0u);
}

TEST_F(ItemPopupDrawTest, RowsStayWithTheirEntries) {
  env.Call(ScreenItemPopupOpen, 20u);
  env.Call(ScreenItemPopupOpen, 21u);  // timer 243: three frames behind
  for (int i = 0; i < 4; ++i) SceneFrame();
  ASSERT_EQ(Rects(30).size(), 2u);
  EXPECT_EQ(Rects(30)[0], Bar(20 * (224 - 236), 0, 16 * 4));
  EXPECT_EQ(Rects(30)[1], Bar(-300, 1, 16));

  for (int i = 0; i < 236; ++i) SceneFrame();  // the first has ended
  ASSERT_EQ(Rects(30).size(), 1u);
  EXPECT_EQ(Rects(30)[0], Bar(20 * (3 - 16), 1, 16 * 3));
}

TEST_F(ItemPopupDrawTest, HiddenWithTheMessageLayer) {
  env.Call(ScreenItemPopupOpen, 20u);
  for (int i = 0; i < 20; ++i) SceneFrame();
  SetFlag(1244);
  SceneFrame();
  EXPECT_TRUE(recorder.rects.empty());
  SetFlag(1244, false);
  SceneFrame();
  EXPECT_EQ(Rects(30).size(), 1u);
}

}  // namespace
}  // namespace quarn::test
