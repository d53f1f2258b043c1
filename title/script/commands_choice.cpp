// Choice and selection window commands: the windows fade in and out through their opacity
// variables, the cursor follows the controller, and the answer goes to a variable and the
// history. The drawing is the message text's.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/commands_text.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/text/text.h"
#include "title/text/windows.h"

using namespace quarn::script;
using quarn::text::MsgAuxWindow;
using quarn::text::MsgChoice;

namespace {

// Each window goes through reset, layout of its texts, fade in, cursor run and fade out, and the
// script issues these steps in that order. A step that needs more turns calls Reexecute, so the
// same command runs again and must pick up its progress from guest memory: the opacity variable
// (1009 for the choice, 1010 and 1011 for the auxiliary windows) and the window's own cursor. The
// cursor run leaves its result in that cursor, and a later operation turns it into the script's
// answer.
auto Log() { return rex::log::Get("script"); }

constexpr uint32_t kNone = 0xFFFF;
constexpr uint32_t kConfirm = 0x1100, kCancel = 0x2400;
constexpr uint32_t kUp = 0x0001, kDown = 0x0002;
// From 0, sixteen steps reach 256, and the seventeenth call of FadeIn sees more than 255 and
// reports the end.
constexpr int32_t kFadeStep = 16;

uint32_t Pressed(uint8_t* base) { return rex::GuestRead32(base, gPadPressedAll); }
uint32_t Repeat(uint8_t* base) { return rex::GuestRead32(base, gPadRepeatSteady); }

// A negative variable counts as 0, so a fade can start from it.
int32_t Opacity(uint8_t* base, int32_t var) { return std::max(int32_t(GetVar(base, var)), 0); }

// One step of a fade in: true once the window is fully up.
bool FadeIn(uint8_t* base, int32_t var) {
  int32_t v = Opacity(base, var);
  if (v > 255) return true;
  PutVar(base, var, uint32_t(v + kFadeStep));
  return false;
}
// One step of a fade out: true once the opacity was already 0.
bool FadeOut(uint8_t* base, int32_t var) {
  int32_t v = Opacity(base, var);
  if (v == 0) {
    // Opacity also reads a negative value as 0; this write makes the variable really 0.
    PutVar(base, var, 0);
    return true;
  }
  PutVar(base, var, uint32_t(std::max(v - kFadeStep, 0)));
  return false;
}

// Stores a result in variable n, refused (logged) outside the variables.
void StoreResult(uint8_t* base, int32_t n, uint32_t v, const char* who) {
  // The unsigned compare refuses negative numbers too: -1 becomes 4294967295.
  if (uint32_t(n) >= 3200) {
    Log()->warn("{}: variable {} is outside 0..3199; the result is not stored", who, n);
    return;
  }
  PutVar(base, n, v);
}

// The cap keeps every index taken from this count within the window's item arrays.
uint32_t Shown(const MsgChoice& c) { return std::min(uint32_t(c.shown_count), kMsgWindowItems); }
// The cursor, -1 unless it is on one of the n items.
int32_t Cursor(int32_t cursor, uint32_t n) { return cursor >= 0 && uint32_t(cursor) < n ? cursor : -1; }

}  // namespace

PPC_FUNC(ScriptCmdChoiceOpen) {  // u8 mode: 0 E arrangement; 1 text; 2 text, E shown; 3 and up text
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t mode = o.U8();
  if (mode == 0) {
    // In state 2 of message slot 0 no page snapshot is taken.
    if (rex::Call(ctx, base, MsgSlotGetParam, 0u, 5u).u32() != 2) PageSnapshot(ctx, base, o);
    PutVar(base, 1032, uint32_t(o.E()));
    PutVar(base, 1009, 0);
    rex::Call(ctx, base, MsgChoiceReset);
    return;
  }
  uint32_t e = o.Le16();
  uint32_t text = TextAddress(base, OwnSlot(o.t), e);
  // The expression follows the text number in the script, so it can only be read after Le16.
  uint32_t shown = mode == 2 ? uint32_t(o.E()) : 1;
  rex::Call(ctx, base, MsgChoiceLayout, text, shown, FileNumber(base, o.t), e);
}

PPC_FUNC(ScriptCmdChoiceRun) {  // u8 mode: 0 fade in, 2 fade out and answer (E variable), others the cursor
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t mode = o.U8();
  MsgChoice& c = quarn::text::Choice(base);
  bool noSave = TestFlag(ctx, base, 1906) || TestFlag(ctx, base, 1282);
  // Either flag acts as setting 3, which never saves; only 0 and 2 save at a choice.
  uint32_t save = noSave ? 3 : rex::GuestRead32(base, gSetting10);
  bool saves = save == 0 || save == 2;
  if (mode == 0) {
    // Opacity is 0 only before the first step, so the update runs once per fade, not each turn.
    if (Opacity(base, 1009) == 0) rex::Call(ctx, base, MsgChoiceUpdate);
    if (!FadeIn(base, 1009)) {
      // Flag 1286 is on during both fades and from the confirmation on; it is off while the cursor
      // is free.
      SetFlag(ctx, base, 1286, true);
      return o.Reexecute();
    }
    SetFlag(ctx, base, 1200, false);
    EffectCue(ctx, base, 3);
    // A 2 here skips the save and leaves both the variable and the stored choice snapshot as they
    // are.
    if (GetVar(base, 2306) != 2) {
      if (saves) {
        CallOut(ctx, base, Callee::GameReadClock);
        CallOut(ctx, base, Callee::GameSaveToRollingSlot, 2u);
        rex::GuestWrite32(base, gStatusIconTimer, 150);
      }
      PutVar(base, 2306, 0);
      bool snapshot = saves && TestFlag(ctx, base, 1285) && !noSave;
      rex::GuestWrite32(base, gMsgChoiceSnapshot,
                        snapshot ? CallOut(ctx, base, Callee::GameStoreHistorySnapshot).u32() : kNone);
    }
    SetFlag(ctx, base, 1286, false);
    SetYield(base, 1);
    return;
  }
  if (mode == 2) {
    rex::Call(ctx, base, MsgSlotRevealStep, 0u);
    if (!FadeOut(base, 1009)) {
      SetFlag(ctx, base, 1286, true);
      return o.Reexecute();
    }
    SetFlag(ctx, base, 1286, false);
    uint32_t state = rex::Call(ctx, base, MsgSlotGetParam, 0u, 5u).u32();
    // Re-running is harmless here: the opacity stays 0, so FadeOut succeeds at once and only the
    // reveal step goes on until the state changes.
    if (state == 2 || state == 3) return o.Reexecute();
    SetFlag(ctx, base, 1904, true);
    rex::Call(ctx, base, MsgSlotSetParam, 0u, 4u, 0u);
    rex::Call(ctx, base, MsgSlotSetParam, 1u, 4u, 0u);
    // Read only after all waits, because an expression can assign and would otherwise do so again
    // on each re-run.
    int32_t var = o.E();
    int32_t cursor = Cursor(c.cursor, Shown(c));
    // The answer is the item's option number, not its row; with no valid cursor it is -1.
    StoreResult(base, var, cursor < 0 ? 0xFFFFFFFFu : uint32_t(int32_t(c.option_numbers[cursor])), "choicerun");
    if (cursor >= 0)
      rex::Call(ctx, base, MsgMarkRead, uint32_t(int32_t(c.entry_numbers[cursor])),
                uint32_t(int32_t(c.line_numbers[cursor])));
    if (rex::GuestRead32(base, gMsgCurrentText) != 0) {
      rex::Call(ctx, base, MsgMarkRead, GetVar(base, 1146), GetVar(base, 1145));
    }
    if (!TestFlag(ctx, base, 2483)) {
      HandPageToHistory(ctx, base);
      // Read after the page is handed over, and logged before the chosen answer so that the
      // history keeps the text first.
      uint32_t current = rex::GuestRead32(base, gMsgCurrentText);
      if (current != 0) {
        rex::Call(ctx, base, MsgLogAppend, current, rex::GuestRead32(base, gMsgVoiceNumber),
                  rex::GuestRead32(base, gMsgPageSnapshot));
        // Cleared so that a later history entry does not take the same snapshot.
        rex::GuestWrite32(base, gMsgPageSnapshot, kNone);
      }
      if (cursor >= 0) {
        rex::Call(ctx, base, MsgLogAppendQuoted, uint32_t(c.texts[cursor]), rex::GuestRead32(base, gMsgChoiceSnapshot));
      }
    } else {
      rex::GuestWrite32(base, gMsgPendingCount, 0);
    }
    // Must come last, since the read mark and the history above still use the current text.
    rex::GuestWrite32(base, gMsgCurrentText, 0);
    return;
  }
  if (TestFlag(ctx, base, 1244)) return o.Reexecute();
  uint32_t n = Shown(c);
  // Without this exit the command would re-run forever, as no item could be confirmed.
  if (n == 0) {
    Log()->warn("choicerun: the choice has no shown answer; the cursor run ends");
    SetFlag(ctx, base, 1286, true);
    SetYield(base, 1);
    return;
  }
  int32_t cursor = Cursor(c.cursor, n), last = int32_t(n) - 1;
  uint32_t repeat = Repeat(base);
  // The cursor wraps: with three answers, up from 0 or -1 gives 2, and down from 2 or -1 gives 0.
  if (repeat & kUp) {
    EffectCue(ctx, base, 4);
    cursor = cursor <= 0 ? last : cursor - 1;
  }
  if (repeat & kDown) {
    EffectCue(ctx, base, 4);
    cursor = cursor == -1 || cursor == last ? 0 : cursor + 1;
  }
  c.cursor = cursor;
  // Either bit of the mask confirms, but only on an item; this window has no cancel.
  if (!(Pressed(base) & kConfirm) || cursor == -1) return o.Reexecute();
  SetFlag(ctx, base, 1286, true);
  EffectCue(ctx, base, 5);
  if (rex::Call(ctx, base, MsgSlotGetParam, 0u, 5u).u32() == 2) {
    rex::Call(ctx, base, MsgSlotSetParam, 0u, 6u, rex::GuestRead32(base, gSkipActive) != 0 ? 4u : 2u);
    SetFlag(ctx, base, 1202, false);
    StopVoice(base);
  }
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdAuxWindowOpen) {  // u8 k: 0 or 1 resets window k; 2 and up adds a text to window k - 2
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t k = o.U8();
  if (k < 2) {
    PutVar(base, int32_t(1010 + k), 0);
    rex::Call(ctx, base, MsgAuxWindowReset, k);
    return;
  }
  // The script's numbers are shifted by two: k = 3 adds the text to window 1.
  uint32_t text = TextAddress(base, OwnSlot(o.t), o.Le16());
  rex::Call(ctx, base, MsgAuxWindowLayout, text, k - 2);
}

PPC_FUNC(ScriptCmdAuxWindowRun) {  // u8: operation (low four bits), window (high four bits)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t byte = o.U8();
  // For example, 0x12 is operation 2 on window 1.
  uint32_t op = byte & 15, k = byte >> 4;
  if (k > 1) {
    Log()->warn("auxrun: there is no auxiliary window {}; refused", k);
    // A refused command must still step over its expressions, or the thread would run its operands
    // as opcodes.
    uint32_t exprs = op == 0 ? 2 : op == 2 || op == 3 ? 1 : 0;
    for (uint32_t i = 0; i < exprs; ++i) o.t.script_ptr = SkipExpression(base, o.t.script_ptr);
    return;
  }
  MsgAuxWindow& w = quarn::text::AuxWindow(base, k);
  int32_t var = int32_t(1010 + k);
  int32_t n = std::clamp(int32_t(w.shown_count), 0, int32_t(kMsgWindowItems));
  // Items below first cannot be selected; the cursor moves in first..n-1, and n <= first means
  // nothing is selectable.
  int32_t first = std::clamp(int32_t(w.left_count), 0, n);
  int32_t cursor = w.cursor;
  if (cursor != -1 && (cursor < first || cursor >= n)) cursor = -1;
  // No cursor means cancelled, and the answer is then the cancel value given at fade in.
  auto answer = [&] { return cursor == -1 ? uint32_t(int32_t(w.cancel)) : uint32_t(cursor); };
  // Unsigned, so a negative cancel value also turns cancelling off.
  auto cancellable = [&] { return uint32_t(int32_t(w.cancel)) < uint32_t(n); };
  switch (op) {
    case 0:
    case 5: {
      // Operation 0 reads both expressions on every turn of the fade to get past them, but their
      // values are used only at opacity 0.
      int32_t from = op == 0 ? o.E() : n;
      int32_t cancel = op == 0 ? o.E() : int32_t(kNone);
      if (Opacity(base, var) == 0) {
        w.cancel = cancel;
        rex::Call(ctx, base, MsgAuxWindowUpdate, k, uint32_t(from));
      }
      if (!FadeIn(base, var)) return o.Reexecute();
      SetYield(base, 1);
      return;
    }
    case 2:
    case 4:
      if (!FadeOut(base, var)) return o.Reexecute();
      rex::Call(ctx, base, MsgSlotSetParam, k + 2, 4u, 0u);
      if (op == 2) {
        // Read even when nothing is stored, so that the script pointer passes the operand.
        int32_t v = o.E();
        if (n > first) StoreResult(base, v, answer(), "auxrun");
      }
      return;
    case 3: {
      int32_t v = o.E();
      // Stores the answer without closing the window; flag 1805 suppresses it.
      if (!TestFlag(ctx, base, 1805) && n > first) StoreResult(base, v, answer(), "auxrun");
      return;
    }
    default: break;
  }
  if (n > first) {
    uint32_t repeat = Repeat(base);
    // With first = 1 and n = 4, up from 1 gives 3 and down from 3 gives 1.
    if (repeat & kUp) {
      EffectCue(ctx, base, 4);
      cursor = cursor == -1 || cursor == first ? n - 1 : cursor - 1;
    }
    if (repeat & kDown) {
      EffectCue(ctx, base, 4);
      cursor = cursor == -1 || cursor == n - 1 ? first : cursor + 1;
    }
  }
  w.cursor = cursor;
  uint32_t pressed = Pressed(base);
  // With nothing to select, a confirm simply ends the run; otherwise it needs an item under the
  // cursor.
  if ((pressed & kConfirm) && (n <= first || cursor != -1)) {
    EffectCue(ctx, base, 5);
    return;
  }
  if ((pressed & kCancel) && cancellable()) {
    // The -1 makes a later operation 2 or 3 answer with the cancel value.
    w.cursor = -1;
    return;
  }
  // Flag 1805 ends the run without a press, as a cancel where that is allowed; otherwise the
  // cursor stays.
  if (!TestFlag(ctx, base, 1805)) return o.Reexecute();
  if (cancellable()) w.cursor = -1;
}
