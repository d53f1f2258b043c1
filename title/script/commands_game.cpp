// Screen commands (options, sound list, thumbnail grid, collection, item pop-up, menu overlay) and
// game-state commands: settings and progress resets, the value table, save points, save slots,
// the message mode and the seen table.
#include <fmt/format.h>

#include <cstring>

#include "rex/core/call.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/operands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"

using namespace quarn::script;

namespace {

constexpr int32_t kCollectionAltFlag = 1907;
constexpr int32_t kSaveOffFlagA = 1282, kSaveOffFlagB = 1906, kSavePassedFlag = 1285, kThumbnailFlag = 1206;
constexpr int32_t kSkipSaveVar = 2306;
constexpr int32_t kItemFlagFirst = 2510;  // item n is obtained in flag 2510 + n
constexpr uint32_t kStatusIconFrames = 150;
constexpr uint32_t kSaveSetting = gSetting10;      // options row 9: 0, 1, 2 or 3
constexpr uint32_t kMsgModeSetting = gSetting9;    // options row 8
constexpr uint32_t kVoiceSetting = gSetting1;      // options row 0
constexpr uint32_t kVoiceSettingCopy = gSetting0;  // its stored copy
constexpr uint32_t kEffectVolume = gSetting4;
// The save point sits 3 bytes behind what the resumed game runs first.
constexpr uint32_t kSavePointBytes = 3;

uint32_t Word(uint8_t* base, uint32_t addr) { return rex::GuestRead32(base, addr); }
void SetWord(uint8_t* base, uint32_t addr, uint32_t v) { rex::GuestWrite32(base, addr, v); }

// The snapshot of this moment with the running thread's position 3 bytes before the command.
void Capture(PPCContext& ctx, uint8_t* base, Operands& o, uint32_t kind) {
  SetWord(base, gScriptSnapshotKind, kind);
  uint32_t p = o.t.script_ptr;
  o.t.script_ptr = o.at() - kSavePointBytes;
  CallOut(ctx, base, Callee::GameCaptureSnapshot);
  o.t.script_ptr = p;
}

void SaveToRollingSlot(PPCContext& ctx, uint8_t* base, uint32_t state) {
  CallOut(ctx, base, Callee::GameReadClock);
  CallOut(ctx, base, Callee::GameSaveToRollingSlot, state);
  SetWord(base, gStatusIconTimer, kStatusIconFrames);
}

// Save points 0 and 1: capture, then save when the setting allows it and variable 2306 does not
// hold this one back.
void SavePoint(PPCContext& ctx, uint8_t* base, Operands& o, uint32_t kind, uint32_t state, bool allowed) {
  Capture(ctx, base, o, kind);
  if (VarValue(base, kSkipSaveVar) != 1 && allowed) SaveToRollingSlot(ctx, base, state);
  SetFlag(ctx, base, kSavePassedFlag, true);
  StoreVar(base, kSkipSaveVar, 0);
}

}  // namespace

PPC_FUNC(ScriptCmdOptions) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: CallOut(ctx, base, Callee::ScreenOptionsBackup); break;
    case 1: CallOut(ctx, base, Callee::ScreenOptionsInput); break;
    case 2: CallOut(ctx, base, Callee::ScreenOptionsRestore); break;
    case 3: SetWord(base, kVoiceSettingCopy, Word(base, kVoiceSetting)); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdSoundListOpen) {  // u8 operation: 0 opens, any other steps
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallOut(ctx, base, o.U8() == 0 ? Callee::ScreenSoundListOpen : Callee::ScreenSoundListInput);
}

PPC_FUNC(ScriptCmdThumbScreen) {  // u8 operation, and for 0 a u8 page
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: CallOut(ctx, base, Callee::ScreenThumbOpen, o.U8()); break;
    case 1: CallOut(ctx, base, Callee::ScreenThumbInput); break;
    case 2: CallOut(ctx, base, Callee::ScreenThumbRefresh); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdCollection) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0: CallOut(ctx, base, Callee::ScreenCollectionOpen, TestFlag(ctx, base, kCollectionAltFlag) ? 1u : 0u); break;
    case 1: CallOut(ctx, base, Callee::ScreenCollectionInput); break;
    case 2: CallOut(ctx, base, Callee::ScreenCollectionCopyBuffer); break;
    case 3: CallOut(ctx, base, Callee::ScreenCollectionSave); break;
    case 4: CallOut(ctx, base, Callee::ScreenCollectionOpen, TestFlag(ctx, base, kCollectionAltFlag) ? 3u : 2u); break;
    case 5: CallOut(ctx, base, Callee::ScreenCollectionGather); break;
    default: break;
  }
}

PPC_FUNC(ScriptCmdItemPopup) {  // E item
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t n = o.E();
  // Past the last flag, or negative (which would wrap to a flag below the items'): no item.
  constexpr int32_t kItems = kGameFlagCount - kItemFlagFirst;
  if (uint32_t(n) >= uint32_t(kItems)) Fault(fmt::format("item {} outside 0..{}", n, kItems - 1));
  CallOut(ctx, base, Callee::ScreenItemPopupOpen, n);
}

PPC_FUNC(ScriptCmdMenu) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallOut(ctx, base, Callee::ScreenMenuCommand);
}

PPC_FUNC(ScriptCmdResetState) {  // u8: non-zero also clears the saves and the progress flags and variables
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t m = o.U8();
  CallOut(ctx, base, Callee::GameResetSettings, m);
  if (m == 0) return;
  CallOut(ctx, base, Callee::GameSaveClear);
  CallOut(ctx, base, Callee::ScreenResetState);
  uint32_t bitmap = rex::GuestRead32(base, gGameFlags);
  if (bitmap == 0 || bitmap != gBounds.flags) Fault("the flag bitmap moved");
  std::memset(rex::GuestHost(base, bitmap + 100), 0, 50);  // flags 800-1199
  std::memset(rex::GuestHost(base, VarAddr(base, 600)), 0, 4 * 400);
}

PPC_FUNC(ScriptCmdLoadTableVar) {  // E entry i, E variable j
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t i = o.E(), j = o.E();
  if (uint32_t(i) >= kScriptValueTableCount) Fault(fmt::format("value table entry {}", i));
  StoreVar(base, j, rex::GuestRead16(base, gScriptValueTable.addr + 2 * uint32_t(i)));
}

PPC_FUNC(ScriptCmdEval) {  // E, for its assignments
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.E();
}

PPC_FUNC(ScriptCmdSetProgressByte) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  rex::GuestWrite8(base, gProgressByte, 1);
}

PPC_FUNC(ScriptCmdAutoSave) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t op = o.U8();
  if (op == 255) return SetYield(base, 1);
  uint32_t s = Word(base, kSaveSetting);
  if (TestFlag(ctx, base, kSaveOffFlagB) || TestFlag(ctx, base, kSaveOffFlagA)) s = 3;
  switch (op) {
    case 0: SavePoint(ctx, base, o, 1, 1, s == 1 || s == 2); break;
    case 1: SavePoint(ctx, base, o, 3, 3, s == 0 || s == 2); break;
    case 2:
      if (!TestFlag(ctx, base, kSavePassedFlag)) o.t.script_ptr = o.t.script_ptr + kSavePointBytes;
      break;
    case 3:
      CallOut(ctx, base, Callee::SoundNextEffectPlayer, 0u);
      CallOut(ctx, base, Callee::SoundSetEffectVolume, Word(base, kEffectVolume));
      SaveToRollingSlot(ctx, base, 0);
      SetFlag(ctx, base, kSavePassedFlag, false);
      break;
    case 5:
      Capture(ctx, base, o, 5);
      SetFlag(ctx, base, kSavePassedFlag, true);
      StoreVar(base, kSkipSaveVar, 0);
      break;
    case 10:
      SetFlag(ctx, base, kThumbnailFlag, true);
      SetYield(base, 1);
      break;
    default: break;
  }
}

// Our form of the command: no operands, nothing done, the script goes on.
PPC_FUNC(ScriptCmdEmpty) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
}

PPC_FUNC(ScriptCmdLoadSlot) {  // E slot
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t n = o.E();
  // A slot outside the records would apply whatever the snapshot held before.
  if (uint32_t(n) >= uint32_t(quarn::shell::kSaveSlotCount)) Fault(fmt::format("save slot {}", n));
  CallOut(ctx, base, Callee::GameLoadSlot, n);
  CallOut(ctx, base, Callee::GameApplySnapshot);
}

PPC_FUNC(ScriptCmdSetMsgMode) {  // E mode; 4 takes options row 8's setting plus 1
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t v = uint32_t(o.E());
  SetWord(base, gTextMode, v == 4 ? Word(base, kMsgModeSetting) + 1 : v);
}

PPC_FUNC(ScriptCmdMarkSeen) {  // E entry of the seen table
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t n = o.E();
  if (uint32_t(n) >= kSeenTableBytes) Fault(fmt::format("seen entry {}", n));
  uint32_t table = rex::GuestRead32(base, gSeenTable);
  if (table == 0) Fault("no seen table");
  rex::GuestWrite8(base, table + uint32_t(n), 1);
  CallOut(ctx, base, Callee::GameCheckAchievements, 2u);
}
