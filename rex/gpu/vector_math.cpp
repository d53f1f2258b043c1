#include "rex/gpu/vector_math.h"

#include <cmath>

#include "rex/core/call.h"
#include "rex/core/guest.h"

namespace rex::gpu {

Mat4 MatMultiply(const Mat4& a, const Mat4& b) {
  // A row of the result at a time, its four sums side by side: each element still adds its
  // products from 0 in the order j = 0..3, so the result is the same to the bit.
  Mat4 out;
  for (int i = 0; i < 4; ++i) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j) {
      const float x = a[4 * i + j];
      for (int k = 0; k < 4; ++k) sum[k] += x * b[4 * j + k];
    }
    for (int k = 0; k < 4; ++k) out[4 * i + k] = sum[k];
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

// `words` guest words from `addr`: one host run unless they wrap past the top of the address
// space or straddle kShiftedBase, where the host bytes are not contiguous.
bool OneHostRun(uint32_t addr, uint32_t words) {
  return uint64_t(addr) + 4 * words <= (uint64_t(1) << 32) && !rex::Memory::CrossesShift(addr, 4 * words);
}

template <int N>
void LoadFloats(uint8_t* base, uint32_t addr, float* out) {
  if (OneHostRun(addr, N)) {
    const uint8_t* p = rex::GuestHost(base, addr);
    for (int i = 0; i < N; ++i) out[i] = rex::load_be<float>(p + 4 * i);
  } else {
    for (int i = 0; i < N; ++i) out[i] = rex::GuestReadF32(base, addr + 4 * i);
  }
}

template <int N>
void StoreFloats(uint8_t* base, uint32_t addr, const float* in) {
  if (OneHostRun(addr, N)) {
    uint8_t* p = rex::GuestHost(base, addr);
    for (int i = 0; i < N; ++i) rex::store_be<float>(p + 4 * i, in[i]);
  } else {
    for (int i = 0; i < N; ++i) rex::GuestWriteF32(base, addr + 4 * i, in[i]);
  }
}

Mat4 LoadMatrix(uint8_t* base, uint32_t addr) {
  Mat4 m;
  LoadFloats<16>(base, addr, m.data());
  return m;
}

void StoreMatrix(PPCContext& ctx, uint8_t* base, uint32_t addr, const Mat4& m) {
  StoreFloats<16>(base, addr, m.data());
  rex::Return(ctx, addr);
}

// x row0 + y row1 + z row2 + row3, with `N` input components. Everything is read before the
// result is written, since the output may alias the point or the matrix.
template <int N>
void Transform(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1), in = a.u32(2), matrix = a.u32(3);
  float r[4];
  if (OneHostRun(matrix, 16) && OneHostRun(in, N)) {
    // Straight from guest memory: a copy of the matrix on the stack, read back a row at a
    // time, costs more than the arithmetic.
    const uint8_t* m = rex::GuestHost(base, matrix);
    const uint8_t* p = rex::GuestHost(base, in);
    auto word = [m](int i) { return rex::load_be<float>(m + 4 * i); };
    const float x = rex::load_be<float>(p), y = rex::load_be<float>(p + 4);
    const float z = N == 3 ? rex::load_be<float>(p + 8) : 0.0f;
    for (int c = 0; c < 4; ++c) {
      r[c] = word(12 + c) + x * word(c) + y * word(4 + c);
      if constexpr (N == 3) r[c] += z * word(8 + c);
    }
  } else {
    const Mat4 m = LoadMatrix(base, matrix);
    float v[N];
    LoadFloats<N>(base, in, v);
    for (int c = 0; c < 4; ++c) {
      r[c] = m[12 + c];
      for (int i = 0; i < N; ++i) r[c] += v[i] * m[4 * i + c];
    }
  }
  StoreFloats<4>(base, out, r);
  rex::Return(ctx, out);
}
}  // namespace

PPC_FUNC(SdkVecTransform2) { Transform<2>(ctx, base); }

PPC_FUNC(SdkVecTransform3) { Transform<3>(ctx, base); }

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
