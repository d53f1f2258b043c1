// The save code's globals lie in mapped title memory, clear of each other and of every other
// subsystem's globals, and the fixed records sit where the title expects them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/core/memory.h"
#include "save_other_globals_includes.inc"
#include "tests/support/guest_fixture.h"
#include "title/script/script.h"
#include "title/shell/save_globals.h"

namespace {

struct Entry {
  std::string name;
  uint64_t addr, size;
  bool ours;
};

std::vector<Entry> All() {
  std::vector<Entry> all;
#define QUARN_SAVE_TEST_OTHER(n, a, s) all.push_back({#n, a, s, false});
#define QUARN_SAVE_TEST_OURS(n, a, s) all.push_back({#n, a, s, true});
#include "save_other_globals_lists.inc"
  QUARN_SCRIPT_SHELL_GLOBALS(QUARN_SAVE_TEST_OTHER)
  QUARN_SHELL_SAVE_GLOBALS(QUARN_SAVE_TEST_OURS)
#undef QUARN_SAVE_TEST_OTHER
#undef QUARN_SAVE_TEST_OURS
  return all;
}

static_assert(gSaveSlots.addr + gSaveSlots.size == gSnapshot.addr);
static_assert(gSnapshot.addr + gSnapshot.size == gSnapshotScratch.addr);
static_assert(gSnapshotScratch.addr == 0x8279A7C0);

TEST(SaveGlobals, MappedAndClearOfEveryOtherGlobal) {
  quarn::test::GuestEnv env(false);
  auto all = All();
  for (const auto& a : all) {
    if (!a.ours) continue;
    EXPECT_TRUE(env.memory().IsAccessible(uint32_t(a.addr), uint32_t(a.size), rex::Protect::kReadWrite)) << a.name;
    for (const auto& b : all) {
      if (&a == &b) continue;
      EXPECT_TRUE(a.addr + a.size <= b.addr || b.addr + b.size <= a.addr) << a.name << " overlaps " << b.name;
    }
  }
}

}  // namespace
