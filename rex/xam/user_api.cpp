// Sign-in, presence and achievements of the one offline profile.
#include <cstring>
#include <ctime>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xam/records.h"
#include "rex/xam/xam.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"

namespace rex::xam {
namespace {

namespace err = rex::xapi::err;
// Sign-in state of a profile that is signed in; 0 stands for not signed in.
constexpr uint32_t kSignedInLocally = 1;

auto& Log() {
  static auto logger = rex::log::Get("xam");
  return logger;
}

// Delivers the result of work that is already done. Without a record it is the return value; with
// one it goes into the record and the call returns pending, for failures as well. An unknown user
// passed to XUserSetContextEx with a record thus gives pending, and the record holds kNoSuchUser.
uint32_t Finish(uint8_t* base, uint32_t xov, uint32_t result) {
  if (!xov) return result;
  if (!rex::checked::CanWrite(base, xov, sizeof(rex::xapi::X_XOVERLAPPED))) return err::kInvalidParameter;
  rex::xapi::CompleteXOverlapped(base, xov, result, 0);
  return err::kIoPending;
}

// Contexts are logged and not stored; only the user index can make this fail.
uint32_t SetContext(uint32_t user, uint32_t id, uint32_t value) {
  auto* xam = rex::GetService<XamSystem>();
  if (!xam || !xam->IsSignedIn(user)) return err::kNoSuchUser;
  Log()->info("user {}: context {:#x} = {}", user, id, value);
  return err::kSuccess;
}

}  // namespace
}  // namespace rex::xam

using namespace rex::xam;

PPC_FUNC(XUserGetSigninState) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1);
  auto* xam = rex::GetService<XamSystem>();
  rex::Return(ctx, xam && xam->IsSignedIn(user) ? kSignedInLocally : 0);
}

PPC_FUNC(XUserGetSigninInfo) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), out = a.u32(3);
  auto* xam = rex::GetService<XamSystem>();
  if (!xam || !xam->IsSignedIn(user)) return rex::Return(ctx, err::kNoSuchUser);
  if (!rex::checked::CanWrite(base, out, sizeof(X_XUSER_SIGNIN_INFO))) return rex::Return(ctx, err::kInvalidParameter);
  // Zeroed, so the flags, guest number and sponsor index that are not set below reach the title as
  // 0.
  X_XUSER_SIGNIN_INFO info{};
  // An id of 0xE00056789ABCDEF0 is split into 0xE0005678 and 0x9ABCDEF0.
  info.xuid_high = uint32_t(xam->profile().xuid >> 32);
  info.xuid_low = uint32_t(xam->profile().xuid);
  info.signin_state = kSignedInLocally;
  // Copies at most 15 characters; the sixteenth byte stays zero from the initialisation and ends
  // the name.
  std::strncpy(info.user_name, xam->profile().gamertag.c_str(), sizeof(info.user_name) - 1);
  std::memcpy(rex::GuestHost(base, out), &info, sizeof(info));
  rex::Return(ctx, err::kSuccess);
}

PPC_FUNC(XUserSetContext) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), id = a.u32(2), value = a.u32(3);
  rex::Return(ctx, SetContext(user, id, value));
}

PPC_FUNC(XUserSetContextEx) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), id = a.u32(2), value = a.u32(3), xov = a.u32(4);
  rex::Return(ctx, Finish(base, xov, SetContext(user, id, value)));
}

// Unlocks each entry of the list in turn. An entry for a user who is not signed in is skipped and
// makes the final result kNoSuchUser, while the other entries still unlock.
PPC_FUNC(XUserWriteAchievements) {
  rex::Args a(ctx, base);
  uint32_t count = a.u32(1), list = a.u32(2), xov = a.u32(3);
  auto* xam = rex::GetService<XamSystem>();
  // The limit of 64 entries keeps the byte count at 512 or less, so the multiplication cannot
  // overflow.
  if (!xam || count == 0 || count > 64 ||
      !rex::checked::CanRead(base, list, count * uint32_t(sizeof(X_XUSER_ACHIEVEMENT))))
    return rex::Return(ctx, Finish(base, xov, err::kInvalidParameter));
  uint32_t result = err::kSuccess;
  for (uint32_t i = 0; i < count; ++i) {
    auto& a = rex::GuestRef<X_XUSER_ACHIEVEMENT>(base, list + i * uint32_t(sizeof(X_XUSER_ACHIEVEMENT)));
    uint32_t user = a.user_index, id = a.achievement_id;
    if (!xam->IsSignedIn(user)) {
      result = err::kNoSuchUser;
      continue;
    }
    int64_t now = int64_t(std::time(nullptr));
    // False for an achievement unlocked earlier: the title may write it again and gets success,
    // but no second notice appears.
    if (xam->achievements().Unlock(id, now)) {
      Log()->info("achievement {} unlocked", id);
      xam->system_ui().AchievementUnlocked(id, now);
      xam->system_ui().ShowNotice("Achievement unlocked");
    }
  }
  // The record is completed after the whole list is handled, so a title that sees it finished
  // finds the unlocks made.
  rex::Return(ctx, Finish(base, xov, result));
}

PPC_FUNC(XamShowAchievementsUI) {
  rex::Args a(ctx, base);
  auto* xam = rex::GetService<XamSystem>();
  uint32_t user = a.u32(1);
  if (!xam || !xam->IsSignedIn(user)) return rex::Return(ctx, err::kNoSuchUser);
  // There is no asynchronous record here; success means the view was asked for, not that the
  // player has closed it.
  xam->system_ui().ShowAchievements(user);
  rex::Return(ctx, err::kSuccess);
}
