// The middleware's globals lie in its own share of the statics region, apart from one another
// and from every other subsystem's globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/render2d/globals.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"

namespace {

// The bytes of one global from addr up to, but not including, end. The flag ours tells the
// middleware's records from the rest.
struct Entry {
  std::string name;
  uint64_t addr, end;
  bool ours;
};

TEST(PmwGlobals, InTheMiddlewareRangeAndClearOfEveryone) {
  std::vector<Entry> all;
// Widening the address before adding the size keeps a range that reaches the top of 32 bits from
// wrapping.
#define QUARN_OURS(n, a, s) all.push_back({#n, a, uint64_t(a) + (s), true});
#define QUARN_OTHER(n, a, s) all.push_back({#n, a, uint64_t(a) + (s), false});
  QUARN_PMW_GLOBALS(QUARN_OURS)
  QUARN_RENDER2D_GLOBALS(QUARN_OTHER)
  QUARN_SCENE_GLOBALS(QUARN_OTHER)
  QUARN_SCREENS_GLOBALS(QUARN_OTHER)
  QUARN_SCRIPT_GLOBALS(QUARN_OTHER)
  QUARN_SHELL_GLOBALS(QUARN_OTHER)
  QUARN_SOUND_GLOBALS(QUARN_OTHER)
  QUARN_TEXT_GLOBALS(QUARN_OTHER)
#undef QUARN_OURS
#undef QUARN_OTHER
  for (const auto& e : all) {
    if (!e.ours) continue;
    EXPECT_GE(e.addr, 0x83100000u) << e.name;
    // The end is exclusive, so a record may finish exactly at the limit.
    EXPECT_LE(e.end, 0x83200000u) << e.name;
    EXPECT_EQ(e.addr % 4, 0u) << e.name;  // the records hold words shared between threads
  }
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.addr < b.addr; });
  for (size_t i = 1; i < all.size(); ++i) {
    // Pairs without a middleware record are passed over. Records may touch: one ending at
    // 0x83100040 and the next starting there pass.
    if (!all[i].ours && !all[i - 1].ours) continue;
    EXPECT_LE(all[i - 1].end, all[i].addr) << all[i - 1].name << " overlaps " << all[i].name;
  }
  using quarn::pmw::gPmwTextPool;
  // The index one past the last text gives the end of the texts, which must fit in the pool.
  EXPECT_LE(quarn::pmw::TextAddr(quarn::pmw::kTextCount), gPmwTextPool.addr + gPmwTextPool.size);
}

}  // namespace
