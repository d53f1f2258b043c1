// The ornaments that swing into place on two backdrop styles, built from the title image's shape
// tables into the scene's work buffer, and the gradient style that uses the one-quad kind.
#include <bit>

#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/screens/transition.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kRotationMatrix = 2, kScreenPlane = 2;
constexpr uint32_t kNothingFrom = 1049;

float ImageFloat(uint8_t* base, uint32_t addr) { return rex::GuestReadF32(base, addr); }

// One corner of a shape: its position relative to the pivot and its texel.
struct Corner {
  float x, y, u, v;
};

// Lays the corners into the work buffer, turned about the pivot by `angle` (none for 0) and moved
// onto the pivot's screen position, then draws them four at a time from slot 34. False when the
// buffer is missing.
bool DrawShape(PPCContext& ctx, uint8_t* base, const Corner* corners, uint32_t count, uint32_t alpha, int32_t angle,
               float pivotX, float pivotY) {
  uint32_t buffer = rex::GuestRead32(base, gSceneBuffers);
  if (buffer == 0) {
    static bool logged = false;  // once: the backdrop draws every frame
    if (!std::exchange(logged, true))
      rex::log::Get("screens")->error("backdrop piece: no scene work buffer; not drawn");
    return false;
  }
  if (alpha > 255) alpha = 255;
  uint32_t colour = alpha << 24 | kWhite;
  uint32_t slots = rex::GuestRead32(base, gDrawSlots);
  auto& sheet = rex::GuestRef<DrawTextureSlot>(base, slots + 36 * kBackdropSheet);
  float depth = ImageFloat(base, gDrawConstDepth), unit = ImageFloat(base, gDrawConstUnit);
  float su = unit / float(sheet.alloc_width_f), sv = unit / float(sheet.alloc_height_f);

  if (angle != 0) rex::Call(ctx, base, DrawSetRotationMatrix, kRotationMatrix, kScreenPlane, angle);
  rex::GuestStackFrame point(ctx, 12);
  uint32_t px = point.addr(), py = px + 4, pz = px + 8;
  for (uint32_t i = 0; i < count; ++i) {
    float x = corners[i].x, y = corners[i].y;
    if (angle != 0) {
      rex::GuestWriteF32(base, px, x);
      rex::GuestWriteF32(base, py, y);
      rex::GuestWriteF32(base, pz, depth);
      rex::Call(ctx, base, DrawTransformPoints, kRotationMatrix, px, py, pz);
      x = rex::GuestReadF32(base, px);
      y = rex::GuestReadF32(base, py);
    }
    rex::GuestRef<DrawVertex>(base, buffer + sizeof(DrawVertex) * i) =
        DrawVertex{x + pivotX, y + pivotY, depth, unit, colour, corners[i].u * su, corners[i].v * sv, 0.0f, 0.0f};
  }
  rex::Call(ctx, base, DrawBindSlot, kBackdropSheet);
  for (uint32_t q = 0; q < count / 4; ++q) {
    rex::Call(ctx, base, DrawStrip, kBackdropSheet, buffer + 4 * sizeof(DrawVertex) * q, 2u, kSpritePair);
  }
  return true;
}

// The four corners of a quad in strip order: (xA, yA), (xA, yB), (xB, yA), (xB, yB).
void Quad(Corner* out, float xA, float xB, float yA, float yB, float uA, float uB, float vA, float vB) {
  out[0] = {xA, yA, uA, vA};
  out[1] = {xA, yB, uA, vB};
  out[2] = {xB, yA, uB, vA};
  out[3] = {xB, yB, uB, vB};
}

void Sprite(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y,
            int32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, kBackdropSheet, u, v, w, h, x, y, kWhite, alpha, kSpritePair);
}

}  // namespace

PPC_FUNC(ScreenBackdropPiece) {
  rex::Args args(ctx, base);
  uint32_t alpha = args.u32(1);
  int32_t angle = args.s32(2);
  auto T = [&](uint32_t i) { return ImageFloat(base, gScreenBackdropPieces + 4 * i); };
  float unit = ImageFloat(base, gDrawConstUnit);
  Corner c[20];
  Quad(c + 0, T(29), T(23), T(28), T(26), T(27), T(25), unit, T(24));
  Quad(c + 4, T(22), T(17), T(21), T(19), T(20), T(16), unit, T(18));
  Quad(c + 8, T(15), T(22), T(21), T(19), T(20), T(14), unit, T(18));
  Quad(c + 12, T(12), T(7), T(10), T(11), T(13), T(9), unit, T(6));
  Quad(c + 16, T(12), T(7), T(8), T(4), T(13), T(9), T(5), T(6));
  float pivotY = T(2), pivotX = T(3);
  for (Corner& k : c) {
    k.x = k.x - pivotX;
    k.y = k.y - pivotY;
  }
  DrawShape(ctx, base, c, 20, alpha, angle, T(1), T(0));
}

// Variant 0 is the mirror of variant 1: its texture turns over and it swings the other way.
PPC_FUNC(ScreenBackdropAltPiece) {
  rex::Args args(ctx, base);
  uint32_t alpha = args.u32(1);
  int32_t angle = args.s32(2);
  bool second = args.u32(3) != 0;
  uint32_t table = second ? gScreenBackdropAltPieces1.addr : gScreenBackdropAltPieces0.addr;
  auto P = [&](uint32_t i) { return ImageFloat(base, table + 4 * i); };
  float uA = second ? P(3) : P(4), uB = second ? P(4) : P(3);
  Corner c[4];
  Quad(c, P(8), P(5), P(7), P(6), uA, uB, ImageFloat(base, gDrawConstUnit), P(2));
  if (angle != 0 && !second) angle = 65536 - angle;
  DrawShape(ctx, base, c, 4, alpha, angle, P(1), P(0));
}

PPC_FUNC(ScreenBackdropAlt) {
  rex::Args args(ctx, base);
  int32_t a = args.s32(1);
  uint32_t v = Var(base, kTransitionVar);
  if (v >= kNothingFrom) return;

  int32_t ga = v <= 12 ? int32_t(v * uint32_t(a) / 12) : v <= 1032 ? a : Sixteenths(1048 - v, a);
  constexpr uint32_t kTop = 0x376A3D, kBottom = 0x25492B;
  rex::Call(ctx, base, DrawGradientRect, 0u, 0u, 1280u, 720u, kTop, kBottom, kTop, kBottom, ga, ga, ga, ga);
  if (v < 13 || v > 1032) return;

  auto ornament = [&](uint32_t variant) {
    uint32_t first = variant ? 13 : 19;  // the second ornament follows six steps behind
    if (v < first) return;
    int32_t alpha = a, angle = 0;
    if (v >= 1017) {
      alpha = Sixteenths(1032 - v, a);
      angle = int32_t(((1016 - v) * 256) & 0xFFFF);
    } else if (v < first + 15) {
      alpha = Sixteenths(v - (first - 1), a);
      angle = int32_t(first + 15 - v) * 256;
    }
    rex::Call(ctx, base, ScreenBackdropAltPiece, alpha, angle, variant);
  };
  if (v < 64) {
    ornament(1);
    ornament(0);
  } else {
    ornament(0);
    ornament(1);
  }
  if (v < 19) return;

  int32_t y = 256, alpha = a;
  if (v <= 34) {
    y = 256 + int32_t(34 - v) * 10;
    alpha = Sixteenths(v - 18, a);
  } else if (v >= 1017) {
    y = 256 + int32_t(v - 1016) * 10;
    alpha = Sixteenths(1032 - v, a);
  }
  Sprite(ctx, base, 0, 0, 483, 464, 0, y, alpha);
  if (v >= 35) {
    uint32_t h = v <= 47 ? (v - 34) * 464 / 14 : 464;
    Sprite(ctx, base, 0, 464, 483, h, 0, y, alpha);
    if (v <= 47) {
      int32_t top = 256 + int32_t(h);
      rex::Call(ctx, base, DrawSlotQuad, kBackdropSheet, 0u, 464 + h, 483u, 24u, 0, top, 0, top + 24, 483, top, 483,
                top + 24, kWhite, a, kWhite, 0u, kWhite, a, kWhite, 0u, kSpritePair);
    }
  }
  DrawFrameAndStrip(ctx, base, v, a, true);
}
