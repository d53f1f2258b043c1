// The system dialogs: message box, storage device selector, disc-read error, and the result
// call of their asynchronous records.
#include "rex/core/call.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xam/records.h"
#include "rex/xam/xam.h"
#include "rex/xapi/content.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"

namespace rex::xam {
namespace {
namespace err = rex::xapi::err;
using rex::xapi::X_XOVERLAPPED;
// Result of the device selector when no storage device is present.
constexpr uint32_t kErrorCancelled = 1223;
constexpr uint32_t kMaxButtons = 3;
// Limit for each string of a box, in 16-bit units.
constexpr uint32_t kMaxText = 1024;

auto& Log() {
  static auto logger = rex::log::Get("xam");
  return logger;
}

// A box's text: none for a null address; an unreadable or unterminated one is shown empty.
std::string BoxText(uint8_t* base, uint32_t addr, const char* what) {
  std::string out;
  if (addr && !rex::ReadGuestWideString(base, addr, kMaxText, out))
    Log()->warn("XShowMessageBoxUI: {} at 0x{:08X} is unreadable or longer than {} units", what, addr, kMaxText);
  return out;
}
}  // namespace
}  // namespace rex::xam

using namespace rex::xam;

PPC_FUNC(XShowMessageBoxUI) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1), title = a.u32(2), text = a.u32(3), count = a.u32(4), buttons = a.u32(5);
  uint32_t focus = a.u32(6), flags = a.u32(7), result = a.u32(8), xov = a.u32(9);
  auto* xam = rex::GetService<XamSystem>();
  // Everything is checked before the box slot is taken, so a rejected call leaves the slot free.
  // `buttons` is an array of `count` 32-bit string addresses, 12 bytes for three buttons, and
  // `focus` is an index into it: with two buttons it may be 0 or 1.
  if (!xam || count == 0 || count > kMaxButtons || focus >= count ||
      !rex::checked::CanWrite(base, xov, sizeof(X_XOVERLAPPED)) || !rex::checked::CanRead(base, buttons, 4 * count) ||
      (result && !rex::checked::CanWrite(base, result, sizeof(X_MESSAGEBOX_RESULT))))
    return rex::Return(ctx, err::kInvalidParameter);
  if (!xam->TryOpenMessageBox()) return rex::Return(ctx, err::kAccessDenied);  // one is up: try again later

  // The request owns copies of the strings, so showing the box later does not depend on the title
  // keeping its text in place.
  MessageBoxRequest req;
  req.user = user;
  req.title = BoxText(base, title, "title");
  req.text = BoxText(base, text, "text");
  for (uint32_t i = 0; i < count; ++i)
    req.buttons.push_back(BoxText(base, rex::GuestRead32(base, buttons + 4 * i), "button"));
  req.focus_button = focus;
  req.flags = flags;

  // The record must be pending before the box is shown: the default UI answers inside
  // ShowMessageBox, and beginning the record afterwards would overwrite its completion.
  rex::xapi::BeginXOverlapped(base, xov);
  xam->SetSystemUiVisible(true);
  xam->system_ui().ShowMessageBox(req, [xam, base, result, xov, count](uint32_t button) {
    // An answer outside the box's own buttons counts as the first one.
    if (button >= count) button = 0;
    if (result) {
      // Clears the whole record first, so the passcode reads as zeros.
      rex::GuestRef<X_MESSAGEBOX_RESULT>(base, result) = X_MESSAGEBOX_RESULT{};
      rex::GuestRef<X_MESSAGEBOX_RESULT>(base, result).button_pressed = button;
    }
    // Free for the next box before the title can see this one closed.
    xam->CloseMessageBox();
    // The record is completed last. A title that sees it finished finds the result written and the
    // hidden state already set, and may then reuse the record's memory.
    xam->SetSystemUiVisible(false);
    rex::xapi::CompleteXOverlapped(base, xov, err::kSuccess, 0);
  });
  // Returned even when the box has already been answered; the title learns the outcome from the
  // record.
  rex::Return(ctx, err::kIoPending);
}

PPC_FUNC(XShowDeviceSelectorUI) {
  rex::Args a(ctx, base);
  // Position 4 is the 64-bit byte count, in one register.
  uint32_t user = a.u32(1), device_ptr = a.u32(5), xov = a.u32(6);
  // The size is only logged; it plays no part in choosing the device.
  uint64_t bytes = a.u64(4);
  auto* xam = rex::GetService<XamSystem>();
  if (!xam || !xam->IsSignedIn(user) || !rex::checked::CanWrite(base, device_ptr, 4) ||
      (xov && !rex::checked::CanWrite(base, xov, sizeof(X_XOVERLAPPED))))
    return rex::Return(ctx, err::kInvalidParameter);
  // Writes the device id, or 0 with the cancelled result when there is no file system, no content
  // manager or no device. It captures values, because the scheduled job runs after this call has
  // returned.
  auto choose = [base, device_ptr]() {
    auto* fsys = rex::GetService<rex::xapi::FileSystem>();
    bool present = fsys && fsys->content() && fsys->content()->DevicePresent(rex::xapi::ContentManager::kDeviceId);
    rex::GuestWrite32(base, device_ptr, present ? rex::xapi::ContentManager::kDeviceId : 0);
    return present ? err::kSuccess : kErrorCancelled;
  };
  Log()->info("storage device selector for user {} ({} bytes)", user, bytes);
  // Without a record the choice is made at once and its result returned directly, with no system
  // UI shown or hidden.
  if (!xov) return rex::Return(ctx, choose());
  // Pending and visible are both set before the job is queued, since the scheduler thread may run
  // it at any moment afterwards.
  rex::xapi::BeginXOverlapped(base, xov);
  xam->SetSystemUiVisible(true);
  // The one device is chosen on a later frame, as a player would close the selector.
  xam->scheduler().After(xam->config().selector_delay, [xam, base, xov, choose] {
    uint32_t r = choose();
    xam->SetSystemUiVisible(false);
    rex::xapi::CompleteXOverlapped(base, xov, r, 0);
  });
  rex::Return(ctx, err::kIoPending);
}

// The first word of the record is its status: pending while the operation runs, then the final
// result, which this call returns.
PPC_FUNC(XGetOverlappedResult) {
  rex::Args a(ctx, base);
  uint32_t xov = a.u32(1), result_ptr = a.u32(2), wait = a.u32(3);
  if (!rex::checked::CanWrite(base, xov, sizeof(X_XOVERLAPPED))) return rex::Return(ctx, err::kInvalidParameter);
  uint32_t r = rex::xapi::LoadGuestWordAcquire(base, xov);
  if (r == err::kIoPending) {
    // A caller that does not wait gets "incomplete" here, not the pending code stored in the
    // record.
    if (!wait) return rex::Return(ctx, err::kIoIncomplete);
    rex::xapi::WaitWhileWord(base, xov, err::kIoPending);
    // Read again, because `r` still holds the pending value from before the wait.
    r = rex::xapi::LoadGuestWordAcquire(base, xov);
  }
  // Read after the status word has been loaded with acquire order, so the value belongs to the
  // finished operation. An unwritable address is skipped and does not fail the call.
  if (result_ptr && rex::checked::CanWrite(base, result_ptr, 4))
    rex::GuestWrite32(base, result_ptr, rex::GuestRef<X_XOVERLAPPED>(base, xov).internal_high);
  rex::Return(ctx, r);
}

// Never returns: shows the message, asks the program to end, and stops the calling thread.
PPC_FUNC(XShowDirtyDiscErrorUI) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1);
  const std::string text = "The disc could not be read. The game cannot continue and will now close.";
  Log()->error("disc read error (user {}): ending the title", user);
  if (auto* xam = rex::GetService<XamSystem>()) {
    // Not undone in this call, so the title reads idle pads while the program shuts down.
    xam->SetSystemUiVisible(true);
    xam->system_ui().ShowDiscError(text);
    if (xam->request_quit) xam->request_quit();
  }
  // Unwinds this guest thread only; ending the program is left to request_quit. It is thrown
  // without a XamSystem too, so the title's code after the call does not run.
  throw rex::GuestThreadAbort("disc read error", 0);
}
