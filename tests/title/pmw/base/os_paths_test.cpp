// Critical sections in caller storage, the family lock, and the root path, full paths and
// path rules.
#include "rex/kernel/kernel.h"
#include "tests/title/pmw/pmw_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Log capture is switched on before a test body runs, so a test can compare the messages in
// Recorder().log with the title's own texts.
class PmwOsTest : public PmwTest {
 protected:
  PmwOsTest() { CaptureLog(); }
};

TEST_F(PmwOsTest, CriticalSectionHandlesAreRoundedInsideTheArea) {
  struct Case {
    uint32_t offset;  // from a 16-byte aligned address
    uint32_t size;
    // Counted from kScratch + 0x100, not from the area: for {1, 32, 4} the area starts one byte in
    // and the handle is rounded up to the next multiple of 4.
    uint32_t handle_offset;  // 0xFFFFFFFF: refused
  } cases[] = {
      {0, 32, 0}, {1, 32, 4},          {2, 32, 4},          {3, 32, 4},
      {4, 40, 4}, {0, 31, 0xFFFFFFFF}, {1, 31, 0xFFFFFFFF}, {3, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    Recorder().Clear();
    uint32_t area = kScratch + 0x100 + c.offset;
    // With this fill, the 28 zero bytes checked at the end of a case must have been written by the
    // calls and cannot be old zero memory.
    std::memset(rex::GuestHost(base, kScratch + 0x100), 0xAB, 64);
    uint32_t handle = env.Call(PmwCsInit, area, c.size);
    // Refusal goes by the size alone: {1, 31} would still fit after rounding, as 4 + 28 = 1 + 31,
    // yet it is turned down like {0, 31}.
    if (c.handle_offset == 0xFFFFFFFF) {
      EXPECT_EQ(handle, 0u) << c.offset << "/" << c.size;
      EXPECT_EQ(Recorder().log, std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtCsSmallArea))});
      continue;
    }
    EXPECT_EQ(handle, kScratch + 0x100 + c.handle_offset) << c.offset;
    // 32 bytes cover the 28 of the section plus the up to 3 lost by rounding up.
    EXPECT_LE(handle + 28, area + c.size);
    EXPECT_EQ(uint32_t(Ref<rex::kernel::GuestCriticalSection>(handle).kind), rex::kernel::kCriticalSectionKind);
    // The same thread enters twice, so the section has to be recursive; two leaves balance it
    // before the delete.
    EXPECT_EQ(int32_t(env.Call(PmwCsEnter, handle)), 0);
    EXPECT_EQ(int32_t(env.Call(PmwCsEnter, handle)), 0);
    EXPECT_EQ(int32_t(env.Call(PmwCsLeave, handle)), 0);
    EXPECT_EQ(int32_t(env.Call(PmwCsLeave, handle)), 0);
    env.Call(PmwCsDelete, handle);
    for (uint32_t i = 0; i < 28; ++i) ASSERT_EQ(rex::GuestRead8(base, handle + i), 0) << i;
    EXPECT_TRUE(Recorder().log.empty());
  }
}

TEST_F(PmwOsTest, NullHandlesAreLoggedOnceAndRefused) {
  struct Case {
    PPCFunc* op;
    int32_t result;
    pmw::TextId log;
  } cases[] = {
      {PmwCsEnter, -1, pmw::kTxtCsEnterNull},
      {PmwCsLeave, -1, pmw::kTxtCsLeaveNull},
      {PmwCsDelete, 0, pmw::kTxtCsDeleteNull},
      {PmwCsInit, 0, pmw::kTxtCsNullArea},
  };
  for (const auto& c : cases) {
    Recorder().Clear();
    ctx.r3.u64 = 0x55;
    // 64 bytes would be enough for PmwCsInit, which leaves the null area as its one reason to
    // refuse.
    int32_t r = env.Call(c.op, 0u, 64u);
    if (c.op != PmwCsDelete) {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_EQ(Recorder().log, std::vector<std::string>{Text(pmw::TextAddr(c.log))});
  }
}

TEST_F(PmwOsTest, FamilyLockIsMadeOnceAndWithoutItEveryUseIsLogged) {
  // Used before its init, the pair of calls leaves four messages in the log.
  env.Call(PmwFamilyLock);
  env.Call(PmwFamilyUnlock);
  EXPECT_EQ(Recorder().log.size(), 4u);
  env.Call(PmwFamilyLockInit);
  auto& lock = Ref<PmwFamilyLockGlobal>(gPmwFamilyLock);
  uint32_t handle = lock.handle;
  EXPECT_EQ(handle, gPmwFamilyLock.addr);
  // Further inits raise init_count from 1 to 3 but must keep the handle made by the first.
  env.Call(PmwFamilyLockInit);
  env.Call(PmwFamilyLockInit);
  EXPECT_EQ(uint32_t(lock.handle), handle);
  EXPECT_EQ(int32_t(lock.init_count), 3);
  Recorder().Clear();
  env.Call(PmwFamilyLock);
  env.Call(PmwFamilyUnlock);
  EXPECT_TRUE(Recorder().log.empty());
}

class PmwPathTest : public PmwOsTest {
 protected:
  PmwPathTest() { env.Call(PmwFsRootPathReset); }
  std::string Root() { return Text(gPmwRootPath); }
  int32_t Colon() { return Ref<PmwRootPath>(gPmwRootPath).colon; }
  // The text goes through kIn, and the call turns its slashes round in place, so kIn no longer
  // holds `root` as it was given.
  void StoreRoot(const std::string& root) {
    PutText(kIn, root);
    env.Call(PmwFsRootPathStore, kIn);
  }
  std::string Full(const char* name) {
    // The 0x7F fill makes Text depend on the terminator PmwFsMakePath writes, and it reaches past
    // the 260-byte output so that an overrun shows.
    std::memset(rex::GuestHost(base, kOut), 0x7F, 300);
    if (name) PutText(kIn, name);
    env.Call(PmwFsMakePath, name ? kIn : 0u, kOut);
    return Text(kOut);
  }
  static constexpr uint32_t kIn = kScratch + 0x1000;
  static constexpr uint32_t kOut = kScratch + 0x2000;
};

TEST_F(PmwPathTest, StoringARoot) {
  struct Case {
    const char* path;
    const char* root;
    // Index of the last ':' in the stored root: in "cache:\tmp\a:b\" that is 12, not the 5 of the
    // device part. Rows with logged set do not have it compared.
    int32_t colon;
    bool logged;
  } cases[] = {
      {"game:/data/sound", "D:\\data\\sound\\", 1, false},
      {"GAME:\\x\\", "D:\\x\\", 1, false},
      {"D:/a", "D:\\a\\", 1, false},
      {"cache:/tmp/a:b", "cache:\\tmp\\a:b\\", 12, false},
      {"update:\\", "update:\\", 6, false},
      {":abc", "", 0, true},
      {"x", "", 0, true},
      {"nodevice\\dir", "", 0, true},
  };
  for (const auto& c : cases) {
    Recorder().Clear();
    // A valid root goes in first, so an empty root after a refused path shows that the old one was
    // cleared. This call must log nothing itself, or the counts below would be off.
    StoreRoot("leftover:\\");
    StoreRoot(c.path);
    EXPECT_EQ(Root(), c.root) << c.path;
    if (!c.logged) {
      EXPECT_EQ(Colon(), c.colon) << c.path;
    }
    EXPECT_EQ(Recorder().log.size(), c.logged ? 1u : 0u) << c.path;
  }
  // The caller's own text now reads with backslashes.
  StoreRoot("game:/a/b");
  EXPECT_EQ(Text(kIn), "game:\\a\\b");
}

TEST_F(PmwPathTest, ADefaultRootWhenNoneIsGiven) {
  // The default keeps its "game:" device, whereas a caller's "game:/..." is stored as "D:\...".
  env.Call(PmwFsRootPathStore, 0u);
  EXPECT_EQ(Root(), "game:\\");
  EXPECT_EQ(Colon(), 4);
  EXPECT_EQ(Full("\\snd\\a.bin"), "game:\\snd\\a.bin");
  EXPECT_EQ(Full("snd/a.bin"), "game:\\snd\\a.bin");
}

TEST_F(PmwPathTest, FullPaths) {
  // A root with a directory tells the two kinds of name apart: "a/b.bin" goes below \work\, while
  // "/abs/c.bin" keeps just the root's device.
  StoreRoot("cache:/work");
  ASSERT_EQ(Root(), "cache:\\work\\");
  struct Case {
    const char* name;
    const char* full;
  } cases[] = {
      {nullptr, "cache:\\work\\"},
      {"", "cache:\\work\\"},
      {"a/b.bin", "cache:\\work\\a\\b.bin"},
      {"\\abs\\c.bin", "cache:\\abs\\c.bin"},
      {"/abs/c.bin", "cache:\\abs\\c.bin"},
      {"update:/u.bin", "update:\\u.bin"},
      {"game:\\g.bin", "D:\\g.bin"},
      {"Game:/dir:x/g.bin", "D:\\dir:x\\g.bin"},  // rewritten although the last ':' stands further on
      {":rel", "cache:\\work\\:rel"},             // a ':' at index 0 is no device part
  };
  for (const auto& c : cases) EXPECT_EQ(Full(c.name), c.full) << (c.name ? c.name : "(null)");
}

TEST_F(PmwPathTest, FullPathsNeverPassTheBuffer) {
  // The root comes to 7 + 200 + 1 = 208 characters and the name adds 200; the 408 are cut to 259
  // plus the terminator, which fills 260 bytes.
  StoreRoot("cache:\\" + std::string(200, 'r'));
  std::string name(200, 'n');
  EXPECT_EQ(Full(name.c_str()).size(), 259u);
  EXPECT_EQ(rex::GuestRead8(base, kOut + 260), 0x7F);
  // A name with its own device does not use the root, so its 8 + 400 characters test the limit on
  // that path as well.
  std::string device = "update:\\" + std::string(400, 'u');
  EXPECT_EQ(Full(device.c_str()).size(), 259u);
  EXPECT_EQ(rex::GuestRead8(base, kOut + 260), 0x7F);
}

TEST_F(PmwPathTest, TitleDevicePrefixesAreNotWritable) {
  struct Case {
    const char* path;
    // 0 for paths on D: or game: in either letter case, 1 for the rest. The ':' is part of the
    // prefix, so a bare "D" counts as another device.
    uint32_t other;
  } cases[] = {{"D:\\a", 0},     {"d:x", 0}, {"game:\\a", 0}, {"GaMe:", 0},
               {"cache:\\a", 1}, {"D", 1},   {"gam", 1},      {"", 1}};
  for (const auto& c : cases) {
    PutText(kIn, c.path);
    EXPECT_EQ(uint32_t(env.Call(PmwFsIsOtherDevice, kIn)), c.other) << c.path;
  }
}

TEST_F(PmwPathTest, PathRules) {
  EXPECT_EQ(int32_t(env.Call(PmwPathRuleInit)), 0);
  EXPECT_EQ(int32_t(env.Call(PmwPathRuleInit)), 0);
  // The names matched below are mostly relative and are completed with this root before they are
  // compared, so the rule prefixes include "cache:\".
  StoreRoot("cache:\\");
  uint32_t answer = kScratch + 8;
  // The list is empty at load.
  env.Write32(answer, 7);
  PutText(kIn, "cache:\\voice\\a.bin");
  EXPECT_EQ(int32_t(env.Call(PmwPathRuleMatch, kIn, answer)), 0);
  EXPECT_EQ(env.Read32(answer), 0u);

  // Two rules linked in by hand: a depth-limited one, then one of any depth.
  uint32_t rule1 = kScratch + 0x3000, rule2 = kScratch + 0x3200;
  // Fills a rule in guest memory. `length` must agree with the prefix, and `next` is a guest
  // address, with 0 at the end of the list.
  auto set_rule = [&](uint32_t rule, const char* prefix, int32_t depth, uint32_t next) {
    auto& r = Ref<PmwPathRule>(rule);
    std::strcpy(r.prefix, prefix);
    r.length = int32_t(std::strlen(prefix));
    r.depth = depth;
    r.next = next;
  };
  // The capitals show that case is ignored. This prefix has no closing backslash and the next one
  // has, and both forms must work.
  set_rule(rule1, "CACHE:\\VOICE", 0, rule2);
  set_rule(rule2, "cache:\\bgm\\", -1, 0);
  rex::GuestWrite32(base, gPmwPathRules.addr + offsetof(PmwPathRuleList, head), rule1);
  struct Case {
    const char* name;
    uint32_t match;
  } cases[] = {
      {"voice\\a.bin", 1},       // the backslash right after the prefix is not counted
      {"voice\\sub\\a.bin", 0},  // one more level than the rule allows
      {"cache:/voice/x.bin", 1}, {"bgm\\deep\\deeper\\x", 1}, {"se\\x.bin", 0},
  };
  for (const auto& c : cases) {
    env.Write32(answer, 7);
    PutText(kIn, c.name);
    EXPECT_EQ(int32_t(env.Call(PmwPathRuleMatch, kIn, answer)), 0) << c.name;
    EXPECT_EQ(env.Read32(answer), c.match) << c.name;
  }
  Recorder().Clear();
  // A null name is an error (-1) for the list search but a plain 0 from the single-rule test; each
  // logs its own message.
  EXPECT_EQ(int32_t(env.Call(PmwPathRuleMatch, 0u, answer)), -1);
  EXPECT_EQ(int32_t(env.Call(PmwPathRuleTest, rule1, 0u, answer)), 0);
  EXPECT_EQ(Recorder().log, (std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtRuleMatchNull)),
                                                      Text(pmw::TextAddr(pmw::kTxtRuleTestNull))}));
}

}  // namespace
}  // namespace quarn::test
