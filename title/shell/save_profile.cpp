// The profile on the active controller: sign-in watch, the two system message boxes, the
// storage device, achievements, presence and the completion count.
#include <atomic>
#include <cstring>

#include "rex/core/call.h"
#include "rex/xapi/records.h"
#include "title/shell/save_internal.h"
#include "title/shell/save_platform.h"

using namespace quarn::shell;
using namespace quarn::shell::save;

namespace {

// Watches the profile and storage device behind the active controller and carries out the
// script-facing calls that depend on them. GameProfileUpdate is the driver: it polls sign-in
// through GameReadSignin, copies the result to script variables 1730 to 1732, and shows at most
// one message box at a time. Closing a box drops the controller and sends the player back to
// choosing one. The device selector is started by one call and polled by another, and achievements
// are written only once a device is chosen.
constexpr uint32_t kIoPending = 997;
constexpr uint32_t kTryAgain = 5;
constexpr uint32_t kFunctionFailed = 1627;
constexpr uint32_t kNoPad = 255;
constexpr uint32_t kPresenceContext = 0x8001;
constexpr uint32_t kSigninInfoOfflineId = 2;
constexpr uint32_t kContentSavedGame = 1;
constexpr uint32_t kSelectorFlags = 0x200;
constexpr uint64_t kSaveDataBytes = 6374400;
constexpr uint32_t kSaveDataDirectories = 4;
constexpr uint32_t kVarPad = 1730, kVarSignedIn = 1731, kVarProfileEvent = 1732;
constexpr uint32_t kFlagBackToPadChoice = 1805;
constexpr uint32_t kSeenEntries = 1200;
constexpr uint32_t kCompletionListMaxEntries = 4096;  // a list without its terminator ends here

// Any word above 3, including the 255 that marks no controller, becomes -1, so callers need only
// one sign test.
int32_t ActivePad(uint8_t* base) {
  uint32_t pad = Word(base, gActivePad);
  return pad < 4 ? int32_t(pad) : -1;
}

// The system completes these records from its own threads: the status word is read with acquire
// order, so what the record answers (the chosen device) is seen once the status says done.
uint32_t Status(uint8_t* base, const rex::GuestGlobal& xov) {
  auto* word = reinterpret_cast<uint32_t*>(Host(base, xov.addr));
  // The guest word is big-endian, so it is loaded whole and swapped afterwards.
  return rex::byte_swap(std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire));
}

uint32_t BoxText(uint8_t* base, MsgBoxText id) { return Word(base, gMsgBoxTexts, id); }

// Opens one of the two boxes; returns the system's answer (5: another box is up, try later).
uint32_t ShowBox(PPCContext& ctx, uint8_t* base, uint32_t pad, MsgBoxText title, MsgBoxText text) {
  // Both records are cleared so that the status and button of an earlier box cannot be taken for
  // this one's.
  Zero(base, gMsgBoxOverlapped.addr, gMsgBoxOverlapped.size);
  Zero(base, gMsgBoxResult.addr, gMsgBoxResult.size);
  return rex::Call(ctx, base, Sys().XShowMessageBoxUI, pad, BoxText(base, title), BoxText(base, text), 1u,
                   gMsgBoxButtons.addr, 0u, 1u, gMsgBoxResult.addr, gMsgBoxOverlapped.addr);
}

bool Award(PPCContext& ctx, uint8_t* base, uint32_t n) {
  return rex::Call(ctx, base, GameAwardAchievement, n).u32() != 0;
}

}  // namespace

// Has two phases. While a box is open only its completion is polled; otherwise sign-in and then
// storage changes are examined, and either may open a box.
PPC_FUNC(GameProfileUpdate) {
  SetVar(base, kVarPad, Word(base, gActivePad));
  if (Word(base, gMsgBoxOpen)) {
    if (Status(base, gMsgBoxOverlapped) == kIoPending) return;
    SetWord(base, gMsgBoxOpen, 0);
    rex::Call(ctx, base, Sys().XGetOverlappedResult, gMsgBoxOverlapped.addr, 0u, 1u);
    // Has to run before gActivePad is set to 255, since it needs the controller that is about to
    // be dropped.
    rex::Call(ctx, base, GameRefreshPresence);
    SetWord(base, gActivePad, kNoPad);
    SetVar(base, kVarPad, kNoPad);
    SetWord(base, gProfileSignedIn, 0);
    SetVar(base, kVarSignedIn, 0);
    SetVar(base, kVarProfileEvent, 0);
    SetWord(base, gProfileEvent, 0);
    SetFlag(ctx, base, kFlagBackToPadChoice, true);
    return;
  }
  // System UI on screen holds back the sign-in poll only; the storage test below still runs.
  if (!Word(base, gSystemUiShown)) {
    // GameReadSignin starts by clearing the event, so it is skipped while one is waiting.
    // Otherwise an event whose box was refused with 5 would be lost before the retry.
    if (!Word(base, gProfileEvent)) rex::Call(ctx, base, GameReadSignin);
    SetVar(base, kVarSignedIn, Word(base, gProfileSignedIn));
    SetVar(base, kVarProfileEvent, Word(base, gProfileEvent));
    if (Word(base, gProfileEvent)) {
      // On 5 the event stays set and the next update tries again; any other answer is treated as a
      // box now open.
      if (ShowBox(ctx, base, Word(base, gActivePad), kMsgBoxProfileTitle, kMsgBoxProfileText) == kTryAgain) return;
      SetWord(base, gProfileEvent, 0);
      SetWord(base, gMsgBoxOpen, 1);
      SetVar(base, kVarSignedIn, Word(base, gProfileSignedIn));
      SetVar(base, kVarProfileEvent, 0);
    }
  }
  // A box opened above in this frame is up: opening another would clear the record the system
  // is about to complete. The storage change waits until that box has closed.
  if (Word(base, gStorageChanged) && !Word(base, gMsgBoxOpen)) {
    // An answer of 1 means the chosen device is still present or none was chosen, so the change is
    // dismissed without a box.
    if (rex::Call(ctx, base, GameCheckSaveDevice).u32() == 1) {
      SetWord(base, gStorageChanged, 0);
      return;
    }
    if (ShowBox(ctx, base, Word(base, gActivePad), kMsgBoxStorageTitle, kMsgBoxStorageText) == kTryAgain) return;
    SetWord(base, gMsgBoxOpen, 1);
    SetWord(base, gStorageChanged, 0);
  }
}

// Reports changes, not states: gProfileEvent becomes 1 only when the sign-in state or the profile
// differs from the last call. gSigninEvent tells which way it went, 1 for a sign-out and 2 for a
// sign-in.
PPC_FUNC(GameReadSignin) {
  SetWord(base, gProfileEvent, 0);
  int32_t pad = ActivePad(base);
  if (pad < 0) {
    SetWord(base, gProfileSignedIn, 0);
    SetWord(base, gProfileChanged, 0);
    SetWord(base, gSigninEvent, 0);
    return;
  }
  uint32_t state = rex::Call(ctx, base, Sys().XUserGetSigninState, uint32_t(pad));
  if (state == 0) {
    if (Word(base, gProfileSignedIn)) {
      SetWord(base, gProfileEvent, 1);
      SetWord(base, gSigninEvent, 1);
    }
    SetWord(base, gProfileSignedIn, 0);
    SetWord(base, gProfileChanged, 0);
    return;
  }
  if (!Word(base, gProfileSignedIn)) {
    SetWord(base, gProfileSignedIn, 1);
    SetWord(base, gProfileEvent, 1);
    SetWord(base, gSigninEvent, 2);
  }
  rex::GuestStackFrame frame(ctx, 48);
  std::memset(Host(base, frame.addr()), 0, 48);
  // When the id cannot be read the stored one is kept, and a sign-in event raised above still
  // stands.
  if (rex::Call(ctx, base, Sys().XUserGetSigninInfo, uint32_t(pad), kSigninInfoOfflineId, frame.addr()).u32() != 0)
    return;
  uint64_t id = rex::GuestRead64(base, frame.addr());
  // Catches a swap of profiles between two polls: the state is signed in both times, so only the
  // id shows it. A first sign-in also lands here when its id differs from the stored one.
  if (id != rex::GuestRead64(base, gProfileXuid.addr)) {
    rex::GuestWrite64(base, gProfileXuid.addr, id);
    SetWord(base, gProfileSignedIn, 1);
    SetWord(base, gProfileEvent, 1);
    SetWord(base, gProfileChanged, 1);
  }
}

PPC_FUNC(GameRefreshPresence) {
  int32_t pad = ActivePad(base);
  if (pad < 0 || rex::Call(ctx, base, Sys().XUserGetSigninState, uint32_t(pad)).u32() == 0) return;
  rex::Call(ctx, base, Sys().XUserSetContext, uint32_t(pad), kPresenceContext, Word(base, gPresenceValues, 0));
}

// Returns 0 both on success and when no controller is active; 1627 covers a number out of range
// and a refusal by the system.
PPC_FUNC(GameSetPresence) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  int32_t pad = ActivePad(base);
  if (pad < 0) return rex::Return(ctx, 0);
  if (n >= uint32_t(kPresenceCount)) {
    Log()->warn("GameSetPresence: presence {} is outside 0..{}; not set", int32_t(n), kPresenceCount - 1);
    return rex::Return(ctx, kFunctionFailed);
  }
  uint32_t value = Word(base, gPresenceValues, n);
  uint32_t r = rex::Call(ctx, base, Sys().XUserSetContext, uint32_t(pad), kPresenceContext, value);
  rex::Return(ctx, r == 0 ? 0 : kFunctionFailed);
}

// Returns 1 once the request is made, whatever the system answered. The caller then polls
// GameDeviceSelectorDone and asks GameGetSaveDevice for the outcome.
PPC_FUNC(GameShowDeviceSelector) {
  int32_t pad = ActivePad(base);
  if (pad < 0) return rex::Return(ctx, 0);
  Zero(base, gDeviceSelectOverlapped.addr, gDeviceSelectOverlapped.size);
  // Clearing the old choice makes a cancelled selector read as no device.
  SetWord(base, gSaveDevice, 0);
  // The size is taken from the full 64-bit register, as the selector expects a 64-bit byte count.
  uint64_t size = rex::Call(ctx, base, Sys().XContentCalculateSize, kSaveDataBytes, kSaveDataDirectories).r3;
  rex::Call(ctx, base, Sys().XShowDeviceSelectorUI, uint32_t(pad), kContentSavedGame, kSelectorFlags, size,
            gSaveDevice.addr, gDeviceSelectOverlapped.addr);
  rex::Return(ctx, 1);
}

// Anything but pending counts as done, a failure or cancel included, so this alone does not mean
// that a device was chosen.
PPC_FUNC(GameDeviceSelectorDone) { rex::Return(ctx, Status(base, gDeviceSelectOverlapped) != kIoPending ? 1 : 0); }

PPC_FUNC(GameGetSaveDevice) { rex::Return(ctx, Word(base, gSaveDevice) ? 1 : 0); }

// Without a controller or a chosen device there is nothing to lose, so the answer is 1 and no
// storage box appears.
PPC_FUNC(GameCheckSaveDevice) {
  int32_t pad = ActivePad(base);
  uint32_t device = Word(base, gSaveDevice);
  if (pad < 0 || !device) return rex::Return(ctx, 1);
  rex::Return(ctx, rex::Call(ctx, base, Sys().XContentGetDeviceState, device, 0u).u32() == 0 ? 1 : 0);
}

PPC_FUNC(GameShowAchievements) {
  int32_t pad = ActivePad(base);
  if (pad < 0 || !Word(base, gSaveDevice)) return;
  rex::Call(ctx, base, Sys().XamShowAchievementsUI, uint32_t(pad));
}

// Returns 1 only when the system accepted the write. Number n goes through the id table, so 30 is
// written as id 31.
PPC_FUNC(GameAwardAchievement) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  int32_t pad = ActivePad(base);
  if (pad < 0 || !Word(base, gSaveDevice)) return rex::Return(ctx, 0);
  if (n >= uint32_t(kAchievementCount)) {
    Log()->warn("GameAwardAchievement: achievement {} is outside 0..{}; not written", int32_t(n),
                kAchievementCount - 1);
    return rex::Return(ctx, 0);
  }
  SetWord(base, gAchievementRecord, uint32_t(pad), 0);
  SetWord(base, gAchievementRecord, Word(base, gAchievementIds, n), 1);
  uint32_t r = rex::Call(ctx, base, Sys().XUserWriteAchievements, 1u, gAchievementRecord.addr, 0u);
  rex::Return(ctx, r == 0 ? 1 : 0);
}

PPC_FUNC(GameCheckAchievements) {
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  switch (k) {
    case 0: {
      rex::GuestStackFrame frame(ctx, 16);
      uint32_t r = rex::Call(ctx, base, Sys().MsgReadRatio, frame.addr(), frame.addr() + 4);
      const uint32_t thresholds[4] = {2500, 5000, 7500, 10000};
      // Every threshold reached is awarded again on each call: 7600 awards 30, 31 and 32 but not
      // 33.
      for (uint32_t i = 0; i < 4; ++i)
        if (r >= thresholds[i]) Award(ctx, base, 30 + i);
      break;
    }
    case 1: {
      auto all = [&](std::initializer_list<uint32_t> flags) {
        for (uint32_t f : flags)
          if (!Flag(ctx, base, f)) return false;
        return true;
      };
      if (all({821, 822, 823, 825})) Award(ctx, base, 25);
      if (all({830, 831, 832, 833})) Award(ctx, base, 26);
      if (rex::Call(ctx, base, Sys().ScreenCollectionComplete).u32()) Award(ctx, base, 27);
      break;
    }
    case 2: {
      rex::GuestStackFrame frame(ctx, 16);
      // The quotient is rounded down, so 10000 needs every counted entry seen: 1199 of 1200 gives
      // 9991.
      if (rex::Call(ctx, base, GameCountCompletion, frame.addr(), frame.addr() + 4).u32() >= 10000)
        Award(ctx, base, 28);
      break;
    }
    default: break;
  }
}

// Returns the share seen in hundredths of a percent and writes both counts out. An entry named by
// two lists counts twice in each.
PPC_FUNC(GameCountCompletion) {
  rex::Args a(ctx, base);
  uint32_t seen_out = a.u32(1), total_out = a.u32(2);
  const uint8_t* seen_table = Host(base, Word(base, gSeenTable));
  uint32_t seen = 0, total = 0;
  for (int k = 0; k < kCompletionLists; ++k) {
    uint32_t list = rex::GuestRead32(base, gCompletionTable.addr + 4 * k);
    // The table has room for more lists than are filled, and an unused pointer is 0.
    if (!list) continue;
    uint32_t at = list + 2;  // the header word is not an entry
    uint32_t n = 0;
    for (;; at += 2, ++n) {
      if (n == kCompletionListMaxEntries || !rex::checked::CanRead(base, at, 2)) {
        Log()->error("completion list {} at {:#010x} has no terminator; counted to here", k, list);
        break;
      }
      uint16_t e = rex::GuestRead16(base, at);
      if (e == 0xFFFF) break;
      ++total;
      // An entry past the table has already been added to the total, so it keeps the result below
      // 10000.
      if (e < kSeenEntries) {
        if (seen_table[e]) ++seen;
      } else {
        Log()->warn("completion list {} names seen entry {}, past the table; taken as unseen", k, e);
      }
    }
  }
  rex::checked::Write32(base, seen_out, seen);
  rex::checked::Write32(base, total_out, total);
  // The product is 64-bit because seen * 10000 would overflow 32 bits beyond 429496 entries; with
  // nothing to count the result is 0 instead of a division by zero.
  rex::Return(ctx, total ? uint32_t(uint64_t(seen) * 10000 / total) : 0u);
}
