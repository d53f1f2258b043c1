#include "rex/gpu/vector_math.h"

#include <bit>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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

namespace {

// The sine and cosine of a finite angle, remembered by its bits: a shatter turns thousands of
// pieces a frame through a thousand or so distinct angles.
struct SinCosMemo {
  struct Entry {
    uint32_t tag = 0;  // the angle's bits + 1: 0 is no finite angle
    float s = 0, c = 0;
  };
  static constexpr uint32_t kEntries = 2048;
  Entry entries[kEntries];

  void SinCos(float angle, float& s, float& c) {
    const uint32_t bits = std::bit_cast<uint32_t>(angle);
    auto& e = entries[(bits ^ bits >> 11 ^ bits >> 22) % kEntries];
    if (e.tag != bits + 1) [[unlikely]]
      e = {bits + 1, std::sin(angle), std::cos(angle)};
    s = e.s;
    c = e.c;
  }
};
thread_local SinCosMemo t_sin_cos;

// Too large for the static TLS block of every thread, so each finding of it is a call: made once
// a matrix here, where the compiler would otherwise find it again for each angle.
[[gnu::noinline]] SinCosMemo& ThisThreadSinCos() { return t_sin_cos; }

// The first three entries of rows 0-2 of Rz(roll) x Rx(pitch) x Ry(yaw) for finite angles (the
// rest are those of the identity); false for any other angle.
[[gnu::always_inline]] inline bool YawPitchRollRows(float yaw, float pitch, float roll, float (&out)[3][3]) {
  if (!std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll)) return false;
  // The two products multiplied out, bit for bit the same: with finite sines and cosines the
  // terms left out are products with a constant 0, which are +-0, and a sum that starts from +0
  // never becomes -0, so adding them changes nothing. The sums keep their order.
  float cr, sr, cp, sp, cy, sy;
  SinCosMemo& memo = ThisThreadSinCos();
  memo.SinCos(roll, sr, cr);
  memo.SinCos(pitch, sp, cp);
  memo.SinCos(yaw, sy, cy);
  // Rz(roll) x Rx(pitch): its last column is 0 but for the 1 of row 3.
  const float a[3][3] = {{0.0f + cr, 0.0f + sr * cp, 0.0f + sr * sp},
                         {0.0f + -sr, 0.0f + cr * cp, 0.0f + cr * sp},
                         {0.0f, 0.0f + -sp, 0.0f + cp}};
  for (int i = 0; i < 3; ++i) {
    out[i][0] = 0.0f + a[i][0] * cy + a[i][2] * sy;
    out[i][1] = 0.0f + a[i][1];
    out[i][2] = 0.0f + a[i][0] * -sy + a[i][2] * cy;
  }
  return true;
}

}  // namespace

Mat4 MatRotationYawPitchRoll(float yaw, float pitch, float roll) {
  float rows[3][3];
  if (!YawPitchRollRows(yaw, pitch, roll, rows)) {
    return MatMultiply(MatMultiply(MatRotationZ(roll), MatRotationX(pitch)), MatRotationY(yaw));
  }
  Mat4 out{};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) out[4 * i + c] = rows[i][c];
  }
  out[15] = 1.0f;
  return out;
}

}  // namespace rex::gpu

namespace {
using rex::gpu::Mat4;

// `words` guest words from `addr`: one host run unless they wrap past the top of the address
// space or straddle kShiftedBase, where the host bytes are not contiguous.
bool OneHostRun(uint32_t addr, uint32_t words) {
  // Below kShiftedBase the run must end by it; from there, by the top of the address space.
  const uint32_t bytes = 4 * words;
  return addr <= (addr < rex::guest_map::kShiftedBase ? rex::guest_map::kShiftedBase - bytes : 0u - bytes);
}

#ifdef __SSE2__
// Four big-endian words to host floats, and back.
__m128 LoadBe4(const uint8_t* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return _mm_castsi128_ps(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1));
}
void StoreBe4(uint8_t* p, __m128 f) {
  __m128i v = _mm_castps_si128(f);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1));
}
#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// The same with SSSE3's byte shuffle, one instruction a swap, where the processor has it. The
// sums are those of the paths below, in the same order.
#define REX_SHUFFLED 1
const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i WordOrder() {
  return _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128 LoadBe4Shuffled(const uint8_t* p) {
  return _mm_castsi128_ps(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), WordOrder()));
}
[[gnu::target("ssse3"), gnu::always_inline]] inline void StoreBe4Shuffled(uint8_t* p, __m128 f) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(_mm_castps_si128(f), WordOrder()));
}

template <int N>
void Transform(PPCContext& ctx, uint8_t* base);

// The point transform whole, where every range is one host run; else the path below.
template <int N>
[[gnu::target("ssse3")]] void TransformShuffled(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  const uint32_t out = a.u32(1), in = a.u32(2), matrix = a.u32(3);
  if (!OneHostRun(matrix, 16) || !OneHostRun(in, N) || !OneHostRun(out, 4)) return Transform<N>(ctx, base);
  const uint8_t* m = rex::GuestHost(base, matrix);
  const uint8_t* p = rex::GuestHost(base, in);
  const float x = rex::load_be<float>(p), y = rex::load_be<float>(p + 4);
  __m128 v = _mm_add_ps(LoadBe4Shuffled(m + 48), _mm_mul_ps(_mm_set1_ps(x), LoadBe4Shuffled(m)));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(y), LoadBe4Shuffled(m + 16)));
  if constexpr (N == 3) {
    const float z = rex::load_be<float>(p + 8);
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(z), LoadBe4Shuffled(m + 32)));
  }
  StoreBe4Shuffled(rex::GuestHost(base, out), v);
  rex::Return(ctx, out);
}

// The rotation straight into guest words, its rows built in registers.
[[gnu::target("ssse3")]] bool StoreYawPitchRollShuffled(uint8_t* base, uint32_t addr, float yaw, float pitch,
                                                        float roll) {
  float rows[3][3];
  if (!OneHostRun(addr, 16) || !rex::gpu::YawPitchRollRows(yaw, pitch, roll, rows)) return false;
  uint8_t* p = rex::GuestHost(base, addr);
  for (int i = 0; i < 3; ++i) StoreBe4Shuffled(p + 16 * i, _mm_setr_ps(rows[i][0], rows[i][1], rows[i][2], 0.0f));
  StoreBe4Shuffled(p + 48, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
  return true;
}

[[gnu::target("ssse3")]] bool StoreMatrixShuffled(uint8_t* base, uint32_t addr, const float* m) {
  if (!OneHostRun(addr, 16)) return false;
  uint8_t* p = rex::GuestHost(base, addr);
  for (int i = 0; i < 16; i += 4) StoreBe4Shuffled(p + 4 * i, _mm_loadu_ps(m + i));
  return true;
}
#endif

template <int N>
[[gnu::always_inline]] inline void LoadFloats(uint8_t* base, uint32_t addr, float* out) {
  if (OneHostRun(addr, N)) {
    const uint8_t* p = rex::GuestHost(base, addr);
#ifdef __SSE2__
    if constexpr (N % 4 == 0) {
      for (int i = 0; i < N; i += 4) _mm_storeu_ps(out + i, LoadBe4(p + 4 * i));
      return;
    }
#endif
    for (int i = 0; i < N; ++i) out[i] = rex::load_be<float>(p + 4 * i);
  } else {
    for (int i = 0; i < N; ++i) out[i] = rex::GuestReadF32(base, addr + 4 * i);
  }
}

template <int N>
[[gnu::always_inline]] inline void StoreFloats(uint8_t* base, uint32_t addr, const float* in) {
  if (OneHostRun(addr, N)) {
    uint8_t* p = rex::GuestHost(base, addr);
#ifdef __SSE2__
    if constexpr (N % 4 == 0) {
      for (int i = 0; i < N; i += 4) StoreBe4(p + 4 * i, _mm_loadu_ps(in + i));
      return;
    }
#endif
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
#ifdef REX_SHUFFLED
  if (kHaveSsse3 && StoreMatrixShuffled(base, addr, m.data())) return rex::Return(ctx, addr);
#endif
  StoreFloats<16>(base, addr, m.data());
  rex::Return(ctx, addr);
}

// x row0 + y row1 + z row2 + row3, with `N` input components. Everything is read before the
// result is written, since the output may alias the point or the matrix.
template <int N>
[[gnu::noinline]] void Transform(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1), in = a.u32(2), matrix = a.u32(3);
  float r[4];
  if (OneHostRun(matrix, 16) && OneHostRun(in, N)) {
    // Straight from guest memory: a copy of the matrix on the stack, read back a row at a
    // time, costs more than the arithmetic.
    const uint8_t* m = rex::GuestHost(base, matrix);
    const uint8_t* p = rex::GuestHost(base, in);
    const float x = rex::load_be<float>(p), y = rex::load_be<float>(p + 4);
    const float z = N == 3 ? rex::load_be<float>(p + 8) : 0.0f;
#ifdef __SSE2__
    // The four columns side by side, each summed in the same order as one at a time.
    __m128 v = _mm_add_ps(LoadBe4(m + 48), _mm_mul_ps(_mm_set1_ps(x), LoadBe4(m)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(y), LoadBe4(m + 16)));
    if constexpr (N == 3) v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(z), LoadBe4(m + 32)));
    if (OneHostRun(out, 4)) {
      StoreBe4(rex::GuestHost(base, out), v);
      return rex::Return(ctx, out);
    }
    _mm_storeu_ps(r, v);
#else
    auto word = [m](int i) { return rex::load_be<float>(m + 4 * i); };
    for (int c = 0; c < 4; ++c) {
      r[c] = word(12 + c) + x * word(c) + y * word(4 + c);
      if constexpr (N == 3) r[c] += z * word(8 + c);
    }
#endif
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

PPC_FUNC(SdkVecTransform2) {
#ifdef REX_SHUFFLED
  if (kHaveSsse3) return TransformShuffled<2>(ctx, base);
#endif
  Transform<2>(ctx, base);
}

PPC_FUNC(SdkVecTransform3) {
#ifdef REX_SHUFFLED
  if (kHaveSsse3) return TransformShuffled<3>(ctx, base);
#endif
  Transform<3>(ctx, base);
}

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
#ifdef REX_SHUFFLED
  if (kHaveSsse3 && StoreYawPitchRollShuffled(base, out, yaw, pitch, roll)) return rex::Return(ctx, out);
#endif
  StoreMatrix(ctx, base, out, rex::gpu::MatRotationYawPitchRoll(yaw, pitch, roll));
}
