// The framed cut-ins of types 0 and 10, frame by frame.
#include <gtest/gtest.h>

#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

using FramedTest = PassTest;

// Compares the complete draw lists of the two framed passes at chosen frames, mostly at the edges
// of each phase. A tall piece slides in and sinks, a wide piece glides down and grows, a frame
// opens around its centre line, and then the pictures appear inside it. Each pass is called with
// its frame number directly, so the cases need no earlier frames. The shared lists hold the closed
// frame and are joined in drawing order, because the comparison is sensitive to order.
constexpr T kTall0{1410, 0, 378, 680}, kWide0{0, 546, 1410, 478};
constexpr T kTall10{1430, 0, 378, 680}, kWide10{0, 546, 1430, 478};
// Angles count 65536 to a full turn, so 16384 is a quarter turn.
constexpr int32_t kQuarter = 16384, kPanel = 0x222222;

std::vector<Drawn> Closed0(int32_t a) {
  // The five rectangles meet without overlapping, 513 + 9 = 522 and 522 + 233 = 755, so a partly
  // transparent frame blends each pixel once.
  return {FillRect(513, 115, 9, 480, 0, a), FillRect(755, 115, 11, 480, 0, a), FillRect(522, 115, 233, 12, 0, a),
          FillRect(522, 583, 233, 11, 0, a), FillRect(522, 127, 233, 456, kPanel, a)};
}
std::vector<Drawn> Closed10(int32_t a) {
  return {FillRect(480, 109, 6, 494, 0, a), FillRect(793, 109, 6, 494, 0, a), FillRect(486, 109, 307, 5, 0, a),
          FillRect(486, 598, 307, 5, 0, a), FillRect(486, 114, 307, 484, kPanel, a)};
}
// The first list is taken by value and extended, so the caller's list stays as it was and its
// draws remain in front.
std::vector<Drawn> Join(std::vector<Drawn> a, const std::vector<Drawn>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(FramedTest, TallPieceSlidesInSinksAndRests) {
  struct Case {
    PPCFunc* pass;
    int32_t f;
    Drawn drawn;
  };
  // For 20 frames type 0 moves 25 pixels left and 6 up per frame while its opacity rises: frame 10
  // gives 952 - 250 = 702, 156 - 60 = 96 and 200 * 10 / 20 = 100. The next 20 frames lower and
  // shrink it, and it rests from 40 to 55. Type 10 comes in from the left instead.
  const Case cases[] = {
      {SceneEntryPassType0, 0, Rot(kTa, kTall0, 952, 156, 0, 0, 256)},
      {SceneEntryPassType0, 10, Rot(kTa, kTall0, 702, 96, 100, 0, 256)},
      {SceneEntryPassType0, 19, Rot(kTa, kTall0, 477, 42, 190, 0, 256)},
      {SceneEntryPassType0, 20, Rot(kTa, kTall0, 452, 36, 200, 0, 256)},
      {SceneEntryPassType0, 30, Rot(kTa, kTall0, 452, 100, 200, 0, 200)},
      {SceneEntryPassType0, 39, Rot(kTa, kTall0, 452, 157, 200, 0, 149)},
      {SceneEntryPassType0, 40, Rot(kTa, kTall0, 452, 164, 200, 0, 143)},
      {SceneEntryPassType0, 55, Rot(kTa, kTall0, 452, 164, 200, 0, 143)},
      {SceneEntryPassType10, 0, Rot(kTa, kTall10, -48, 145, 0, 0, 256)},
      {SceneEntryPassType10, 30, Rot(kTa, kTall10, 452, 95, 200, 0, 200)},
      {SceneEntryPassType10, 45, Rot(kTa, kTall10, 452, 165, 200, 0, 143)},
  };
  // Comparing with a list of one also proves that nothing else is drawn at that frame.
  for (const Case& c : cases) EXPECT_EQ(Pass(c.pass, c.f, 200), std::vector<Drawn>{c.drawn}) << c.f;
}

TEST_F(FramedTest, WidePieceGlidesDownAndGrows) {
  struct Case {
    PPCFunc* pass;
    int32_t f;
    Drawn drawn;
  };
  // The piece holds still until 72 and travels 361 pixels in 32 frames, with fractions dropped:
  // frame 73 gives 105 + 361 / 32 = 116, and frame 103 gives 105 + 361 * 31 / 32 = 454.
  const Case cases[] = {
      {SceneEntryPassType0, 56, Rot(kTa, kWide0, -60, 105, 200, kQuarter, 128)},
      {SceneEntryPassType0, 72, Rot(kTa, kWide0, -60, 105, 200, kQuarter, 128)},
      {SceneEntryPassType0, 73, Rot(kTa, kWide0, -60, 116, 200, kQuarter, 132)},
      {SceneEntryPassType0, 103, Rot(kTa, kWide0, -60, 454, 200, kQuarter, 252)},
      {SceneEntryPassType0, 104, Rot(kTa, kWide0, -60, 466, 200, kQuarter, 256)},
      {SceneEntryPassType0, 112, Rot(kTa, kWide0, -60, 466, 200, kQuarter, 256)},
      {SceneEntryPassType10, 56, Rot(kTa, kWide10, -74, 105, 200, kQuarter, 119)},
      {SceneEntryPassType10, 82, Rot(kTa, kWide10, -74, 217, 200, kQuarter, 161)},
      {SceneEntryPassType10, 103, Rot(kTa, kWide10, -74, 454, 200, kQuarter, 251)},
  };
  for (const Case& c : cases) EXPECT_EQ(Pass(c.pass, c.f, 200), std::vector<Drawn>{c.drawn}) << c.f;
}

TEST_F(FramedTest, FrameOpensWithFadingCaps) {
  const int32_t a = 180;
  // Type 0 at 113: h = 228 >> 4 = 14, so the caps start at 355 - 14 and the bars are 12 high.
  EXPECT_EQ(Pass(SceneEntryPassType0, 113, a), (std::vector<Drawn>{
                                                   Rot(kTa, kWide0, -60, 466, a, kQuarter, 256),
                                                   Gradient(513, 341, 9, 8, 0, 0, a, 0, a),
                                                   Gradient(755, 341, 11, 8, 0, 0, a, 0, a),
                                                   FillRect(513, 349, 9, 12, 0, a),
                                                   FillRect(755, 349, 11, 12, 0, a),
                                                   Gradient(513, 361, 9, 8, 0, a, 0, a, 0),
                                                   Gradient(755, 361, 11, 8, 0, a, 0, a, 0),
                                                   Gradient(522, 341, 233, 8, kPanel, 0, a, 0, a),
                                                   FillRect(522, 349, 233, 12, kPanel, a),
                                                   Gradient(522, 361, 233, 8, kPanel, a, 0, a, 0),
                                               }));
  // Type 10 at 127: h = (15 x 242) >> 4 = 226 about its centre line 356.
  auto calls = Pass(SceneEntryPassType10, 127, a);
  // One resting picture, then three parts each for the left bar, the right bar and the panel.
  // There are no top and bottom bars until the frame has closed.
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[1], Gradient(480, 130, 6, 8, 0, 0, a, 0, a));
  EXPECT_EQ(calls[8], FillRect(486, 138, 307, 436, kPanel, a));
  EXPECT_EQ(calls[9], Gradient(486, 574, 307, 8, kPanel, a, 0, a, 0));
}

TEST_F(FramedTest, TypeZeroFramesItsPictureAndFadesItIn) {
  const T framed{0, 0, 1256, 546};
  for (int32_t f : {128, 138, 148, 5000}) {
    // At 128 the picture is already drawn with opacity 0; at 138 it has 10 * 220 / 20 = 110.
    int32_t alpha = f < 148 ? (f - 128) * 220 / 20 : 220;
    EXPECT_EQ(Pass(SceneEntryPassType0, f, 220),
              Join(Join({Rot(kTa, kWide0, -60, 466, 220, kQuarter, 256)}, Closed0(220)),
                   {Rot(kTa, framed, 12, 86, alpha, kQuarter, 82)}))
        << f;
  }
}

TEST_F(FramedTest, TypeTenSwingsThreePiecesIntoPlace) {
  const Drawn rest = Rot(kTa, kWide10, -74, 466, 200, kQuarter, 256);
  const T p1{0, 0, 1050, 1024}, p2{1050, 0, 758, 680}, p3{0, 0, 400, 346};
  // The first piece starts at 240 * 256 = 61440, 16 steps of 256 short of a full turn, and is
  // drawn even though its opacity is still 0.
  EXPECT_EQ(Pass(SceneEntryPassType10, 128, 200),
            Join(Join({rest}, Closed10(200)), {RotC(kTb, p1, 388, 622, 633, 456, 0, 61440, 17039)}));
  // At 140 all three swing: piece 3 came in at 137.
  EXPECT_EQ(Pass(SceneEntryPassType10, 140, 200),
            Join(Join({rest}, Closed10(200)), {RotC(kTb, p1, 388, 622, 633, 456, 12 * 200 >> 4, 252 * 256, 17039),
                                               RotC(kTb, p2, 368, 215, 573, 286, 8 * 200 >> 4, 8 * 256, 20316),
                                               RotC(kTa, p3, 128, 182, 637, 247, 4 * 200 >> 4, 244 * 256, 24248)}));
  // From 152 on, and for every later frame, all three rest level at full opacity.
  const auto resting = Join(Join({rest}, Closed10(200)), {RotC(kTb, p1, 388, 622, 633, 456, 200, 0, 17039),
                                                          RotC(kTb, p2, 368, 215, 573, 286, 200, 0, 20316),
                                                          RotC(kTa, p3, 128, 182, 637, 247, 200, 0, 24248)});
  EXPECT_EQ(Pass(SceneEntryPassType10, 152, 200), resting);
  // A frame number this large would overflow a product such as (f - 128) * 200, so the pass has to
  // settle on the resting values without forming it.
  EXPECT_EQ(Pass(SceneEntryPassType10, 1 << 30, 200), resting);
  // Each piece ends its swing on its own frame.
  auto at144 = Pass(SceneEntryPassType10, 144, 200);
  ASSERT_EQ(at144.size(), 9u);
  // For this primitive argument 10 is the opacity and 12 the angle. The first piece has finished
  // at 144 while the second still has 4 steps to go.
  EXPECT_EQ(at144[6].args[10], 200);
  EXPECT_EQ(at144[6].args[12], 0);
  EXPECT_EQ(at144[7].args[12], 4 * 256);
}

}  // namespace
}  // namespace quarn::test
