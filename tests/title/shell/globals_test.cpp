// The shell's globals and image data sit where the title expects them and clear of everyone else's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rex/core/memory.h"
#include "title/render2d/globals.h"
#include "title/render2d/render2d.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/script/globals.h"
#include "title/script/script.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"

namespace {

// Gathers the address ranges of the shell's globals, those of the other subsystems and the shell's
// image data into one list, and checks the shell's ranges against it. AllGlobals builds the list
// and marks which entries are the shell's; the test sorts it by address, so comparing neighbours
// finds overlaps. Pairs with no shell entry are passed over. Each shell entry must then lie in an
// allowed region, be readable and writable once the standard regions are committed, and be
// aligned.
struct Entry {
  std::string name;
  uint32_t addr;
  uint32_t size;
  bool shell;
};

std::vector<Entry> AllGlobals() {
  std::vector<Entry> all;
// Each list macro calls its argument once per global with name, address and size, so these two
// differ only in the shell mark they set.
#define QUARN_OTHER(n, a, s) all.push_back({#n, a, s, false});
#define QUARN_OURS(n, a, s) all.push_back({#n, a, s, true});
  QUARN_SHELL_GLOBALS(QUARN_OURS)
  QUARN_SCRIPT_SHELL_GLOBALS(QUARN_OTHER)
  QUARN_RENDER2D_SHELL_GLOBALS(QUARN_OTHER)
  QUARN_RENDER2D_GLOBALS(QUARN_OTHER)
  QUARN_SCENE_GLOBALS(QUARN_OTHER)
  QUARN_SCREENS_GLOBALS(QUARN_OTHER)
  QUARN_SCRIPT_GLOBALS(QUARN_OTHER)
  QUARN_SOUND_GLOBALS(QUARN_OTHER)
  QUARN_TEXT_GLOBALS(QUARN_OTHER)
#undef QUARN_OTHER
#undef QUARN_OURS
  // Image data that fills a declared global is that global; the rest is checked on its own.
  for (const auto& b : quarn::shell::ShellImageData()) {
    // Both address and size must match. A block that starts at a global but has another size is
    // added as an entry of its own and then shows up as an overlap.
    auto same = [&](const Entry& e) { return e.addr == b.addr && e.size == b.bytes.size(); };
    bool declared = std::any_of(all.begin(), all.end(), same);
    if (!declared) all.push_back({"shell image data", b.addr, uint32_t(b.bytes.size()), true});
  }
  return all;
}

TEST(ShellGlobals, NoneOverlapAndEachLiesInAMappedRegion) {
  auto all = AllGlobals();
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.addr < b.addr; });
  for (size_t i = 1; i < all.size(); ++i) {
    const Entry& a = all[i - 1];
    const Entry& b = all[i];
    if (!a.shell && !b.shell) continue;  // the other lists have their own test
    // Ranges may touch: 4 bytes at 0x100 may be followed by an entry at 0x104. The sum is taken in
    // 64 bits so that it cannot wrap near the top of the address space.
    EXPECT_LE(uint64_t(a.addr) + a.size, b.addr) << a.name << " overlaps " << b.name;
  }
  rex::Memory memory;
  memory.CommitStandardRegions();
  for (const Entry& e : all) {
    if (!e.shell) continue;
    bool image = e.addr >= rex::guest_map::kImageBase && e.addr + e.size <= rex::guest_map::kImageBase + rex::guest_map::kImageSize;
    bool ownStatics = e.addr >= 0x83200000 && e.addr + e.size <= 0x83300000;
    EXPECT_TRUE(image || ownStatics) << e.name;
    EXPECT_TRUE(memory.IsAccessible(e.addr, e.size, rex::Protect::kReadWrite)) << e.name;
    // The alignment needed is the size, up to four bytes: a single byte may sit anywhere, a
    // two-byte value needs an even address, and an eight-byte one a multiple of 4.
    EXPECT_EQ(e.addr % std::min<uint32_t>(e.size, 4), 0u) << e.name << " is not word aligned";
  }
}

}  // namespace
