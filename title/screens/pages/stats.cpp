// The statistics screen: the play time, the share of text read and the completion over the
// backdrop, with nine emblems lit by game flags; recomputed every frame.
#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"
#include "title/text/text.h"

using namespace quarn::screens;

namespace {

// Turns a seconds counter and two ratios into right-aligned text rows that share one fade and
// slide. ScreenStatsFrame draws the backdrop, derives opacity and vertical offset from the
// transition variable, draws the emblems, then builds a Line for each text row. A Line is composed
// from right to left: a label is placed first and its number is fitted against the label's left
// edge. The Lines share one number buffer in the guest stack frame, so they must not outlive it.
constexpr uint32_t kVarPlaySeconds = 990;
constexpr uint32_t kGeneralBank = 0;
constexpr uint32_t kTextMinutes = 8, kTextSeconds = 9, kTextHours = 10, kTextPoint = 11, kTextPercent = 12;
constexpr uint32_t kTextSize = 32, kBoxWidth = 300;
constexpr int32_t kRightEdge = 1088;

// u is the source column in the screen sheet; vSet is the source row when the flag is on, vClear
// the one when it is off, 168 pixels lower. In the initialisers y comes before x.
struct Emblem {
  uint32_t flag;
  int32_t y, x;
  uint32_t u, vSet, vClear;
};
constexpr Emblem kEmblems[] = {
    {821, 473, 212, 1281, 1, 169},  {822, 473, 392, 1420, 1, 169},  {823, 473, 572, 1559, 1, 169},
    {824, 473, 752, 1698, 1, 169},  {825, 473, 932, 1837, 1, 169},  {830, 583, 212, 1281, 90, 258},
    {831, 583, 392, 1420, 90, 258}, {832, 583, 572, 1559, 90, 258}, {833, 583, 752, 1698, 90, 258},
};

class Line {
 public:
  Line(PPCContext& ctx, uint8_t* base, uint32_t buffer, int32_t y, int32_t alpha)
      : ctx_(ctx), base_(base), buffer_(buffer), y_(y), alpha_(alpha) {}
  uint32_t Address(uint32_t entry) { return rex::Call(ctx_, base_, MsgTextAddress, kGeneralBank, entry); }
  uint32_t Width(uint32_t text) { return rex::Call(ctx_, base_, MsgMeasureText, text, 0u, kTextSize); }
  void Draw(uint32_t text, int32_t x) {
    rex::Call(ctx_, base_, MsgDrawTextBox, kFontSheet, uint32_t(x), uint32_t(y_), kBoxWidth, text, 0u, kBlack,
              kTextSize, uint32_t(alpha_));
  }
  // Entry e drawn so that it starts at x.
  void Label(uint32_t e, int32_t x) { Draw(Address(e), x); }
  // A number ending `gap` pixels left of x.
  void Number(uint32_t value, uint32_t columns, bool zeros, int32_t x, int32_t gap) {
    // Each call overwrites the shared buffer, so the text is measured and drawn before the next
    // number is made.
    rex::Call(ctx_, base_, MsgNumberToText, value, buffer_, columns, uint32_t(zeros));
    Draw(buffer_, x - (int32_t(Width(buffer_)) + gap));
  }
  // whole.decimals%, ending at the right edge.
  void Share(uint32_t value) {
    // value counts hundredths of a percent: 4205 draws 05, zero-padded to two columns, then the
    // point 48 pixels further left, then 42.
    int32_t x = kRightEdge - int32_t(Width(Address(kTextPercent)));
    Label(kTextPercent, x);
    Number(value % 100, 2, true, x, 2);
    x -= 48;
    Label(kTextPoint, x);
    Number(value / 100, 0, false, x, 3);
  }

 private:
  PPCContext& ctx_;
  uint8_t* base_;
  uint32_t buffer_;
  int32_t y_, alpha_;
};

}  // namespace

PPC_FUNC(ScreenStatsFrame) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  int32_t a = args.s32(1);
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(a));
  int32_t v = int32_t(Var(base, kVarTransition));
  if (v < 48 || v > 1015) return;

  rex::GuestStackFrame frame(ctx, 48);  // two out-words, then the number text
  uint32_t counts = frame.addr(), number = frame.addr() + 8;
  uint32_t completion = rex::Call(ctx, base, GameCountCompletion, counts, counts + 4);
  // Only the returned ratios are used, so both calls can write their counts to the same two words.
  uint32_t read = rex::Call(ctx, base, MsgReadRatio, counts, counts + 4);
  uint32_t t = Var(base, kVarPlaySeconds);
  uint32_t hours = t / 3600, minutes = (t - 3600 * hours) / 60, seconds = t - 3600 * hours - 60 * minutes;

  int32_t alpha = a, s = 0;
  if (v < 64) {
    // Fade in while sliding up: v = 56 gives half of a and an offset of 80 pixels.
    alpha = a * (v - 48) / 16, s = (64 - v) * 10;
  } else if (v >= 1000) {
    // The same ramp backwards: v = 1008 gives half of a, 80 pixels down.
    alpha = a * (1016 - v) / 16, s = (v - 1000) * 10;
  }

  for (const Emblem& e : kEmblems) {
    Rect(ctx, base, kScreenSheet, e.u, Flag(ctx, base, e.flag) ? e.vSet : e.vClear, 126, 78, e.x, s + e.y, alpha);
  }
  rex::Call(ctx, base, DrawBindSlotShader, kFontSheet);
  // Beyond 999 hours the whole time sticks at 999:59:59, not just the hours.
  if (hours > 999) hours = 999, minutes = 59, seconds = 59;

  Line time(ctx, base, number, s + 164, alpha);
  int32_t x = kRightEdge - int32_t(time.Width(time.Address(kTextSeconds)));
  time.Label(kTextSeconds, x);
  time.Number(seconds, 2, false, x, 2);
  x -= 48 + int32_t(time.Width(time.Address(kTextMinutes)));
  time.Label(kTextMinutes, x);
  time.Number(minutes, 2, false, x, 2);
  x -= 48 + int32_t(time.Width(time.Address(kTextHours)));
  time.Label(kTextHours, x);
  time.Number(hours, 0, false, x, 2);

  Line(ctx, base, number, s + 266, alpha).Share(read);
  Line(ctx, base, number, s + 368, alpha).Share(completion);
}
