#include "rex/gpu/vector_math.h"

#include <cmath>

#include "rex/core/call.h"
#include "rex/core/guest.h"

namespace rex::gpu {

Mat4 MatMultiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      float sum = 0.0f;
      for (int j = 0; j < 4; ++j) sum += a[4 * i + j] * b[4 * j + k];
      out[4 * i + k] = sum;
    }
  }
  return out;
}

Mat4 MatScaling(float sx, float sy, float sz) { return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1}; }

Mat4 MatRotationX(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 MatRotationY(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 MatRotationZ(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 MatRotationYawPitchRoll(float yaw, float pitch, float roll) {
  return MatMultiply(MatMultiply(MatRotationZ(roll), MatRotationX(pitch)), MatRotationY(yaw));
}

}  // namespace rex::gpu

namespace {
using rex::gpu::Mat4;

Mat4 LoadMatrix(uint8_t* base, uint32_t addr) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m[i] = rex::GuestReadF32(base, addr + 4 * i);
  return m;
}

void StoreMatrix(PPCContext& ctx, uint8_t* base, uint32_t addr, const Mat4& m) {
  for (int i = 0; i < 16; ++i) rex::GuestWriteF32(base, addr + 4 * i, m[i]);
  rex::Return(ctx, addr);
}

// x row0 + y row1 + z row2 + row3, with `n` input components.
void Transform(PPCContext& ctx, uint8_t* base, int n) {
  uint32_t out = ctx.r3.u32, in = ctx.r4.u32;
  Mat4 m = LoadMatrix(base, ctx.r5.u32);
  float v[3] = {};
  for (int i = 0; i < n; ++i) v[i] = rex::GuestReadF32(base, in + 4 * i);
  for (int c = 0; c < 4; ++c) {
    float r = m[12 + c];
    for (int i = 0; i < n; ++i) r += v[i] * m[4 * i + c];
    rex::GuestWriteF32(base, out + 4 * c, r);
  }
  rex::Return(ctx, out);
}
}  // namespace

PPC_FUNC(SdkVecTransform2) { Transform(ctx, base, 2); }

PPC_FUNC(SdkVecTransform3) { Transform(ctx, base, 3); }

PPC_FUNC(SdkMatMultiply) {
  Mat4 a = LoadMatrix(base, ctx.r4.u32), b = LoadMatrix(base, ctx.r5.u32);
  StoreMatrix(ctx, base, ctx.r3.u32, rex::gpu::MatMultiply(a, b));
}

PPC_FUNC(SdkMatScaling) {
  StoreMatrix(ctx, base, ctx.r3.u32,
              rex::gpu::MatScaling(rex::ArgF32(ctx, 1), rex::ArgF32(ctx, 2), rex::ArgF32(ctx, 3)));
}

PPC_FUNC(SdkMatRotationX) { StoreMatrix(ctx, base, ctx.r3.u32, rex::gpu::MatRotationX(rex::ArgF32(ctx, 1))); }

PPC_FUNC(SdkMatRotationY) { StoreMatrix(ctx, base, ctx.r3.u32, rex::gpu::MatRotationY(rex::ArgF32(ctx, 1))); }

PPC_FUNC(SdkMatRotationZ) { StoreMatrix(ctx, base, ctx.r3.u32, rex::gpu::MatRotationZ(rex::ArgF32(ctx, 1))); }

PPC_FUNC(SdkMatRotationYawPitchRoll) {
  StoreMatrix(ctx, base, ctx.r3.u32,
              rex::gpu::MatRotationYawPitchRoll(rex::ArgF32(ctx, 1), rex::ArgF32(ctx, 2), rex::ArgF32(ctx, 3)));
}
