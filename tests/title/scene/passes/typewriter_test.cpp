// The type-11 pass: typing behind the caret, the unrolling blocks, the second picture's
// cross-fade and the still frame's echoes and reveal.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

using TypewriterTest = PassTest;

constexpr T kCaret{1280, 64, 32, 8};
constexpr T kBlock8{1078, 28, 166, 102}, kBlock9{1102, 544, 153, 170};
// The second picture changes from kRightA, drawn at x 520, to kRightB, drawn at x 560. In the
// still frame kLeft takes the place of both lines and blocks 3 to 7.
constexpr T kLeft{0, 0, 580, 720}, kRightA{620, 0, 720, 720}, kRightB{0, 0, 620, 720};

// A layout piece at its own place, cut to a width or height.
Drawn Line(int32_t n, int32_t w, int32_t a) {
  int32_t y = n == 1 ? 14 : 64;
  return Rect(kTa, {43, y, w, 24}, 43, y, a);
}
// The cut keeps the top h rows, and u, v give both the texel origin and the screen position: block
// 8 cut to 34 rows covers y 28 to 61.
Drawn Block(T t, int32_t h, int32_t a) { return Rect(kTa, {t.u, t.v, t.w, h}, t.u, t.v, a); }

TEST_F(TypewriterTest, LinesGrowBehindTheCaret) {
  struct Case {
    int32_t f, caret_x, caret_y, line1, line2;  // line2 0: not yet
  };
  for (const Case& c : {Case{0, 201, 32, 158, 0}, Case{16, 201, 32, 158, 0}, Case{17, 201, 32, 158, 0},
                        Case{18, 224, 32, 181, 0}, Case{27, 316, 32, 273, 0}, Case{28, 339, 32, 296, 0},
                        Case{31, 339, 32, 296, 0}, Case{32, 247, 81, 296, 207}, Case{40, 339, 81, 296, 299},
                        Case{49, 431, 81, 296, 391}, Case{50, 454, 81, 296, 414}, Case{53, 454, 81, 296, 414}}) {
    std::vector<Drawn> expected = {FillRect(0, 0, 1280, 720, 0, 200), Rect(kTa, kCaret, c.caret_x, c.caret_y, 200),
                                   Line(1, c.line1, 200)};
    if (c.line2) expected.push_back(Line(2, c.line2, 200));
    EXPECT_EQ(Pass(SceneEntryPassType11, c.f, 200), expected) << c.f;
  }
}

TEST_F(TypewriterTest, BlocksUnrollOnceTheCaretIsGone) {
  const T b3{42, 113, 380, 88}, b4{42, 201, 84, 70}, b5{42, 373, 332, 210}, b6{42, 583, 550, 72};
  const T b7{392, 254, 186, 210};
  const std::vector<Drawn> lines = {FillRect(0, 0, 1280, 720, 0, 200), Line(1, 299, 200), Line(2, 414, 200)};
  auto with = [&](std::vector<Drawn> b) {
    std::vector<Drawn> all = lines;
    all.insert(all.end(), b.begin(), b.end());
    return all;
  };
  EXPECT_EQ(Pass(SceneEntryPassType11, 54, 200), lines) << "block 3 has height 0";
  EXPECT_EQ(Pass(SceneEntryPassType11, 55, 200), with({Block(b3, 17, 200)}));
  EXPECT_EQ(Pass(SceneEntryPassType11, 59, 200), with({Block(b3, 88, 200)})) << "block 4 has height 0";
  EXPECT_EQ(Pass(SceneEntryPassType11, 64, 200), with({Block(b3, 88, 200), Block(b4, 70, 200), Block(b5, 17, 200)}));
  EXPECT_EQ(Pass(SceneEntryPassType11, 81, 200), with({Block(b3, 88, 200), Block(b4, 70, 200), Block(b5, 210, 200),
                                                       Block(b6, 72, 200), Rect(kTb, kRightA, 520, 0, 10)}));
  EXPECT_EQ(Pass(SceneEntryPassType11, 130, 200),
            with({Block(b3, 88, 200), Block(b4, 70, 200), Block(b5, 210, 200), Block(b6, 72, 200),
                  Rect(kTb, kRightB, 560, 0, 200), Block(b7, 175, 200), Block(kBlock8, 34, 200)}));
  auto at139 = Pass(SceneEntryPassType11, 139, 200);
  ASSERT_EQ(at139.size(), 11u);
  // Indices 0 to 9 are the background, two lines, blocks 3 to 6, the second picture and blocks 7
  // and 8.
  EXPECT_EQ(at139[10], Block(kBlock9, 170, 200));
}

TEST_F(TypewriterTest, SecondPictureChangesHalvesOverFramesOneHundredTo119) {
  auto halves = [&](int32_t f, int32_t a) {
    auto calls = Pass(SceneEntryPassType11, f, a);
    std::vector<Drawn> out;
    for (const auto& c : Named(calls, "DrawSlotRect")) {
      if (c.args[0] == kTb) out.push_back(c);
    }
    return out;
  };
  EXPECT_EQ(halves(100, 200), (std::vector<Drawn>{Rect(kTb, kRightB, 560, 0, 0), Rect(kTb, kRightA, 520, 0, 256)}));
  // The fading half starts from 256 whatever the opacity and loses what the other half gains: 200
  // x 10 / 20 = 100 comes in and 256 - 100 = 156 is left.
  EXPECT_EQ(halves(110, 200), (std::vector<Drawn>{Rect(kTb, kRightB, 560, 0, 100), Rect(kTb, kRightA, 520, 0, 156)}));
  for (int32_t f = 100; f < 120; ++f) {
    auto h = halves(f, 256);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].args[8] + h[1].args[8], 256) << f;
  }
  // An opacity above 256: the fading half reaches 0 early and stays there, never below.
  for (int32_t f = 100; f < 120; ++f) {
    auto h = halves(f, 400);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].args[8], 20 * (f - 100)) << f;
    // At opacity 400 frame 112 still leaves 16; frame 113 would give 256 - 260 = -4 and is held at
    // 0.
    EXPECT_EQ(h[1].args[8], std::max(256 - 20 * (f - 100), 0)) << f;
  }
  EXPECT_EQ(halves(120, 200), (std::vector<Drawn>{Rect(kTb, kRightB, 560, 0, 200)}));
}

TEST_F(TypewriterTest, StillFrameEchoesOutwardAndRevealsAtThreeQuarters) {
  auto echoes = [&](int32_t scale) {
    // The first pair is the screen centre measured from the piece's own corner, so all four pieces
    // scale about 640, 360: block 8 at 1078, 28 gives -438 and 332.
    return std::vector<Drawn>{
        RotC(kTa, kLeft, 640, 360, 640, 360, 128, 0, scale), RotC(kTa, kBlock8, -438, 332, 640, 360, 128, 0, scale),
        RotC(kTa, kBlock9, -462, -184, 640, 360, 128, 0, scale), RotC(kTb, kRightB, 80, 360, 640, 360, 128, 0, scale)};
  };
  const T reveal{1345, 1, 702, 394};
  std::vector<Drawn> expected = {FillRect(0, 0, 1280, 720, 0, 200), Rect(kTa, kLeft, 0, 0, 200),
                                 Block(kBlock8, 102, 200), Block(kBlock9, 170, 200), Rect(kTb, kRightB, 560, 0, 200)};
  for (int i = 0; i < 6; ++i) {
    auto e = echoes(65536);
    expected.insert(expected.end(), e.begin(), e.end());
  }
  // The reveal's opacity is 200 x 3 / 4 = 150. Its last value is 271 x (frame - 140) >> 5: 0 here,
  // 8 at 141 and 262 at 171, before the plain draw takes over at 172.
  expected.push_back(ShadedFull(kTb, reveal, 150, 0));
  EXPECT_EQ(Pass(SceneEntryPassType11, 140, 200), expected) << "all six sets lie on their pieces";

  auto at141 = Pass(SceneEntryPassType11, 141, 200);
  ASSERT_EQ(at141.size(), expected.size());
  // Five base draws come first, then four draws to a set, so 5 + 4 is the left piece of the second
  // set and 5 + 20 that of the sixth.
  EXPECT_EQ(at141[5 + 4].args[13], 65536 + 24);
  EXPECT_EQ(at141[5 + 20].args[13], 65536 + 5 * 24);
  EXPECT_EQ(at141.back(), ShadedFull(kTb, reveal, 150, 271 >> 5));
  EXPECT_EQ(Pass(SceneEntryPassType11, 171, 200).back(), ShadedFull(kTb, reveal, 150, (31 * 271) >> 5));
  EXPECT_EQ(Pass(SceneEntryPassType11, 172, 200).back(), ScaledFull(kTb, reveal, 150));
}

}  // namespace
}  // namespace quarn::test
