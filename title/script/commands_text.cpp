// Message-text commands: a text shown in the main window with its voice, its reveal and the
// wait for the player, pages handed to the history, layouts, break lists and text banks.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/commands_text.h"
#include "title/script/image_data.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"
#include "title/text/text.h"

namespace quarn::script {

namespace {

auto Log() { return rex::log::Get("script"); }

constexpr uint32_t kNone = 0xFFFF;
constexpr uint32_t kVoiceWaitFrames = 300;
constexpr uint32_t kAutoWaitVoiced = 0xB400;
constexpr uint32_t kAutoWaitPerChar = 0xE00;
constexpr uint32_t kNoTime = 0xFFFFFFFF;

// Globals here are word arrays: W and SetW address element i at 4 * i bytes past the start, with
// no bound check, so each caller limits its own index.
uint32_t W(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) { return rex::GuestRead32(base, g.addr + 4 * i); }
void SetW(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite32(base, g.addr + 4 * i, v);
}

void LogAppend(PPCContext& ctx, uint8_t* base, uint32_t text, uint32_t voice) {
  if (text == 0) return;  // a page whose text already went (a choice after a finished question)
  // The page's snapshot number goes with the first text appended and the word is then set to
  // kNone, so further texts of the same page are logged with kNone.
  rex::Call(ctx, base, MsgLogAppend, text, voice, W(base, gMsgPageSnapshot));
  SetW(base, gMsgPageSnapshot, kNone);
}

// Runs the text's embedded expressions revealed by `shown` (all of them when `all`), each once.
void RunExpressions(PPCContext& ctx, uint8_t* base, Operands& o, uint32_t shown, bool all) {
  // The stored count is capped at the capacity so that the loop stays inside the time and
  // expression arrays.
  uint32_t n = std::min(W(base, gMsgExprCount), kMsgExprCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t time = W(base, gMsgExprTimes, i);
    if (time == kNoTime || (!all && time > shown)) continue;
    // The time is overwritten before the expression runs. ScriptCmdTextProgress comes through here
    // on each pass, and this mark is what keeps an expression from running twice.
    SetW(base, gMsgExprTimes, kNoTime, i);
    // EvalExpression reads through the thread, so the thread's pointer and the script window are
    // moved to the expression and both put back afterwards; otherwise the command would go on
    // reading from inside the text.
    uint32_t saved = o.t.script_ptr;
    Window w = SetWindow(W(base, gMsgExprList, i));
    o.t.script_ptr = W(base, gMsgExprList, i);
    bool ok;
    EvalExpression(ctx, base, o.thread(), &ok);
    RestoreWindow(w);
    o.t.script_ptr = saved;
  }
}

// Keeps a finished text until its page ends. When the list is full, the held texts are logged, or
// dropped if flag 2483 is set, and the new one goes to index 0 with the count at 1.
void AddPending(PPCContext& ctx, uint8_t* base, uint32_t text, uint32_t voice) {
  uint32_t n = W(base, gMsgPendingCount);
  if (n >= kMsgPendingCapacity) {
    Log()->warn("a page holds more than {} texts; the earlier ones go to the history now", kMsgPendingCapacity);
    if (!TestFlag(ctx, base, 2483)) {
      for (uint32_t i = 0; i < kMsgPendingCapacity; ++i) {
        LogAppend(ctx, base, W(base, gMsgPendingTexts, i), W(base, gMsgPendingVoices, i));
      }
    }
    n = 0;
  }
  SetW(base, gMsgPendingTexts, text, n);
  SetW(base, gMsgPendingVoices, voice, n);
  SetW(base, gMsgPendingCount, n + 1);
}

// Variables 1146 and 1145 hold the file and entry that ScriptCmdShowText stored, so a text counts
// as read when its wait or page ends, not when it first appears.
void MarkShownRead(PPCContext& ctx, uint8_t* base) {
  rex::Call(ctx, base, MsgMarkRead, GetVar(base, 1146), GetVar(base, 1145));
}

uint32_t Param(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t selector) {
  return rex::Call(ctx, base, MsgSlotGetParam, slot, selector).u32();
}
void SetParam(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t selector, uint32_t v) {
  rex::Call(ctx, base, MsgSlotSetParam, slot, selector, v);
}

}  // namespace

sound::SoundChannel& SoundChannelRecord(uint8_t* base, uint32_t n) {
  return rex::GuestRef<sound::SoundChannel>(base, gSoundChannels.addr + sizeof(sound::SoundChannel) * n);
}

// Changes only the request words of channel 2; active and finished keep their values here, so code
// that tests them right afterwards still sees the old state.
void StopVoice(uint8_t* base) {
  auto& ch = SoundChannelRecord(base, 2);
  ch.requested_sound = -1;
  ch.requested_restart = 0;
}

uint32_t GetVar(uint8_t* base, int32_t n) { return rex::GuestRead32(base, VarAddr(base, n)); }
void PutVar(uint8_t* base, int32_t n, uint32_t v) { rex::GuestWrite32(base, VarAddr(base, n), v); }

uint32_t FileNumber(uint8_t* base, const ScriptThread& t) { return W(base, gScriptFileIds, CheckSlot(OwnSlot(t))); }

// The capture runs with the thread's pointer set to o.at(), and the pointer is restored so that
// the command can go on. Flag 1288 is one-shot: when set, it suppresses a single capture and is
// cleared.
void PageSnapshot(PPCContext& ctx, uint8_t* base, Operands& o) {
  uint32_t saved = o.t.script_ptr;
  o.t.script_ptr = o.at();
  if (!TestFlag(ctx, base, 1288)) {
    CallOut(ctx, base, Callee::GameCaptureSnapshot);
    SetFlag(ctx, base, 1206, true);
    SetFlag(ctx, base, 1285, true);
  } else {
    SetFlag(ctx, base, 1288, false);
  }
  o.t.script_ptr = saved;
}

// With flag 2483 set, this returns before clearing the count, so the pending texts stay listed
// until ScriptCmdShowText empties the list for a new page.
void HandPageToHistory(PPCContext& ctx, uint8_t* base) {
  if (TestFlag(ctx, base, 2483)) return;
  uint32_t n = std::min(W(base, gMsgPendingCount), kMsgPendingCapacity);
  for (uint32_t i = 0; i < n; ++i) LogAppend(ctx, base, W(base, gMsgPendingTexts, i), W(base, gMsgPendingVoices, i));
  SetW(base, gMsgPendingCount, 0);
}

void EffectCue(PPCContext& ctx, uint8_t* base, uint32_t n) {
  CallOut(ctx, base, Callee::SoundNextEffectPlayer, n);
  CallOut(ctx, base, Callee::SoundSetEffectVolume, rex::GuestRead32(base, gSetting4));
}

}  // namespace quarn::script

using namespace quarn::script;

// Until the voice is ready, the command re-executes and reads its operands again from the start.
// Everything before the end of that wait must therefore bear repeating; the page, the snapshot and
// the text slot are touched only after it.
PPC_FUNC(ScriptCmdShowText) {  // u8 options; E voice (bit 0); E speaker; E voice switch (bit 1); text
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t options = o.U8();
  int32_t voice = options & 1 ? o.E() : -1;
  int32_t speaker = o.E();
  int32_t voiceSwitch = options & 2 ? o.E() : speaker;
  PutVar(base, 1000, uint32_t(speaker));
  // The comparison is unsigned, so a negative speaker also ends at the last index: -1 becomes
  // 0xFFFFFFFF and is stored as 31.
  SetW(base, gTextSpeakerIndex, std::min(uint32_t(voiceSwitch), 31u));
  uint32_t entryAt = o.t.script_ptr;
  uint32_t e = ScriptLe16(base, entryAt);
  uint32_t file = FileNumber(base, o.t);
  // Asked before this showing can mark the text as read, so the word tells whether it had been
  // read earlier.
  SetW(base, gMsgTextWasRead, rex::Call(ctx, base, MsgIsRead, file, e).u32());
  PutVar(base, 1145, e);
  PutVar(base, 1146, file);
  PutVar(base, 2078, 0);
  PutVar(base, 2079, 0);

  auto& ch = SoundChannelRecord(base, 2);
  bool skip = rex::GuestRead32(base, gSkipActive) != 0;
  if (!skip) {
    // A text without a voice waits for channel 2 to fall idle, so the previous line's voice does
    // not run on under it.
    if (voice == -1) {
      if (ch.active != 0) {
        ch.requested_sound = -1;
        ch.requested_mode = 0;
        ch.requested_run = 0;
        ch.requested_restart = 0;
        return o.Reexecute();
      }
    } else {
      PutVar(base, 2078, 1);
      ch.requested_sound = voice;
      ch.requested_mode = 0;
      ch.requested_run = 0;
      ch.requested_restart = 1;
      if (ch.current_sound != voice || ch.started == 0) {
        // Passes 1 to 299 store the count and retry; the 300th gives up. Setting voice to -1 then
        // makes the rest of the command treat the text as unvoiced, with a wait based on its
        // length.
        uint32_t waited = W(base, gMsgVoiceWait) + 1;
        if (waited < kVoiceWaitFrames) {
          SetW(base, gMsgVoiceWait, waited);
          return o.Reexecute();
        }
        Log()->warn("voice {} did not start within {} frames; text {} of script {} is shown without it", voice,
                    kVoiceWaitFrames, e, file);
        ch.requested_sound = -1;
        voice = -1;
        PutVar(base, 2078, 0);
      }
    }
  }
  // Reached once the voice has started, been given up or was not waited for; the counter must
  // begin at 0 for the next text, and the restart request must not outlive the wait.
  SetW(base, gMsgVoiceWait, 0);
  ch.requested_restart = 0;

  // ScriptCmdTextProgress sets flag 1904 when a page is over. If it is clear, this text joins the
  // current page and only the shown count, total and state are zeroed; if set, the page is
  // captured before the slot is reset.
  if (!TestFlag(ctx, base, 1904)) {
    for (uint32_t selector : {1u, 2u, 5u}) SetParam(ctx, base, 0, selector, 0);
  } else {
    SetW(base, gScriptPageMark, 0);
    PageSnapshot(ctx, base, o);
    rex::Call(ctx, base, MsgSlotReset, 0u);
    SetFlag(ctx, base, 1904, false);
    SetW(base, gMsgPendingCount, 0);
  }
  bool noSnapshot = TestFlag(ctx, base, 1282) || TestFlag(ctx, base, 1906);
  SetW(base, gMsgPageSnapshot, noSnapshot ? kNone : CallOut(ctx, base, Callee::GameStoreHistorySnapshot).u32());

  uint32_t text = TextAddress(base, OwnSlot(o.t), e);
  // The entry number was only peeked at so far; the pointer passes its two bytes now that the
  // command will complete.
  o.t.script_ptr = entryAt + 2;
  SetW(base, gMsgVoiceNumber, uint32_t(voice));
  SetW(base, gMsgAutoWait, kAutoWaitVoiced);
  SetW(base, gMsgCurrentText, text);
  uint32_t speakerIndex = W(base, gTextSpeakerIndex);
  bool voiced = voice != -1 && rex::GuestRead32(base, gMsgSkipFrame) == 0 && rex::GuestRead32(base, gSetting8) == 1 &&
                W(base, gSettingsArray32, speakerIndex) == 1;
  uint32_t duration = voiced ? uint32_t(int32_t(ch.length_ticks)) : 0;
  uint32_t n = rex::Call(ctx, base, MsgShowText, text, GetVar(base, 2305), duration).u32();
  // An unvoiced text waits by the count MsgShowText returns, with a floor of 30: a count of 10
  // gives 30 * 0xE00 = 107520, a count of 50 gives 179200. A voiced text keeps the fixed 0xB400,
  // because ScriptCmdTextProgress also waits for the channel to finish.
  if (!voiced) SetW(base, gMsgAutoWait, std::max(n, 30u) * kAutoWaitPerChar);
  if (voice != -1 && !skip) {  // the held voice starts with the text
    ch.hold = 0;
    CallOut(ctx, base, Callee::SoundSetChannelParam, 2u, 0u);
  }
  SetFlag(ctx, base, 1200, true);
  SetW(base, gMsgHideAllowed, 1);
  SetParam(ctx, base, 0, 6, 0);
}

// Runs again on each pass until the text or page is done. State 1 is still revealing and state 3
// is waited out; state 2 is fully shown and leads to the wait for the player; any other state ends
// the page. A text may finish while its page stays open for the next one.
PPC_FUNC(ScriptCmdTextProgress) {  // u8 mode: 1 always fades the page out after the wait
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t mode = o.U8();
  bool skip = rex::GuestRead32(base, gSkipActive) != 0;
  bool fast = rex::GuestRead32(base, gMsgSkipFrame) != 0;
  // Both counts are read before this pass advances the reveal, so timed expressions are compared
  // with the count as it stood before the advance.
  uint32_t shown = Param(ctx, base, 0, 1), total = Param(ctx, base, 0, 2);
  uint32_t step = 0;
  if (shown < total) {
    bool voiced = rex::GuestRead32(base, gSetting8) == 1 && int32_t(W(base, gMsgVoiceNumber)) != -1;
    uint32_t speed = std::min(rex::GuestRead32(base, gMsgTextSpeed), 3u);
    step = W(base, gMsgRevealSteps, fast ? 3 : voiced ? 1 : speed);
  }
  // Parameter 6 is 0 only during the normal reveal. Once it is set to 2, 3 or 4, the shown count
  // is no longer advanced here.
  if (Param(ctx, base, 0, 6) == 0) {
    if (!skip) {
      rex::Call(ctx, base, MsgSlotAdvanceShown, 0u, step);
    } else {
      SetParam(ctx, base, 0, 6, 3);
    }
  }
  rex::Call(ctx, base, MsgSlotRevealStep, 0u);
  int32_t state = int32_t(Param(ctx, base, 0, 5));
  if (Param(ctx, base, 0, 4) == 0) {
    // A page without glyphs: the slot's reveal leaves its state alone, so it would never end.
    uint32_t style = Param(ctx, base, 0, 6);
    // Styles 2 and 4 are the ones set below to close a page, so an empty page with either goes
    // straight to its end; with another style it is treated as fully shown and still gets its
    // wait.
    state = style == 2 || style == 4 ? 4 : 2;
  }
  if (state == 1) {
    RunExpressions(ctx, base, o, shown, false);
    return o.Reexecute();
  }
  if (state == 3) return o.Reexecute();
  if (state == 2) {
    // Expressions not yet run are run now whatever their time, before the early return below, so
    // none is lost when the text ends.
    RunExpressions(ctx, base, o, shown, true);
    int32_t end = int32_t(Param(ctx, base, 0, 3));
    if (end == 0 && mode != 1) {
      rex::Call(ctx, base, MsgSlotClearRevealTimes, 0u);
      return;
    }
    SetFlag(ctx, base, 1286, false);
    SetFlag(ctx, base, 1202, true);
    uint32_t advance = rex::GuestRead32(base, gMsgAdvanceMode);
    // The mode indexes the step table; above 3 the wait is not counted down here. The subtraction
    // stops at 0, since an unsigned wrap would leave a huge wait: 0x80 less 0x100 gives 0.
    if (advance <= 3) {
      uint32_t wait = W(base, gMsgAutoWait), by = W(base, gMsgAutoSteps, advance);
      SetW(base, gMsgAutoWait, wait > by ? wait - by : 0);
    }
    if (!TestFlag(ctx, base, 1244) && fast) {
      SetW(base, gMsgAutoWait, 0);
      SetW(base, gMsgHideAllowed, 0);
      StopVoice(base);
    }
    if (W(base, gMsgAutoWait) != 0) return o.Reexecute();
    auto& ch = SoundChannelRecord(base, 2);
    // The wait and the voice must both be over, so a long voice holds the text even after the
    // count has reached 0.
    if (ch.active != 0 && ch.finished != 1) return o.Reexecute();
    StopVoice(base);
    SetFlag(ctx, base, 1200, false);
    SetFlag(ctx, base, 1202, false);
    SetFlag(ctx, base, 1286, true);
    uint32_t first = rex::Call(ctx, base, MsgLayoutGetFirstWord, GetVar(base, 2305), 0u).u32();
    // Bit 1 of the layout's first word lets the page stay open for more texts. If it is clear, or
    // the text's end value is 2, or the mode is 1, the page is closed instead.
    if (end == 2 || mode == 1 || !(first & 2)) {
      SetParam(ctx, base, 0, 6, skip ? 4 : 2);
      return o.Reexecute();
    }
    AddPending(ctx, base, W(base, gMsgCurrentText), W(base, gMsgVoiceNumber));
    // The text is now in the pending list; with the current text at 0, LogAppend skips it at the
    // page's end and it is not logged twice.
    SetW(base, gMsgCurrentText, 0);
    MarkShownRead(ctx, base);
    rex::Call(ctx, base, MsgSlotClearRevealTimes, 0u);
    SetYield(base, 1);
    return;
  }
  // The page is over.
  SetFlag(ctx, base, 1904, true);
  SetParam(ctx, base, 0, 4, 0);
  // The earlier texts of the page go first and the current one after them, which keeps the history
  // in the order shown.
  HandPageToHistory(ctx, base);
  MarkShownRead(ctx, base);
  if (!TestFlag(ctx, base, 2483)) LogAppend(ctx, base, W(base, gMsgCurrentText), W(base, gMsgVoiceNumber));
  SetW(base, gMsgCurrentText, 0);
}

PPC_FUNC(ScriptCmdMsgLayoutLoad) {  // E record, label of 22 LE16 fields
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t record = uint32_t(o.E());
  uint32_t at = o.Label(o.Le16());
  // The record is unsigned, so a negative number is refused too. Both operands have been read by
  // then, so a refusal leaves the pointer past them.
  if (record >= kMsgLayoutCount) {
    Log()->warn("msglayout: there is no layout record {}; refused", int32_t(record));
    return;
  }
  ScriptLe16(base, at + 2 * (kMsgLayoutFields - 1));  // the fields lie in the script's buffer
  rex::Call(ctx, base, MsgLayoutLoad, record, at);
}

PPC_FUNC(ScriptCmdSetBreakChars) {  // text a, text b
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t slot = OwnSlot(o.t);
  uint32_t ta = TextAddress(base, slot, o.Le16());
  uint32_t tb = TextAddress(base, slot, o.Le16());
  rex::Call(ctx, base, MsgSetBreakCharLists, ta, tb);
}

PPC_FUNC(ScriptCmdMsgLog) {  // u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  switch (o.U8()) {
    case 0:
      rex::Call(ctx, base, MsgLogOpen);
      rex::Call(ctx, base, MsgLogLayoutPage);
      break;
    case 1: rex::Call(ctx, base, MsgLogScroll); break;
    case 2: rex::Call(ctx, base, MsgSlotReset, 4u); break;
    case 3: PutVar(base, 2050, rex::Call(ctx, base, MsgLogEntryValue).u32()); break;
    // Loads the snapshot whose number is in variable 2050, where operation 3 puts it, so 3 is
    // expected to come first.
    case 4:
      CallOut(ctx, base, Callee::GameLoadHistorySnapshot, GetVar(base, 2050));
      CallOut(ctx, base, Callee::GameApplySnapshot);
      break;
    case 5: {
      auto& ch = SoundChannelRecord(base, 3);
      ch.requested_sound = -1;
      ch.requested_restart = 0;
      break;
    }
    default: break;
  }
}

PPC_FUNC(ScriptCmdMsgWindowShow) {  // u8 show
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t show = o.U8();
  SetFlag(ctx, base, 2502, show != 0);
  if (show != 0 && GetVar(base, 1008) == 0) {
    SetW(base, gMsgWaitMark, 0, 0);
    SetW(base, gMsgWaitMark, 0, 1);
    SetW(base, gMsgNameShown, 0);
  }
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSetTextBank) {  // E bank, label of the bank's first text entry (LE16)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t bank = uint32_t(o.E());
  uint32_t at = o.Label(o.Le16());
  if (bank > 2) {
    Log()->warn("textbank: there is no text bank {}; refused", int32_t(bank));
    return;
  }
  // The array holds the owning slots in words 0 to 2 and the first text entries in words 3 to 5:
  // bank 1 uses words 1 and 4.
  SetW(base, gTextBanks, OwnSlot(o.t), bank);
  SetW(base, gTextBanks, ScriptLe16(base, at), 3 + bank);
}

PPC_FUNC(ScriptCmdLogAppend) {  // u8 operation: 2 text; 3 text, E, E, E
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t op = o.U8();
  if (op != 2 && op != 3) return;
  uint32_t e = o.Le16();
  uint32_t text = TextAddress(base, OwnSlot(o.t), e);
  if (op == 2) {
    uint32_t snapshot = CallOut(ctx, base, Callee::GameStoreHistorySnapshot).u32();
    SetW(base, gMsgChoiceSnapshot, snapshot);
    rex::Call(ctx, base, MsgLogAppendQuoted, text, snapshot);
    // The snapshot number stands in this word only during the append and is kNone again
    // afterwards.
    SetW(base, gMsgChoiceSnapshot, kNone);
    rex::Call(ctx, base, MsgMarkRead, FileNumber(base, o.t), e);
    return;
  }
  // Declarators are evaluated from left to right, so the operands are read in script order; as
  // arguments of the call below, their order would not be fixed.
  int32_t x = o.E(), y = o.E(), z = o.E();
  rex::Call(ctx, base, MsgLogAppendVariant, text, 0xFFFFFFFFu, kNone, uint32_t(x), uint32_t(y), uint32_t(z));
}
