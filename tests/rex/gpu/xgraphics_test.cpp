// Surface copies over guest memory.
#include "rex/gpu/xgraphics.h"

#include <gtest/gtest.h>

#include "rex/gpu/d3d.h"
#include "tests/support/guest_fixture.h"

namespace {
using namespace rex::gpu;

// Copies between two guest surfaces of 16 rows, where each source word holds its own row and
// column, so a word found in the destination tells where it came from. Rect and Point fill guest
// records whose addresses the copy calls pass on, so a test sets both before copying. Words
// outside the copied area are expected to read 0.
class XGraphicsTest : public quarn::test::GuestTest {
 protected:
  static constexpr uint32_t kPitch = 256;
  uint32_t src = env.physical_heap().Alloc(kPitch * 16, true, 0x1000);
  uint32_t dst = env.physical_heap().Alloc(kPitch * 16, true, 0x1000);
  uint32_t rect = env.heap().Alloc(16), point = env.heap().Alloc(8);
  void SetUp() override {
    for (uint32_t y = 0; y < 16; ++y) {
      // Column 3 of row 2, for example, holds 0xA0000203.
      for (uint32_t x = 0; x < 64; ++x) env.Write32(src + y * kPitch + 4 * x, 0xA0000000u | y << 8 | x);
    }
  }
  void Rect(int l, int t, int r, int b) { rex::GuestRef<D3DRect>(base, rect) = D3DRect{l, t, r, b}; }
  void Point(int x, int y) { rex::GuestRef<D3DPoint>(base, point) = D3DPoint{x, y}; }
  // A zero destination address stands for dst; another value replaces it.
  uint32_t Copy(uint32_t width, uint32_t height, uint32_t dst_format, uint32_t src_format, uint32_t to = 0) {
    return env.Call(XGCopySurface, to ? to : dst, kPitch, width, height, dst_format, point, src, kPitch, src_format,
                    rect, 16u, 0.0f);
  }
};

TEST_F(XGraphicsTest, CopySurfaceMovesTheRectangleToThePointUnchanged) {
  Rect(2, 1, 6, 4);
  Point(10, 5);
  EXPECT_EQ(Copy(4, 3, kFormatLinearARGB, kFormatLinearARGB), kOk);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      // The 4 by 3 rectangle lands on columns 10 to 13 and rows 5 to 7. Its first texel came from
      // column 2, row 1, hence the offsets 8 and 4 below.
      bool inside = x >= 10 && x < 14 && y >= 5 && y < 8;
      uint32_t want = inside ? 0xA0000000u | (y - 4) << 8 | (x - 8) : 0;
      ASSERT_EQ(env.Read32(dst + y * kPitch + 4 * x), want) << x << "," << y;
    }
  }
}

TEST_F(XGraphicsTest, CopySurfaceClipsToTheSizeAndCopiesBytesOfEightBitSurfaces) {
  Rect(0, 0, 64, 16);
  Point(0, 0);
  EXPECT_EQ(Copy(3, 2, kFormatLinear8, kFormatLinear8), kOk);  // 3 bytes of 2 rows
  EXPECT_EQ(env.Read32(dst), env.Read32(src) & 0xFFFFFF00u);
  EXPECT_EQ(env.Read32(dst + kPitch), env.Read32(src + kPitch) & 0xFFFFFF00u);
  // The rectangle spans 16 rows, but the height of 2 stops the copy before this one.
  EXPECT_EQ(env.Read32(dst + 2 * kPitch), 0u);
}

TEST_F(XGraphicsTest, CopySurfaceRefusesMismatchedFormatsAndUnmappedMemory) {
  Rect(0, 0, 4, 4);
  Point(0, 0);
  EXPECT_EQ(Copy(4, 4, kFormatLinear8, kFormatLinearARGB), kFail);
  // The refused copy must not have written its first word.
  EXPECT_EQ(env.Read32(dst), 0u);
  EXPECT_EQ(Copy(4, 4, kFormatLinearARGB, kFormatLinearARGB, 0x00001000u), kInvalidCall);  // never mapped
}

TEST_F(XGraphicsTest, UntileCopiesARectangleOutOfATiledSurface) {
  // A 64-texel-wide tiled surface has rows of 256 bytes; the thumbnail-style read takes a
  // corner into a buffer of another pitch.
  uint32_t out = env.heap().Alloc(3 * 40, true);
  // Ten texels by three rows, which at 40 bytes a row fills the output buffer exactly.
  Rect(1, 2, 11, 5);
  Point(0, 0);
  env.Call(XGUntileSurface, out, 40u, point, src, 64u, 16u, rect, 4u);
  for (uint32_t y = 0; y < 3; ++y) {
    // The first output word comes from column 1 of row 2, so it must be 0xA0000201.
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(env.Read32(out + y * 40 + 4 * x), 0xA0000000u | (y + 2) << 8 | (x + 1));
  }
}

}  // namespace
