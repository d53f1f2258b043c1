#pragma once
// The vector and matrix routines on guest memory. Matrices are 16 big-endian floats, row-major
// (row r, column c is word 4r + c); points are row vectors on the left: p' = p x M, so row 3 is
// the translation. All arithmetic is single precision. The output comes first, may alias an
// input, and is returned in r3; vectors need no alignment.
//
//   SdkVecTransform2(out float4*, in float2*, M)        out = x row0 + y row1 + row3
//   SdkVecTransform3(out float4*, in float3*, M)        out = x row0 + y row1 + z row2 + row3
//   SdkMatMultiply(out, A, B)                           out = A x B
//   SdkMatScaling(out, float sx, float sy, float sz)    diagonal (sx, sy, sz, 1)
//   SdkMatRotationX(out, float angle)                   rows (1 0 0 0) (0 c s 0) (0 -s c 0) (0 0 0 1)
//   SdkMatRotationY(out, float angle)                   rows (c 0 -s 0) (0 1 0 0) (s 0 c 0) (0 0 0 1)
//   SdkMatRotationZ(out, float angle)                   rows (c s 0 0) (-s c 0 0) (0 0 1 0) (0 0 0 1)
//   SdkMatRotationYawPitchRoll(out, float yaw, float pitch, float roll)
//                                                       Rz(roll) x Rx(pitch) x Ry(yaw): roll first
// Angles are in radians, in f1.. (a float also takes up its integer argument position).
#include <array>

#include "rex/core/ppc_context.h"

namespace rex::gpu {

using Mat4 = std::array<float, 16>;

Mat4 MatMultiply(const Mat4& a, const Mat4& b);
Mat4 MatScaling(float sx, float sy, float sz);
Mat4 MatRotationX(float angle);
Mat4 MatRotationY(float angle);
Mat4 MatRotationZ(float angle);
Mat4 MatRotationYawPitchRoll(float yaw, float pitch, float roll);

}  // namespace rex::gpu

PPC_EXTERN_FUNC(SdkVecTransform2);
PPC_EXTERN_FUNC(SdkVecTransform3);
PPC_EXTERN_FUNC(SdkMatMultiply);
PPC_EXTERN_FUNC(SdkMatScaling);
PPC_EXTERN_FUNC(SdkMatRotationX);
PPC_EXTERN_FUNC(SdkMatRotationY);
PPC_EXTERN_FUNC(SdkMatRotationZ);
PPC_EXTERN_FUNC(SdkMatRotationYawPitchRoll);
