// The library frame: the global lock, error reports, the diagnostic text and the log.
#include <mutex>

#include "rex/core/log.h"
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// The report buffers are shared by every thread that reports, and the middleware threads report
// without the global lock. This lock is the innermost of all (it is taken under the family lock
// too), so it only guards the buffers and the callbacks that read them.
std::recursive_mutex& ReportLock() {
  static std::recursive_mutex m;
  return m;
}

PmwLockGlobal& LockGlobal(uint8_t* base) { return rex::GuestRef<PmwLockGlobal>(base, gPmwLock); }

void CallCallback(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t message) {
  auto& cb = rex::GuestRef<PmwCallbackSlot>(base, slot);
  uint32_t function = cb.function;
  if (function) rex::CallIndirect(ctx, base, function, uint32_t(cb.user), message);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwInitLock) {
  auto& g = LockGlobal(base);
  g.init_count = g.init_count + 1;
  if (g.init_count != 1) return;
  uint32_t record = rex::Call(ctx, base, PmwCsInit, gPmwLock.addr + 8, 32u);
  g.record = record;
  if (!record) LogText(ctx, base, kTxtLockInitFailed);
}

PPC_FUNC(PmwLock) {
  int32_t r = rex::Call(ctx, base, PmwCsEnter, uint32_t(LockGlobal(base).record));
  if (r < 0) LogText(ctx, base, kTxtLockEnterFailed);
}

PPC_FUNC(PmwUnlock) {
  int32_t r = rex::Call(ctx, base, PmwCsLeave, uint32_t(LockGlobal(base).record));
  if (r < 0) LogText(ctx, base, kTxtLockLeaveFailed);
}

PPC_FUNC(PmwLog) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(1);
  if (int32_t(rex::GuestRead32(base, gPmwLogLevel)) == -1) return;
  CallCallback(ctx, base, gPmwLogFunction, message);
}

// The log routine in force at load: the host's log of the middleware.
PPC_FUNC(PmwDefaultLog) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(2);
  rex::log::Get("pmw")->warn("{}", message ? Str(base, message) : "(null)");
}

PPC_FUNC(PmwErrorf) {
  rex::Args a(ctx, base);
  uint32_t format = a.u32(1);
  std::lock_guard lock(ReportLock());
  std::optional<rex::GuestStackFrame> frame;
  uint32_t va = BuildVaList(ctx, base, a, frame, 2);
  std::memset(rex::GuestHost(base, gPmwDiagText), 0, gPmwDiagText.size);
  rex::Call(ctx, base, PmwFormatV, gPmwDiagText.addr, gPmwDiagText.size, format, va);
  frame.reset();
  CallCallback(ctx, base, gPmwDiagCallback, gPmwDiagText);
  rex::Call(ctx, base, PmwLog, gPmwDiagText.addr);
}

PPC_FUNC(PmwErrorCallback) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(1);
  std::lock_guard lock(ReportLock());
  if (!message) {
    CallCallback(ctx, base, gPmwDiagCallback, 0);
    return;
  }
  rex::Call(ctx, base, PmwStrCopyN, gPmwDiagText.addr, gPmwDiagText.size, message, gPmwDiagText.size - 1);
  CallCallback(ctx, base, gPmwDiagCallback, gPmwDiagText);
  rex::Call(ctx, base, PmwLog, gPmwDiagText.addr);
}

PPC_FUNC(PmwReportError) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(1);
  std::lock_guard lock(ReportLock());
  uint32_t text = Text(kTxtNullReport);
  if (message) {
    rex::Call(ctx, base, PmwStrCopyN, gPmwErrorText.addr, gPmwErrorText.size, message, gPmwErrorText.size - 1);
    CallCallback(ctx, base, gPmwErrorCallback, gPmwErrorText);
    text = gPmwErrorText;
  }
  // Passed as an argument: a message is never read as a format.
  rex::Call(ctx, base, PmwErrorf, Text(kTxtFormatString), text);
}

PPC_FUNC(PmwReportError2) {
  rex::Args a(ctx, base);
  uint32_t first = a.u32(1), second = a.u32(2);
  std::lock_guard lock(ReportLock());
  uint32_t text = Text(kTxtNullReport);
  if (first && second) {
    rex::Call(ctx, base, PmwStrCopyN, gPmwErrorText.addr, gPmwErrorText.size, first, gPmwErrorText.size - 1);
    rex::Call(ctx, base, PmwStrCatN, gPmwErrorText.addr, gPmwErrorText.size, second, gPmwErrorText.size - 1);
    CallCallback(ctx, base, gPmwErrorCallback, gPmwErrorText);
    text = gPmwErrorText;
  }
  rex::Call(ctx, base, PmwErrorf, Text(kTxtFormatString), text);
}

PPC_FUNC(PmwErrorReset) {
  std::lock_guard lock(ReportLock());
  std::memset(rex::GuestHost(base, gPmwErrorText), 0, gPmwErrorText.size);
  auto& cb = rex::GuestRef<PmwCallbackSlot>(base, gPmwErrorCallback);
  cb.function = 0;
  cb.user = 0;
}

PPC_FUNC(PmwReportFromCallback) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(2);
  rex::Call(ctx, base, PmwReportError, message);
}

PPC_FUNC(PmwRingErrorReport) { rex::Call(ctx, base, PmwCallErrorCallbacks, Text(kTxtRingRegionError)); }

PPC_FUNC(PmwReportError64) {
  rex::Args a(ctx, base);
  uint32_t first = a.u32(1), second = a.u32(2);
  rex::GuestStackFrame frame(ctx, 64);
  uint32_t buffer = frame.addr();
  rex::Call(ctx, base, PmwStrCopy, buffer, 64u, first);
  rex::Call(ctx, base, PmwStrCat, buffer, 64u, second);
  rex::Call(ctx, base, PmwCallErrorCallbacks, buffer);
}
