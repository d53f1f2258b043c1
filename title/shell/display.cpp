// The display pass: every shown script thread is drawn by the drawer of its display kind.
#include "title/render2d/render2d.h"
#include "title/scene/scene.h"
#include "title/screens/screens.h"
#include "title/script/script.h"
#include "title/script/thread.h"
#include "title/shell/shell_internal.h"
#include "title/text/text.h"

using namespace quarn::shell;

namespace {

// Draws one frame's displays by walking the script run list in sorted order and switching on each
// shown thread's display kind. Most drawers take their opacity or opening value from script
// variables or from the thread's own display data, and zero usually means nothing is drawn. The
// status icons are reached through the same switch, but they keep fades, countdowns and animation
// frames in gStatusIconState. Those counters advance by one step per draw call, so their speed
// follows the rate at which the pass runs.
constexpr uint32_t kGlyphSheet = 29;
constexpr uint32_t kInterfaceSheet = 30;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kIconShaderPair = 1;
constexpr uint32_t kDisplayKinds = 21;

constexpr uint32_t kFlagMessageHidden = 1244;
constexpr uint32_t kFlagMenuOpen = 1240;
constexpr uint32_t kFlagIconsHidden = 1823;
constexpr uint32_t kVarMainWindow = 1008;
constexpr uint32_t kVarChoiceWindow = 1009;
constexpr uint32_t kVarAuxWindow0 = 1010;
constexpr uint32_t kVarAuxWindow1 = 1011;

void DrawMessageSlot(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t alpha) {
  rex::Call(ctx, base, DrawBindSlotShader, kGlyphSheet);
  rex::Call(ctx, base, MsgSlotDraw, kGlyphSheet, slot, alpha);
}

// The main window and slot 0 are drawn even when their variable is zero, while the choice window
// and slot 1 need a non-zero value.
void DrawMessageWindows(PPCContext& ctx, uint8_t* base) {
  if (Flag(ctx, base, kFlagMessageHidden)) return;
  uint32_t main = Var(base, kVarMainWindow);
  rex::Call(ctx, base, MsgMainWindowDraw, main);
  DrawMessageSlot(ctx, base, 0, main);
  if (uint32_t choice = Var(base, kVarChoiceWindow)) {
    rex::Call(ctx, base, MsgChoiceDraw, choice);
    DrawMessageSlot(ctx, base, 1, choice);
  }
}

void DrawAuxWindows(PPCContext& ctx, uint8_t* base) {
  // The second window's value is read before either is drawn because the first one's opacity
  // depends on it: with both at 256, the first is drawn at 128.
  uint32_t second = Var(base, kVarAuxWindow1);
  if (uint32_t first = Var(base, kVarAuxWindow0)) {
    // The first window gives way by half of the second's opacity while both are up.
    uint32_t a = first - (second >> 1);
    rex::Call(ctx, base, MsgAuxWindowDraw, 0u, a);
    DrawMessageSlot(ctx, base, 2, a);
  }
  if (second) {
    rex::Call(ctx, base, MsgAuxWindowDraw, 1u, second);
    DrawMessageSlot(ctx, base, 3, second);
  }
}

// A screen draws while the script variable that opens it is non-zero; it gets that value.
void DrawScreenWhile(PPCContext& ctx, uint8_t* base, uint32_t var, PPCFunc* drawer) {
  if (uint32_t v = Var(base, var)) rex::Call(ctx, base, drawer, v);
}

void DrawThread(PPCContext& ctx, uint8_t* base, const ScriptThread& t) {
  uint32_t value = t.display_data[kScriptDisplayValueWord];
  switch (uint32_t(t.display_kind)) {
    case 0: DrawMessageWindows(ctx, base); break;
    case 1: rex::Call(ctx, base, SceneFrame); break;
    case 2:
      // The full-screen fill comes first so that the message slot and the log are drawn over it;
      // after them it would darken the text too.
      rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, 0u, 128u, 1u);
      DrawMessageSlot(ctx, base, 4, value);
      rex::Call(ctx, base, MsgLogDraw, value);
      break;
    case 3:
      rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, uint32_t(t.display_data[kScriptDisplayColourWord]), value,
                1u);
      break;
    case 4: DrawAuxWindows(ctx, base); break;
    case 5: DrawScreenWhile(ctx, base, 1905, ScreenThumbFrame); break;
    case 6: rex::Call(ctx, base, GameDrawStatusIcons); break;
    case 7:
      // This screen is gated by a game flag instead of a script variable, so it gets no value.
      if (Flag(ctx, base, kFlagMenuOpen)) rex::Call(ctx, base, ScreenMenuFrame);
      break;
    case 8: DrawScreenWhile(ctx, base, 1900, ScreenCollectionFrame); break;
    case 9: DrawScreenWhile(ctx, base, 1904, ScreenOptionsFrame); break;
    case 10: DrawScreenWhile(ctx, base, 1736, ScreenCursorMenuFrame); break;
    case 11: DrawScreenWhile(ctx, base, 1739, ScreenDialogFrame); break;
    case 12: DrawScreenWhile(ctx, base, 1131, ScreenStatsFrame); break;
    case 13: DrawScreenWhile(ctx, base, 1105, ScreenEffectFrame); break;
    case 14: DrawScreenWhile(ctx, base, 1132, ScreenSoundListFrame); break;
    default: break;  // 15 to 20 draw nothing
  }
}

void DrawIcon(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, uint32_t x,
              uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, kInterfaceSheet, u, v, w, h, x, 36u, kWhite, alpha, kIconShaderPair);
}

// Steps an animation frame down by one every `period` frames, wrapping to `last`.
void StepAnimation(rex::be<uint32_t>& timer, rex::be<uint32_t>& frame, uint32_t period, uint32_t last) {
  if (timer == 0u) {
    timer = period;
    frame = frame == 0u ? last : frame - 1;
  } else {
    timer -= 1;
  }
}

// Steps of 16 take alpha from 0 to exactly 256 in sixteen calls. On the way down, values below 16
// go straight to 0 so the unsigned subtraction can't wrap.
void FadeAlpha(rex::be<uint32_t>& alpha, bool in) {
  if (in) {
    if (alpha < 256u) alpha += 16;
  } else if (alpha != 0u) {
    alpha = alpha < 16u ? 0u : alpha - 16;
  }
}

}  // namespace

PPC_FUNC(GameDrawDisplayList) {
  // Collecting must come before sorting, and both before the loop, since list order decides which
  // display ends up on top.
  rex::Call(ctx, base, ScriptCollectDisplayThreads);
  rex::Call(ctx, base, ScriptSortDisplayThreads);
  for (uint32_t i = 0; i < kScriptRunListWords; ++i) {
    uint32_t addr = rex::GuestRead32(base, gScriptRunList + 4 * i);
    // A zero word ends the list early; a completely full list has none and stops at the loop
    // bound.
    if (!addr) break;
    const auto& t = rex::GuestRef<ScriptThread>(base, addr);
    if (!(t.flags & kScriptThreadShown) || t.display_kind >= kDisplayKinds) continue;
    DrawThread(ctx, base, t);
  }
}

PPC_FUNC(GameDrawStatusIcons) {
  // Returning here also freezes the animations, fades and countdowns, which resume where they
  // stopped once both flags are clear.
  if (Flag(ctx, base, kFlagMessageHidden) || Flag(ctx, base, kFlagIconsHidden)) return;
  auto& s = rex::GuestRef<GameStatusIconState>(base, gStatusIconState);
  uint32_t mode = Word(base, gTextMode);

  StepAnimation(s.mode_timer, s.mode_frame, 8, 7);
  // The frame counts down while the sheet column moves right: frame 7 gives u = 0 and frame 0
  // gives u = 224.
  uint32_t u = (7 - s.mode_frame) * 32;
  // A mode change restarts the countdown before the fade below tests it, so the icon starts to
  // appear in the same call.
  if (mode != s.last_mode) {
    s.last_mode = mode;
    s.mode_countdown = 240;
  }
  FadeAlpha(s.mode_alpha, s.mode_countdown != 0u);
  if (uint32_t alpha = s.mode_alpha) {
    if (mode == 0) {
      // The mode-off icon stays for the countdown; while a mode is on its icons stay for good.
      if (s.mode_countdown != 0u) s.mode_countdown -= 1;
      DrawIcon(ctx, base, u, 184, 32, 31, 64, alpha);
    } else {
      uint32_t x = 64;
      // With mode 5 both icons show, at x = 64 and x = 96; with mode 1 the second icon takes x =
      // 64 itself.
      if (mode & 4) {
        DrawIcon(ctx, base, u, 120, 32, 31, 64, alpha);
        x = 96;
      }
      if (mode & 3) DrawIcon(ctx, base, u, 152, 32, 31, x, alpha);
    }
  }

  uint32_t timer = Word(base, gStatusIconTimer);
  if (timer) SetWord(base, gStatusIconTimer, timer - 1);
  // The fade uses the timer as it was before the decrement, so a timer of 1 still gives one more
  // call of fading in.
  FadeAlpha(s.icon_alpha, timer != 0);
  if (uint32_t alpha = s.icon_alpha) {
    StepAnimation(s.icon_timer, s.icon_frame, 8, 3);
    DrawIcon(ctx, base, 257, 193 - 24 * s.icon_frame, 96, 22, 1072, alpha);
  } else {
    // Resetting only once the icon is fully faded makes each new appearance start alike: the first
    // step wraps frame 0 to 3, giving v = 121.
    s.icon_timer = 0;
    s.icon_frame = 0;
  }
}
