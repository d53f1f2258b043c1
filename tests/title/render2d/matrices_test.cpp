// The matrix table and the point transforms, on the built image's angle unit.
#include <gtest/gtest.h>

#include <cmath>

#include "rex/gpu/vector_math.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/render2d/render2d.h"

namespace quarn::test {
namespace {

using rex::gpu::Mat4;

// Expected values are compared with matrices read straight from guest memory, so a routine's
// result is checked without another routine to fetch it.
class MatricesTest : public GuestTest {
 protected:
  void SetUp() override { LoadBuiltImage(env); }
  // Matrix n starts 64 * n bytes into the table: sixteen 4-byte floats, four to a row.
  Mat4 Matrix(uint32_t n) {
    Mat4 m;
    for (uint32_t i = 0; i < 16; ++i) m[i] = rex::GuestReadF32(base, gDrawMatrices + 64 * n + 4 * i);
    return m;
  }
  void SetMatrix(uint32_t n, const Mat4& m) {
    for (uint32_t i = 0; i < 16; ++i) rex::GuestWriteF32(base, gDrawMatrices + 64 * n + 4 * i, m[i]);
  }
  // Uses the scale stored in the loaded image, so expected angles carry the same rounding and
  // whole matrices can be compared exactly.
  float Radians(int32_t angle) { return float(angle) * rex::GuestReadF32(base, gDrawAngleScale); }
  // Transforms (x, y) through matrix n with DrawTransformPoint.
  std::pair<float, float> Point(uint32_t n, float x, float y) {
    // The routine gets the addresses of x and y and overwrites both in place, so the result is
    // read from the same two words.
    uint32_t p = env.heap().Alloc(8, true);
    rex::GuestWriteF32(base, p, x);
    rex::GuestWriteF32(base, p + 4, y);
    env.Call(DrawTransformPoint, n, p, p + 4);
    return {rex::GuestReadF32(base, p), rex::GuestReadF32(base, p + 4)};
  }
  // Sixteen different values, most of them above 1, so a rotation written over the marker cannot
  // pass for it.
  static constexpr Mat4 kMarker = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(MatricesTest, AxisSelectorPicksTheRotationAndAnyOtherLeavesTheMatrix) {
  constexpr int32_t kQuarter = 16384;
  EXPECT_NEAR(Radians(kQuarter), M_PI / 2, 1e-6) << "65536 units a turn";
  struct Case {
    uint32_t axis;
    Mat4 (*expected)(float);
  };
  for (const Case& c : {Case{0, rex::gpu::MatRotationX}, Case{1, rex::gpu::MatRotationY},
                        Case{2, rex::gpu::MatRotationZ}, Case{3, nullptr}, Case{0xFFFFFFFF, nullptr}}) {
    // Refilled for each axis, since matrix 1 still holds the last rotation; the other three would
    // show a write to the wrong index.
    for (uint32_t n = 0; n < 4; ++n) SetMatrix(n, kMarker);
    env.Call(DrawSetRotationMatrix, 1u, c.axis, kQuarter + 100);
    // 100 units past the quarter turn is about 90.55 degrees, where neither sine nor cosine is
    // zero, so a lost or swapped term shows.
    EXPECT_EQ(Matrix(1), c.expected ? c.expected(Radians(kQuarter + 100)) : kMarker) << "axis " << c.axis;
    for (uint32_t n : {0u, 2u, 3u}) EXPECT_EQ(Matrix(n), kMarker) << "axis " << c.axis << " matrix " << n;
  }
}

TEST_F(MatricesTest, RotationsMovePointsAsFlipsAndTurns) {
  struct Case {
    uint32_t axis;
    int32_t angle;
    float x, y, ex, ey;
  };
  // A quarter turn about z takes x towards y (clockwise on screen); about x it flips edge-on.
  for (const Case& c :
       {Case{2, 0, 3.5f, -7.25f, 3.5f, -7.25f}, Case{2, 16384, 1, 0, 0, 1}, Case{2, -16384, 1, 0, 0, -1},
        Case{0, 16384, 5, 9, 5, 0}, Case{1, 16384, 5, 9, 0, 9}, Case{2, 32768, 2, 3, -2, -3}}) {
    env.Call(DrawSetRotationMatrix, 2u, c.axis, c.angle);
    auto [x, y] = Point(2, c.x, c.y);
    EXPECT_NEAR(x, c.ex, 1e-5) << c.axis << " " << c.angle;
    EXPECT_NEAR(y, c.ey, 1e-5) << c.axis << " " << c.angle;
    // Sine 0 and cosine 1 are exact, so an unturned point must come back bit for bit; the other
    // angles need the tolerance.
    if (c.angle == 0) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

TEST_F(MatricesTest, TransformMatrixTakesPitchYawRollFromItsXYZAngles) {
  env.Call(DrawSetTransformMatrix, 0u, 1000, 2000, 3000);
  // Yaw comes first in the reference, so the y angle 2000 precedes the x angle 1000. Three
  // different angles expose a swap.
  EXPECT_EQ(Matrix(0), rex::gpu::MatRotationYawPitchRoll(Radians(2000), Radians(1000), Radians(3000)));
  // With only the z angle it is the z rotation.
  env.Call(DrawSetTransformMatrix, 3u, 0, 0, 5000);
  env.Call(DrawSetRotationMatrix, 2u, 2u, 5000);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(Matrix(3)[i], Matrix(2)[i], 1e-6) << i;
}

TEST_F(MatricesTest, PointTransformsUseTheirCoordinatesAndTheTranslationRow) {
  // Different primes make a wrongly picked element change the sum. The fourth column takes no
  // part: a divide by it would use 7 + 38 + 53 = 98.
  SetMatrix(1, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53});
  auto [x, y] = Point(1, 1, 2);  // 1 row0 + 2 row1 + row3; row 2 unused
  EXPECT_EQ(x, 2 + 22 + 41.0f);
  EXPECT_EQ(y, 3 + 26 + 43.0f);
  uint32_t p = env.heap().Alloc(12, true);
  const float in[3] = {1, 2, -1};
  for (int k = 0; k < 3; ++k) rex::GuestWriteF32(base, p + 4 * k, in[k]);
  env.Call(DrawTransformPoints, 1u, p, p + 4, p + 8);
  // With z = -1 row 2 is subtracted, giving 42, 43 and 55 for x, y and z.
  EXPECT_EQ(rex::GuestReadF32(base, p), 2 + 22 - 23 + 41.0f);
  EXPECT_EQ(rex::GuestReadF32(base, p + 4), 3 + 26 - 29 + 43.0f);
  EXPECT_EQ(rex::GuestReadF32(base, p + 8), 5 + 34 - 31 + 47.0f);
  EXPECT_EQ(Matrix(1)[0], 2.0f) << "the matrix is only read";
}

}  // namespace
}  // namespace quarn::test
