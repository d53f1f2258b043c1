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
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1), in = a.u32(2), matrix = a.u32(3);
  Mat4 m = LoadMatrix(base, matrix);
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
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1), left = a.u32(2), right = a.u32(3);
  StoreMatrix(ctx, base, out, rex::gpu::MatMultiply(LoadMatrix(base, left), LoadMatrix(base, right)));
}

PPC_FUNC(SdkMatScaling) {
  rex::Args a(ctx, base, rex::FloatArgs(2, 3, 4));
  uint32_t out = a.u32(1);
  float sx = a.f(2), sy = a.f(3), sz = a.f(4);
  StoreMatrix(ctx, base, out, rex::gpu::MatScaling(sx, sy, sz));
}

PPC_FUNC(SdkMatRotationX) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t out = a.u32(1);
  float angle = a.f(2);
  StoreMatrix(ctx, base, out, rex::gpu::MatRotationX(angle));
}

PPC_FUNC(SdkMatRotationY) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t out = a.u32(1);
  float angle = a.f(2);
  StoreMatrix(ctx, base, out, rex::gpu::MatRotationY(angle));
}

PPC_FUNC(SdkMatRotationZ) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  uint32_t out = a.u32(1);
  float angle = a.f(2);
  StoreMatrix(ctx, base, out, rex::gpu::MatRotationZ(angle));
}

PPC_FUNC(SdkMatRotationYawPitchRoll) {
  rex::Args a(ctx, base, rex::FloatArgs(2, 3, 4));
  uint32_t out = a.u32(1);
  float yaw = a.f(2), pitch = a.f(3), roll = a.f(4);
  StoreMatrix(ctx, base, out, rex::gpu::MatRotationYawPitchRoll(yaw, pitch, roll));
}
