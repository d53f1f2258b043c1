// The zoom-out continuations: type 2 after type 0 and type 12 after type 10. Each starts from
// its predecessor's resting state, pulses the framed picture with fading echoes, zooms it out
// and reveals a full-screen picture through the mask slot.
#include "rex/core/call.h"
#include "title/scene/passes/passes.h"
#include "title/scene/passes/passes_internal.h"

using namespace quarn::scene::passes;

namespace {

constexpr int32_t kQuarterTurn = 16384;
constexpr int32_t kEchoLife = 48, kEchoStep = 12;

// The four echoes alive at frame f, oldest last: m, m + 12, m + 24, m + 36.
template <typename Fn>
void ForEachEcho(int32_t f, Fn fn) {
  int32_t m = f % kEchoStep;
  for (int32_t n = 0; n < kEchoLife / kEchoStep; ++n) fn(m + n * kEchoStep);
}
int32_t EchoAlpha(int32_t j, int32_t alpha) { return Div(Mul(kEchoLife - j, alpha), kEchoLife); }

// The trail that a growing picture leaves: a piece every 5 frames that fades over 10.
template <typename Fn>
void ForEachTrail(int32_t k, Fn fn) {
  for (int32_t i = 0; i <= 55; i += 5) {
    if (i <= k && k < i + 10) fn(i, k - i);
  }
}

constexpr Texels kFramed{0, 0, 1256, 546}, kSecond{0, 0, 1046, 1024}, kType2Reveal{1048, 0, 1000, 563};

}  // namespace

PPC_FUNC(SceneEntryPassType2) {
  rex::Args a(ctx, base);
  int32_t ta = a.s32(1), tb = a.s32(2), f = a.s32(3), alpha = a.s32(4);
  Draw d(ctx, base);
  DrawCutInRest(d, false, ta, alpha);
  auto framed = [&](int32_t al, int32_t scale) { d.RotatedB(ta, kFramed, 12, 86, al, kQuarterTurn, scale); };
  auto second = [&](int32_t al, int32_t scale) { d.RotatedB(tb, kSecond, 117, -152, al, 0, scale); };
  if (f < 30) {
    d.Rotated(ta, kFramed, 12, 86, alpha, kQuarterTurn, 82);
    ForEachEcho(f, [&](int32_t j) { framed(EchoAlpha(j, alpha), j * 1966 / 35 + 20972); });
    return;
  }
  if (f < 90) {
    int32_t k = f - 30;
    int32_t a1 = k < 45 ? alpha : Div(Mul(alpha, 90 - f), 15);
    ForEachTrail(
        k, [&](int32_t i, int32_t age) { framed(Div(Mul(a1, 10 - age), 10), (i + (age >> 2)) * 44564 / 60 + 20972); });
    int32_t s1 = 44564 * k / 60 + 20972;
    framed(a1, s1);
    ForEachEcho(f, [&](int32_t j) { framed(EchoAlpha(j, a1), s1 * j / 350 + s1); });
  }
  if (f >= 75) {
    int32_t k2 = Sub(f, 75);
    int32_t a2 = k2 < 15 ? Div(Mul(alpha, k2), 15) : alpha;
    ForEachTrail(
        k2, [&](int32_t i, int32_t age) { second(Div(Mul(a2, 10 - age), 10), (i + (age >> 2)) * 9831 / 15 + 26214); });
    // Grows by about a hundredth a frame without end.
    int32_t s2 = Add(Div(Mul(k2, 9831), 15), 26214);
    second(a2, s2);
    if (f >= 90) ForEachEcho(f, [&](int32_t j) { second(EchoAlpha(j, a2), Add(Div(Mul(s2, j), 350), s2)); });
  }
  if (f >= 121 && f < 136) {
    d.ShadedFull(tb, kType2Reveal, alpha, Lsr((f - 120) * 271, 4));
  } else if (f >= 136) {
    d.ScaledFull(tb, kType2Reveal, alpha);
  }
}

namespace {

// A resting type-10 piece as a stretched rectangle, and how much each edge moves per 400 of growth.
struct GrowingPiece {
  bool second;
  Texels t;
  int32_t left, top, w, h, cl, ct, cw, ch;
};
constexpr GrowingPiece kGrowing[3] = {
    {true, {0, 0, 1050, 1024}, 532, 294, 273, 266, 365, 379, 777, 758},
    {true, {1050, 0, 758, 680}, 459, 219, 234, 210, 394, 353, 524, 470},
    {false, {0, 0, 400, 346}, 589, 179, 148, 128, 4, 297, 252, 218},
};
constexpr Texels kType12Reveal{402, 1, 957, 537};

void DrawGrowing(Draw& d, int32_t ta, int32_t tb, int32_t g, int32_t alpha) {
  for (const GrowingPiece& p : kGrowing) {
    int32_t left = Sub(p.left, Div(Mul(g, p.cl), 400)), top = Sub(p.top, Div(Mul(g, p.ct), 400));
    int32_t right = Add(Add(left, p.w), Div(Mul(g, p.cw), 400));
    int32_t bottom = Add(Add(top, p.h), Div(Mul(g, p.ch), 400));
    d.Scaled(p.second ? tb : ta, p.t, left, top, right, bottom, alpha);
  }
}

}  // namespace

PPC_FUNC(SceneEntryPassType12) {
  rex::Args a(ctx, base);
  int32_t ta = a.s32(1), tb = a.s32(2), f = a.s32(3), alpha = a.s32(4);
  Draw d(ctx, base);
  DrawCutInRest(d, true, ta, alpha);
  // The pieces grow without end.
  int32_t g = f < 30 ? 0 : Div(Mul(Sub(f, 30), 400), 60);
  DrawGrowing(d, ta, tb, g, alpha);
  ForEachEcho(f, [&](int32_t j) { DrawGrowing(d, ta, tb, Add(g, j), EchoAlpha(j, alpha)); });
  if (f >= 91 && f < 106) {
    d.ShadedFull(ta, kType12Reveal, alpha, Lsr((f - 90) * 271, 4));
  } else if (f >= 106) {
    d.ScaledFull(ta, kType12Reveal, alpha);
  }
}
