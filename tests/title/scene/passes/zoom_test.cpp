// The zoom-out continuations of types 2 and 12: the predecessor's rest, the echoes and trails,
// the growth and the reveal.
#include <gtest/gtest.h>

#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

using ZoomTest = PassTest;

constexpr int32_t kQuarter = 16384, kPanel = 0x222222;
constexpr T kFramed{0, 0, 1256, 546}, kSecond{0, 0, 1046, 1024};
constexpr T kP1{0, 0, 1050, 1024}, kP2{1050, 0, 758, 680}, kP3{0, 0, 400, 346};

// These six draws open type 2's output, so its own pictures start at index 6. The panel fills the
// gap between the bars exactly: 522 + 233 = 755 and 127 + 456 = 583.
std::vector<Drawn> Rest0(int32_t a) {
  return {Rot(kTa, {0, 546, 1410, 478}, -60, 466, a, kQuarter, 256),
          FillRect(513, 115, 9, 480, 0, a),
          FillRect(755, 115, 11, 480, 0, a),
          FillRect(522, 115, 233, 12, 0, a),
          FillRect(522, 583, 233, 11, 0, a),
          FillRect(522, 127, 233, 456, kPanel, a)};
}
std::vector<Drawn> Rest10(int32_t a) {
  return {Rot(kTa, {0, 546, 1430, 478}, -74, 466, a, kQuarter, 256),
          FillRect(480, 109, 6, 494, 0, a),
          FillRect(793, 109, 6, 494, 0, a),
          FillRect(486, 109, 307, 5, 0, a),
          FillRect(486, 598, 307, 5, 0, a),
          FillRect(486, 114, 307, 484, kPanel, a)};
}
std::vector<Drawn> With(std::vector<Drawn> a, const std::vector<Drawn>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The offsets centre the piece across the screen: 12 + 1256 / 2 = 640. The scale counts 65536 as
// full size.
Drawn Framed(int32_t a, int32_t s) { return RotB(kTa, kFramed, 12, 86, a, kQuarter, s); }
Drawn Second(int32_t a, int32_t s) { return RotB(kTb, kSecond, 117, -152, a, 0, s); }

TEST_F(ZoomTest, TypeTwoPulsesTheFramedPictureWithEchoes) {
  // Scale 82 of 256 and 20972 of 65536 are both about 0.32. Echoes are 12 frames apart and fade
  // over 48: age 0 has the full 200, age 12 has 200 x 36 / 48 = 150.
  EXPECT_EQ(Pass(SceneEntryPassType2, 0, 200),
            With(Rest0(200), {Rot(kTa, kFramed, 12, 86, 200, kQuarter, 82), Framed(200, 20972), Framed(150, 21646),
                              Framed(100, 22320), Framed(50, 22994)}));
}

TEST_F(ZoomTest, TypeTwoAtSeventyFiveZoomsTheFramedPictureAndStartsTheSecondUnseen) {
  // k = 45: trails of 40 and 45, the picture at 54,395 with full alpha, echoes 3, 15, 27 and 39;
  // the second picture begins with alpha 0 and no echoes.
  EXPECT_EQ(
      Pass(SceneEntryPassType2, 75, 200),
      With(Rest0(200), {Framed(100, 51424), Framed(200, 54395), Framed(200, 54395), Framed(187, 54861),
                        Framed(137, 56726), Framed(87, 58591), Framed(37, 60456), Second(0, 26214), Second(0, 26214)}));
}

TEST_F(ZoomTest, TypeTwoAtNinetyHasOnlyTheSecondPictureWithItsEchoes) {
  // The first two draws are trails 5 and 0 frames old, the third is the picture, and the rest are
  // echoes of ages 6, 18, 30 and 42: 200 x 42 / 48 = 175.
  EXPECT_EQ(Pass(SceneEntryPassType2, 90, 200),
            With(Rest0(200), {Second(100, 33423), Second(200, 36045), Second(200, 36045), Second(175, 36662),
                              Second(125, 37898), Second(75, 39134), Second(25, 40370)}));
}

TEST_F(ZoomTest, TypeTwoFadesTheFramedPictureOutOverItsLastFifteenFrames) {
  // A trail loses a tenth of the picture's alpha per frame of age, so ages 9 and 4 leave 1/10 and
  // 6/10 of 96.
  auto calls = Pass(SceneEntryPassType2, 84, 240);
  // k = 54: the picture's alpha is 240 x 6 / 15; trails 45 and 50 are 9 and 4 frames old.
  EXPECT_EQ(calls[6], Framed(96 * 1 / 10, (45 + 2) * 44564 / 60 + 20972));
  EXPECT_EQ(calls[7], Framed(96 * 6 / 10, (50 + 1) * 44564 / 60 + 20972));
  // The zoom ends at full size after 60 frames, since 20972 + 44564 = 65536; k = 54 gives 61079.
  EXPECT_EQ(calls[8], Framed(96, 44564 * 54 / 60 + 20972));
}

TEST_F(ZoomTest, RevealThroughTheMaskThenThePlainPicture) {
  const T t2{1048, 0, 1000, 563}, t12{402, 1, 957, 537};
  struct Case {
    PPCFunc* pass;
    int32_t f;
    Drawn last;
  };
  // The mask value is 271 x n >> 4, with n counted from frame 120 for type 2 and 90 for type 12: n
  // = 1 gives 16 and n = 15 gives 254. From n = 16 the plain draw replaces it and stays, even at
  // frame 100000.
  const Case cases[] = {
      {SceneEntryPassType2, 121, ShadedFull(kTb, t2, 200, 16)},
      {SceneEntryPassType2, 135, ShadedFull(kTb, t2, 200, 254)},
      {SceneEntryPassType2, 136, ScaledFull(kTb, t2, 200)},
      {SceneEntryPassType2, 100000, ScaledFull(kTb, t2, 200)},
      {SceneEntryPassType12, 91, ShadedFull(kTa, t12, 200, 16)},
      {SceneEntryPassType12, 105, ShadedFull(kTa, t12, 200, 254)},
      {SceneEntryPassType12, 106, ScaledFull(kTa, t12, 200)},
  };
  for (const Case& c : cases) {
    auto calls = Pass(c.pass, c.f, 200);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.last) << c.f;
  }
  for (int32_t f : {120, 90}) {
    auto calls = Pass(f == 120 ? SceneEntryPassType2 : SceneEntryPassType12, f, 200);
    EXPECT_TRUE(Named(calls, "DrawSlotRectShadedB").empty()) << f;
  }
}

TEST_F(ZoomTest, TypeTwelveDrawsItsPiecesAndTheirEchoes) {
  auto pieces = [&](int32_t a) {
    return std::vector<Drawn>{Scaled(kTb, kP1, 532, 294, 805, 560, a), Scaled(kTb, kP2, 459, 219, 693, 429, a),
                              Scaled(kTa, kP3, 589, 179, 737, 307, a)};
  };
  auto calls = Pass(SceneEntryPassType12, 0, 200);
  // The main draw and echo 0 at growth 0, then echoes 12, 24 and 36.
  ASSERT_EQ(calls.size(), 6u + 5 * 3);
  EXPECT_EQ(std::vector<Drawn>(calls.begin(), calls.begin() + 12), With(With(Rest10(200), pieces(200)), pieces(200)));
  // An echo's age adds to its growth, and each product rounds down by itself: at 12 the left edge
  // moves by 12 x 365 / 400 = 10 to 522, and the width is 273 + 12 x 777 / 400 = 296, so the right
  // edge is 818.
  EXPECT_EQ(calls[12], Scaled(kTb, kP1, 522, 283, 818, 571, 150));
  std::vector<int32_t> alphas;
  // Each echo is three draws, so a step of 3 reads the first piece of each.
  for (size_t i = 12; i < calls.size(); i += 3) alphas.push_back(calls[i].args[10]);
  EXPECT_EQ(alphas, (std::vector<int32_t>{150, 100, 50}));
}

TEST_F(ZoomTest, TypeTwelveGrowsFromFrameThirty) {
  EXPECT_EQ(Pass(SceneEntryPassType12, 29, 200)[6], Scaled(kTb, kP1, 532, 294, 805, 560, 200));
  auto calls = Pass(SceneEntryPassType12, 31, 200);
  // g = 6: piece 1 spans (527, 289)-(811, 566); echo 7 grows it by 13.
  EXPECT_EQ(calls[6], Scaled(kTb, kP1, 527, 289, 811, 566, 200));
  // Frame 31 is 7 past a multiple of 12, so the youngest echo has age 7: its growth is 6 + 7 = 13
  // and its alpha 200 x (48 - 7) / 48 = 170.
  EXPECT_EQ(calls[9],
            Scaled(kTb, kP1, 532 - 13 * 365 / 400, 294 - 13 * 379 / 400, 532 - 13 * 365 / 400 + 273 + 13 * 777 / 400,
                   294 - 13 * 379 / 400 + 266 + 13 * 758 / 400, 41 * 200 / 48));
}

}  // namespace
}  // namespace quarn::test
