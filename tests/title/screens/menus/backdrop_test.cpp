// The backdrop in its three styles on the gl plug-in: which elements each phase of the
// transition counter draws, with what alpha and where, and the ornaments' shapes and swings.
#include <cmath>

#include "tests/title/screens/menus/menus_fixture.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"

namespace quarn::test {
namespace {

constexpr int kSheet = 34, kCommon = 33;

class BackdropTest : public ScreensDrawTest {
 protected:
  void SetUp() override {
    ScreensDrawTest::SetUp();
    SetUpSlots({33, 34});
  }
  std::vector<Drawn> Backdrop(uint32_t style, uint32_t v, int32_t a) {
    SetVar(1735, style);
    SetVar(1903, v);
    return Draws([&] { env.Call(ScreenBackdrop, a); });
  }
  // Matrix 2, where the ornaments are turned, against a rotation by `angle` made in matrix 3.
  bool TurnedBy(int32_t angle) {
    std::vector<float> turned(16), expected(16);
    for (uint32_t k = 0; k < 16; ++k) turned[k] = F(gDrawMatrices + 128 + 4 * k);
    env.Call(DrawSetRotationMatrix, 3u, 2u, angle);
    for (uint32_t k = 0; k < 16; ++k) expected[k] = F(gDrawMatrices + 192 + 4 * k);
    return turned == expected;
  }
  float T(uint32_t i) { return F(gScreenBackdropPieces + 4 * i); }
};

// The panel style's elements; the five quads of the piece count as one entry.
Drawn Q0(uint32_t a) { return At(kSheet, 1, 1, 0, 0, 1280, 720, a); }
Drawn Q1(uint32_t a) { return At(kSheet, 641, 361, 0, 0, 1280, 720, a); }
Drawn Q2(uint32_t a) { return At(kSheet, 1, 361, 0, 0, 1280, 720, a); }
Drawn Q3(uint32_t a) { return At(kSheet, 641, 1, 0, 0, 1280, 720, a); }
Drawn TopBand(uint32_t a) { return At(kSheet, 1281, 401, 0, 0, 1280, 150, a); }
Drawn BottomBand(uint32_t a) { return At(kSheet, 1281, 478, 0, 570, 1280, 150, a); }
Drawn Piece(uint32_t a) { return Drawn{kSheet, -1, -1, 0, 0, 0, 0, a, -1, 5}; }
Drawn Strip(int d, uint32_t a) { return At(kCommon, 1149, 943, 41 - d, 8, 898, 80, a); }
Drawn Frame(int e, uint32_t a) { return At(kCommon, 0, 0, 0, e, 1280, 720, a); }

// The piece's quads come from the sheet's top rows right of the panels.
std::vector<Drawn> CollapsePiece(const std::vector<Drawn>& in) {
  std::vector<Drawn> out;
  for (const Drawn& d : in) {
    if (d.slot == kSheet && d.u >= 1281 && d.v < 400) {
      if (!out.empty() && out.back().u == -1 && out.back().vertices < 5) {
        out.back().vertices++;
      } else {
        out.push_back(Drawn{kSheet, -1, -1, 0, 0, 0, 0, d.alpha, -1, 1});
      }
    } else {
      out.push_back(d);
    }
  }
  return out;
}

TEST_F(BackdropTest, PanelStyleByPhase) {
  const uint32_t a = 160;
  std::vector<Drawn> shown = {Q0(a),      Piece(a),      Q1(a),       Q2(a),      Q3(a),
                              TopBand(a), BottomBand(a), Strip(0, a), Frame(0, a)};
  auto with = [&](Drawn strip, Drawn frame) {
    auto v = shown;
    v[7] = strip;
    v[8] = frame;
    return v;
  };
  struct Case {
    uint32_t v, a;
    std::vector<Drawn> drawn;
  } cases[] = {
      {0, a, {Q0(0)}},
      {16, a, {Q0(a)}},
      {17, a, {Q0(a), Piece(10), Q1(10), Q2(10)}},
      {48, a, {Q0(a), Piece(a), Q1(a), Q2(a), Q3(a), TopBand(a), BottomBand(a)}},
      {49, a, with(Strip(150, 10), Frame(150, 10))},
      {64, a, shown},
      {100, a, shown},
      {101, a, with(Strip(0, a), Frame(10, 150))},
      {116, a, with(Strip(0, a), Frame(160, 0))},
      {1016, a, with(Strip(160, 0), Frame(160, 0))},
      {1017, a, {Q0(a), Piece(150), Q1(150), Q2(150), Q3(150), TopBand(150), BottomBand(150)}},
      {1033, a, {Q0(150)}},
      {1048, a, {Q0(0)}},
      {1049, a, {}},
      {0x80000000, a, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(CollapsePiece(Backdrop(1, c.v, int32_t(c.a))), c.drawn);
  }
  // Past its fade the frame's alpha reads as opaque again, and it goes on down.
  auto drawn = Backdrop(1, 117, 255);
  EXPECT_EQ(drawn.back(), Frame(170, 255));
  // Any style but 0 and 2 is the panel style.
  for (uint32_t style : {3u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(Backdrop(style, 500, 200), Backdrop(1, 500, 200)) << style;
}

TEST_F(BackdropTest, PanelPieceSwingsInAndOut) {
  struct Case {
    uint32_t v;
    int32_t angle;
  } cases[] = {{17, 3840}, {32, 0}, {500, 0}, {1017, 0xFF00}, {1032, 0xF000}};
  for (const Case& c : cases) {
    env.Call(DrawSetRotationMatrix, 2u, 2u, 12345);  // what a skipped rotation would leave
    Backdrop(1, c.v, 255);
    EXPECT_TRUE(TurnedBy(c.angle == 0 ? 12345 : c.angle)) << c.v;
  }
}

TEST_F(BackdropTest, PieceShapeFromTheImageTables) {
  uint32_t buffer = env.Read32(gSceneBuffers);
  // The five quads by their table entries: xA, xB, yA, yB, uA, uB, vA, vB (-1: the unit constant).
  const int quads[5][8] = {{29, 23, 28, 26, 27, 25, -1, 24},
                           {22, 17, 21, 19, 20, 16, -1, 18},
                           {15, 22, 21, 19, 20, 14, -1, 18},
                           {12, 7, 10, 11, 13, 9, -1, 6},
                           {12, 7, 8, 4, 13, 9, 5, 6}};
  auto drawn = Draws([&] { env.Call(ScreenBackdropPiece, 128u, 0); });
  ASSERT_EQ(drawn.size(), 5u);
  const float unit = F(gDrawConstUnit);
  for (int q = 0; q < 5; ++q) {
    auto e = [&](int k) { return quads[q][k] < 0 ? unit : T(uint32_t(quads[q][k])); };
    const float xs[4] = {e(0), e(0), e(1), e(1)}, ys[4] = {e(2), e(3), e(2), e(3)};
    const float us[4] = {e(4), e(4), e(5), e(5)}, vs[4] = {e(6), e(7), e(6), e(7)};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "quad " << q + 1 << " corner " << k + 1);
      uint32_t at = buffer + 36 * (4 * q + k);
      EXPECT_EQ(F(at), xs[k] - T(3) + T(1));
      EXPECT_EQ(F(at + 4), ys[k] - T(2) + T(0));
      EXPECT_EQ(env.Read32(at + 16), 0x80FFFFFFu);
      EXPECT_FLOAT_EQ(F(at + 20), us[k] / 2048);
      EXPECT_FLOAT_EQ(F(at + 24), vs[k] / 1024);
    }
  }
  // Alphas above 255, and negative ones taken unsigned, are opaque.
  for (int32_t alpha : {300, -5}) {
    env.Call(ScreenBackdropPiece, alpha, 0);
    EXPECT_EQ(env.Read32(buffer + 16), 0xFFFFFFFFu) << alpha;
  }
  // A turn keeps every corner's distance from the pivot.
  std::vector<std::pair<float, float>> still;
  for (int i = 0; i < 20; ++i) still.push_back({F(buffer + 36 * i), F(buffer + 36 * i + 4)});
  env.Call(ScreenBackdropPiece, 255u, 3840);
  EXPECT_TRUE(TurnedBy(3840));
  for (int i = 0; i < 20; ++i) {
    float x = F(buffer + 36 * i) - T(1), y = F(buffer + 36 * i + 4) - T(0);
    float x0 = still[i].first - T(1), y0 = still[i].second - T(0);
    EXPECT_NEAR(std::hypot(x, y), std::hypot(x0, y0), 0.01) << i;
  }
}

TEST_F(BackdropTest, AltPieceVariantsSwingOppositeWays) {
  struct Case {
    uint32_t variant;
    int32_t angle, turned;  // 0: no rotation made
  } cases[] = {{0, 3840, 61696}, {0, 0xFF00, 256}, {1, 3840, 3840}, {7, 0xFF00, 0xFF00}, {0, 0, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << " " << c.angle);
    env.Call(DrawSetRotationMatrix, 2u, 2u, 12345);
    auto drawn = Draws([&] { env.Call(ScreenBackdropAltPiece, 200u, c.angle, c.variant); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].alpha, 200u);
    EXPECT_TRUE(TurnedBy(c.turned ? c.turned : 12345));
  }
  // Unturned, variant 0 is variant 1's picture turned over: the same texels, columns swapped.
  uint32_t buffer = env.Read32(gSceneBuffers);
  auto columns = [&](uint32_t variant) {
    env.Call(ScreenBackdropAltPiece, 255u, 0, variant);
    return std::pair{F(buffer + 20), F(buffer + 36 * 2 + 20)};
  };
  auto [left1, right1] = columns(1);
  auto [left0, right0] = columns(0);
  EXPECT_EQ(left0, right1);
  EXPECT_EQ(right0, left1);
  EXPECT_LT(left1, right1);
}

// The gradient style's draws; an ornament entry carries its variant in `v`, not its corners.
std::vector<Drawn> Ornaments(std::vector<Drawn> in) {
  for (Drawn& d : in) {
    if (d.slot == kSheet && d.u == 485) d = Drawn{kSheet, -2, (d.x0 + d.x1) / 2 > 880 ? 1 : 0, 0, 0, 0, 0, d.alpha};
  }
  return in;
}
Drawn Gradient(uint32_t a) { return Rect(0, 0, 1280, 720, a); }
Drawn Ornament(int variant, uint32_t a) { return Drawn{kSheet, -2, variant, 0, 0, 0, 0, a}; }
Drawn ImageA(int y, uint32_t a) { return At(kSheet, 0, 0, 0, y, 483, 464, a); }
Drawn OverlayB(int y, int h, uint32_t a) { return At(kSheet, 0, 464, 0, y, 483, h, a); }

TEST_F(BackdropTest, GradientStyleByPhase) {
  const uint32_t a = 160;
  struct Case {
    uint32_t v;
    std::vector<Drawn> drawn;
  } cases[] = {
      {12, {Gradient(a)}},
      {13, {Gradient(a), Ornament(1, 10)}},
      {19, {Gradient(a), Ornament(1, 70), Ornament(0, 10), ImageA(406, 10)}},
      {35,
       {Gradient(a), Ornament(1, a), Ornament(0, a), ImageA(256, a), OverlayB(256, 33, a),
        At(kSheet, 0, 497, 0, 289, 483, 24, a)}},
      {47,
       {Gradient(a), Ornament(1, a), Ornament(0, a), ImageA(256, a), OverlayB(256, 430, a),
        At(kSheet, 0, 894, 0, 686, 483, 24, a)}},
      {48,
       {Gradient(a), Ornament(1, a), Ornament(0, a), ImageA(256, a), OverlayB(256, 464, a), Strip(160, 0),
        Frame(160, 0)}},
      {64,
       {Gradient(a), Ornament(0, a), Ornament(1, a), ImageA(256, a), OverlayB(256, 464, a), Strip(0, a), Frame(0, a)}},
      {1017, {Gradient(a), Ornament(0, 150), Ornament(1, 150), ImageA(266, 150), OverlayB(266, 464, 150)}},
      {1040, {Gradient(80)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(Ornaments(Backdrop(2, c.v, int32_t(a))), c.drawn);
  }
  // The overlay's edge fades from the overlay's alpha at its top to 0 at its bottom.
  Backdrop(2, 35, 160);
  const auto* edge = Calls("D3DDevice_DrawVerticesUP").back();
  EXPECT_EQ(edge->vertices[0].diffuse >> 24, 160u);
  EXPECT_EQ(edge->vertices[1].diffuse >> 24, 0u);
  // The gradient's two colours, the same alpha at every corner.
  Backdrop(2, 500, 200);
  const auto* g = Calls("D3DDevice_DrawVerticesUP").front();
  EXPECT_EQ(g->vertices[0].diffuse, 0xC8376A3Du);
  EXPECT_EQ(g->vertices[1].diffuse, 0xC825492Bu);

  struct Count {
    uint32_t v;
    size_t draws;
  } counts[] = {{0, 1},  {12, 1},   {13, 2},   {18, 2},   {19, 4},   {34, 4},   {35, 6},   {47, 6},
                {48, 7}, {1016, 7}, {1017, 5}, {1032, 5}, {1033, 1}, {1048, 1}, {1049, 0}, {0xFFFFFFFF, 0}};
  for (const Count& c : counts) EXPECT_EQ(Backdrop(2, c.v, 255).size(), c.draws) << c.v;
  // The ornaments swing in from their own start.
  Backdrop(2, 13, 255);
  EXPECT_TRUE(TurnedBy(3840));
}

Drawn Picture(uint32_t a) { return At(kSheet, 0, 0, 0, 0, 1280, 720, a); }
Drawn LowerRight(uint32_t a) { return At(kSheet, 1281, 1, 922, 502, 358, 218, a); }
Drawn UpperLeft(uint32_t a) { return At(kSheet, 1641, 1, 0, 0, 318, 218, a); }

TEST_F(BackdropTest, LineScanStyleByPhase) {
  struct Case {
    uint32_t v, a;
    std::vector<Drawn> first;  // the first draws
  } cases[] = {
      {0, 255, {Rect(0, 0, 1280, 720, 0), LowerRight(0), UpperLeft(0)}},
      {6, 255, {Rect(0, 0, 1280, 720, 127), LowerRight(127), UpperLeft(127)}},
      {1, 128, {Rect(0, 0, 1280, 720, 10)}},
      {12, 255, {Rect(0, 0, 1280, 720, 255)}},
      {13, 255, {Rect(0, 0, 1280, 720, 255), Picture(15), LowerRight(255), UpperLeft(255)}},
      {23, 255, {Rect(0, 0, 1280, 720, 255), Picture(175)}},
      {24, 255, {Picture(255), LowerRight(255), UpperLeft(255)}},
      // Right lines keep the width 1280 and run off the screen.
      {25, 255, {Picture(255), LowerRight(255), UpperLeft(255), Rect(0, 6, 53, 2, 127), Rect(1227, 14, 1280, 2, 127)}},
      {30, 128, {Picture(128), LowerRight(128), UpperLeft(128), Rect(0, 6, 320, 2, 64)}},
      {48, 255, {Picture(255), LowerRight(255), UpperLeft(255), Rect(0, 6, 1280, 2, 127), Rect(0, 14, 1280, 2, 127)}},
      {1017,
       255,
       {Picture(255), LowerRight(255), UpperLeft(255), Rect(0, 6, 1200, 2, 127), Rect(80, 14, 1280, 2, 127)}},
      {1033, 255, {Picture(239), LowerRight(239), UpperLeft(239)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    auto drawn = Backdrop(0, c.v, int32_t(c.a));
    ASSERT_GE(drawn.size(), c.first.size());
    EXPECT_EQ(std::vector<Drawn>(drawn.begin(), drawn.begin() + long(c.first.size())), c.first);
  }
  // The last line pair, and the frame and strip that come in with the lines from v = 48.
  auto drawn = Backdrop(0, 48, 255);
  ASSERT_EQ(drawn.size(), 95u);
  EXPECT_EQ(drawn[91], Rect(0, 710, 1280, 2, 127));
  EXPECT_EQ(drawn[92], Rect(0, 718, 1280, 2, 127));
  EXPECT_EQ(drawn[93], Strip(160, 0));
  EXPECT_EQ(drawn[94], Frame(160, 0));

  struct Count {
    uint32_t v;
    size_t draws;
  } counts[] = {{0, 3},   {12, 3},    {13, 4},    {23, 4},    {24, 3},   {25, 93},  {47, 93},
                {48, 95}, {1016, 95}, {1017, 93}, {1032, 93}, {1033, 3}, {1048, 3}, {1049, 0}};
  for (const Count& c : counts) EXPECT_EQ(Backdrop(0, c.v, 255).size(), c.draws) << c.v;
}

// The lines lie over the picture at half the opacity.
TEST_F(BackdropTest, LineScanPixels) {
  Fill(34, 0, 0, 1280, 720, 0xFFFF0000u);
  SetVar(1735, 0);
  SetVar(1903, 500);
  env.Call(ScreenBackdrop, 255);
  EXPECT_EQ(Rgb(640, 100), 0xFF0000u);
  uint32_t line = Rgb(640, 102);
  EXPECT_EQ(line >> 16, 0xFFu);
  EXPECT_NEAR(double(line & 0xFF), 127.0, 2.0);
}

}  // namespace
}  // namespace quarn::test
