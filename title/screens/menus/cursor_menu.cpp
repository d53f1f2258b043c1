// The cursor menu: a panel of picture entries sliding in from the right, some greyed and skipped
// by game flags, with an information panel from the left. Variable 1736 opens it (slide and
// alpha), 1737 picks the mode, 1738 holds the cursor.
#include <utility>

#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

using namespace quarn::screens;

namespace {

// Three entry points share the mode and cursor variables and one table of modes. One only pulls
// the stored cursor back onto a usable entry, one steps it from the pad, and the last draws from
// it without changing it. Each reads the game flags afresh on every call, so a flag change shows
// at the next call.
constexpr uint32_t kModeVar = 1737, kCursorVar = 1738, kDescriptionVar = 2300, kPlayTimeVar = 2304;
constexpr uint32_t kNoDescription = 0xFFFF;
constexpr uint32_t kFlagA = 1282, kFlagB = 1285, kFlagC = 1807, kFlagD = 1808, kFlagEntryPicture = 1907;
constexpr uint32_t kTextSize = 24;

struct Mode {
  uint32_t count;
  int32_t firstY, panelTop;
  uint32_t panelHeight;
  uint32_t capRow;  // 0: no bottom cap
  uint32_t rows[7];
};
// The last entry lands on y 450 in each mode: 126 + 6 * 54, 180 + 5 * 54 and 342 + 2 * 54. A
// change to a count must move firstY and the panel with it.
constexpr Mode kModes[3] = {
    {7, 126, 114, 379, 0, {1, 29, 57, 85, 113, 141, 169}},
    {6, 180, 168, 303, 829, {1, 29, 57, 85, 113, 169}},
    {3, 342, 330, 141, 892, {113, 197, 169}},
};

// Null for a mode of 3 or more, and callers must then return. The log guard is shared, so only the
// first caller to fail is named.
const Mode* ModeOf(uint8_t* base, const char* who) {
  uint32_t m = Var(base, kModeVar);
  if (m < 3) return &kModes[m];
  static bool logged = false;
  if (!std::exchange(logged, true)) rex::log::Get("screens")->error("{}: cursor menu mode {} has no entries", who, m);
  return nullptr;
}

// Which entries of modes 0 and 1 the game flags leave enabled (mode 2 has all).
struct Gates {
  bool e0, e2, e3;
  Gates(PPCContext& ctx, uint8_t* base) {
    bool a = Flag(ctx, base, kFlagA), b = Flag(ctx, base, kFlagB);
    bool e = !Flag(ctx, base, kFlagC) && Flag(ctx, base, kFlagD);
    e0 = b && !a;
    // Entry 2 needs all that entry 3 needs and flag A clear, so it is never enabled while 3 is
    // disabled.
    e2 = e && !a;
    e3 = e;
  }
  bool Enabled(uint32_t k) const { return k == 0 ? e0 : k == 2 ? e2 : k == 3 ? e3 : true; }
  // Past disabled entries 0, 2 and 3 in their order.
  uint32_t Forward(uint32_t c) const {
    if (c == 0 && !e0) {
      c = 1;
    } else if (c == 2 && !e2) {
      c = 3;
    }
    // Tested apart from the chain above so that one call can go 2, 3, 4. Entry 4 exists in both
    // gated modes and has no gate.
    if (c == 3 && !e3) c = 4;
    return c;
  }
};

}  // namespace

PPC_FUNC(ScreenCursorMenuMove) {
  uint32_t m = Var(base, kModeVar), c = Var(base, kCursorVar);
  if (m <= 1) {
    // The range reset comes first: a cursor of 9 becomes 0, which may itself be disabled and move
    // on to 1.
    if (c >= kModes[m].count) c = 0;
    c = Gates(ctx, base).Forward(c);
  } else if (m == 2 && c > 2) {
    c = 0;
  }
  SetVar(base, kCursorVar, c);
}

// Entry 1 is always enabled, so the searches end.
PPC_FUNC(ScreenCursorMenuInput) {
  const Mode* mode = ModeOf(base, "ScreenCursorMenuInput");
  if (!mode) return;
  bool gated = mode != &kModes[2];
  Gates gates(ctx, base);
  uint32_t c = Var(base, kCursorVar), n = mode->count;
  if (gated) c = gates.Forward(c);
  uint32_t repeat = rex::GuestRead32(base, gPadRepeatSteady);
  if (repeat & kPadUp) {
    // Steps at least once, then on over disabled entries: with 2 and 3 disabled, up from 4 ends on
    // 1.
    do c = c == 0 ? n - 1 : c - 1;
    while (gated && !gates.Enabled(c));
  }
  if (repeat & kPadDown) {
    do c = c >= n - 1 ? 0 : c + 1;
    while (gated && !gates.Enabled(c));
  }
  SetVar(base, kCursorVar, c);
}

PPC_FUNC(ScreenCursorMenuFrame) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  uint32_t a = args.u32(1);
  const Mode* mode = ModeOf(base, "ScreenCursorMenuFrame");
  if (!mode) return;
  bool gated = mode != &kModes[2];
  Gates gates(ctx, base);
  // The alpha doubles as the slide in pixels: at 256 the right panel stands at x 992 and the left
  // pieces at 35.
  int32_t slide = int32_t(a);

  rex::GuestStackFrame frame(ctx, 32);
  uint32_t counts = frame.addr(), digits = frame.addr() + 8;  // 21 bytes of digits at most
  uint32_t ratio = rex::Call(ctx, base, MsgReadRatio, counts, counts + 4).u32();
  uint32_t whole = ratio / 100, hundredths = ratio % 100;
  uint32_t seconds = Var(base, kPlayTimeVar), hours = seconds / 3600, minutes = seconds / 60 % 60;
  seconds %= 60;
  // All three parts are capped together, so 1000 hours or more reads as 999, 59, 59.
  if (hours >= 1000) hours = 999, minutes = 59, seconds = 59;

  auto sprite = [&](uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y) {
    rex::Call(ctx, base, DrawSlotRect, kInterfaceSheet, u, v, w, h, x, y, kWhite, a, kSpritePair);
  };
  rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, 0u, a / 2, 1u);
  sprite(1767, 448, 281, mode->panelHeight, 1248 - slide, mode->panelTop);
  // 471 is where the panel ends in both modes with a cap: 168 + 303 and 330 + 141.
  if (mode->capRow) sprite(1767, mode->capRow, 281, 19, 1248 - slide, 471);
  int32_t c = int32_t(Var(base, kCursorVar));
  if (c < int32_t(mode->count)) {
    int32_t y = mode->firstY + 54 * c;
    rex::Call(ctx, base, DrawSlotRectScaled, kInterfaceSheet, 101u, 1u, 126u, 42u, 1265 - slide, y - 16, 1519 - slide,
              y + 26, kWhite, a, kSpritePair);
  }
  bool picture = gated ? false : Flag(ctx, base, kFlagEntryPicture);
  for (uint32_t k = 0; k < mode->count; ++k) {
    // Disabled wins over selected, so a cursor left on a disabled entry doesn't light its picture.
    uint32_t column = gated && !gates.Enabled(k) ? 1097 : int32_t(k) == c ? 841 : 585;
    uint32_t row = !gated && k == 1 && picture ? 225 : mode->rows[k];
    sprite(column, row, 254, 26, 1265 - slide, mode->firstY + 54 * int32_t(k));
  }
  for (uint32_t i = 0; i < 3; ++i) sprite(1353, 1 + 48 * i, 218, 48, slide - 221, 58 + 90 * int32_t(i));

  rex::Call(ctx, base, DrawBindSlotShader, kFontSlot);
  // A text the data lacks (address 0) draws nothing and takes no room.
  auto text = [&](int32_t x, int32_t y, uint32_t width, uint32_t str) {
    if (str == 0) return x;
    return rex::Call(ctx, base, MsgDrawTextBox, kFontSlot, x, y, width, str, 0u, kWhite, kTextSize, a).s32();
  };
  auto general = [&](uint32_t entry) { return rex::Call(ctx, base, MsgTextAddress, 0u, entry).u32(); };
  // Every call overwrites the same digits, so a number must be measured and drawn before the next
  // is made.
  auto number = [&](uint32_t value, uint32_t columns, uint32_t fill) {
    rex::Call(ctx, base, MsgNumberToText, value, digits, columns, fill);
    return digits;
  };
  auto width = [&](uint32_t str) { return rex::Call(ctx, base, MsgMeasureText, str, 0u, kTextSize).s32(); };

  uint32_t description = Var(base, kDescriptionVar);
  if (description < kNoDescription) text(slide - 146, 115, 800, rex::Call(ctx, base, MsgTextAddress, 1u, description));

  int32_t end = text(slide - 146, 205, 300, number(whole, 0, 0));
  text(end + 2, 205, 300, general(11));
  end = text(end + 10, 205, 300, number(hundredths, 2, 1));
  text(end + 1, 205, 300, general(12));

  end = text(slide - 146, 295, 300, number(hours, 0, 0));
  // Reserves 36 pixels for the minutes, which are set right-aligned to end 2 pixels before the
  // next label, so that label stays put whatever their width.
  int32_t point = text(end + 2, 295, 300, general(10)) + 36;
  uint32_t str = number(minutes, 2, 0);
  text(point - 2 - width(str), 295, 300, str);
  point = text(point, 295, 300, general(8)) + 36;
  str = number(seconds, 2, 0);
  text(point - 2 - width(str), 295, 300, str);
  text(point, 295, 300, general(9));
}
