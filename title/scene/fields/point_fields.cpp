// Point fields A (streaks flying at the viewer) and B (drifting sprites in depth): two sets of
// 2,000 points each, moved along the depth every frame and projected onto the screen.
#include "title/render2d/globals.h"
#include "title/render2d/render2d.h"
#include "title/scene/fields/fields.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

namespace quarn::scene {

namespace {

// Keeps two sets of points for each of the fields A and B in guest memory, with the fade levels in
// separate arrays. Init scatters the points and zeroes the counts; the update stores each set's
// count and speed from the script variables, moves the points towards the viewer and replaces
// those past the near limit; the draw tilts, projects and culls one set. After Init a draw shows
// nothing until an update has stored a count. Both draws load rotation matrices 0 and 1 afresh, as
// they share those two numbers.
PointFieldAPoint& PointA(uint8_t* base, uint32_t s, uint32_t i) {
  return rex::GuestRef<PointFieldAPoint>(base, gScenePointFieldAPoints + 24000 * s + 12 * i);
}
// 40000 is 2,000 points of 20 bytes, as 24000 in PointA is 2,000 of 12; the strides have to follow
// kPointFieldPoints and the struct sizes.
PointFieldBPoint& PointB(uint8_t* base, uint32_t s, uint32_t i) {
  return rex::GuestRef<PointFieldBPoint>(base, gScenePointFieldBPoints + 40000 * s + 20 * i);
}
uint32_t FadeAddr(uint32_t array, uint32_t s, uint32_t i) { return array + 8000 * s + 4 * i; }

// GameRandom(n) - n / 2 as a float.
float Centred(PPCContext& ctx, uint8_t* base, int32_t n) {
  return float(rex::Call(ctx, base, GameRandom, n).s32() - n / 2);
}

// The constants the motion and the projection share.
struct Field {
  float speed_scale, near_limit, far_depth, fade_end, fade_slope, near_clip, numerator, projection, centre_x, centre_y;
  explicit Field(uint8_t* base)
      : speed_scale(ImageFloat(base, gSceneConstSpeedScale)),
        near_limit(ImageFloat(base, gSceneConstNearLimit)),
        far_depth(ImageFloat(base, gSceneConstFarDepth)),
        fade_end(ImageFloat(base, gSceneConstFadeEnd)),
        fade_slope(ImageFloat(base, gSceneConstFadeSlope)),
        near_clip(ImageFloat(base, gSceneConstNearClip)),
        numerator(ImageFloat(base, gDrawConstUnit)),
        projection(ImageFloat(base, gSceneConstProjectionScale)),
        centre_x(ImageFloat(base, gDrawConstCentreLeftX)),
        centre_y(ImageFloat(base, gDrawConstCentreTopY)) {}

  // Fade level of a point at depth z, with fade distance d.
  int32_t Fade(float z, float d) const {
    // The level falls as the point comes nearer. With d 1500, full is 524 and near is -500: z 524
    // gives 256, z 12 gives 256 - 512 / 4 = 128, and z -500 gives 0. From d 3024 on, full lies at
    // or below the near limit and no point fades.
    float near = far_depth - d, full = fade_end - d;
    if (z < near) return 0;
    if (z >= full) return 256;
    return 256 - Truncate((full - z) * fade_slope);
  }
};

// The set's point count, bounded by the points a set holds: the count is a script variable.
uint32_t DrawBound(uint8_t* base, uint32_t count_array, uint32_t s, const char* field) {
  uint32_t n = rex::GuestRead32(base, count_array + 4 * s);
  if (n > kPointFieldPoints) {
    static bool logged[2] = {};
    // One flag for each field, whichever set is meant. The draws call this in their loop
    // condition, so without it a high count would log again for each point.
    bool& l = logged[field[0] == 'B'];
    if (!l)
      Log()->warn("point field {} set {}: count {} above {}; drawn as {}", field, s, n, kPointFieldPoints,
                  kPointFieldPoints);
    l = true;
    return kPointFieldPoints;
  }
  return n;
}

// The two floats a transform reads and writes in place, in the caller's guest frame.
struct FloatPair {
  uint8_t* base;
  uint32_t addr;
  void Set(float a, float b) {
    rex::GuestWriteF32(base, addr, a);
    rex::GuestWriteF32(base, addr + 4, b);
  }
  float a() const { return rex::GuestReadF32(base, addr); }
  float b() const { return rex::GuestReadF32(base, addr + 4); }
  // DrawTransformPoint takes guest addresses, so the host floats pass through the frame and come
  // back turned. The caller picks the plane: (y, z) for the tilt, (x, y) on the screen.
  void Turn(PPCContext& ctx, uint32_t matrix, float& x, float& y) {
    Set(x, y);
    rex::Call(ctx, base, DrawTransformPoint, matrix, addr, addr + 4);
    x = a();
    y = b();
  }
};

}  // namespace
}  // namespace quarn::scene

using namespace quarn::scene;

PPC_FUNC(ScenePointFieldAInit) {
  for (uint32_t s = 0; s < kPointFieldSets; ++s) {
    rex::GuestWrite32(base, gScenePointFieldACount + 4 * s, 0);
    for (uint32_t i = 0; i < kPointFieldPoints; ++i) {
      PointFieldAPoint& p = PointA(base, s, i);
      p.x = Centred(ctx, base, 4000);
      p.y = Centred(ctx, base, 2000);
      // Starting depths are spread along the cycle so that the points do not all reach the viewer
      // together.
      p.z = Centred(ctx, base, 2000);
      rex::GuestWrite32(base, FadeAddr(gScenePointFieldAFade, s, i), 256);
    }
  }
}

PPC_FUNC(ScenePointFieldAUpdate) {
  const Field f(base);
  for (uint32_t s = 0; s < kPointFieldSets; ++s) {
    auto var = [&](uint32_t k) { return Var(base, kPointFieldAVars + kPointFieldAVarsPerSet * s + k); };
    uint32_t n = var(2);
    rex::GuestWrite32(base, gScenePointFieldACount + 4 * s, n);
    float speed = float(var(5)) * f.speed_scale;
    rex::GuestWriteF32(base, gScenePointFieldASpeed + 4 * s, speed);
    float d = float(var(7));
    // Count and speed are stored before this test so that the draw sees the 0; the points
    // themselves stay where they are.
    if (n == 0) continue;
    // Moves all 2,000 points whatever the count, so those a higher count brings in later are
    // already spread along the depth.
    for (uint32_t i = 0; i < kPointFieldPoints; ++i) {
      PointFieldAPoint& p = PointA(base, s, i);
      float z = p.z - speed;
      p.z = z;
      uint32_t fade = FadeAddr(gScenePointFieldAFade, s, i);
      if (z < f.near_limit) {
        p.x = Centred(ctx, base, 4000);
        p.y = Centred(ctx, base, 2000);
        // The overshoot past the limit is dropped. At script speed 1024, one unit per update, the
        // next pass takes about 2,000 updates.
        p.z = f.far_depth;
        rex::GuestWrite32(base, fade, 256);
      } else {
        rex::GuestWrite32(base, fade, uint32_t(f.Fade(z, d)));
      }
    }
  }
}

PPC_FUNC(ScenePointFieldADraw) {
  rex::Args a(ctx, base);
  const uint32_t part = a.u32(1), s = a.u32(2) ? 1 : 0;
  auto var = [&](uint32_t k) { return Var(base, kPointFieldAVars + kPointFieldAVarsPerSet * s + k); };
  rex::GuestWrite32(base, gScenePointFieldATilt + 4 * s, var(4));
  const uint32_t colour = var(0);
  const int32_t strength = int32_t(var(3)), split = int32_t(var(12)), angle = int32_t(var(8));
  const float offset = float(int32_t(var(6))), far_clip = float(var(9));
  if (strength == 0 || rex::GuestRead32(base, gScenePointFieldACount + 4 * s) == 0) return;
  const Field f(base);
  const float marker = ImageFloat(base, gDrawConstDepth), half = ImageFloat(base, gSceneConstStreakHalfLength);
  const float least = ImageFloat(base, gSceneConstScreenMin), most_x = ImageFloat(base, gSceneConstScreenMaxX),
              most_y = ImageFloat(base, gSceneConstScreenMaxY);
  // Matrix 0 tilts (y, z) before the projection; matrix 1 turns the projected point on the screen.
  rex::Call(ctx, base, DrawSetRotationMatrix, 0u, 2u, rex::GuestRead32(base, gScenePointFieldATilt + 4 * s));
  rex::Call(ctx, base, DrawSetRotationMatrix, 1u, 2u, angle);
  rex::GuestStackFrame frame(ctx, 16);
  FloatPair pair{base, frame.addr()};
  const float depth_base = offset + f.far_depth;
  auto on_screen = [&](float x, float y) { return least <= x && x <= most_x && least <= y && y <= most_y; };
  for (uint32_t i = 0; i < DrawBound(base, gScenePointFieldACount, s, "A"); ++i) {
    const PointFieldAPoint& p = PointA(base, s, i);
    const float x = p.x;
    if (x == marker) continue;
    // The streak reaches 20 to each side of the point in depth. Both ends are tilted, so the tilt
    // changes its slope as well as its place.
    float a1 = p.y, b1 = p.z - half, a2 = p.y, b2 = p.z + half;
    pair.Turn(ctx, 0, a1, b1);
    pair.Turn(ctx, 0, a2, b2);
    const float z1 = b1 + depth_base, z2 = b2 + depth_base;
    // Written as what may pass, so that a NaN depth is dropped; with a near clip of 10 it also
    // keeps the two divisions below away from 0.
    if (!(f.near_clip <= z1 && z1 <= far_clip && f.near_clip <= z2 && z2 <= far_clip)) continue;
    const float k1 = f.numerator / z1, k2 = f.numerator / z2;
    float sx1 = (x * k1) * f.projection, sy1 = (a1 * k1) * f.projection;
    float sx2 = (x * k2) * f.projection, sy2 = (a2 * k2) * f.projection;
    const int32_t d = Truncate(z1);
    // Part 0 takes depths beyond the split, any other part those up to it, so drawing both parts
    // shows a point at the split just once.
    if (part == 0 ? !(d > split) : !(d <= split)) continue;
    if (d >= 1800) continue;
    // Dims with distance: 256 at depth 600, 144 at 1200 and 32 at 1799, after which the streak is
    // cut off.
    const int32_t g = d < 600 ? 256 : (1800 - d) * 224 / 1200 + 32;
    const int32_t fade = int32_t(rex::GuestRead32(base, FadeAddr(gScenePointFieldAFade, s, i)));
    // With fade and g both at 256 the divisor cancels and alpha equals strength. Fade 128, g 144
    // and strength 256 give 72.
    const int32_t alpha = WrapMul(WrapMul(fade, g), strength) / 65536;
    // Turning before the centre is added makes the field turn about the middle of the screen;
    // whole turns of 65536 need no call.
    if (angle & 0xFFFF) {
      pair.Turn(ctx, 1, sx1, sy1);
      pair.Turn(ctx, 1, sx2, sy2);
    }
    sx1 += f.centre_x;
    sy1 += f.centre_y;
    sx2 += f.centre_x;
    sy2 += f.centre_y;
    // A streak with one end beyond the 16-pixel margin is dropped whole, not clipped.
    if (!on_screen(sx1, sy1) || !on_screen(sx2, sy2)) continue;
    const int32_t x1 = Truncate(sx1), y1 = Truncate(sy1), x2 = Truncate(sx2), y2 = Truncate(sy2);
    // The 3 x 61 strip lies along the streak: two pixels wide, from the far end to the near one.
    rex::Call(ctx, base, DrawSlotQuad, kSpriteSheet, 350u, 194u, 3u, 61u, x2 - 1, y2, x2 + 1, y2, x1 - 1, y1, x1 + 1,
              y1, colour, alpha / 2, colour, alpha / 2, colour, alpha, colour, alpha, kSpritePair);
  }
}

PPC_FUNC(ScenePointFieldBInit) {
  const float k = ImageFloat(base, gSceneConstSpeedScale);
  for (uint32_t s = 0; s < kPointFieldSets; ++s) {
    rex::GuestWrite32(base, gScenePointFieldBCount + 4 * s, 0);
    for (uint32_t i = 0; i < kPointFieldPoints; ++i) {
      PointFieldBPoint& p = PointB(base, s, i);
      p.x = Centred(ctx, base, 4000);
      p.y = Centred(ctx, base, 2000);
      p.z = Centred(ctx, base, 2000);
      p.dx = Centred(ctx, base, 8192) * k;
      p.dy = Centred(ctx, base, 8192) * k;
      rex::GuestWrite32(base, FadeAddr(gScenePointFieldBFade, s, i), 256);
    }
  }
}

PPC_FUNC(ScenePointFieldBUpdate) {
  const Field f(base);
  for (uint32_t s = 0; s < kPointFieldSets; ++s) {
    auto var = [&](uint32_t k) { return Var(base, kPointFieldBVars + kPointFieldBVarsPerSet * s + k); };
    uint32_t n = var(0);
    rex::GuestWrite32(base, gScenePointFieldBCount + 4 * s, n);
    float speed = float(var(3)) * f.speed_scale;
    rex::GuestWriteF32(base, gScenePointFieldBSpeed + 4 * s, speed);
    float d = float(var(5));
    if (n == 0) continue;
    for (uint32_t i = 0; i < kPointFieldPoints; ++i) {
      PointFieldBPoint& p = PointB(base, s, i);
      float z = p.z - speed;
      p.z = z;
      // The drift is added before the limit test; a point past the limit then gets a new place and
      // a new drift.
      p.x = p.x + p.dx;
      p.y = p.y + p.dy;
      uint32_t fade = FadeAddr(gScenePointFieldBFade, s, i);
      if (z < f.near_limit) {
        p.x = Centred(ctx, base, 4000);
        p.y = Centred(ctx, base, 2000);
        p.dx = Centred(ctx, base, 8192) * f.speed_scale;
        p.dy = Centred(ctx, base, 8192) * f.speed_scale;
        p.z = f.far_depth;
        rex::GuestWrite32(base, fade, 256);
      } else {
        rex::GuestWrite32(base, fade, uint32_t(f.Fade(z, d)));
      }
    }
  }
}

PPC_FUNC(ScenePointFieldBDraw) {
  rex::Args a(ctx, base);
  const uint32_t part = a.u32(1), s = a.u32(2) ? 1 : 0;
  auto var = [&](uint32_t k) { return Var(base, kPointFieldBVars + kPointFieldBVarsPerSet * s + k); };
  rex::GuestWrite32(base, gScenePointFieldBTilt + 4 * s, var(1));
  const int32_t strength = int32_t(var(2)), split = int32_t(var(10)), angle = int32_t(var(6));
  const float offset = float(int32_t(var(4))), far_clip = float(var(7));
  if (strength == 0 || rex::GuestRead32(base, gScenePointFieldBCount + 4 * s) == 0) return;
  const Field f(base);
  rex::Call(ctx, base, DrawSetRotationMatrix, 0u, 2u, rex::GuestRead32(base, gScenePointFieldBTilt + 4 * s));
  rex::Call(ctx, base, DrawSetRotationMatrix, 1u, 2u, angle);
  rex::GuestStackFrame frame(ctx, 16);
  FloatPair pair{base, frame.addr()};
  for (uint32_t i = 0; i < DrawBound(base, gScenePointFieldBCount, s, "B"); ++i) {
    const int32_t fade = int32_t(rex::GuestRead32(base, FadeAddr(gScenePointFieldBFade, s, i)));
    if (fade == 0) continue;
    const PointFieldBPoint& p = PointB(base, s, i);
    float y = p.y, z = p.z;
    pair.Turn(ctx, 0, y, z);
    const float depth = (z + offset) + f.far_depth;
    if (!(f.near_clip <= depth && depth <= far_clip)) continue;
    const float k = f.numerator / depth;
    float sx = (float(p.x) * k) * f.projection, sy = (y * k) * f.projection;
    const int32_t d = Truncate(depth);
    int32_t size = 0;
    // The depth is cut to a whole number, so one below 1 would divide by 0; the near clip of 10
    // keeps such points out. The size shrinks with depth: 72 at 100, 12 at 600, 4 at 1799.
    if (d != 0) {
      size = 7200 / d;
    } else {
      static bool logged = false;
      if (!logged) Log()->warn("point field B: a point at whole depth 0 has no size");
      logged = true;
    }
    if (part == 0 ? !(d > split) : !(d <= split)) continue;
    if (d >= 1800) continue;
    // Unlike the streaks, the sprites dim all the way: 128 at depth 1200 and 0 at 1799, so the cut
    // at 1800 does not show.
    const int32_t g = d < 600 ? 256 : (1800 - d) * 256 / 1200;
    const int32_t alpha = WrapMul(WrapMul(fade, g), strength) / 65536;
    if (angle & 0xFFFF) pair.Turn(ctx, 1, sx, sy);
    const int32_t ix = Truncate(sx + f.centre_x), iy = Truncate(sy + f.centre_y);
    // A full size is a generous margin: the sprite reaches only size / 2 from its centre, so what
    // is dropped here is out of sight.
    if (ix < -size || iy < -size || ix > size + 1280 || iy > size + 720) continue;
    const int32_t h = size / 2;
    rex::Call(ctx, base, DrawSlotRectScaled, kSpriteSheet, 256u, 192u, 64u, 64u, ix - h, iy - h, ix + h, iy + h, kWhite,
              alpha, kSpritePair);
  }
}
