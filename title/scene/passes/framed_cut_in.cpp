// The framed cut-ins of types 0 and 10: a tall piece slides in and sinks, a wide piece turned a
// quarter turn glides down, a dark frame opens and the final picture shows inside it.
#include "rex/core/call.h"
#include "title/scene/passes/passes.h"
#include "title/scene/passes/passes_internal.h"

using namespace quarn::scene::passes;

namespace {

// Draws a cut-in purely from the frame number, so it keeps no state and any frame can be drawn by
// itself. The two entry points choose a layout table and a picture style, and the shared pass
// picks the phase by frame range: tall piece, wide piece, opening frame, then closed frame with
// pictures. Each table's numbers are matched so that one phase ends where the next begins. The
// resting picture is also offered to other passes through a function of its own.
struct Box {
  int32_t x, y, w, h;
  uint32_t colour;
};

// Fields depend on each other. The resting top is start top plus sink (36 + 128 = 164), and the
// bars must meet the panel: 513 + 9 = 522 and 522 + 233 = 755. Changing one without the others
// makes the piece or the frame jump between phases.
struct CutIn {
  Texels tall;
  int32_t tall_step, tall_top, tall_sink, tall_rest;  // x offset per frame still to go; start top; sink; rest top
  Texels wide;
  int32_t wide_x, wide_scale;
  // Half the closed panel's height and its middle line. For type 0 the panel runs from 127 to 583,
  // which is 355 minus and plus 228, so the opening reaches the closed panel's edges at frame 128.
  int32_t open_speed, centre;
  int32_t left_x, left_w, right_x, right_w, panel_x, panel_w;
  Box closed[5];  // left, right, top, bottom bars, panel
};

constexpr uint32_t kBlack = 0x000000, kPanel = 0x222222;
constexpr int32_t kQuarterTurn = 16384;

constexpr CutIn kType0{{1410, 0, 378, 680},
                       25,
                       36,
                       128,
                       164,
                       {0, 546, 1410, 478},
                       -60,
                       128,
                       228,
                       355,
                       513,
                       9,
                       755,
                       11,
                       522,
                       233,
                       {{513, 115, 9, 480, kBlack},
                        {755, 115, 11, 480, kBlack},
                        {522, 115, 233, 12, kBlack},
                        {522, 583, 233, 11, kBlack},
                        {522, 127, 233, 456, kPanel}}};
constexpr CutIn kType10{{1430, 0, 378, 680},
                        -25,
                        25,
                        140,
                        165,
                        {0, 546, 1430, 478},
                        -74,
                        119,
                        242,
                        356,
                        480,
                        6,
                        793,
                        6,
                        486,
                        307,
                        {{480, 109, 6, 494, kBlack},
                         {793, 109, 6, 494, kBlack},
                         {486, 109, 307, 5, kBlack},
                         {486, 598, 307, 5, kBlack},
                         {486, 114, 307, 484, kPanel}}};

// Scale of the growing wide piece, k = f - 72 from 1 to 31.
int32_t WideScale(bool three_pieces, int32_t k) { return three_pieces ? 119 + Lsr(137 * k, 5) : 128 + 4 * k; }

void DrawClosedFrame(Draw& d, const CutIn& c, int32_t alpha) {
  for (const Box& b : c.closed) d.Fill(b.x, b.y, b.w, b.h, b.colour, alpha);
}

// The frame opening over frames 113 to 127: caps of 8 that fade out away from the bars' ends.
void DrawOpeningFrame(Draw& d, const CutIn& c, int32_t f, int32_t alpha) {
  // Half the opening's height. Frame 113 gives 228 >> 4 = 14 for type 0, already more than the 8
  // of a cap, so the middle fill's height, 2 x (14 - 8) = 12, is positive from the first frame.
  int32_t h = Lsr((f - 112) * c.open_speed, 4);
  int32_t top = c.centre - h, inner = c.centre + 8 - h, bottom = c.centre - 8 + h, height = 2 * (h - 8);
  auto top_cap = [&](int32_t x, int32_t w, uint32_t colour) { d.Gradient(x, top, w, 8, colour, 0, alpha, 0, alpha); };
  auto bottom_cap = [&](int32_t x, int32_t w, uint32_t colour) {
    d.Gradient(x, bottom, w, 8, colour, alpha, 0, alpha, 0);
  };
  top_cap(c.left_x, c.left_w, kBlack);
  top_cap(c.right_x, c.right_w, kBlack);
  d.Fill(c.left_x, inner, c.left_w, height, kBlack, alpha);
  d.Fill(c.right_x, inner, c.right_w, height, kBlack, alpha);
  bottom_cap(c.left_x, c.left_w, kBlack);
  bottom_cap(c.right_x, c.right_w, kBlack);
  top_cap(c.panel_x, c.panel_w, kPanel);
  d.Fill(c.panel_x, inner, c.panel_w, height, kPanel, alpha);
  bottom_cap(c.panel_x, c.panel_w, kPanel);
}

struct SwingPiece {
  bool second;  // from the second picture
  Texels t;
  int32_t px, py, x, y, scale;
  int32_t from, alpha_base, rest;  // first frame, alpha ((f - alpha_base) x A) >> 4, frame of rest
  int32_t angle_add, angle_sign;   // angle (angle_add + sign x f) x 256 while swinging
};
// Each angle reaches a whole turn or zero at the frame of rest, so the switch to angle 0 does not
// show: the first piece has (112 + 144) x 256 = 65536, the second (148 - 148) x 256 = 0. Opacity
// is likewise full 16 frames after the alpha base. Array order is drawing order.
constexpr SwingPiece kSwing[3] = {
    {true, {0, 0, 1050, 1024}, 388, 622, 633, 456, 17039, 128, 128, 144, 112, 1},
    {true, {1050, 0, 758, 680}, 368, 215, 573, 286, 20316, 133, 132, 148, 148, -1},
    {false, {0, 0, 400, 346}, 128, 182, 637, 247, 24248, 137, 136, 152, 104, 1},
};

void DrawFramedPictures(Draw& d, bool three_pieces, int32_t ta, int32_t tb, int32_t f, int32_t alpha) {
  if (!three_pieces) {
    // Fades in over 20 frames: nothing at 128, 19/20 at 147, full from 148. Only the first picture
    // is used in this style.
    int32_t a = f < 148 ? Div(Mul(f - 128, alpha), 20) : alpha;
    d.Rotated(ta, {0, 0, 1256, 546}, 12, 86, a, kQuarterTurn, 82);
    return;
  }
  for (const SwingPiece& p : kSwing) {
    if (f < p.from) continue;
    bool swinging = f < p.rest;
    int32_t a = swinging ? Lsr(Mul(f - p.alpha_base, alpha), 4) : alpha;
    int32_t angle = swinging ? (p.angle_add + p.angle_sign * f) * 256 : 0;
    d.RotatedC(p.second ? tb : ta, p.t, p.px, p.py, p.x, p.y, a, angle, p.scale);
  }
}

// Frame and opacity come from the script. Before frame 20 the frame may be any negative number,
// hence the wrapping helpers there; the later branches bound the frame wherever it enters plain
// arithmetic.
void CutInPass(PPCContext& ctx, uint8_t* base, bool three_pieces) {
  rex::Args a(ctx, base);
  int32_t ta = a.s32(1), tb = a.s32(2), f = a.s32(3), alpha = a.s32(4);
  const CutIn& c = three_pieces ? kType10 : kType0;
  Draw d(ctx, base);
  if (f < 20) {
    // Counts down to the resting place: type 0 starts at x = 452 + 25 x 20 = 952 and type 10 at
    // -48, both arriving at 452 on frame 20.
    int32_t to_go = Sub(20, f);
    d.Rotated(ta, c.tall, Add(452, Mul(c.tall_step, to_go)), Add(c.tall_top, Mul(6, to_go)), Div(Mul(alpha, f), 20), 0,
              256);
  } else if (f < 40) {
    // Sinks and shrinks together. The next phase's scale of 143 is 256 - 113, the value this
    // formula would reach at frame 40.
    d.Rotated(ta, c.tall, 452, c.tall_top + (f - 20) * c.tall_sink / 20, alpha, 0, 256 - (f - 20) * 113 / 20);
  } else if (f < 56) {
    d.Rotated(ta, c.tall, 452, c.tall_rest, alpha, 0, 143);
  } else if (f < 73) {
    d.Rotated(ta, c.wide, c.wide_x, 105, alpha, kQuarterTurn, c.wide_scale);
  } else if (f < 104) {
    int32_t k = f - 72;
    // At k = 31 the top is 105 + 349 = 454; the following phase holds 466 = 105 + 361, the
    // formula's value at k = 32.
    d.Rotated(ta, c.wide, c.wide_x, 105 + Lsr(361 * k, 5), alpha, kQuarterTurn, WideScale(three_pieces, k));
  } else {
    // Drawn before the frame, so the bars and panel cover it where they overlap.
    d.Rotated(ta, c.wide, c.wide_x, 466, alpha, kQuarterTurn, 256);
    if (f >= 128) {
      DrawClosedFrame(d, c, alpha);
      DrawFramedPictures(d, three_pieces, ta, tb, f, alpha);
    } else if (f >= 113) {
      DrawOpeningFrame(d, c, f, alpha);
    }
  }
}

}  // namespace

namespace quarn::scene::passes {

// Must stay equal to what the pass draws from frame 128 on, without the pictures, or a
// continuation would start with a jump.
void DrawCutInRest(Draw& d, bool three_pieces, int32_t ta, int32_t alpha) {
  const CutIn& c = three_pieces ? kType10 : kType0;
  d.Rotated(ta, c.wide, c.wide_x, 466, alpha, kQuarterTurn, 256);
  DrawClosedFrame(d, c, alpha);
}

}  // namespace quarn::scene::passes

PPC_FUNC(SceneEntryPassType0) { CutInPass(ctx, base, false); }
PPC_FUNC(SceneEntryPassType10) { CutInPass(ctx, base, true); }
