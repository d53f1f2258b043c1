// The operating-system layer: critical sections in caller storage, the object family lock and
// 64-bit file size and position helpers over the system library's 32-bit calls.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {
// Wraps the system's critical sections and 32-bit file calls for the rest of the library.
// PmwCsInit builds a record in storage the caller keeps and returns its address as the handle that
// enter, leave and delete take; a null handle is logged and refused. The family lock is one such
// record, made on the first init. The file helpers carry the high half of a 64-bit value through a
// stack word and return 1 on success, 0 on failure.
constexpr uint32_t kCsAreaMin = 32;
constexpr uint32_t kCsRecordSize = 28;

PmwFamilyLockGlobal& FamilyLock(uint8_t* base) { return rex::GuestRef<PmwFamilyLockGlobal>(base, gPmwFamilyLock); }
}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwCsInit) {
  rex::Args a(ctx, base);
  uint32_t area = a.u32(1), size = a.u32(2);
  if (!area) {
    LogText(ctx, base, kTxtCsNullArea);
    rex::Return(ctx, 0);
    return;
  }
  if (size < kCsAreaMin) {
    LogText(ctx, base, kTxtCsSmallArea);
    rex::Return(ctx, 0);
    return;
  }
  // Rounding up to 4 costs at most 3 bytes, and 3 + 28 fits the 32-byte minimum: area 0x1001 gives
  // handle 0x1004, and the record ends at 0x1020, within the area.
  uint32_t handle = (area + 3) & ~3u;
  std::memset(rex::GuestHost(base, handle), 0, kCsRecordSize);
  rex::Call(ctx, base, RtlInitializeCriticalSection, handle);
  rex::Return(ctx, handle);
}

PPC_FUNC(PmwCsDelete) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  if (!handle) {
    LogText(ctx, base, kTxtCsDeleteNull);
    return;
  }
  // Wipes the record in place, so no thread may hold the lock or wait on it at this point.
  std::memset(rex::GuestHost(base, handle), 0, kCsRecordSize);
}

PPC_FUNC(PmwCsEnter) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  if (!handle) {
    LogText(ctx, base, kTxtCsEnterNull);
    rex::ReturnS(ctx, -1);
    return;
  }
  rex::Call(ctx, base, RtlEnterCriticalSection, handle);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwCsLeave) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  if (!handle) {
    LogText(ctx, base, kTxtCsLeaveNull);
    rex::ReturnS(ctx, -1);
    return;
  }
  rex::Call(ctx, base, RtlLeaveCriticalSection, handle);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwCallErrorCallbacks) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(1);
  rex::Call(ctx, base, PmwErrorCallback, message);
}

PPC_FUNC(PmwFamilyLockInit) {
  auto& g = FamilyLock(base);
  g.init_count = g.init_count + 1;
  // Later calls only count; building the record again would wipe a lock that may be held.
  if (g.init_count != 1) return;
  g.handle = 0;
  uint32_t handle = rex::Call(ctx, base, PmwCsInit, gPmwFamilyLock.addr, 32u);
  g.handle = handle;
  if (!handle) LogText(ctx, base, kTxtFamilyLockInit);
}

PPC_FUNC(PmwFamilyLock) {
  int32_t r = rex::Call(ctx, base, PmwCsEnter, uint32_t(FamilyLock(base).handle));
  if (r < 0) LogText(ctx, base, kTxtFamilyLockFailed);
}

PPC_FUNC(PmwFamilyUnlock) {
  int32_t r = rex::Call(ctx, base, PmwCsLeave, uint32_t(FamilyLock(base).handle));
  if (r < 0) LogText(ctx, base, kTxtFamilyUnlockFailed);
}

PPC_FUNC(PmwOsFileSize64) {
  rex::Args a(ctx, base);
  uint32_t file = a.u32(1), out = a.u32(2);
  if (!file || !out) {
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t high_addr = frame.addr();
  rex::GuestWrite32(base, high_addr, 0);
  uint32_t low = rex::Call(ctx, base, GetFileSize, file, high_addr);
  // 0xFFFFFFFF is also a valid low half, as in a size of 0x1FFFFFFFF, so the last error decides.
  if (low == 0xFFFFFFFFu && uint32_t(rex::Call(ctx, base, GetLastError)) != 0) {
    rex::Return(ctx, 0);
    return;
  }
  uint64_t high = rex::GuestRead32(base, high_addr);
  rex::GuestWrite64(base, out, (high << 32) | low);
  rex::Return(ctx, 1);
}

PPC_FUNC(PmwOsFileSeek64) {
  rex::Args a(ctx, base);
  uint32_t file = a.u32(1);
  int64_t distance = int64_t(a.u64(2));
  uint32_t out = a.u32(3), method = a.u32(4);
  if (!file) {
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t high_addr = frame.addr();
  // This word goes both ways: SetFilePointer reads the upper half of the distance from it and
  // writes back the upper half of the new position.
  rex::GuestWrite32(base, high_addr, uint32_t(uint64_t(distance) >> 32));
  uint32_t low = rex::Call(ctx, base, SetFilePointer, file, uint32_t(uint64_t(distance)), high_addr, method);
  if (low == 0xFFFFFFFFu && uint32_t(rex::Call(ctx, base, GetLastError)) != 0) {
    rex::Return(ctx, 0);
    return;
  }
  if (out) {
    uint64_t high = rex::GuestRead32(base, high_addr);
    rex::GuestWrite64(base, out, (high << 32) | low);
  }
  rex::Return(ctx, 1);
}
