// System, save, dialog and menu commands: the storage device selector, the save data, presence
// and achievements, the active controller, the restart request, the dialog box and cursor menu.
#include <fmt/format.h>

#include <algorithm>

#include "rex/core/call.h"
#include "title/script/commands.h"
#include "title/script/operands.h"
#include "title/script/script_internal.h"
#include "title/script/services.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"

using namespace quarn::script;

namespace {

constexpr int32_t kSaveResultVar = 1733, kSaveSlotVar = 2093;
constexpr int32_t kActivePadVar = 1730, kSignedInVar = 1731, kProfileNewVar = 1732;
constexpr int32_t kDialogOpacityVar = 1739;
constexpr int32_t kDialogNoWaitFlag = 1805, kDeviceChosenFlag = 1808;
constexpr uint32_t kNoPad = 255;
constexpr int32_t kFadeStep = 16, kOpaque = 255;
constexpr uint32_t kDeviceGone = 3;

void Result(uint8_t* base, uint32_t v) { StoreVar(base, kSaveResultVar, v); }

}  // namespace

PPC_FUNC(ScriptCmdDeviceSelector) {  // u8 operation: 0 open, 1 wait for it to close
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: Serve(ctx, base, Service::GameShowDeviceSelector); break;
    case 1:
      if (Serve(ctx, base, Service::GameDeviceSelectorDone).u32() == 0) return o.Reexecute();
      SetFlag(ctx, base, kDeviceChosenFlag, Serve(ctx, base, Service::GameGetSaveDevice).u32() != 0);
      break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdSaveData) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0:
      if (Serve(ctx, base, Service::GameCheckSaveDevice).u32() == 0) return Result(base, kDeviceGone);
      Result(base, Serve(ctx, base, Service::GameEnumerateSaves).u32());
      break;
    case 1: Result(base, Serve(ctx, base, Service::GameLoadSaveFile, 0u).u32()); break;
    case 2:
      Serve(ctx, base, Service::GameUnpackSaveFile);
      Serve(ctx, base, Service::GameCheckAllSlots);
      break;
    case 3: Serve(ctx, base, Service::GameUnpackSystemBlock); break;
    case 4:
      Serve(ctx, base, Service::GameUnpackSaveFileUpperSlots);
      Serve(ctx, base, Service::GameCheckAllSlots);
      break;
    case 5: Serve(ctx, base, Service::GameUnpackSystemBlockPart); break;
    case 10: Result(base, Serve(ctx, base, Service::GameWriteSaveFile, 1u).u32()); break;
    case 11: Result(base, Serve(ctx, base, Service::GameWriteSaveFile, 0u).u32()); break;
    case 12: Serve(ctx, base, Service::GamePackSaveFile); break;
    case 13: Serve(ctx, base, Service::GamePackSystemBlock); break;
    case 16: {
      int32_t n = int32_t(VarValue(base, kSaveSlotVar));
      if (n < 0 || n >= quarn::shell::kSaveSlotCount) Fault(fmt::format("save slot {}", n));
      Serve(ctx, base, Service::GameReadSlotThumbnail, n);
      Serve(ctx, base, Service::GameStoreSlot, n);
      Serve(ctx, base, Service::GameReadClock);
      Serve(ctx, base, Service::GameSlotStampHeader, n);
      Serve(ctx, base, Service::GameSlotSeal, n, 0u);
      break;
    }
    case 20: Serve(ctx, base, Service::GameClearSaveFile); break;
    case 21: Serve(ctx, base, Service::GameRepairSaveFile); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdSetPresence) {  // E n
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  Serve(ctx, base, Service::GameSetPresence, o.E());
}

PPC_FUNC(ScriptCmdAchievements) {  // u8 operation: 0 the view, 1 award E n
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: Serve(ctx, base, Service::GameShowAchievements); break;
    case 1: Serve(ctx, base, Service::GameAwardAchievement, o.E()); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdRefreshUser) {  // u8 mode: 0 the controller that pressed START or A, else none
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  if (o.U8() != 0) {
    Serve(ctx, base, Service::GameSetActivePad, kNoPad);
  } else {
    Serve(ctx, base, Service::GameSetActivePad, Serve(ctx, base, Service::GameFindStartPad).u32());
    Serve(ctx, base, Service::GameReadSignin);
    StoreVar(base, kSignedInVar, rex::GuestRead32(base, gProfileSignedIn));
    StoreVar(base, kProfileNewVar, rex::GuestRead32(base, gProfileChanged));
    rex::GuestWrite32(base, gProfileChanged, 0);
    // The script has just taken this sign-in as the player's: the frame's profile watch must not
    // report it again as a change, which would drop the controller the player chose.
    rex::GuestWrite32(base, gProfileEvent, 0);
  }
  StoreVar(base, kActivePadVar, rex::GuestRead32(base, gActivePad));
}

// The fades keep the opacity at 0 and above: a value off the 16-step grid, or a negative one,
// would otherwise run past 0 and count down through the whole word.
PPC_FUNC(ScriptCmdDialog) {  // u8 operation, then E for 2, a text entry for 3 and 4
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: Serve(ctx, base, Service::ScreenDialogOpen, 0u); break;
    case 1: Serve(ctx, base, Service::ScreenDialogOpen, 1u); break;
    case 2: Serve(ctx, base, Service::ScreenDialogSetup, o.E()); break;
    case 3: Serve(ctx, base, Service::ScreenDialogAddLine, TextAddress(base, OwnSlot(o.t), o.Le16())); break;
    case 4: Serve(ctx, base, Service::ScreenDialogAddOption, TextAddress(base, OwnSlot(o.t), o.Le16())); break;
    case 5:
      if (Serve(ctx, base, Service::ScreenDialogInput).u32() == 0 && !TestFlag(ctx, base, kDialogNoWaitFlag)) {
        o.Reexecute();
      }
      break;
    case 6: {
      int32_t v = std::max(int32_t(VarValue(base, kDialogOpacityVar)), 0);
      StoreVar(base, kDialogOpacityVar, uint32_t(v));
      if (v <= kOpaque) {
        StoreVar(base, kDialogOpacityVar, uint32_t(v + kFadeStep));
        o.Reexecute();
      }
      break;
    }
    case 7: {
      int32_t v = int32_t(VarValue(base, kDialogOpacityVar));
      if (v > 0) {
        StoreVar(base, kDialogOpacityVar, uint32_t(std::max(v - kFadeStep, 0)));
        o.Reexecute();
      } else {
        StoreVar(base, kDialogOpacityVar, 0);
      }
      break;
    }
    default: break;
  }
}

PPC_FUNC(ScriptCmdCursorMenu) {  // u8 operation: 0 move, 1 read the cursor menu
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: Serve(ctx, base, Service::ScreenCursorMenuMove); break;
    case 1: Serve(ctx, base, Service::ScreenCursorMenuInput); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdRequestReset) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  rex::GuestWrite32(base, gResetRequest, 1);
  SetYield(base, 1);
}

// The pointer stays on the command: the reset at the next frame's start discards the thread.
PPC_FUNC(ScriptCmdRequestResetAlt) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  rex::GuestWrite32(base, gResetRequest, 1);
  o.Reexecute();
}
