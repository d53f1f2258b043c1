// The hook lock, test-and-set, and the server slots with their execution by thread model.
#include "tests/title/pmw/pmw_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Starts without hooks, as the lock behaves differently then; tests that need the hooks call
// InstallHooks first.
class PmwHookTest : public PmwTest {
 protected:
  PmwHookTest() { CaptureLog(); }
  void InstallHooks() {
    env.Call(PmwSetEnterHook, kEnterHookFn, 0u);
    env.Call(PmwSetLeaveHook, kLeaveHookFn, 0u);
  }
  // A view of the guest record itself, so each read after a call sees the current owner and
  // nesting.
  PmwHookLock& hooks = Ref<PmwHookLock>(gPmwHookLock);
};

TEST_F(PmwHookTest, WithoutHooksNothingCountsOrReports) {
  env.Call(PmwHookLockEnter);
  env.Call(PmwHookLockEnter);
  // The tag does not match any entry, yet without hooks this is neither counted nor reported.
  env.Call(PmwHookLockLeaveCore, 2u);
  EXPECT_EQ(int32_t(hooks.nesting), 0);
  EXPECT_EQ(uint32_t(hooks.owner), 0u);
  EXPECT_TRUE(Recorder().log.empty());
}

// Both hooks run for every nested entry and leave, not just for the outermost pair. The owner is
// kept until the nesting is back at 0.
TEST_F(PmwHookTest, NestedEntriesCallEachHookAndUnwindToZero) {
  InstallHooks();
  env.Call(PmwHookLockEnterCore, 1u);
  env.Call(PmwHookLockEnterCore, 1u);
  EXPECT_EQ(int32_t(hooks.nesting), 2);
  EXPECT_EQ(uint32_t(hooks.owner), 1u);
  env.Call(PmwHookLockLeaveCore, 1u);
  env.Call(PmwHookLockLeaveCore, 1u);
  EXPECT_EQ(Recorder().enter_hooks, 2);
  EXPECT_EQ(Recorder().leave_hooks, 2);
  EXPECT_EQ(int32_t(hooks.nesting), 0);
  EXPECT_EQ(uint32_t(hooks.owner), 0u);
  EXPECT_TRUE(Recorder().log.empty());
}

TEST_F(PmwHookTest, LeavingWithAnotherTagReportsTheOwnerOnce) {
  InstallHooks();
  env.Call(PmwHookLockEnterCore, 1u);
  // Entered with tag 1 and left with tag 2. The mismatch is reported with the owner's tag, but the
  // leave still goes through: the owner is cleared and the leave hook runs.
  env.Call(PmwHookLockLeaveCore, 2u);
  ASSERT_EQ(Recorder().log.size(), 1u);
  EXPECT_NE(Recorder().log[0].find("(owner 1)"), std::string::npos) << Recorder().log[0];
  EXPECT_EQ(uint32_t(hooks.owner), 0u);
  EXPECT_EQ(Recorder().leave_hooks, 1);
}

TEST_F(PmwHookTest, TestAndSetHookIsSetOnce) {
  uint32_t first = rex::GuestAddressOf(base, PmwAtomicExchange);
  EXPECT_EQ(uint32_t(env.Call(PmwSetTestAndSetHook, first)), 1u);
  // A second routine is refused with 0 even though it differs from the first, and the stored
  // address stays as it was.
  EXPECT_EQ(uint32_t(env.Call(PmwSetTestAndSetHook, kLogFn)), 0u);
  EXPECT_EQ(rex::GuestRead32(base, gPmwTestAndSetHook), first);
}

TEST_F(PmwHookTest, TestAndSetTakesAFreeWordOnlyWithAndWithoutTheAtomicRoutine) {
  // The plain path has to go first: once the hook is set, nothing in this loop takes it out again.
  for (bool atomic : {false, true}) {
    if (atomic) env.Call(PmwSetTestAndSetHook, rex::GuestAddressOf(base, PmwAtomicExchange));
    // Each pass uses a word of its own, 4 bytes apart.
    uint32_t word = kScratch + (atomic ? 4 : 0);
    env.Write32(word, 0);
    // The result tells whether the caller took the word: 1 when it was 0 before, 0 when it was set
    // already. The word holds 1 in both cases.
    EXPECT_EQ(uint32_t(env.Call(PmwTestAndSet, word)), 1u) << atomic;
    EXPECT_EQ(env.Read32(word), 1u);
    EXPECT_EQ(uint32_t(env.Call(PmwTestAndSet, word)), 0u) << atomic;
    EXPECT_EQ(env.Read32(word), 1u);
  }
}

// Sets up the server tables once, so the init count is 1 when a test begins, and records the
// diagnostic reports through which bad arguments are told.
class PmwServerTest : public PmwTest {
 protected:
  PmwServerTest() {
    CaptureLog();
    Ref<PmwCallbackSlot>(gPmwDiagCallback) = {kDiagFn, 0};
    env.Call(PmwServerTablesInit);
  }
  // A server that counts its runs in run_count[index] and gives `result`.
  uint32_t Server(int index, uint32_t result) {
    // Every index has its own guest address, which lets a test check by address which server an
    // entry holds. The index and result are captured by value, as they outlive this call.
    return Closure(index, [this, index, result](PPCContext&, uint8_t*, uint32_t arg) {
      ++runs[index];
      args[index] = arg;
      return result;
    });
  }
  // The table has 8 slots of 6 entries; the indexes are not checked here.
  PmwServerEntry& Entry(int slot, int e) { return Ref<PmwServerTable>(gPmwServers).entries[slot][e]; }
  int runs[32] = {};
  uint32_t args[32] = {};
};

TEST_F(PmwServerTest, AddFillsTheFirstFreeEntryAndRefusesAFullSlot) {
  // Add returns the index of the entry it filled. Each server gets its index as argument, so the
  // loop further down can prove that the refused seventh add overwrote none of them.
  for (int e = 0; e < 6; ++e) EXPECT_EQ(int32_t(env.Call(PmwServerAdd, 3, Server(e, 0), uint32_t(e), 0u)), e);
  // A null name is replaced by the address of the default name.
  EXPECT_EQ(uint32_t(Entry(3, 0).name), pmw::TextAddr(pmw::kTxtServerDefaultName));
  EXPECT_EQ(int32_t(env.Call(PmwServerAdd, 3, Server(6, 0), 99u, 0u)), -1);
  EXPECT_EQ(Recorder().diag, std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtServerAddFull))});
  for (int e = 0; e < 6; ++e) EXPECT_EQ(uint32_t(Entry(3, e).argument), uint32_t(e));
  // Slots run from 0 to 7, so 8 and -1 are refused with the same -1 as a full slot.
  EXPECT_EQ(int32_t(env.Call(PmwServerAdd, 8, Server(7, 0), 0u, 0u)), -1);
  EXPECT_EQ(int32_t(env.Call(PmwServerAdd, -1, Server(7, 0), 0u, 0u)), -1);
}

TEST_F(PmwServerTest, SetChecksTheEntryBeforeTheSlotAndReplacesAnOccupiedEntry) {
  struct Case {
    int32_t slot, entry;
    pmw::TextId report;
  } refused[] = {
      {2, 6, pmw::kTxtServerSetBadEntry},
      {9, 6, pmw::kTxtServerSetBadEntry},  // both bad: only the entry is reported
      {9, 0, pmw::kTxtServerSetBadSlot},
      {2, -1, pmw::kTxtServerSetBadEntry},
  };
  for (const auto& c : refused) {
    Recorder().Clear();
    env.Call(PmwServerSet, c.slot, c.entry, Server(0, 0), 0u, 0u);
    EXPECT_EQ(Recorder().diag, std::vector<std::string>{Text(pmw::TextAddr(c.report))}) << c.slot << "/" << c.entry;
  }
  // None of the refused calls may have stored a function anywhere in the table.
  for (int s = 0; s < 8; ++s)
    for (int e = 0; e < 6; ++e) EXPECT_EQ(uint32_t(Entry(s, e).function), 0u);

  Recorder().Clear();
  PutText(kScratch, "named");
  env.Call(PmwServerSet, 2, 1, Server(0, 0), 5u, kScratch);
  EXPECT_TRUE(Recorder().diag.empty());
  // The entry is occupied now. Unlike the bad indexes above, this is only reported and not
  // refused: the new function, argument and default name all take effect.
  env.Call(PmwServerSet, 2, 1, Server(1, 0), 6u, 0u);
  EXPECT_EQ(Recorder().diag, std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtServerSetOccupied))});
  // Closure 1 lies 4 bytes after the base, so this is the second server and not the first.
  EXPECT_EQ(uint32_t(Entry(2, 1).function), kClosureBase + 4);
  EXPECT_EQ(uint32_t(Entry(2, 1).argument), 6u);
  EXPECT_EQ(uint32_t(Entry(2, 1).name), pmw::TextAddr(pmw::kTxtServerDefaultName));
}

TEST_F(PmwServerTest, RunSlotOrsTheResultsAndCountsTheRun) {
  // An empty slot gives 0, but the run is counted all the same.
  EXPECT_EQ(uint32_t(env.Call(PmwServerRunSlot, 1)), 0u);
  env.Call(PmwServerAdd, 1, Server(0, 0), 10u, 0u);
  env.Call(PmwServerAdd, 1, Server(1, 0), 11u, 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwServerRunSlot, 1)), 0u);
  // The two entries are replaced by servers that return 2 and 1. Their OR is 3, which neither of
  // them gives alone.
  env.Call(PmwServerSet, 1, 0, Server(2, 2), 12u, 0u);
  env.Call(PmwServerSet, 1, 1, Server(3, 1), 13u, 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwServerRunSlot, 1)), 3u);
  EXPECT_EQ(runs[2], 1);
  EXPECT_EQ(args[3], 13u);
  // Three runs so far: the empty one, the one with zero results and the last one.
  EXPECT_EQ(uint32_t(Ref<PmwServerTable>(gPmwServers).runs[1]), 3u);
  // The busy mark must be gone after a run.
  EXPECT_EQ(uint32_t(Ref<PmwServerTable>(gPmwServers).busy[1]), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwServerRunSlot7)), 0u);
}

TEST_F(PmwServerTest, ExecuteRunsTheSlotsOfTheThreadModel) {
  for (int s = 0; s < 8; ++s) env.Call(PmwServerAdd, s, Server(s, 1), 0u, 0u);
  // Models -1 and 1 run all slots, 2 runs slot 5, 3 runs slots 6 and 7, and the others run
  // nothing. A nonzero start count narrows model -1 to slot 5.
  struct Case {
    int32_t model;
    uint32_t started;
    std::vector<int> slots;
  } cases[] = {
      {-1, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {-1, 1, {5}},
      {1, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {2, 0, {5}},
      {3, 0, {6, 7}},
      {0, 0, {}},
      {4, 0, {}},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(runs), std::end(runs), 0);
    rex::GuestWrite32(base, gPmwThreadModel, uint32_t(c.model));
    rex::GuestWrite32(base, gPmwStartCount, c.started);
    // Every server returns 1 here, so the 0 shows that their results are not passed on to the
    // caller.
    EXPECT_EQ(uint32_t(env.Call(PmwExecuteServers)), 0u);
    std::vector<int> ran;
    // The list is built in slot order from the run counts, so it tells which slots ran and that
    // none ran twice, but not in which order.
    for (int s = 0; s < 8; ++s) {
      if (runs[s]) ran.push_back(s);
      EXPECT_LE(runs[s], 1);
    }
    EXPECT_EQ(ran, c.slots) << "model " << c.model << " started " << c.started;
  }
}

TEST_F(PmwServerTest, TheThreadModelStartsAtMinusOne) {
  // The word is read as signed. By the table of cases above, -1 runs all slots until the start
  // count is no longer 0.
  EXPECT_EQ(int32_t(rex::GuestRead32(base, gPmwThreadModel)), -1);
}

TEST_F(PmwServerTest, BadSlotLocksAreReportedAndRegistrationsSurviveAFree) {
  // Both ends of the valid range are tried: 8 is one past the last slot and -1 one before the
  // first. Lock and unlock have separate report texts.
  env.Call(PmwServerSlotLock, 8);
  env.Call(PmwServerSlotUnlock, -1);
  EXPECT_EQ(Recorder().diag, (std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtSlotLockBadSlot)),
                                                       Text(pmw::TextAddr(pmw::kTxtSlotUnlockBadSlot))}));
  // This registration is what the last check of the test looks for.
  env.Call(PmwServerAdd, 4, Server(0, 0), 0u, 0u);
  env.Call(PmwSetTestAndSetHook, rex::GuestAddressOf(base, PmwAtomicExchange));
  env.Call(PmwServerTablesInit);  // counted, no second clear
  EXPECT_EQ(rex::GuestRead32(base, gPmwServerInitCount), 2u);
  EXPECT_NE(rex::GuestRead32(base, gPmwTestAndSetHook), 0u);
  // Init has run twice, so the first free only lowers the count and the locks stay.
  env.Call(PmwServerTablesFree);
  EXPECT_NE(uint32_t(Ref<PmwServerTable>(gPmwServers).locks[0]), 0u);
  // The count reaches 0 here, and only now are the locks, the test-and-set hook and the diagnostic
  // callback cleared. The server entries are left in place, so a later init finds them still
  // registered.
  env.Call(PmwServerTablesFree);
  EXPECT_EQ(uint32_t(Ref<PmwServerTable>(gPmwServers).locks[0]), 0u);
  EXPECT_EQ(rex::GuestRead32(base, gPmwTestAndSetHook), 0u);
  EXPECT_EQ(uint32_t(Ref<PmwCallbackSlot>(gPmwDiagCallback).function), 0u);
  EXPECT_NE(uint32_t(Entry(4, 0).function), 0u);
}

TEST_F(PmwServerTest, WakeRoutinesAreStoredForValidSlotsOnly) {
  env.Call(PmwSetServerWake, 6, 0x82000100u, 7u);
  env.Call(PmwSetServerWake, 8, 0x82000200u, 8u);
  // A slot takes 8 bytes, the routine and then its argument, so slot 6 starts at 6 * 8 = 48.
  EXPECT_EQ(rex::GuestRead32(base, gPmwWakeTable.addr + 48), 0x82000100u);
  EXPECT_EQ(rex::GuestRead32(base, gPmwWakeTable.addr + 52), 7u);
  // The 64 bytes are the 8 slots; apart from the two words of slot 6 they must still be 0.
  for (uint32_t a = 0; a < 64; a += 4) {
    if (a != 48 && a != 52) {
      EXPECT_EQ(rex::GuestRead32(base, gPmwWakeTable.addr + a), 0u);
    }
  }
}

}  // namespace
}  // namespace quarn::test
