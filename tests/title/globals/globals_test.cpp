// Every title global, gathered from all subsystems, must lie wholly in mapped guest memory
// that title data may use (the image 0x82000000-0x8285FFFF, the statics 0x83100000-0x83FFFFFF
// or physical memory 0xA0000000-0xBFFFFFFF) and no two may overlap.
//
// Convention: title/<sub>/globals.h defines QUARN_<SUB>_GLOBALS(X), <SUB> being the folder name
// in upper case (title/render2d/globals.h -> QUARN_RENDER2D_GLOBALS), as a list of
// X(name, guest address, size in bytes). The build finds every such file by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "all_globals_includes.inc"
#include "rex/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace {

struct Global {
  std::string subsystem;
  std::string name;
  uint64_t addr;
  uint64_t size;
};

struct Gathered {
  std::vector<Global> globals;
  std::vector<std::string> missing;  // globals.h files without their list macro
};

Gathered Gather() {
  Gathered g;
  const char* sub = "";
#define QUARN_GLOBAL_ROW(name, addr, size) g.globals.push_back({sub, #name, uint64_t(addr), uint64_t(size)});
#define QUARN_GLOBALS_LIST(subsystem, LIST) \
  sub = subsystem;                          \
  LIST(QUARN_GLOBAL_ROW)
#define QUARN_GLOBALS_MISSING(subsystem, macro) \
  g.missing.push_back(std::string("title/") + subsystem + "/globals.h does not define " + macro "(X)");
#include "all_globals_lists.inc"
#undef QUARN_GLOBAL_ROW
#undef QUARN_GLOBALS_LIST
#undef QUARN_GLOBALS_MISSING
  (void)sub;
  return g;
}

std::string Describe(const Global& v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), " at 0x%08llX size %llu", (unsigned long long)v.addr, (unsigned long long)v.size);
  return v.subsystem + "/" + v.name + buf;
}

bool InTitleRegion(const Global& v) {
  using namespace rex::guest_map;
  const uint64_t end = v.addr + v.size;
  auto within = [&](uint64_t lo, uint64_t hi) { return v.addr >= lo && end <= hi; };
  return within(kImageBase, kImageBase + kImageSize) || within(kStaticsBase, kStaticsEnd) ||
         within(kPhysicalBase, kPhysicalEnd);
}

TEST(TitleGlobals, EveryListFollowsTheConvention) {
  for (const std::string& m : Gather().missing) ADD_FAILURE() << m;
}

TEST(TitleGlobals, EachLiesInMappedTitleMemory) {
  quarn::test::GuestEnv env(false);
  for (const Global& v : Gather().globals) {
    EXPECT_GT(v.size, 0u) << Describe(v);
    EXPECT_TRUE(InTitleRegion(v)) << Describe(v) << " is outside the image, the statics and physical memory";
    EXPECT_TRUE(v.addr + v.size <= (uint64_t(1) << 32) &&
                env.memory().IsAccessible(uint32_t(v.addr), uint32_t(v.size), rex::Protect::kReadWrite))
        << Describe(v) << " is not mapped";
  }
}

TEST(TitleGlobals, NoTwoOverlap) {
  std::vector<Global> all = Gather().globals;
  RecordProperty("globals", int(all.size()));
  std::sort(all.begin(), all.end(), [](const Global& a, const Global& b) { return a.addr < b.addr; });
  // Compare each with the furthest-reaching earlier one, so a large global that covers several
  // later ones is reported against each of them.
  for (size_t i = 1, reach = 0; i < all.size(); ++i) {
    if (all[i].addr < all[reach].addr + all[reach].size) {
      ADD_FAILURE() << Describe(all[reach]) << " overlaps " << Describe(all[i]);
    }
    if (all[i].addr + all[i].size > all[reach].addr + all[reach].size) reach = i;
  }
}

}  // namespace
