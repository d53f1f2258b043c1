// The dialog box: up to six text lines and a row of up to six options, built by the script's
// dialog command, faded through variable 1739, answered in variable 1028.
#include <algorithm>
#include <utility>

#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kAnswerVar = 1028;
constexpr uint32_t kNone = 255;  // no cursor, no cancel answer, no answer yet
constexpr uint32_t kRoom = 6;    // lines, and options
constexpr uint32_t kTextSize = 32;
constexpr uint32_t kMinWidth = 294;
constexpr uint32_t kOptionGap = 40;

// The counts are guest words: read past the room they would walk off the tables.
uint32_t LineCount(uint8_t* base) { return std::min(Word(base, gDialogLineCount), kRoom); }
uint32_t OptionCount(uint8_t* base) { return std::min(Word(base, gDialogOptionCount), kRoom); }

// Width of the option row: each option and the gap after it.
uint32_t OptionRowWidth(uint8_t* base) {
  uint32_t s = 0;
  for (uint32_t i = 0, n = OptionCount(base); i < n; ++i) s += Word(base, gDialogOptionWidths, i) + kOptionGap;
  return s;
}

// Appends a text and its width to one of the two tables; a seventh is refused.
void Append(PPCContext& ctx, uint8_t* base, const rex::GuestGlobal& count, const rex::GuestGlobal& texts,
            const rex::GuestGlobal& widths, uint32_t text, const char* what) {
  uint32_t n = Word(base, count);
  if (n >= kRoom) {
    static bool logged[2] = {};
    if (!std::exchange(logged[&count == &gDialogOptionCount], true)) {
      rex::log::Get("screens")->error("dialog box: {} {} refused; the box holds {}", what, n + 1, kRoom);
    }
    return;
  }
  SetWord(base, texts, text, n);
  SetWord(base, widths, rex::Call(ctx, base, MsgMeasureText, text, 0u, kTextSize).u32(), n);
  SetWord(base, count, n + 1);
}

// Draws a text three times: dark copies one pixel up-left and down-right, then the white one.
void ShadowedText(PPCContext& ctx, uint8_t* base, int32_t x, int32_t y, uint32_t width, uint32_t text, uint32_t a) {
  rex::Call(ctx, base, MsgDrawTextBox, kFontSlot, x - 1, y - 1, width, text, 0u, 0u, kTextSize, a);
  rex::Call(ctx, base, MsgDrawTextBox, kFontSlot, x + 1, y + 1, width, text, 0u, 0u, kTextSize, a);
  rex::Call(ctx, base, MsgDrawTextBox, kFontSlot, x, y, width, text, 0u, kWhite, kTextSize, a);
}

}  // namespace

PPC_FUNC(ScreenDialogOpen) {
  rex::Args args(ctx, base);
  uint32_t style = args.u32(1);
  SetWord(base, gDialogCancelValue, kNone);
  SetWord(base, gDialogLineCount, 0);
  SetWord(base, gDialogOptionCount, 0);
  SetWord(base, gDialogCursor, kNone);
  SetWord(base, gDialogStyle, style);
  rex::Return(ctx, style);
}

PPC_FUNC(ScreenDialogSetup) {
  rex::Args args(ctx, base);
  SetWord(base, gDialogCancelValue, args.u32(1));
  SetVar(base, kAnswerVar, kNone);
  uint32_t w = 0;
  for (uint32_t i = 0, n = LineCount(base); i < n; ++i) w = std::max(w, Word(base, gDialogLineWidths, i));
  w = std::max({w, OptionRowWidth(base), kMinWidth});
  SetWord(base, gDialogWidth, w);
}

PPC_FUNC(ScreenDialogAddLine) {
  rex::Args args(ctx, base);
  Append(ctx, base, gDialogLineCount, gDialogLineTexts, gDialogLineWidths, args.u32(1), "line");
}

PPC_FUNC(ScreenDialogAddOption) {
  rex::Args args(ctx, base);
  Append(ctx, base, gDialogOptionCount, gDialogOptionTexts, gDialogOptionWidths, args.u32(1), "option");
}

// A box without options is dismissed by either button and leaves the answer at 255; a box
// without a cancel answer is only left by confirming an option.
PPC_FUNC(ScreenDialogInput) {
  uint32_t count = OptionCount(base), c = Word(base, gDialogCursor);
  uint32_t repeat = rex::GuestRead32(base, gPadRepeatSteady), pressed = rex::GuestRead32(base, gPadPressedAll);
  if (count != 0) {
    if (repeat & kPadLeft) c = c == kNone ? 0 : c == 0 ? count - 1 : c - 1;
    if (repeat & kPadRight) c = c == kNone ? count - 1 : c < count - 1 ? c + 1 : 0;
    SetWord(base, gDialogCursor, c);
  }
  if (pressed & kPadConfirm) {
    if (count == 0) return rex::Return(ctx, 1);
    if (c != kNone) {
      SetVar(base, kAnswerVar, c);
      return rex::Return(ctx, 1);
    }
  }
  if (pressed & kPadCancel) {
    if (count == 0) return rex::Return(ctx, 1);
    uint32_t cancel = Word(base, gDialogCancelValue);
    if (cancel != kNone) {
      SetVar(base, kAnswerVar, cancel);
      return rex::Return(ctx, 1);
    }
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(ScreenDialogFrame) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  uint32_t a = args.u32(1);
  // Set-up never gives less; a box drawn before it would otherwise lay some 2^25 middle pieces.
  uint32_t w = std::max(Word(base, gDialogWidth), kMinWidth);
  int32_t h = int32_t(w / 2);
  uint32_t style = Word(base, gDialogStyle);
  uint32_t u = style == 0 ? 370 : 0;
  auto piece = [&](uint32_t column, uint32_t width, int32_t x) {
    rex::Call(ctx, base, DrawSlotRect, kInterfaceSheet, column, 606u, width, 212u, x, 204, kWhite, a, kSpritePair);
  };
  int32_t x0 = 602 - h;
  if (w == kMinWidth) {
    piece(u + 1, 368, x0);
  } else {
    piece(u + 1, 181, x0);
    uint32_t n = (w - 154) / 140, m = (w - 154) - 140 * n;
    for (uint32_t i = 0; i < n; ++i) piece(u + 182, 140, x0 + 181 + 140 * int32_t(i));
    piece(u + 322 - m, m + 47, x0 + 181 + 140 * int32_t(n));
  }

  uint32_t count = OptionCount(base), cursor = Word(base, gDialogCursor);
  int32_t rowStart = 680 + h - int32_t(OptionRowWidth(base));
  if (count != 0 && cursor < count) {
    int32_t xc = rowStart;
    for (uint32_t i = 0; i < cursor; ++i) xc += int32_t(Word(base, gDialogOptionWidths, i) + kOptionGap);
    int32_t right = xc + int32_t(Word(base, gDialogOptionWidths, cursor));
    rex::Call(ctx, base, DrawSlotRectScaled, kInterfaceSheet, 101u, style == 0 ? 1u : 45u, 126u, 42u, xc, 355, right,
              397, kWhite, a, kSpritePair);
  }

  rex::Call(ctx, base, DrawBindSlotShader, kFontSlot);
  for (uint32_t i = 0, n = LineCount(base); i < n; ++i) {
    ShadowedText(ctx, base, 640 - h, 236 + 34 * int32_t(i), w, Word(base, gDialogLineTexts, i), a);
  }
  int32_t x = rowStart;
  for (uint32_t i = 0; i < count; ++i) {
    ShadowedText(ctx, base, x, 365, w, Word(base, gDialogOptionTexts, i), a);
    x += int32_t(Word(base, gDialogOptionWidths, i) + kOptionGap);
  }
}
