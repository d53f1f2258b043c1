// System notifications and the per-frame system rules: play time, message mode, vibration and
// the main message window's fade.
#include "title/script/script.h"
#include "title/shell/input.h"
#include "title/shell/platform.h"
#include "title/shell/shell_internal.h"

using namespace quarn::shell;

namespace {

// Runs once a frame to turn system notifications, pad input, settings and flags into the words
// that drive message text. GameNotifyInit has to come first, because GameSystemUpdate polls the
// listener it creates. The update takes its notification before anything else, so a system UI
// change already counts for that frame's text mode and vibration. The message words are built in a
// local MessageWords, adjusted by the controller rules when those are enabled, and then published
// together.
constexpr uint64_t kNotifyAreasSystemAndMusic = 0x21;
constexpr uint32_t kNotifySystemUi = 9;
constexpr uint32_t kNotifyStorageDevicesChanged = 11;
constexpr uint32_t kNotifyMusicControlChanged = 0x0A000003;

constexpr uint32_t kVarPlayTimeGame = 2304;
constexpr uint32_t kVarPlayTimeTotal = 990;
constexpr uint32_t kPlayTimeGameCap = 3'599'999;
constexpr uint32_t kPlayTimeTotalCap = 359'999'999;
constexpr uint32_t kVarMainWindow = 1008;
constexpr uint32_t kVarMessageRules = 1012;
constexpr uint32_t kVarVibrationLeft = 2301;
constexpr uint32_t kVarVibrationRight = 2302;

constexpr uint32_t kRulesEnabled = 0x1;
constexpr uint32_t kRulesMirror2501 = 0x2;
constexpr uint32_t kRulesSuspended = 0x4;

constexpr uint32_t kModeSkipRead = 0x1;
constexpr uint32_t kModeSkipAll = 0x2;
constexpr uint32_t kModeSkip = kModeSkipRead | kModeSkipAll;
constexpr uint32_t kModeAuto = 0x4;

constexpr uint32_t kFastSpeed = 3;
constexpr uint32_t kDefaultAdvanceMode = 4;

// Sixty calls add one to both play-time variables. Each stops at its cap: 3,599,999 + 1 reaches
// the test value and is written back as 3,599,999.
void AdvancePlayTime(uint8_t* base) {
  uint32_t frames = Word(base, gPlayFrameCounter) + 1;
  if (frames >= 60) {
    frames = 0;
    uint32_t game = Var(base, kVarPlayTimeGame) + 1;
    SetVar(base, kVarPlayTimeGame, game >= kPlayTimeGameCap + 1 ? kPlayTimeGameCap : game);
    uint32_t total = Var(base, kVarPlayTimeTotal) + 1;
    SetVar(base, kVarPlayTimeTotal, total >= kPlayTimeTotalCap + 1 ? kPlayTimeTotalCap : total);
  }
  SetWord(base, gPlayFrameCounter, frames);
}

// Takes at most one notification a call, so further ones wait for later frames. A storage change
// is only latched to 1 here, while the other two words follow the notification's parameter.
void TakeNotification(PPCContext& ctx, uint8_t* base) {
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t idOut = frame.addr(), paramOut = frame.addr() + 4;
  rex::GuestWrite32(base, idOut, 0);
  rex::GuestWrite32(base, paramOut, 0);
  if (!rex::Call(ctx, base, XNotifyGetNext, Word(base, gNotifyListener), 0u, idOut, paramOut).u32()) return;
  uint32_t id = rex::GuestRead32(base, idOut);
  uint32_t param = rex::GuestRead32(base, paramOut);
  switch (id) {
    case kNotifySystemUi: SetWord(base, gSystemUiShown, param); break;
    case kNotifyStorageDevicesChanged: SetWord(base, gStorageChanged, 1); break;
    case kNotifyMusicControlChanged: SetWord(base, gTitleHasMusicControl, param); break;
    default: break;
  }
}

// One frame's message words. The defaults stand when the controller rules do not run, except
// text_speed, which the caller fills from gSetting6 first.
struct MessageWords {
  uint32_t advance_request = 0;
  uint32_t advance_mode = kDefaultAdvanceMode;
  uint32_t text_speed = 0;
  uint32_t skip_frame = 0;
  uint32_t skip_active = 0;
};

void ApplyControllerRules(PPCContext& ctx, uint8_t* base, MessageWords& m) {
  uint32_t pressed = Word(base, gPadPressedAll);
  uint32_t held = Word(base, gPadHeldAll);
  uint32_t mode = Word(base, gTextMode);
  bool backPressed = pressed & (kPadB | kPadLeftTrigger);
  bool advancePressed = pressed & (kPadA | kPadLeftShoulder);

  // A back press toggles flag 1244 only while no text mode is on; with skip or auto running, the
  // same press ends that mode further down instead.
  if (!Flag(ctx, base, 1286) && backPressed && mode == 0 && Flag(ctx, base, 2502) && Flag(ctx, base, 1202) &&
      Word(base, gMsgHideAllowed) == 1) {
    SetFlag(ctx, base, 1244, !Flag(ctx, base, 1244));
  }
  // While 1244 is set, no press advances the text and the stored mode has no effect.
  if (Flag(ctx, base, 1244)) return;

  if (advancePressed) m.advance_request = 1;
  if (Flag(ctx, base, 1842)) {
    if (held & kPadRightTrigger) {
      m.skip_active = 1;
      m.advance_request = 1;
      // While skipping, these presses belong to nobody else this frame.
      pressed &= ~uint32_t(kPadY | kPadX | 0x0040);
      SetWord(base, gPadPressedAll, pressed);
    }
    if (pressed & kPadRightShoulder) {
      // A press drops whichever skip bit is on, or else adds the one chosen by gSetting9, keeping
      // auto. With gSetting9 at 1, mode 4 becomes 4 + 1 + 1 = 6, and the next press gives 4 again.
      mode = (mode & kModeSkip) ? (mode & ~kModeSkip) : (mode & kModeAuto) + Word(base, gSetting9) + 1;
    }
    if (pressed & kPadStart) mode ^= kModeAuto;
    if (mode & kModeAuto) m.advance_mode = Word(base, gSetting7);
    if (backPressed) mode = 0;
    if (Word(base, gSystemUiShown)) mode = 0;
    SetWord(base, gTextMode, mode);
  }

  bool skipAll = mode & kModeSkipAll;
  bool skipRead = (mode & kModeSkipRead) && Word(base, gMsgTextWasRead);
  // A plain advance press also counts as a skipped frame, at fast speed, but leaves skip_active at
  // 0. This comes after the auto rule, so the fast advance mode replaces the one from gSetting7.
  if (skipAll || skipRead || m.advance_request) {
    m.skip_frame = 1;
    m.text_speed = kFastSpeed;
    m.advance_mode = kFastSpeed;
    if (skipAll || (!m.advance_request && skipRead)) m.skip_active = 1;
  }
  if (!(mode & kModeAuto) && advancePressed) m.text_speed = kFastSpeed;
}

// Moves the window variable towards 256 while flag 2502 is set and towards 0 otherwise. A full
// fade takes 16 frames at step 16, or one when skipped; the clamps catch uneven values, such as
// 250 + 16 becoming 256.
void FadeMainWindow(PPCContext& ctx, uint8_t* base, bool skipped) {
  int32_t step = skipped ? 256 : 16;
  int32_t v = int32_t(Var(base, kVarMainWindow));
  if (Flag(ctx, base, 2502)) {
    if (v < 256) v += step;
    if (v > 256) v = 256;
  } else {
    v = v <= step ? 0 : v - step;
  }
  SetVar(base, kVarMainWindow, uint32_t(v));
}

}  // namespace

PPC_FUNC(GameNotifyInit) {
  SetWord(base, gNotifyListener, rex::Call(ctx, base, XNotifyCreateListener, kNotifyAreasSystemAndMusic).u32());
  // Later notifications report changes only, so the starting value has to be asked for.
  SetWord(base, gTitleHasMusicControl, rex::Call(ctx, base, XMPTitleHasPlaybackControl).u32());
  SetWord(base, gStorageChanged, 0);
}

PPC_FUNC(GameSystemUpdate) {
  AdvancePlayTime(base);
  TakeNotification(ctx, base);

  MessageWords m;
  m.text_speed = Word(base, gSetting6);

  uint32_t rules = Var(base, kVarMessageRules);
  if (Flag(ctx, base, 2501)) {
    rules |= kRulesMirror2501;
  } else {
    rules &= 0xFFFD;
  }
  SetVar(base, kVarMessageRules, rules);

  if ((rules & kRulesEnabled) && !(rules & kRulesSuspended) && !Flag(ctx, base, 1221)) {
    ApplyControllerRules(ctx, base, m);
  }
  // Written every frame, even when the rules did not run, so a request from the frame before does
  // not linger.
  SetWord(base, gMsgAdvanceRequest, m.advance_request);
  SetWord(base, gMsgAdvanceMode, m.advance_mode);
  SetWord(base, gMsgTextSpeed, m.text_speed);
  SetWord(base, gMsgSkipFrame, m.skip_frame);
  SetWord(base, gSkipActive, m.skip_active);

  SetFlag(ctx, base, 1235, Word(base, gMsgTextWasRead) != 0);
  SetFlag(ctx, base, 1233, m.skip_frame != 0);
  SetFlag(ctx, base, 1234, m.skip_active != 0);

  // When vibration is not allowed, zero speeds are still sent, which stops motors that were
  // already running.
  bool vibrate = Word(base, gSetting11) == 1 && !Flag(ctx, base, 1223) && Word(base, gSystemUiShown) == 0;
  uint32_t left = vibrate ? Var(base, kVarVibrationLeft) : 0;
  uint32_t right = vibrate ? Var(base, kVarVibrationRight) : 0;
  rex::Call(ctx, base, GameSetVibration, 0u, left, right);

  FadeMainWindow(ctx, base, m.skip_frame != 0);
}
