// The matrix routines on guest memory against hand-computed matrices (row vectors on the left).
#include "rex/gpu/vector_math.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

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

// The rotation is multiplied out in closed form; it must match the two full products bit for
// bit, zero signs included, and not-finite angles still take the products.
TEST_F(VectorMathTest, YawPitchRollIsTheFullProductToTheBit) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> angles = {0.0f, -0.0f,  kPi / 2, -kPi / 2, kPi,   -kPi,   2 * kPi, 1e-40f, -1e-40f, 1e-30f,
                               0.5f, -3.25f, 1e6f,    -7e20f,   3e38f, -3e38f, inf,     -inf,   nan};
  // What the shatter turns by: whole angle units of 2 pi / 65536, well past a turn.
  for (int32_t k = -512 * 40; k <= 512 * 40; k += 977) angles.push_back(float(k) * (2 * kPi / 65536));
  auto bits = [](const Mat4& m) {
    std::array<uint32_t, 16> b;
    for (int i = 0; i < 16; ++i) b[i] = std::bit_cast<uint32_t>(m[i]);
    return b;
  };
  int checked = 0;
  for (float yaw : angles) {
    for (float pitch : angles) {
      for (float roll : {angles[0], angles[1], angles[2], angles[5], angles[12], angles[16], angles[18], yaw, pitch}) {
        using namespace rex::gpu;
        const Mat4 want = MatMultiply(MatMultiply(MatRotationZ(roll), MatRotationX(pitch)), MatRotationY(yaw));
        ASSERT_EQ(bits(MatRotationYawPitchRoll(yaw, pitch, roll)), bits(want)) << yaw << " " << pitch << " " << roll;
        // The guest routine builds its rows on its own path.
        env.Call(SdkMatRotationYawPitchRoll, out, yaw, pitch, roll);
        ASSERT_EQ(bits(Load(out)), bits(want)) << "guest " << yaw << " " << pitch << " " << roll;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 10000);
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

// Matrices and points that straddle 0xE0000000 (where the host bytes jump) read and write word by
// word; the results match the same operands elsewhere bit for bit, with the output on an input.
TEST_F(VectorMathTest, OperandsAcrossTheShiftedBoundaryGiveTheSameResults) {
  ASSERT_TRUE(env.memory().Commit(0xDFFFF000, 0x2000, rex::Protect::kReadWrite, "straddle"));
  const Mat4 m = {0.1f, 2, -3, 4, 5, 0.6f, 7, 8, 9, 10, -1.1f, 12, 13, 14, 15, 1.6f};
  const float p[3] = {0.3f, -7.5f, 2.25f};
  const uint32_t mat_x = 0xE0000000 - 28, pt_x = 0xE0000000 - 8;  // overlap: laid one at a time
  uint32_t pt = env.heap().Alloc(16);
  auto store_point = [&](uint32_t at) {
    for (int i = 0; i < 3; ++i) rex::GuestWriteF32(base, at + 4 * i, p[i]);
  };
  Store(a, m);
  store_point(pt);
  for (PPCFunc* f : {SdkVecTransform2, SdkVecTransform3}) {
    env.Call(f, out, pt, a);
    store_point(pt_x);
    env.Call(f, b, pt_x, a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rex::GuestRead32(base, b + 4 * i), rex::GuestRead32(base, out + 4 * i)) << i;
    Store(mat_x, m);
    env.Call(f, b, pt, mat_x);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rex::GuestRead32(base, b + 4 * i), rex::GuestRead32(base, out + 4 * i)) << i;
  }
  // A x A written over its own straddling operand.
  env.Call(SdkMatMultiply, out, a, a);
  env.Call(SdkMatMultiply, mat_x, mat_x, mat_x);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(rex::GuestRead32(base, mat_x + 4 * i), rex::GuestRead32(base, out + 4 * i)) << i;
  // And the product is still the plain one, summed in row order.
  const Mat4 want = rex::gpu::MatMultiply(m, m);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      float sum = 0.0f;
      for (int j = 0; j < 4; ++j) sum += m[4 * i + j] * m[4 * j + k];
      EXPECT_EQ(std::bit_cast<uint32_t>(want[4 * i + k]), std::bit_cast<uint32_t>(sum)) << i << k;
    }
  }
}

}  // namespace
