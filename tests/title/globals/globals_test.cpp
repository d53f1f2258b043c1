// Every title global (title/globals.h gathers each subsystem's list) lies wholly in one mapped
// region of the guest map that title data may use, address-less ones in their subsystem's share
// of the statics region, and no two overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "rex/core/memory.h"
#include "title/globals.h"

namespace {

using quarn::TitleGlobal;

// `end` is one past the last byte, so a global that stops exactly at a region's end still lies
// inside it.
struct Region {
  const char* name;
  uint64_t begin, end;
};
constexpr Region kTitleRegions[] = {
    {"image", rex::guest_map::kImageBase, uint64_t(rex::guest_map::kImageBase) + rex::guest_map::kImageSize},
    {"statics", rex::guest_map::kStaticsBase, rex::guest_map::kStaticsEnd},
    {"physical", rex::guest_map::kPhysicalBase, rex::guest_map::kPhysicalEnd},
};

// Even a ten-digit size gives 30 characters and a terminator, which fit `at`. The address prints
// in hex and the size in decimal, so 0x100 shows as 256.
std::string Describe(const TitleGlobal& g) {
  char at[48];
  std::snprintf(at, sizeof(at), " at 0x%08X size %u", g.global.addr, g.global.size);
  return std::string(g.subsystem) + "/" + g.global.name + at;
}

// One line for each global that is empty, outside the title's regions, not mapped, outside its
// subsystem's share of the statics, or (in the statics, where the address is ours) misaligned.
std::vector<std::string> PlacementFaults(std::span<const TitleGlobal> globals, const rex::Memory& memory) {
  std::vector<std::string> faults;
  for (const TitleGlobal& g : globals) {
    const uint64_t begin = g.global.addr, end = g.global.end();
    if (g.global.size == 0) faults.push_back(Describe(g) + " is empty");
    const Region* region = nullptr;
    for (const Region& r : kTitleRegions) {
      // Both ends are tested against the same region, so a global that begins in one and runs past
      // its end matches none.
      if (begin >= r.begin && end <= r.end) region = &r;
    }
    if (!region) {
      faults.push_back(Describe(g) + " is not inside one of the image, the statics or physical memory");
      // The checks below read `region`, so a global without one has to stop here.
      continue;
    }
    if (!memory.IsAccessible(g.global.addr, g.global.size, rex::Protect::kReadWrite)) {
      faults.push_back(Describe(g) + " is not mapped read-write");
    }
    if (std::string(region->name) != "statics") continue;
    bool in_share = false;
    for (const quarn::StaticsShare& s : quarn::kStaticsShares) {
      // One share that holds the whole global is enough, but it must belong to the same subsystem:
      // a pmw global inside the shell's share is reported.
      in_share |= std::string(s.subsystem) == g.subsystem && begin >= s.begin && end <= s.end;
    }
    if (!in_share) faults.push_back(Describe(g) + " is outside its subsystem's share of the statics");
    // The alignment asked for is the size held between 1 and 4: 2 bytes need an even address, 8
    // bytes a multiple of 4, and 4 bytes at 0x83200022 leave a remainder of 2 and are reported.
    // The lower bound keeps an empty global from causing a division by zero.
    if (g.global.addr % std::min<uint32_t>(std::max<uint32_t>(g.global.size, 1), 4) != 0) {
      faults.push_back(Describe(g) + " is not aligned to its size (up to a word)");
    }
  }
  return faults;
}

// One line for each global that overlaps an earlier one; each is compared with the
// furthest-reaching earlier one, so a large global that covers several later ones is reported
// against each of them.
std::vector<std::string> OverlapFaults(std::span<const TitleGlobal> globals) {
  // Sorted in a copy, since the span is read-only and the scan below relies on rising addresses.
  std::vector<TitleGlobal> all(globals.begin(), globals.end());
  std::sort(all.begin(), all.end(),
            [](const TitleGlobal& a, const TitleGlobal& b) { return a.global.addr < b.global.addr; });
  std::vector<std::string> faults;
  // `reach` is the index of the earlier global with the highest end. If gLarge spans 0x827A0000 to
  // 0x827A0100, gCoveredA ends at 0x827A0014 and does not replace it, so gCoveredB at 0x827A00FC
  // is still compared with gLarge; comparing neighbours alone would miss that overlap. gCoveredB
  // ends at 0x827A0104 and then takes over.
  for (size_t i = 1, reach = 0; i < all.size(); ++i) {
    if (all[i].global.addr < all[reach].global.end()) {
      faults.push_back(Describe(all[reach]) + " overlaps " + Describe(all[i]));
    }
    if (all[i].global.end() > all[reach].global.end()) reach = i;
  }
  return faults;
}

// The checks only read the memory, so the tests share one set of committed regions, made before
// the first and deleted after the last.
class TitleGlobalsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    memory_ = new rex::Memory;
    memory_->CommitStandardRegions();
  }
  static void TearDownTestSuite() {
    delete memory_;
    memory_ = nullptr;
  }
  static rex::Memory* memory_;
};
rex::Memory* TitleGlobalsTest::memory_ = nullptr;

TEST_F(TitleGlobalsTest, EachLiesInOneMappedRegionAndNoTwoOverlap) {
  RecordProperty("globals", int(std::size(quarn::kTitleGlobals)));
  for (const std::string& f : PlacementFaults(quarn::kTitleGlobals, *memory_)) ADD_FAILURE() << f;
  for (const std::string& f : OverlapFaults(quarn::kTitleGlobals)) ADD_FAILURE() << f;
}

TEST_F(TitleGlobalsTest, TheChecksFindEachKindOfFault) {
  // Each of the first five breaks one placement rule; the last three are well placed and only
  // overlap, so they must add nothing to the placement lines.
  const TitleGlobal bad[] = {
      {"shell", {"gEmpty", 0x83200000, 0}, false},
      {"shell", {"gStraddlesImageEnd", 0x8285FFFC, 8}, false},
      {"shell", {"gInTheFunctionTable", 0x82870000, 4}, false},
      {"pmw", {"gInTheShellsShare", 0x83200010, 4}, false},
      {"shell", {"gMisaligned", 0x83200022, 4}, false},
      {"scene", {"gLarge", 0x827A0000, 0x100}, false},
      {"scene", {"gCoveredA", 0x827A0010, 4}, false},
      {"screens", {"gCoveredB", 0x827A00FC, 8}, false},
  };
  std::vector<std::string> placement = PlacementFaults(bad, *memory_);
  const char* expected[] = {
      "shell/gEmpty at 0x83200000 size 0 is empty",
      "shell/gStraddlesImageEnd at 0x8285FFFC size 8 is not inside one of the image, the statics or physical memory",
      "shell/gInTheFunctionTable at 0x82870000 size 4 is not inside one of the image, the statics or physical memory",
      "pmw/gInTheShellsShare at 0x83200010 size 4 is outside its subsystem's share of the statics",
      "shell/gMisaligned at 0x83200022 size 4 is not aligned to its size (up to a word)",
  };
  // Faults come in the order of `bad`, so the whole list is compared at once, and an extra line
  // fails just as a missing one does.
  EXPECT_EQ(placement, std::vector<std::string>(std::begin(expected), std::end(expected)));
  std::vector<std::string> overlaps = OverlapFaults(bad);
  ASSERT_EQ(overlaps.size(), 2u);
  EXPECT_EQ(overlaps[0], "scene/gLarge at 0x827A0000 size 256 overlaps scene/gCoveredA at 0x827A0010 size 4");
  EXPECT_EQ(overlaps[1], "scene/gLarge at 0x827A0000 size 256 overlaps screens/gCoveredB at 0x827A00FC size 8");
}

// The table is written by hand: a subsystem's globals.h that it leaves out would go unchecked.
TEST(TitleGlobals, TheTableGathersEverySubsystemsList) {
  namespace fs = std::filesystem;
  const fs::path title = fs::path(QUARN_SOURCE_DIR) / "title";
  std::ifstream in(title / "globals.h");
  ASSERT_TRUE(in) << "cannot read " << (title / "globals.h");
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> in_table;
  for (const TitleGlobal& g : quarn::kTitleGlobals) in_table.insert(g.subsystem);
  int lists = 0;
  for (const auto& entry : fs::directory_iterator(title)) {
    if (!fs::exists(entry.path() / "globals.h")) continue;
    const std::string sub = entry.path().filename().string();
    std::string upper = sub;
    // The cast is needed because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    ++lists;
    EXPECT_NE(text.str().find("#include \"title/" + sub + "/globals.h\""), std::string::npos) << sub;
    EXPECT_NE(text.str().find("QUARN_" + upper + "_GLOBALS("), std::string::npos) << sub;
    // The text checks show only that the list is named; this one shows that at least one entry of
    // it reached the table.
    EXPECT_TRUE(in_table.count(sub)) << "no global of " << sub << " in the table";
  }
  // Each folder with a list was looked up in the table above, so equal counts mean the table has
  // no further subsystem names.
  EXPECT_EQ(size_t(lists), in_table.size()) << "the table names a subsystem that has no globals.h";
}

// Scripts may not write the words through which the title reaches its blocks.
TEST(TitleGlobals, ThePointerWordsAreMarkedAndFoundByTheirWords) {
  for (const rex::GuestGlobal& p : quarn::kTitlePointerGlobals) {
    bool marked = false;
    for (const TitleGlobal& g : quarn::kTitleGlobals) marked |= g.global.addr == p.addr && g.pointers;
    EXPECT_TRUE(marked) << p.name << " is not a marked entry of the table";
  }
  struct Case {
    uint32_t addr, size;
    bool touches;
  };
  // A partial overlap counts: 4 bytes at gScriptFiles.addr - 2 reach the first two bytes of that
  // global. The last three cases are globals that must not be matched, so a check that said yes to
  // everything would fail.
  const Case cases[] = {
      {gScriptVars.addr, 4, true},
      {gGameFlags.addr, 4, true},
      {gSlotThumbnails.addr, 4, true},
      {gScriptFiles.addr + 32, 4, true},
      {gScriptFiles.addr - 2, 4, true},
      {gDrawSlots.addr, 4, true},
      {quarn::pmw::gPmwServers.addr + 100, 4, true},  // the middleware's records, whole
      {gSetting0.addr, 4, false},
      {gScriptYield.addr, 4, false},
      {gProgressBlock40.addr, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarn::TouchesTitlePointers(c.addr, c.size), c.touches) << std::hex << c.addr;
  }
}

}  // namespace
