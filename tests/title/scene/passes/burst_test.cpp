// The particle burst: its records from the random sequence, its timeline of fades, motion and
// end, and its sprites on the screen.
#include <gtest/gtest.h>

#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

// Checks the burst through guest memory and through the draws it hands to the rendering layer.
// Starting fills 50 records from the random sequence, each update advances the frame count, fades
// and motion, and drawing turns the records into sprites with an opacity. Reseeding with the same
// number replays the sequence, so expected values must be drawn in exactly the order the start
// code draws them. An opacity of 0 means the burst is off.
class BurstTest : public PassTest {
 protected:
  // Records lie 36 bytes apart: 0 to 29 fly from the start, 30 to 49 fall after a delay. The
  // result refers to guest memory, so a test that needs the old values has to copy the record.
  SceneBurstParticle& P(uint32_t i) { return rex::GuestRef<SceneBurstParticle>(base, gSceneBurstParticles + 36 * i); }
  int32_t W(uint32_t addr) { return int32_t(env.Read32(addr)); }
  std::vector<Drawn> Frame() {
    env.Call(SceneBurstUpdate);
    // Cleared after the update, so the returned list holds the draws of SceneBurstDraw alone.
    recorder.calls.clear();
    env.Call(SceneBurstDraw);
    return recorder.calls;
  }
  // The alphas of a frame's sprites, flying group first.
  std::vector<int32_t> Alphas(const std::vector<Drawn>& calls) {
    std::vector<int32_t> out;
    // Argument 8 of a rotated sprite is its opacity, after the slot, four texel values, x, y and
    // colour.
    for (const auto& c : calls) out.push_back(c.args[8]);
    return out;
  }
};

TEST_F(BurstTest, StartDrawsTheFallingGroupThenTheFlyingGroupFromOneSequence) {
  Seed(77);
  env.Call(SceneBurstStart, 255);
  EXPECT_EQ(W(gSceneBurstOpacity), 255);
  EXPECT_EQ(W(gSceneBurstFrame), 0);
  EXPECT_EQ(W(gSceneBurstFadeA), 256);
  EXPECT_EQ(W(gSceneBurstFadeB), 256);
  // The same sequence again, drawn in the order the records take it.
  Seed(77);
  // The falling records come first in the sequence although they sit last in memory. Swapping this
  // loop with the next would shift every expected value.
  for (int32_t i = 0; i < 20; ++i) {
    const auto& p = P(30 + i);
    SCOPED_TRACE(30 + i);
    EXPECT_EQ(p.x, (Random(1496) - 108) * 65536);
    EXPECT_EQ(p.y, -400 * 65536);
    EXPECT_EQ(p.size, Random(70) + 80);
    EXPECT_EQ(p.angle, Random(2048) * 32);
    // Positions and speeds are in 1/65536 pixel, so this is 3.125 pixels per frame plus steps of
    // 1/16 pixel. The sign takes a separate draw after the size.
    int32_t vx = Random(20) * 4096 + 204800;
    EXPECT_EQ(p.vx, Random(10) < 5 ? -vx : vx);
    EXPECT_EQ(p.vy, (Random(240) + 1020) * 65536 / 100);
    // The delays run from 30 for record 30 to 182 for record 49, so the last piece is still
    // waiting when the burst ends at update 176.
    EXPECT_EQ(p.delay, 30 + 8 * i);
    EXPECT_EQ(p.image, Random(2));
    EXPECT_EQ(p.spin, Random(200) + 300);
  }
  for (uint32_t i = 0; i < 30; ++i) {
    const auto& p = P(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(p.x, 532 * 65536);
    EXPECT_EQ(p.y, 248 * 65536);
    EXPECT_EQ(p.size, Random(40) + 40);
    EXPECT_EQ(p.angle, Random(2048) * 32);
    // The divisor has to be drawn before the direction; declarators in one statement are evaluated
    // left to right, which keeps that order.
    int32_t s = Random(30) + 10, d = Random(2048) * 32;
    EXPECT_EQ(p.vx, env.Call(GameSin, d).s32() * 360 / s);
    EXPECT_EQ(p.vy, env.Call(GameCos, d).s32() * 360 / s);
    EXPECT_EQ(p.delay, 0);
    EXPECT_EQ(p.image, Random(2));
    EXPECT_EQ(p.spin, Random(200) + 300);
  }
}

TEST_F(BurstTest, FlyingPiecesMoveEveryFrameAndFallingOnesWaitTheirDelay) {
  Seed(5);
  env.Call(SceneBurstStart, 255);
  const SceneBurstParticle fly = P(3), fall = P(31), wait = P(32);  // 38 and 46 frames of delay
  for (int n = 0; n < 40; ++n) env.Call(SceneBurstUpdate);
  EXPECT_EQ(P(3).x, fly.x + 40 * fly.vx);
  EXPECT_EQ(P(3).y, fly.y + 40 * fly.vy);
  EXPECT_EQ(P(3).angle, fly.angle + 40 * fly.spin);
  EXPECT_EQ(P(31).delay, 0);
  // Update 38 brings the delay to 0 without moving the piece, so only updates 39 and 40 move it.
  EXPECT_EQ(P(31).x, fall.x + 2 * fall.vx);
  EXPECT_EQ(P(32).delay, 46 - 40);
  EXPECT_EQ(P(32).x, wait.x);
}

TEST_F(BurstTest, TimelineFadesEachGroupAndEndsAtUpdate176) {
  Seed(9);
  env.Call(SceneBurstStart, 255);
  for (int c = 1; c <= 176; ++c) {
    auto calls = Frame();
    SCOPED_TRACE(c);
    // Falling piece i shows once 30 + 8i updates have counted its delay down.
    int falling = 0;
    for (int i = 0; i < 20; ++i) falling += c >= 30 + 8 * i;
    // The fade loses 16 per update after update 60: 240 at 61, 16 at 75, 0 at 76. The falling
    // group does the same 100 updates later.
    int32_t fade_a = c <= 60 ? 256 : c < 76 ? 16 * (76 - c) : 0;
    int32_t fade_b = c <= 160 ? 256 : c < 176 ? 16 * (176 - c) : 0;
    std::vector<int32_t> expected;
    if (c < 176) {
      // The multiplication binds before the shift: a fade of 240 gives 240 * 255 >> 8 = 239. A
      // group whose fade is 0 is not drawn at all, rather than drawn with opacity 0.
      if (fade_a) expected.insert(expected.end(), 30, fade_a * 255 >> 8);
      if (fade_b) expected.insert(expected.end(), falling, fade_b * 255 >> 8);
    }
    ASSERT_EQ(Alphas(calls), expected);
  }
  EXPECT_EQ(W(gSceneBurstOpacity), 0);
  EXPECT_EQ(W(gSceneBurstFrame), 0);
}

TEST_F(BurstTest, UpdateThatEndsTheBurstMovesNothing) {
  Seed(9);
  env.Call(SceneBurstStart, 255);
  for (int c = 1; c < 176; ++c) env.Call(SceneBurstUpdate);
  // Record 49 still has 182 - 175 = 7 updates to wait, so a countdown in the ending update would
  // show up here.
  const SceneBurstParticle before = P(0), late = P(49);
  env.Call(SceneBurstUpdate);
  EXPECT_EQ(P(0).x, before.x);
  EXPECT_EQ(P(0).angle, before.angle);
  EXPECT_EQ(P(49).delay, late.delay);
  recorder.calls.clear();
  env.Call(SceneBurstDraw);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(BurstTest, OpacityScalesBothGroups) {
  for (int32_t opacity : {255, 128, 300}) {
    Seed(1);
    env.Call(SceneBurstStart, opacity);
    auto alphas = Alphas(Frame());
    // Only the flying group shows, because the shortest falling delay is 30 updates.
    ASSERT_EQ(alphas.size(), 30u);
    EXPECT_EQ(alphas[0], 256 * opacity >> 8) << "the primitive limits it to 255";
  }
}

TEST_F(BurstTest, StartWithZeroAndStopLeaveEverythingButTheOpacity) {
  for (bool stop : {false, true}) {
    Seed(3);
    env.Call(SceneBurstStart, 200);
    // 65 updates stop in the middle of the first fade, at 16 * (76 - 65) = 176, so a reset of the
    // frame count or the fade could not go unnoticed.
    for (int n = 0; n < 65; ++n) env.Call(SceneBurstUpdate);
    std::vector<uint8_t> records(rex::GuestHost(base, gSceneBurstParticles),
                                 rex::GuestHost(base, gSceneBurstParticles) + gSceneBurstParticles.size);
    if (stop) {
      env.Call(SceneBurstStop);
    } else {
      env.Call(SceneBurstStart, 0);
    }
    EXPECT_EQ(W(gSceneBurstOpacity), 0);
    EXPECT_EQ(W(gSceneBurstFrame), 65);
    EXPECT_EQ(W(gSceneBurstFadeA), 16 * 11);
    env.Call(SceneBurstUpdate);
    EXPECT_EQ(W(gSceneBurstFrame), 65) << "an update while off changes nothing";
    recorder.calls.clear();
    env.Call(SceneBurstDraw);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(std::vector<uint8_t>(rex::GuestHost(base, gSceneBurstParticles),
                                   rex::GuestHost(base, gSceneBurstParticles) + gSceneBurstParticles.size),
              records);
  }
}

TEST_F(BurstTest, StartWhileRunningBeginsAgainWithNewRecords) {
  Seed(3);
  env.Call(SceneBurstStart, 200);
  // By update 100 the first fade has reached 0, so finding 256 after the restart proves it was set
  // again.
  for (int n = 0; n < 100; ++n) env.Call(SceneBurstUpdate);
  const SceneBurstParticle old = P(0);
  env.Call(SceneBurstStart, 200);
  EXPECT_EQ(W(gSceneBurstFrame), 0);
  EXPECT_EQ(W(gSceneBurstFadeA), 256);
  EXPECT_EQ(W(gSceneBurstFadeB), 256);
  EXPECT_EQ(P(0).x, 532 * 65536);
  EXPECT_NE(int32_t(P(0).vx), int32_t(old.vx)) << "the sequence has moved on";
  EXPECT_EQ(Alphas(Frame()).size(), 30u);
}

TEST_F(BurstTest, SpriteArgumentsTruncatePositionsTowardZero) {
  Seed(4);
  env.Call(SceneBurstStart, 255);
  auto& p = P(0);
  // Division toward zero gives -1 here and -3 for y at -3.5 pixels; an arithmetic shift would give
  // -2 and -4.
  p.x = -98304;  // -1.5 pixels
  p.y = -32768 - 65536 * 3;
  p.vx = 0, p.vy = 0;
  p.angle = 0x12345 - 400;  // the update adds the spin
  p.spin = 400;
  p.size = 55;
  p.image = 1;
  auto calls = Frame();
  ASSERT_EQ(calls.size(), 30u);
  // The angle keeps its low 16 bits, 0x12345 becoming 0x2345, and size 55 becomes the scale 55 *
  // 256 / 100 = 140.
  EXPECT_EQ(calls[0], (Rot(30, {1832, 224, 216, 224}, -1, -3, 255, 0x2345, 55 * 256 / 100)));
}

TEST_F(BurstTest, FlyingPiecesShowAtTheScreenCentreOnTheFirstFrame) {
  env.Call(DrawSlotCreate, 30u, 2048u, 512u, 32u);
  // Filling 448 rows covers both 224-row pictures, so the pixel check does not depend on which one
  // a piece draws.
  Fill(30, 1832, 0, 216, 448, 0xFF20C040);
  Seed(11);
  env.Call(SceneBurstStart, 255);
  env.Call(DrawFrameBegin, 1u);
  Frame();
  // Every flying piece starts at (532, 248): one frame moves it at most 36 pixels, and its
  // smallest scale leaves more than that of its 216 x 224 rectangle around the centre (640, 360).
  EXPECT_EQ(Rgb(640, 360), 0x20C040u);
  EXPECT_EQ(Rgb(20, 700), 0x000000u);
}

}  // namespace
}  // namespace quarn::test
