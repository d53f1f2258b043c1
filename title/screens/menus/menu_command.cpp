// The menu overlay's input step: the script's menu command moves the cursor of the list that the
// layout shows and reads the cursors back through variables 1740 and 1741.
#include "rex/core/call_watch.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kLayoutVar = 1014, kAnimationVar = 1016, kMainCursorVar = 1740, kListCursorVar = 1741;
constexpr uint32_t kResetRequest = 255;
constexpr uint32_t kPictureChangeStart = 16;
constexpr uint32_t kMenuAchievements = 1;
constexpr uint32_t kFlagList0Three = 801, kFlagList3Four = 802, kFlagList1A = 1807, kFlagList1B = 1808;

uint32_t Cursor(uint8_t* base, uint32_t list) { return Word(base, gMenuListCursors, list); }
void SetCursor(uint8_t* base, uint32_t list, uint32_t v) { SetWord(base, gMenuListCursors, v, list); }

bool BothList1Buttons(PPCContext& ctx, uint8_t* base) {
  return !Flag(ctx, base, kFlagList1A) && Flag(ctx, base, kFlagList1B);
}

// One step of a picture list (0 or 4): the previous cursor is kept for the picture change, which
// restarts when the cursor moves.
void PictureListStep(uint8_t* base, uint32_t list, bool up, uint32_t last) {
  uint32_t c = Cursor(base, list);
  SetWord(base, gMenuPreviousCursor, c);
  uint32_t moved = up ? (c > 0 ? c - 1 : c) : (c < last ? c + 1 : c);
  SetCursor(base, list, moved);
  if (moved != c) SetVar(base, kAnimationVar, kPictureChangeStart);
}

void Step(PPCContext& ctx, uint8_t* base, uint32_t layout, bool up) {
  switch (layout) {
    case 4: {
      uint32_t c = Word(base, gMenuMainCursor);
      if (up && c > 0) SetWord(base, gMenuMainCursor, c - 1);
      if (!up && c < 3) SetWord(base, gMenuMainCursor, c + 1);
      break;
    }
    case 6: PictureListStep(base, 0, up, Flag(ctx, base, kFlagList0Three) ? 2 : 1); break;
    case 8: {
      if (!BothList1Buttons(ctx, base)) break;  // the lone button: held on 1 below
      uint32_t c = Cursor(base, 1);
      if (up && c > 0) SetCursor(base, 1, c - 1);
      if (!up && c == 0) SetCursor(base, 1, 1);
      break;
    }
    case 10: {
      uint32_t c = Cursor(base, 3);
      if (up && c > 0) SetCursor(base, 3, c - 1);
      if (!up && Flag(ctx, base, kFlagList3Four) && c < 3) SetCursor(base, 3, c + 1);
      break;
    }
    case 12: PictureListStep(base, 4, up, 1); break;
    default: break;
  }
}

}  // namespace

PPC_FUNC(ScreenMenuCommand) {
  REX_WATCH_CALL();
  if (Var(base, kMainCursorVar) == kResetRequest) {
    SetVar(base, kMainCursorVar, 0);
    SetWord(base, gMenuMainCursor, 0);
    for (uint32_t list = 0; list < 4; ++list) SetCursor(base, list, 0);
  }
  uint32_t layout = Var(base, kLayoutVar);
  uint32_t repeat = rex::GuestRead32(base, gPadRepeatSteady);
  if (repeat & kPadUp) Step(ctx, base, layout, true);
  if (repeat & kPadDown) Step(ctx, base, layout, false);
  switch (layout) {
    case 4:
      SetVar(base, kMainCursorVar, Word(base, gMenuMainCursor));
      rex::Call(ctx, base, GameCheckAchievements, kMenuAchievements);
      break;
    case 6: SetVar(base, kListCursorVar, Cursor(base, 0)); break;
    case 8:
      // A lone button keeps the cursor on 1, the value it has in the two-button list, so that
      // variable 1741 names the same choice either way.
      if (!BothList1Buttons(ctx, base)) SetCursor(base, 1, 1);
      SetVar(base, kListCursorVar, Cursor(base, 1));
      break;
    case 10: SetVar(base, kListCursorVar, Cursor(base, 3)); break;
    case 12: SetVar(base, kListCursorVar, Cursor(base, 4)); break;
    default: break;
  }
}
