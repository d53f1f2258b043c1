// Matrices and point transforms: the small table of 4 x 4 matrices that the scene's turning and
// tumbling drawers fill with a rotation and push their corners through.
#include <cstring>

#include "rex/gpu/vector_math.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

using namespace quarn::render2d;

namespace {

uint32_t Matrix(uint32_t n) { return gDrawMatrices + 64 * n; }

float Radians(uint8_t* base, int32_t angle) { return float(angle) * ImageFloat(base, gDrawAngleScale); }

}  // namespace

PPC_FUNC(DrawSetRotationMatrix) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1), axis = a.u32(2);
  int32_t angle = a.s32(3);
  static PPCFunc* const kRotations[] = {SdkMatRotationX, SdkMatRotationY, SdkMatRotationZ};
  if (axis >= std::size(kRotations)) return;
  rex::Call(ctx, base, kRotations[axis], Matrix(n), Radians(base, angle));
}

PPC_FUNC(DrawSetTransformMatrix) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  float pitch = Radians(base, a.s32(2)), yaw = Radians(base, a.s32(3)), roll = Radians(base, a.s32(4));
  rex::Call(ctx, base, SdkMatRotationYawPitchRoll, Matrix(n), yaw, pitch, roll);
}

PPC_FUNC(DrawTransformPoint) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1), px = a.u32(2), py = a.u32(3);
  rex::GuestWrite32(base, gDrawPointIn, rex::GuestRead32(base, px));
  rex::GuestWrite32(base, gDrawPointIn + 4, rex::GuestRead32(base, py));
  rex::Call(ctx, base, SdkVecTransform2, uint32_t(gDrawPointOut), uint32_t(gDrawPointIn), Matrix(n));
  rex::GuestWrite32(base, px, rex::GuestRead32(base, gDrawPointOut));
  rex::GuestWrite32(base, py, rex::GuestRead32(base, gDrawPointOut + 4));
}

PPC_FUNC(DrawTransformPoints) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  const uint32_t p[3] = {a.u32(2), a.u32(3), a.u32(4)};
  // The words move as they are, guest order to guest order.
  auto move = [base](uint32_t to, uint32_t from) {
    std::memcpy(rex::GuestHost(base, to), rex::GuestHost(base, from), 4);
  };
  // Written out: the shatter moves three points a piece, thousands of pieces a frame.
  move(gDrawPointIn, p[0]);
  move(gDrawPointIn + 4, p[1]);
  move(gDrawPointIn + 8, p[2]);
  rex::Call(ctx, base, SdkVecTransform3, uint32_t(gDrawPointOut), uint32_t(gDrawPointIn), Matrix(n));
  move(p[0], gDrawPointOut);
  move(p[1], gDrawPointOut + 4);
  move(p[2], gDrawPointOut + 8);
}
