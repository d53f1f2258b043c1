// The matrix routines on guest memory against hand-computed matrices (row vectors on the left).
#include "rex/gpu/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/guest_fixture.h"

namespace {
using rex::gpu::Mat4;

constexpr float kPi = std::numbers::pi_v<float>;

class VectorMathTest : public quarn::test::GuestTest {
 protected:
  uint32_t a = env.heap().Alloc(64), b = env.heap().Alloc(64), out = env.heap().Alloc(64);
  void Store(uint32_t addr, const Mat4& m) {
    for (int i = 0; i < 16; ++i) rex::GuestWriteF32(base, addr + 4 * i, m[i]);
  }
  Mat4 Load(uint32_t addr) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m[i] = rex::GuestReadF32(base, addr + 4 * i);
    return m;
  }
  static void ExpectNear(const Mat4& got, const Mat4& want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " word " << i;
  }
};

TEST_F(VectorMathTest, RotationsMatchTheirHandWrittenRows) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  struct Case {
    PPCFunc* f;
    const char* name;
    Mat4 want;
  } cases[] = {
      {SdkMatRotationX, "X", {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}},
      {SdkMatRotationY, "Y", {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}},
      {SdkMatRotationZ, "Z", {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (auto& k : cases) {
    uint32_t r = env.Call(k.f, out, 0.5f);
    EXPECT_EQ(r, out);
    ExpectNear(Load(out), k.want, k.name);
  }
}

TEST_F(VectorMathTest, QuarterTurnAboutZTakesXTowardsYAndAboutXFlattensY) {
  uint32_t in = env.heap().Alloc(16), res = env.heap().Alloc(16);
  rex::GuestWriteF32(base, in, 1.0f);
  rex::GuestWriteF32(base, in + 4, 0.0f);
  env.Call(SdkMatRotationZ, out, kPi / 2);
  env.Call(SdkVecTransform2, res, in, out);
  EXPECT_NEAR(rex::GuestReadF32(base, res), 0.0f, 1e-6f);
  EXPECT_NEAR(rex::GuestReadF32(base, res + 4), 1.0f, 1e-6f);

  rex::GuestWriteF32(base, in, 3.0f);
  rex::GuestWriteF32(base, in + 4, 5.0f);
  env.Call(SdkMatRotationX, out, kPi / 2);
  env.Call(SdkVecTransform2, res, in, out);
  EXPECT_NEAR(rex::GuestReadF32(base, res), 3.0f, 1e-6f);
  EXPECT_NEAR(rex::GuestReadF32(base, res + 4), 0.0f, 1e-6f);
}

TEST_F(VectorMathTest, YawPitchRollIsRollThenPitchThenYaw) {
  // Roll alone is a rotation about z.
  env.Call(SdkMatRotationYawPitchRoll, out, 0.0f, 0.0f, 0.7f);
  ExpectNear(Load(out), rex::gpu::MatRotationZ(0.7f), "roll only");
  // All three: Rz(roll) x Rx(pitch) x Ry(yaw), multiplied out by hand for (0.3, 0.4, 0.5).
  const float cy = std::cos(0.3f), sy = std::sin(0.3f), cp = std::cos(0.4f), sp = std::sin(0.4f);
  const float cr = std::cos(0.5f), sr = std::sin(0.5f);
  Mat4 want = {cr * cy + sr * sp * sy,
               sr * cp,
               -cr * sy + sr * sp * cy,
               0,
               -sr * cy + cr * sp * sy,
               cr * cp,
               sr * sy + cr * sp * cy,
               0,
               cp * sy,
               -sp,
               cp * cy,
               0,
               0,
               0,
               0,
               1};
  env.Call(SdkMatRotationYawPitchRoll, out, 0.3f, 0.4f, 0.5f);
  ExpectNear(Load(out), want, "yaw pitch roll");
}

TEST_F(VectorMathTest, MultiplyScaleAndTransformWithTranslation) {
  Mat4 m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Store(a, m);
  env.Call(SdkMatScaling, b, 2.0f, 3.0f, 4.0f);
  ExpectNear(Load(b), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, "scaling");
  // Scaling x M scales M's rows; the output may be an input.
  env.Call(SdkMatMultiply, b, b, a);
  ExpectNear(Load(b), {2, 4, 6, 8, 15, 18, 21, 24, 36, 40, 44, 48, 13, 14, 15, 16}, "S x M in place");

  uint32_t in = env.heap().Alloc(16), res = env.heap().Alloc(16) + 1;  // vectors need no alignment
  rex::GuestWriteF32(base, in, 1.0f);
  rex::GuestWriteF32(base, in + 4, 2.0f);
  rex::GuestWriteF32(base, in + 8, 3.0f);
  env.Call(SdkVecTransform3, res, in, a);  // 1 row0 + 2 row1 + 3 row2 + row3
  float want3[4] = {1 + 10 + 27 + 13, 2 + 12 + 30 + 14, 3 + 14 + 33 + 15, 4 + 16 + 36 + 16};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rex::GuestReadF32(base, res + 4 * i), want3[i]) << i;
  env.Call(SdkVecTransform2, res, in, a);  // the third input word is not read
  float want2[4] = {1 + 10 + 13, 2 + 12 + 14, 3 + 14 + 15, 4 + 16 + 16};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rex::GuestReadF32(base, res + 4 * i), want2[i]) << i;
}

}  // namespace
