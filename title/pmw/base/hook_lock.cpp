// The hook lock, whose locking is done by hooks the embedding system may install, and the
// library's test-and-set.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {
PmwHookLock& Hooks(uint8_t* base) { return rex::GuestRef<PmwHookLock>(base, gPmwHookLock); }
}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwSetEnterHook) {
  rex::Args a(ctx, base);
  auto& h = Hooks(base);
  h.enter = a.u32(1);
  h.enter_user = a.u32(2);
}

PPC_FUNC(PmwSetLeaveHook) {
  rex::Args a(ctx, base);
  auto& h = Hooks(base);
  h.leave = a.u32(1);
  h.leave_user = a.u32(2);
}

PPC_FUNC(PmwHookLockEnterCore) {
  rex::Args a(ctx, base);
  uint32_t tag = a.u32(1);
  auto& h = Hooks(base);
  uint32_t enter = h.enter;
  if (!enter) return;
  rex::CallIndirect(ctx, base, enter, uint32_t(h.enter_user));
  // Only the hook-provided lock guards the count and the owner.
  if (h.nesting == 0) h.owner = tag;
  h.nesting = h.nesting + 1;
}

PPC_FUNC(PmwHookLockLeaveCore) {
  rex::Args a(ctx, base);
  uint32_t tag = a.u32(1);
  auto& h = Hooks(base);
  uint32_t leave = h.leave;
  if (!leave) return;
  h.nesting = h.nesting - 1;
  if (h.nesting == 0) {
    uint32_t owner = h.owner;
    if (owner != tag) rex::Call(ctx, base, PmwErrorf, Text(kTxtHookOwner), owner);
    h.owner = 0;
  }
  rex::CallIndirect(ctx, base, leave, uint32_t(h.leave_user));
}

PPC_FUNC(PmwHookLockEnter) { rex::Call(ctx, base, PmwHookLockEnterCore, 1u); }

PPC_FUNC(PmwHookLockLeave) { rex::Call(ctx, base, PmwHookLockLeaveCore, 1u); }

PPC_FUNC(PmwSetTestAndSetHook) {
  rex::Args a(ctx, base);
  uint32_t function = a.u32(1);
  if (rex::GuestRead32(base, gPmwTestAndSetHook) != 0) {
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestWrite32(base, gPmwTestAndSetHook, function);
  rex::Return(ctx, 1);
}

PPC_FUNC(PmwTestAndSet) {
  rex::Args a(ctx, base);
  uint32_t word = a.u32(1);
  uint32_t hook = rex::GuestRead32(base, gPmwTestAndSetHook);
  if (hook) {
    uint32_t r = rex::CallIndirect(ctx, base, hook, word);
    rex::Return(ctx, r);
    return;
  }
  // Without an atomic routine the library runs on one thread: a plain read and write will do.
  rex::Call(ctx, base, PmwHookLockEnterCore, 1u);
  uint32_t old = rex::GuestRead32(base, word);
  rex::GuestWrite32(base, word, 1);
  rex::Call(ctx, base, PmwHookLockLeaveCore, 1u);
  rex::Return(ctx, old != 1 ? 1 : 0);
}

PPC_FUNC(PmwAtomicExchange) {
  rex::Args a(ctx, base);
  uint32_t word = a.u32(1);
  uint32_t old = AtomicWord(base, word).exchange(1);
  rex::Return(ctx, old == 0 ? 1 : 0);
}
