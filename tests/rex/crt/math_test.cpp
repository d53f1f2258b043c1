// The double-precision maths routines, called as the title calls them (f1, f2 in; f1 out).
#include <cmath>
#include <limits>

#include "rex/crt/crt.h"
#include "tests/rex/crt/crt_fixture.h"

namespace {
using quarn::test::CrtTest;

TEST_F(CrtTest, PowAndSquareRootInDoublePrecision) {
  EXPECT_EQ(rex::CallF(ctx, base, pow, 2.0, 10.0), 1024.0);
  EXPECT_EQ(rex::CallF(ctx, base, pow, 7.0, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(rex::CallF(ctx, base, pow, 10.0, -0.5), 1.0 / std::sqrt(10.0));
  // Double, not single precision: 2^-0.1 differs from its float rounding.
  EXPECT_EQ(rex::CallF(ctx, base, pow, 2.0, -0.1), std::pow(2.0, -0.1));
  EXPECT_EQ(rex::CallF(ctx, base, sqrt, 2.0), std::sqrt(2.0));
  EXPECT_EQ(rex::CallF(ctx, base, sqrt, 0.0), 0.0);
  EXPECT_TRUE(std::isnan(rex::CallF(ctx, base, sqrt, -1.0)));
}

TEST_F(CrtTest, MathKernelIsTheCosineOfTheMagnitude) {
  EXPECT_EQ(rex::CallF(ctx, base, SdkMathKernel, 0.0), 1.0);
  EXPECT_EQ(rex::CallF(ctx, base, SdkMathKernel, 0.75), std::cos(0.75));
  EXPECT_EQ(rex::CallF(ctx, base, SdkMathKernel, -0.75), std::cos(0.75));
  EXPECT_NEAR(rex::CallF(ctx, base, SdkMathKernel, M_PI), -1.0, 1e-15);
}

}  // namespace
