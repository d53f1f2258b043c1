// Server slots: eight slots of six server functions, each slot under its own lock, run by the
// middleware threads or by the caller according to the thread model.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Keeps the table of server functions and runs it slot by slot. PmwServerTablesInit must come
// first, because registering and running both enter the slot locks it creates. PmwServerAdd and
// PmwServerSet fill entries, and PmwServerRunSlot calls the filled entries of one slot and ORs
// their results. PmwServerExecute is the caller's pass, in which the thread model picks the slots
// to run.
PmwServerTable& Servers(uint8_t* base) { return rex::GuestRef<PmwServerTable>(base, gPmwServers); }

bool BadSlot(int32_t slot) { return slot < 0 || slot >= kPmwServerSlots; }

void Report(PPCContext& ctx, uint8_t* base, TextId id) { rex::Call(ctx, base, PmwErrorCallback, Text(id)); }

uint32_t NameOrDefault(uint32_t name) { return name ? name : Text(kTxtServerDefaultName); }

uint32_t RunSlot(PPCContext& ctx, uint8_t* base, int32_t slot) { return rex::Call(ctx, base, PmwServerRunSlot, slot); }

}  // namespace

// Lets a waiting caller run slot 4 itself, where PmwInitLibrary registers PmwServeStreams. It does
// nothing unless threads were started and the model is one of the two tested here.
void ServeStreamsForWait(PPCContext& ctx, uint8_t* base) {
  int32_t model = int32_t(rex::GuestRead32(base, gPmwThreadModel));
  bool threads = AtomicWord(base, gPmwStartCount).load() != 0;
  if (threads && (model == kThreadModelThreads || model == kThreadModelAtLoad)) RunSlot(ctx, base, 4);
}

// Sleeps one millisecond, so a loop that polls gives other threads time to run.
void WaitPoll(PPCContext& ctx, uint8_t* base) { rex::Call(ctx, base, Sleep, 1u); }

}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwServerTablesClear) {
  auto& t = Servers(base);
  for (int s = 0; s < kPmwServerSlots; ++s) {
    t.busy[s] = 0;
    // Only forgets the handle; PmwServerTablesFree deletes the locks before it calls this.
    t.locks[s] = 0;
  }
  // Registrations survive: only the locks and the hooks go.
  std::memset(rex::GuestHost(base, gPmwHookLock), 0, 16);
  // PmwSetTestAndSetHook refuses while a routine is installed, so a new one can be set only after
  // this.
  rex::GuestWrite32(base, gPmwTestAndSetHook, 0);
}

PPC_FUNC(PmwServerTablesInit) {
  // Only a count of 0 builds the locks; later calls just raise it, which leaves locks in use
  // untouched.
  if (int32_t(rex::GuestRead32(base, gPmwServerInitCount)) == 0) {
    rex::Call(ctx, base, PmwServerTablesClear);
    for (int s = 0; s < kPmwServerSlots; ++s) {
      uint32_t area = gPmwServers.addr + offsetof(PmwServerTable, lock_areas) + 32 * s;
      uint32_t lock = rex::Call(ctx, base, PmwCsInit, area, 32u);
      Servers(base).locks[s] = lock;
      if (!lock) {
        Report(ctx, base, kTxtSlotLockCreate);
        // Leaves before the count is raised, so the next call clears the tables and tries again.
        return;
      }
    }
  }
  rex::GuestWrite32(base, gPmwServerInitCount, rex::GuestRead32(base, gPmwServerInitCount) + 1);
}

PPC_FUNC(PmwServerTablesFree) {
  int32_t count = int32_t(rex::GuestRead32(base, gPmwServerInitCount)) - 1;
  rex::GuestWrite32(base, gPmwServerInitCount, uint32_t(count));
  // Each free pairs with one init: after two inits the first free only lowers the count from 2 to
  // 1.
  if (count != 0) return;
  for (int s = 0; s < kPmwServerSlots; ++s) rex::Call(ctx, base, PmwCsDelete, uint32_t(Servers(base).locks[s]));
  rex::Call(ctx, base, PmwServerTablesClear);
  auto& diag = rex::GuestRef<PmwCallbackSlot>(base, gPmwDiagCallback);
  // The diagnostic callback goes with the last user, so later reports no longer call it.
  diag.function = 0;
  diag.user = 0;
}

PPC_FUNC(PmwServerSlotLock) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  if (BadSlot(slot)) {
    Report(ctx, base, kTxtSlotLockBadSlot);
    return;
  }
  int32_t r = rex::Call(ctx, base, PmwCsEnter, uint32_t(Servers(base).locks[slot]));
  if (r < 0) LogText(ctx, base, kTxtSlotEnterFailed);
}

PPC_FUNC(PmwServerSlotUnlock) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  if (BadSlot(slot)) {
    Report(ctx, base, kTxtSlotUnlockBadSlot);
    return;
  }
  int32_t r = rex::Call(ctx, base, PmwCsLeave, uint32_t(Servers(base).locks[slot]));
  if (r < 0) LogText(ctx, base, kTxtSlotLeaveFailed);
}

// Returns the index of the entry it filled, or -1 for a bad slot or a full one. The hook lock is
// taken before the slot lock and released after it, as in PmwServerSet.
PPC_FUNC(PmwServerAdd) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t function = a.u32(2), argument = a.u32(3), name = a.u32(4);
  int32_t result = -1;
  rex::Call(ctx, base, PmwHookLockEnterCore, 1u);
  if (BadSlot(slot)) {
    Report(ctx, base, kTxtServerAddBadSlot);
  } else {
    rex::Call(ctx, base, PmwServerSlotLock, slot);
    for (int e = 0; e < kPmwServerEntries; ++e) {
      auto& entry = Servers(base).entries[slot][e];
      // A zero function marks a free entry, the same test PmwServerRunSlot uses to skip it.
      if (entry.function == 0) {
        entry.function = function;
        entry.argument = argument;
        entry.name = NameOrDefault(name);
        result = e;
        break;
      }
    }
    if (result < 0) Report(ctx, base, kTxtServerAddFull);
    rex::Call(ctx, base, PmwServerSlotUnlock, slot);
  }
  rex::Call(ctx, base, PmwHookLockLeaveCore, 1u);
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwServerSet) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1), index = a.s32(2);
  uint32_t function = a.u32(3), argument = a.u32(4), name = a.u32(5);
  rex::Call(ctx, base, PmwHookLockEnterCore, 1u);
  if (index < 0 || index >= kPmwServerEntries) {
    Report(ctx, base, kTxtServerSetBadEntry);
  } else if (BadSlot(slot)) {
    Report(ctx, base, kTxtServerSetBadSlot);
  } else {
    rex::Call(ctx, base, PmwServerSlotLock, slot);
    auto& entry = Servers(base).entries[slot][index];
    // An occupied entry is reported but still replaced.
    if (entry.function != 0) Report(ctx, base, kTxtServerSetOccupied);
    entry.function = function;
    entry.argument = argument;
    entry.name = NameOrDefault(name);
    rex::Call(ctx, base, PmwServerSlotUnlock, slot);
  }
  rex::Call(ctx, base, PmwHookLockLeaveCore, 1u);
}

PPC_FUNC(PmwSetServerWake) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t function = a.u32(2), argument = a.u32(3);
  rex::Call(ctx, base, PmwHookLockEnterCore, 1u);
  if (!BadSlot(slot)) {
    // Each slot has an 8-byte pair of function and argument: slot 6 sits at offsets 48 and 52. A
    // bad slot is ignored without a report.
    rex::GuestWrite32(base, gPmwWakeTable.addr + 8 * slot, function);
    rex::GuestWrite32(base, gPmwWakeTable.addr + 8 * slot + 4, argument);
  }
  rex::Call(ctx, base, PmwHookLockLeaveCore, 1u);
}

// Holds the slot lock while the functions run, so another thread that runs or registers on this
// slot waits until the pass is over.
PPC_FUNC(PmwServerRunSlot) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  rex::Call(ctx, base, PmwServerSlotLock, slot);
  uint32_t r = 0;
  // PmwServerSlotLock only reports a bad slot and returns, so the range is tested again before the
  // table is indexed.
  if (!BadSlot(slot)) {
    for (int e = 0; e < kPmwServerEntries; ++e) {
      auto& entry = Servers(base).entries[slot][e];
      uint32_t function = entry.function;
      if (!function) continue;
      // Set around each call, so it reads 1 while a function of this slot is running and 0 between
      // entries.
      Servers(base).busy[slot] = 1;
      r |= uint32_t(rex::CallIndirect(ctx, base, function, uint32_t(entry.argument)));
      Servers(base).busy[slot] = 0;
    }
  }
  rex::Call(ctx, base, PmwServerSlotUnlock, slot);
  // Counted after the unlock, so two threads may count one slot at once.
  if (!BadSlot(slot)) AtomicWord(base, gPmwServers.addr + offsetof(PmwServerTable, runs) + 4 * slot).add(1);
  rex::Return(ctx, r);
}

PPC_FUNC(PmwServerRunSlot0) { rex::Return(ctx, RunSlot(ctx, base, 0)); }
PPC_FUNC(PmwServerRunSlot1) { rex::Return(ctx, RunSlot(ctx, base, 1)); }
PPC_FUNC(PmwServerRunSlot2) { rex::Return(ctx, RunSlot(ctx, base, 2)); }
PPC_FUNC(PmwServerRunSlot3) { rex::Return(ctx, RunSlot(ctx, base, 3)); }
PPC_FUNC(PmwServerRunSlot4) { rex::Return(ctx, RunSlot(ctx, base, 4)); }
PPC_FUNC(PmwServerRunSlot5) { rex::Return(ctx, RunSlot(ctx, base, 5)); }
PPC_FUNC(PmwServerRunSlot6) { rex::Return(ctx, RunSlot(ctx, base, 6)); }
PPC_FUNC(PmwServerRunSlot7) { rex::Return(ctx, RunSlot(ctx, base, 7)); }

PPC_FUNC(PmwServerRunAll) {
  // Slots go in ascending order, so the players in slot 2 are served before the streams in slot 4.
  // The slot results are dropped.
  for (int s = 0; s < kPmwServerSlots; ++s) RunSlot(ctx, base, s);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwThreadsStarted) { rex::Return(ctx, AtomicWord(base, gPmwStartCount).load() != 0 ? 1 : 0); }

PPC_FUNC(PmwServerExecute) {
  switch (int32_t(rex::GuestRead32(base, gPmwThreadModel))) {
    case kThreadModelAtLoad:
      // Once threads are started the caller runs just slot 5; until then it has to run all the
      // slots itself.
      if (uint32_t(rex::Call(ctx, base, PmwThreadsStarted)) == 1) {
        RunSlot(ctx, base, 5);
      } else {
        rex::Call(ctx, base, PmwServerRunAll);
      }
      break;
    case kThreadModelSingle: rex::Call(ctx, base, PmwServerRunAll); break;
    case kThreadModelThreads: RunSlot(ctx, base, 5); break;
    case kThreadModelSlots6And7:
      RunSlot(ctx, base, 6);
      RunSlot(ctx, base, 7);
      break;
    default: break;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwExecuteServers) { rex::Call(ctx, base, PmwServerExecute); }
