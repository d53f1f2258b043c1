#pragma once
// Helpers shared by the stream, file and directory sources.
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"
#include "title/pmw/play/players.h"

namespace quarn::pmw {

// Holds the global lock for one operation; the operation's result in r3 survives the unlock.
class LockGuard {
 public:
  LockGuard(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) { rex::Call(ctx, base, PmwLock); }
  ~LockGuard() {
    uint64_t result = ctx_.r3.u64;
    rex::Call(ctx_, base_, PmwUnlock);
    ctx_.r3.u64 = result;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

inline PmwStreamObject& StreamAt(uint8_t* base, uint32_t stream) {
  return rex::GuestRef<PmwStreamObject>(base, stream);
}
inline PmwFileHandle& HandleAt(uint8_t* base, uint32_t handle) { return rex::GuestRef<PmwFileHandle>(base, handle); }

inline void Return64(PPCContext& ctx, int64_t v) { ctx.r3.s64 = v; }

// Calls operation `op` of a ring object's operations table.
template <typename... A>
rex::CallResult RingOp(PPCContext& ctx, uint8_t* base, uint32_t ring, PmwOpIndex op, A... args) {
  uint32_t table = rex::GuestRead32(base, ring);
  return rex::CallIndirect(ctx, base, rex::GuestRead32(base, table + 4 * uint32_t(op)), ring, args...);
}

inline void Report(PPCContext& ctx, uint8_t* base, TextId id) { rex::Call(ctx, base, PmwReportError, Text(id)); }

inline void NullHook(PPCContext& ctx, uint8_t* base) { rex::Call(ctx, base, PmwNullHook); }

}  // namespace quarn::pmw
