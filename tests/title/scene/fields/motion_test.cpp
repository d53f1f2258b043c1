// Set-up and per-frame motion of the point fields and the drifting sprites, with the runtime's
// random sequence reseeded so that every drawn value is known.
#include "tests/title/scene/fields/fields_fixture.h"
#include "title/scene/fields/fields_image_data.h"

namespace quarn::test {
namespace {

using scene::PointFieldAPoint;
using scene::PointFieldBPoint;

class MotionTest : public FieldsTest {
 protected:
  PointFieldAPoint& A(uint32_t s, uint32_t i) {
    return rex::GuestRef<PointFieldAPoint>(base, gScenePointFieldAPoints + 24000 * s + 12 * i);
  }
  PointFieldBPoint& B(uint32_t s, uint32_t i) {
    return rex::GuestRef<PointFieldBPoint>(base, gScenePointFieldBPoints + 40000 * s + 20 * i);
  }
  int32_t Word(uint32_t array, uint32_t i) { return int32_t(env.Read32(array + 4 * i)); }
  float Float(uint32_t array, uint32_t i) { return rex::GuestReadF32(base, array + 4 * i); }
  // The draw after the ones foreseen is the next of the sequence: no more were made.
  void ExpectNextDraw(uint32_t r) { EXPECT_EQ(env.Call(rand).u32() & 0x7FFF, r); }
};

TEST_F(MotionTest, PointFieldSetUpsDrawInOrder) {
  env.Write32(gScenePointFieldACount, 7);
  env.Write32(gScenePointFieldBCount + 4, 7);
  auto r = Foresee(17, 12000 + 20000 + 1);
  env.Call(ScenePointFieldAInit);
  env.Call(ScenePointFieldBInit);
  const float k = scene::kFieldSpeedScale;
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(Word(gScenePointFieldACount, s), 0);
    EXPECT_EQ(Word(gScenePointFieldBCount, s), 0);
    for (uint32_t i = 0; i < 2000; ++i) {
      SCOPED_TRACE(testing::Message() << "set " << s << " point " << i);
      const uint32_t ra = 3 * (2000 * s + i), rb = 12000 + 5 * (2000 * s + i);
      EXPECT_EQ(float(A(s, i).x), float(Bounded(r[ra], 4000) - 2000));
      EXPECT_EQ(float(A(s, i).y), float(Bounded(r[ra + 1], 2000) - 1000));
      EXPECT_EQ(float(A(s, i).z), float(Bounded(r[ra + 2], 2000) - 1000));
      EXPECT_EQ(Word(gScenePointFieldAFade, 2000 * s + i), 256);
      EXPECT_EQ(float(B(s, i).x), float(Bounded(r[rb], 4000) - 2000));
      EXPECT_EQ(float(B(s, i).z), float(Bounded(r[rb + 2], 2000) - 1000));
      EXPECT_EQ(float(B(s, i).dx), float(Bounded(r[rb + 3], 8192) - 4096) * k);
      EXPECT_EQ(float(B(s, i).dy), float(Bounded(r[rb + 4], 8192) - 4096) * k);
      EXPECT_EQ(Word(gScenePointFieldBFade, 2000 * s + i), 256);
      if (HasFailure()) return;
    }
  }
  ExpectNextDraw(r.back());
}

// Set 0 on with speed 1.0 and fade distance 2000 (fade 0 below depth -1000, full from 24):
// every point moves, one that passes the near limit is placed again with two fresh draws. Set 1
// is off but its count and speed words are still copied.
TEST_F(MotionTest, PointFieldAUpdate) {
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t i = 0; i < 2000; ++i) A(s, i) = {5.0f, 6.0f, 0.0f};
  }
  A(0, 3).z = -999.5f;
  A(0, 5).z = -990.0f;
  A(0, 1999).z = 100.0f;
  SetVar(3112, 5);  // the update moves all 2,000 points whatever the count
  SetVar(3115, 1024);
  SetVar(3117, 2000);
  SetVar(3125, 0);
  SetVar(3128, 2048);
  auto r = Foresee(5, 3);
  env.Call(ScenePointFieldAUpdate);
  EXPECT_EQ(Word(gScenePointFieldACount, 0), 5);
  EXPECT_EQ(Float(gScenePointFieldASpeed, 0), 1.0f);
  EXPECT_EQ(Word(gScenePointFieldACount, 1), 0);
  EXPECT_EQ(Float(gScenePointFieldASpeed, 1), 2.0f);
  EXPECT_EQ(float(A(0, 0).z), -1.0f);
  EXPECT_EQ(Word(gScenePointFieldAFade, 0), 256 - 6);  // (24 + 1) / 4 truncated
  EXPECT_EQ(float(A(0, 3).x), float(Bounded(r[0], 4000) - 2000));
  EXPECT_EQ(float(A(0, 3).y), float(Bounded(r[1], 2000) - 1000));
  EXPECT_EQ(float(A(0, 3).z), scene::kFieldFarDepth);
  EXPECT_EQ(Word(gScenePointFieldAFade, 3), 256);
  EXPECT_EQ(Word(gScenePointFieldAFade, 5), 3);  // 256 - (24 + 991) / 4
  EXPECT_EQ(float(A(0, 1999).z), 99.0f);
  EXPECT_EQ(Word(gScenePointFieldAFade, 1999), 256);
  EXPECT_EQ(float(A(1, 0).z), 0.0f);
  ExpectNextDraw(r[2]);

  // Nearer than the far depth less the fade distance: fade 0. A negative speed word is a large
  // unsigned speed, never a backward one.
  SetVar(3117, 500);
  env.Call(ScenePointFieldAUpdate);
  EXPECT_EQ(Word(gScenePointFieldAFade, 0), 0);
  SetVar(3115, -1);
  env.Call(ScenePointFieldAUpdate);
  EXPECT_EQ(Float(gScenePointFieldASpeed, 0), 4294967295.0f * scene::kFieldSpeedScale);
  EXPECT_EQ(float(A(0, 1999).z), scene::kFieldFarDepth);  // passed the near limit: placed again
}

TEST_F(MotionTest, PointFieldBUpdateDriftsAndPlacesAgainWithFourDraws) {
  for (uint32_t i = 0; i < 2000; ++i) B(0, i) = {10.0f, 20.0f, 0.0f, 0.5f, -0.25f};
  B(0, 8).z = -999.5f;
  SetVar(3136, 1);
  SetVar(3139, 1024);
  SetVar(3141, 2000);
  auto r = Foresee(9, 5);
  env.Call(ScenePointFieldBUpdate);
  EXPECT_EQ(float(B(0, 0).x), 10.5f);
  EXPECT_EQ(float(B(0, 0).y), 19.75f);
  EXPECT_EQ(float(B(0, 0).z), -1.0f);
  EXPECT_EQ(Word(gScenePointFieldBFade, 0), 250);
  const PointFieldBPoint& p = B(0, 8);
  const float k = scene::kFieldSpeedScale;
  EXPECT_EQ(float(p.x), float(Bounded(r[0], 4000) - 2000));
  EXPECT_EQ(float(p.y), float(Bounded(r[1], 2000) - 1000));
  EXPECT_EQ(float(p.dx), float(Bounded(r[2], 8192) - 4096) * k);
  EXPECT_EQ(float(p.dy), float(Bounded(r[3], 8192) - 4096) * k);
  EXPECT_EQ(float(p.z), scene::kFieldFarDepth);
  EXPECT_EQ(Word(gScenePointFieldBFade, 8), 256);
  ExpectNextDraw(r[4]);
}

class DriftTest : public MotionTest {
 protected:
  int32_t Size(uint32_t i) { return Word(gSceneDriftSize, i); }
  int32_t X(uint32_t i) { return Word(gSceneDriftPos, 2 * i); }
  int32_t Y(uint32_t i) { return Word(gSceneDriftPos, 2 * i + 1); }
  int32_t Phase(uint32_t i) { return Word(gSceneDriftPhase, i); }
  int32_t Fade(uint32_t i) { return Word(gSceneDriftAlpha, i); }
  void Put(uint32_t array, uint32_t i, int32_t v) { env.Write32(array + 4 * i, uint32_t(v)); }
};

TEST_F(DriftTest, SetUpDrawsFourValuesASprite) {
  Put(gSceneDriftAlpha, 4, 100);
  auto r = Foresee(3, 4001);
  env.Call(SceneDriftSpritesInit);
  for (uint32_t i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Size(i), 10 + Bounded(r[4 * i], 64));
    EXPECT_EQ(X(i), Bounded(r[4 * i + 1], 1380) - 50);
    EXPECT_EQ(Y(i), Bounded(r[4 * i + 2], 820) - 50);
    EXPECT_EQ(Phase(i), 4 * Bounded(r[4 * i + 3], 16384));
    EXPECT_EQ(Fade(i), 0);
    if (HasFailure()) return;
  }
  ExpectNextDraw(r.back());
}

TEST_F(DriftTest, RiseSwayPlaceAgain) {
  env.Call(SceneDriftSpritesInit);
  for (uint32_t i = 0; i < 1000; ++i) {
    Put(gSceneDriftSize, i, 10);
    Put(gSceneDriftPos, 2 * i + 1, 400);
  }
  Put(gSceneDriftSize, 1, 73);
  Put(gSceneDriftPhase, 1, 65000);
  Put(gSceneDriftPos, 2 * 2 + 1, -9);  // -11 after the rise: above -10, placed again
  Put(gSceneDriftPos, 2 * 3 + 1, -8);  // -10: not yet
  SetVar(3183, 0);
  env.Call(SceneDriftSpritesUpdate);
  EXPECT_EQ(Y(0), 400);  // switched off: frozen
  SetVar(3183, 200);
  auto r = Foresee(8, 3);
  env.Call(SceneDriftSpritesUpdate);
  EXPECT_EQ(Y(0), 398);
  EXPECT_EQ(Y(1), 382);
  EXPECT_EQ(Phase(1), (65000 + 2048) & 0xFFFF);
  EXPECT_EQ(Size(2), 10 + Bounded(r[0], 64));
  EXPECT_EQ(X(2), Bounded(r[1], 1380) - 50);
  EXPECT_EQ(Y(2), 720 + Size(2));
  EXPECT_EQ(Y(3), -10);
  ExpectNextDraw(r[2]);
}

// The first n sprites of the table fade in by 4 a frame up to 256, the others out to 0.
TEST_F(DriftTest, FadesFollowTheWantedCount) {
  env.Call(SceneDriftSpritesInit);
  SetVar(3183, 255);
  struct Case {
    int32_t wanted;
    uint32_t sprite;
    int32_t before, after;
  };
  const Case cases[] = {
      {3, 2, 0, 4},      {3, 3, 8, 4},          {3, 2, 252, 256}, {3, 2, 256, 256}, {3, 999, 0, 0},
      {1000, 999, 0, 4}, {5000, 999, 100, 104}, {-1, 999, 0, 4},  {0, 0, 256, 252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << " sprite " << c.sprite << " from " << c.before);
    SetVar(3182, c.wanted);
    Put(gSceneDriftAlpha, c.sprite, c.before);
    env.Call(SceneDriftSpritesUpdate);
    EXPECT_EQ(Fade(c.sprite), c.after);
  }
}

}  // namespace
}  // namespace quarn::test
