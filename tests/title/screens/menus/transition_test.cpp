// The screen transition counter's rules for the contents of every screen.
#include <gtest/gtest.h>

#include "title/screens/transition.h"

namespace quarn::screens {
namespace {

TEST(TransitionTest, ContentsFadeAndSlideByPhase) {
  struct Case {
    uint32_t v;
    bool shown;
    uint32_t alpha;  // for a = 255
    int32_t offset;
  } cases[] = {
      {0, false, 0, 0},      {47, false, 0, 0},   {48, true, 0, 160},        {49, true, 15, 150},
      {63, true, 239, 10},   {64, true, 255, 0},  {999, true, 255, 0},       {1000, true, 255, 0},
      {1015, true, 15, 150}, {1016, false, 0, 0}, {0xFFFFFFFF, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ContentsShown(c.v), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(ContentsAlpha(c.v, 255), c.alpha);
    EXPECT_EQ(ContentsOffset(c.v), c.offset);
  }
  // A negative opacity, shifted and masked to 24 bits, reads as opaque.
  EXPECT_GT(ContentsAlpha(50, -16), 255u);
}

TEST(TransitionTest, LateContentsFade) {
  struct Case {
    uint32_t v, a, alpha;
  } cases[] = {{64, 255, 0}, {65, 255, 15}, {72, 200, 100}, {80, 255, 255}, {500, 255, 255}, {80, 256, 256}};
  for (const Case& c : cases) EXPECT_EQ(ContentsLateAlpha(c.v, c.a), c.alpha) << c.v;
}

}  // namespace
}  // namespace quarn::screens
