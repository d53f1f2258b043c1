// The hook lock, whose locking is done by hooks the embedding system may install, and the
// library's test-and-set.
#include "title/pmw/internal.h"

namespace {
PmwHookLock& Hooks(uint8_t* base) { return rex::GuestRef<PmwHookLock>(base, gPmwHookLock); }
}  // namespace

PPC_FUNC(PmwSetEnterHook) {
  auto& h = Hooks(base);
  h.enter = ctx.r3.u32;
  h.enter_user = ctx.r4.u32;
}

PPC_FUNC(PmwSetLeaveHook) {
  auto& h = Hooks(base);
  h.leave = ctx.r3.u32;
  h.leave_user = ctx.r4.u32;
}

PPC_FUNC(PmwHookLockEnterCore) {
  uint32_t tag = ctx.r3.u32;
  auto& h = Hooks(base);
  uint32_t enter = h.enter;
  if (!enter) return;
  rex::CallIndirect(ctx, base, enter, uint32_t(h.enter_user));
  // Only the hook-provided lock guards the count and the owner.
  if (h.nesting == 0) h.owner = tag;
  h.nesting = h.nesting + 1;
}

PPC_FUNC(PmwHookLockLeaveCore) {
  uint32_t tag = ctx.r3.u32;
  auto& h = Hooks(base);
  uint32_t leave = h.leave;
  if (!leave) return;
  h.nesting = h.nesting - 1;
  if (h.nesting == 0) {
    uint32_t owner = h.owner;
    if (owner != tag) rex::Call(ctx, base, PmwErrorf, pmw::Text(pmw::kTxtHookOwner), owner);
    h.owner = 0;
  }
  rex::CallIndirect(ctx, base, leave, uint32_t(h.leave_user));
}

PPC_FUNC(PmwHookLockEnter) { rex::Call(ctx, base, PmwHookLockEnterCore, 1u); }

PPC_FUNC(PmwHookLockLeave) { rex::Call(ctx, base, PmwHookLockLeaveCore, 1u); }

PPC_FUNC(PmwSetTestAndSetHook) {
  uint32_t function = ctx.r3.u32;
  if (rex::GuestRead32(base, gPmwTestAndSetHook) != 0) {
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestWrite32(base, gPmwTestAndSetHook, function);
  rex::Return(ctx, 1);
}

PPC_FUNC(PmwTestAndSet) {
  uint32_t word = ctx.r3.u32;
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
  uint32_t word = ctx.r3.u32;
  uint32_t old = pmw::AtomicWord(base, word).exchange(1);
  rex::Return(ctx, old == 0 ? 1 : 0);
}
