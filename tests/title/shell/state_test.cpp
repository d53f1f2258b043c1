// Game flags, settings defaults and the progress blocks.
#include <cstring>

#include "tests/title/shell/shell_fixture.h"

namespace quarn::test {
namespace {

using StateTest = ShellTest;

// The tests drive the shell's flag, settings and reset functions and then compare guest memory
// byte by byte. The fixture loads the image and runs the allocation step before each test, so a
// test starts from fresh blocks whose addresses it reads from pointer globals. Flags are packed
// eight to a byte, so the flag tests look at the byte itself as well as at what the test function
// answers.
TEST_F(StateTest, SetFlagTouchesOnlyItsBit) {
  struct Case {
    uint8_t before;
    uint32_t flag;
    bool on;
    uint8_t after;
  } cases[] = {
      {0x00, 16, true, 0x01},  {0x01, 16, false, 0x00}, {0x00, 16, false, 0x00},  // off stays off
      {0xFF, 19, false, 0xF7}, {0xF7, 19, false, 0xF7}, {0x7F, 23, true, 0xFF},  {0x5A, 17, true, 0x5A},  // already on
  };
  uint32_t flags = Word(gGameFlags);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << " on " << c.on << " from 0x" << std::hex << int(c.before));
    // The byte is preset so that a change to a neighbouring bit shows. Flag 19 is byte 2, bit 3:
    // clearing it in 0xFF must give 0xF7.
    rex::GuestWrite8(base, flags + (c.flag >> 3), c.before);
    SetFlag(c.flag, c.on);
    EXPECT_EQ(rex::GuestRead8(base, flags + (c.flag >> 3)), c.after);
    EXPECT_EQ(Flag(c.flag), c.on);
  }
}

TEST_F(StateTest, EveryFlagMapsToItsOwnBit) {
  uint32_t flags = Word(gGameFlags);
  // These numbers cover both ends of a byte and the last flag: 3199 is bit 7 of byte 399, the end
  // of the 400-byte bitmap.
  for (uint32_t n : {0u, 7u, 8u, 1244u, 2502u, 3199u}) {
    SetFlag(n, true);
    EXPECT_EQ(rex::GuestRead8(base, flags + (n >> 3)), 1u << (n & 7)) << n;
    for (uint32_t m = 0; m < kGameFlagCount; ++m) ASSERT_EQ(Flag(m), m == n) << n << " " << m;
    // The flag is cleared again because the scan for the next number expects a single flag to be
    // set.
    SetFlag(n, false);
  }
}

TEST_F(StateTest, FlagOutsideTheBitmapIsRefusedAndLogged) {
  uint32_t flags = Word(gGameFlags);
  // The block after the bitmap must not see a write.
  std::vector<uint8_t> after(64);
  std::memcpy(after.data(), rex::GuestHost(base, flags + kGameFlagBytes), after.size());
  // Flag 3200 would be bit 0 of byte 400, the first byte compared below. The last number is logged
  // as -1, since the message prints it signed.
  for (uint32_t n : {3200u, 3207u, 4000u, 0xFFFFFFFFu}) {
    LogCapture log("shell");
    SetFlag(n, true);
    EXPECT_FALSE(Flag(n)) << n;
    EXPECT_TRUE(log.Contains("game flag " + std::to_string(int32_t(n)))) << n;
  }
  EXPECT_EQ(std::memcmp(after.data(), rex::GuestHost(base, flags + kGameFlagBytes), after.size()), 0);
}

TEST_F(StateTest, AllocStateGivesZeroedBlocksAndDefaults) {
  struct Default {
    uint32_t addr;
    uint32_t value;
  } defaults[] = {
      {0x826FCA58, 64}, {0x826FE298, 64}, {0x826FCA40, 64}, {0x826FE270, 64}, {0x826FE28C, 48},
      {0x826FC968, 64}, {0x826FE29C, 1},  {0x826FE2A4, 1},  {0x826FDA8C, 1},  {0x826FE290, 0},
      {0x826FDA74, 2},  {0x826FDA90, 1},  {0x826FE27C, 0},  {gSetting13, 1},  {0x826FCA60, 0},
  };
  for (const auto& d : defaults) EXPECT_EQ(env.Read32(d.addr), d.value) << std::hex << d.addr;
  // Both ends are included, which makes 32 words.
  for (uint32_t a = 0x826FE2C0; a <= 0x826FE33C; a += 4) EXPECT_EQ(env.Read32(a), 1u) << std::hex << a;

  struct Block {
    const rex::GuestGlobal& ptr;
    uint32_t size;
  } blocks[] = {{gGameFlags, 400},     {gScriptVars, 12800},     {gSeenTable, 1200},
                {gMsgReadBits, 10000}, {gCollectionBytes, 1024}, {gPackedLoadBuffer, 0x34000}};
  for (const auto& b : blocks) {
    uint32_t p = Word(b.ptr);
    ASSERT_NE(p, 0u) << b.ptr.name;
    // This must hold before the host pointer is read, or a bad block would crash the test instead
    // of failing it.
    ASSERT_TRUE(env.memory().IsAccessible(p, b.size, rex::Protect::kReadWrite)) << b.ptr.name;
    const uint8_t* h = rex::GuestHost(base, p);
    EXPECT_TRUE(std::all_of(h, h + b.size, [](uint8_t v) { return v == 0; })) << b.ptr.name;
  }
  uint32_t first = Word(gScriptFiles, 0);
  // The nine script buffers lie end to end, 204800 bytes apart, so one range check from the first
  // covers them all.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Word(gScriptFiles, i), first + 204800 * i);
  EXPECT_TRUE(env.memory().IsAccessible(first, 9 * 204800, rex::Protect::kReadWrite));
}

TEST_F(StateTest, ResetSettingsClearsProgressOnlyOnRequest) {
  auto fillProgress = [&] {
    std::memset(rex::GuestHost(base, Word(gMsgReadBits)), 0xAB, 10000);
    // This block and the progress byte are globals themselves, so their addresses are used
    // directly; the other three are reached through pointers.
    std::memset(rex::GuestHost(base, gProgressBlock40), 0xAB, 40);
    std::memset(rex::GuestHost(base, Word(gSeenTable)), 0xAB, 1200);
    std::memset(rex::GuestHost(base, Word(gCollectionBytes)), 0xAB, 1024);
    rex::GuestWrite8(base, gProgressByte, 0xAB);
  };
  auto progressBytes = [&](uint8_t v) {
    auto all = [&](uint32_t a, uint32_t n) {
      const uint8_t* h = rex::GuestHost(base, a);
      return std::all_of(h, h + n, [v](uint8_t b) { return b == v; });
    };
    return all(Word(gMsgReadBits), 10000) && all(gProgressBlock40, 40) && all(Word(gSeenTable), 1200) &&
           all(Word(gCollectionBytes), 1024) && rex::GuestRead8(base, gProgressByte) == v;
  };
  fillProgress();
  SetWord(gSetting4, 99);
  SetWord(gSettingsArray32, 0, 31);
  SetFlag(1244, true);
  SetVar(5, 77);

  // With an argument of 0 the settings return to their defaults and the progress stays. Word 31
  // shows that the array is restored to its end.
  env.Call(GameResetSettings, 0u);
  EXPECT_EQ(Word(gSetting4), 48u);
  EXPECT_EQ(Word(gSettingsArray32, 31), 1u);
  EXPECT_TRUE(progressBytes(0xAB));

  env.Call(GameResetState);
  EXPECT_TRUE(progressBytes(0));
  // A game reset keeps the flags and the script variables.
  EXPECT_TRUE(Flag(1244));
  EXPECT_EQ(Var(5), 77u);
}

TEST_F(StateTest, ResetSettingsTakesTheDefaultsFromTheImage) {
  SetWord(gSettingDefaults, 7, 4);
  // One word of the defaults fills the whole array, so both ends must become 3. Setting 3 keeps 64
  // because its own default was not changed.
  SetWord(gSettingDefaults, 3, shell::kSettingsArray32DefaultWord);
  env.Call(GameResetSettings, 0u);
  EXPECT_EQ(Word(gSetting4), 7u);
  EXPECT_EQ(Word(gSetting3), 64u);
  EXPECT_EQ(Word(gSettingsArray32, 0), 3u);
  EXPECT_EQ(Word(gSettingsArray32, 31), 3u);
}

}  // namespace
}  // namespace quarn::test
