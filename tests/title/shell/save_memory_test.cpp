// Slot records, the seal and check, the rolling saves, snapshots and the history ring.
#include "tests/title/shell/save_fixture.h"

namespace quarn::test {
namespace {

using namespace shell;

// Runs the slot, rolling save, snapshot and history functions on guest memory filled with known
// patterns and compares whole byte ranges before and after. gSnapshot is the record they share:
// storing copies from it, loading copies into it, and capture and apply move the live game state
// in and out of it. The 100 slots, the snapshot and the scratch record lie back to back, so a slot
// number one too high lands in a neighbour. SaveMemoryTest treats records as plain bytes, while
// SnapshotTest adds the script thread that capture reads and apply writes.
class SaveMemoryTest : public SaveTest {};

TEST_F(SaveMemoryTest, ZeroRecordPassesTheCheckAndStaysEmpty) {
  // A slot that was never written has no seal, yet it must not count as damaged, or unused slots
  // would show as broken saves.
  EXPECT_EQ(env.Call(GameSlotCheck, 7u).u32(), 1u);
  EXPECT_EQ(rex::GuestRead8(base, Slot(7)), slot::kEmpty);
}

TEST_F(SaveMemoryTest, SealAndCheckCatchEveryChangedByteOfTheCoveredRange) {
  struct Case {
    uint32_t offset;
    uint8_t xor_with;
    bool passes;
  } cases[] = {
      {0, 0xFF, true},     {1, 0x01, false},    {2, 0x80, false},    {3, 0x10, true},    // header: state, checks, pad
      {4, 0x01, false},    {9, 0x40, false},    {11, 0x02, false},   {12, 0x01, false},  // stamp, kind, play time
      {3000, 0xFF, false}, {5000, 0x01, false}, {6143, 0x80, false},                     // body, thread, last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Filled and sealed again for each case, since the case before may have left the record
    // changed and marked damaged.
    Fill(Slot(3), kSaveSlotBytes, 3);
    env.Call(GameSlotSeal, 3u, 9u);
    ASSERT_EQ(rex::GuestRead8(base, Slot(3) + slot::kState), slot::kValid);
    ASSERT_EQ(rex::GuestRead8(base, Slot(3) + slot::kKind), 9u);
    ASSERT_EQ(env.Call(GameSlotCheck, 3u).u32(), 1u);
    Host(Slot(3))[c.offset] ^= c.xor_with;
    // Taken after the change and from byte 1, so it shows whether the check alters anything
    // besides the state byte.
    auto before = Bytes(Slot(3) + 1, kSaveSlotBytes - 1);
    EXPECT_EQ(env.Call(GameSlotCheck, 3u).u32(), c.passes ? 1u : 0u);
    if (!c.passes) {
      EXPECT_EQ(rex::GuestRead8(base, Slot(3)), slot::kDamaged);
      EXPECT_EQ(Bytes(Slot(3) + 1, kSaveSlotBytes - 1), before) << "only the state byte changes";
    }
  }
}

TEST_F(SaveMemoryTest, CheckBytesFollowTheSealFormula) {
  // Bytes 4..6143 all 1 except the kind: sum 6140 - 1 + kind, xor of 6139 ones and the kind.
  std::memset(Host(Slot(0) + 4), 1, kSaveSlotBytes - 4);
  // Sealing writes the kind, 5, over one of the 6140 ones before it adds up, so the sum is 6139 +
  // 5 = 6144. An odd number of ones leaves 1 in the XOR, and 1 ^ 5 is 4.
  env.Call(GameSlotSeal, 0u, 5u);
  uint32_t sum = 6139 + 5;
  uint8_t x = 1 ^ 5;
  EXPECT_EQ(rex::GuestRead8(base, Slot(0) + 1), uint8_t((kSlotSealAddend + sum) >> 4));
  EXPECT_EQ(rex::GuestRead8(base, Slot(0) + 2), uint8_t(kSlotSealMask ^ x));
  // The two constants are read from the image.
  env.Write32(gSlotSealConstants.addr, 0x100);
  env.Write32(gSlotSealConstants.addr + 4, 0x5A);
  env.Call(GameSlotSeal, 0u, 5u);
  // 0x100 + 6144 is 6400; shifted by 4 that is 400, and its low byte is 0x90. The XOR byte is 0x5A
  // ^ 4 = 0x5E.
  EXPECT_EQ(rex::GuestRead8(base, Slot(0) + 1), uint8_t((0x100 + sum) >> 4));
  EXPECT_EQ(rex::GuestRead8(base, Slot(0) + 2), uint8_t(0x5A ^ x));
}

TEST_F(SaveMemoryTest, SlotNumbersReachTheSnapshotAndNothingPastIt) {
  Fill(gSnapshot.addr, kSaveSlotBytes, 1);
  env.Call(GameStoreSlot, 99u);
  EXPECT_EQ(Bytes(Slot(99), kSaveSlotBytes), Bytes(gSnapshot.addr, kSaveSlotBytes));
  // 100 and negative numbers are the snapshot itself.
  Fill(Slot(10), kSaveSlotBytes, 2);
  env.Call(GameLoadSlot, 10u);
  // The snapshot is stored onto itself here and in the next call, so it has to keep what was
  // loaded from slot 10.
  env.Call(GameStoreSlot, uint32_t(-1));
  env.Call(GameStoreSlot, 100u);
  EXPECT_EQ(Bytes(gSnapshot.addr, kSaveSlotBytes), Bytes(Slot(10), kSaveSlotBytes));
  // 101 would be the scratch record: refused.
  SaveLog log;
  auto scratch = Bytes(gSnapshotScratch.addr, kSaveSlotBytes);
  env.Call(GameStoreSlot, 101u);
  env.Call(GameSlotSeal, 101u, 1u);
  EXPECT_EQ(Bytes(gSnapshotScratch.addr, kSaveSlotBytes), scratch);
  EXPECT_TRUE(log.Contains("slot 101"));
}

TEST_F(SaveMemoryTest, ScratchCopiesBothWays) {
  Fill(gSnapshot.addr, kSaveSlotBytes, 4);
  env.Call(GameStoreSnapshotCopy);
  auto kept = Bytes(gSnapshot.addr, kSaveSlotBytes);
  // Overwritten in between, so the old contents can come back just from the scratch record.
  Fill(gSnapshot.addr, kSaveSlotBytes, 5);
  env.Call(GameLoadSnapshotCopy);
  EXPECT_EQ(Bytes(gSnapshot.addr, kSaveSlotBytes), kept);
}

TEST_F(SaveMemoryTest, StampHeaderFromTheClock) {
  const uint32_t clock[6] = {2008, 12, 31, 23, 59, 58};
  for (int i = 0; i < 6; ++i) SetWord(gClock, clock[i], i);
  env.Call(GameSlotStampHeader, 4u);
  // Stored as month, day, hour, minute, year, second; the year 2008 is kept as 8 so that it fits
  // in a byte.
  EXPECT_EQ(Bytes(Slot(4) + 4, 6), (std::vector<uint8_t>{12, 31, 23, 59, 8, 58}));
  env.Call(GameReadClock);
  // The clock words held 2008 until now, so a later year shows that GameReadClock replaced them.
  EXPECT_GE(Word(gClock, 0), 2024u);
  EXPECT_TRUE(Word(gClock, 1) >= 1 && Word(gClock, 1) <= 12);
}

TEST_F(SaveMemoryTest, FiftyFirstRollingSaveDropsTheOldest) {
  for (uint32_t k = 0; k < 50; ++k) {
    // A different seed each time, so a slot that moved by the wrong distance does not match its
    // neighbour.
    Fill(gSnapshot.addr, kSaveSlotBytes, 100 + k);
    env.Call(GameSaveToRollingSlot, k);
    Fill(Thumb(k), kThumbBytes, 200 + k);  // the thumbnail drawer is not built; mark them by hand
  }
  ASSERT_EQ(Word(gRollingSlotCount), 50u);
  auto slots1to49 = Bytes(Slot(1), 49 * kSaveSlotBytes);
  auto thumbs1to49 = Bytes(Thumb(1), 49 * kThumbBytes);
  auto upper = Bytes(Slot(50), 50 * kSaveSlotBytes);
  Fill(gSnapshot.addr, kSaveSlotBytes, 999);
  env.Call(GameSaveToRollingSlot, 77u);
  EXPECT_EQ(Word(gRollingSlotCount), 50u);
  // Slots 1 to 49 move down to 0 to 48, each with its thumbnail, and the new save goes into slot
  // 49.
  EXPECT_EQ(Bytes(Slot(0), 49 * kSaveSlotBytes), slots1to49);
  EXPECT_EQ(Bytes(Thumb(0), 49 * kThumbBytes), thumbs1to49);
  EXPECT_EQ(Bytes(Slot(50), 50 * kSaveSlotBytes), upper);
  EXPECT_EQ(rex::GuestRead8(base, Slot(49) + slot::kKind), 77u);
  // Compared from byte 12 on, because the bytes before it hold the state, checks, stamp and kind,
  // which saving writes afresh.
  EXPECT_EQ(Bytes(Slot(49) + 12, 100), Bytes(gSnapshot.addr + 12, 100));
  EXPECT_EQ(env.Call(GameSlotCheck, 49u).u32(), 1u);
}

TEST_F(SaveMemoryTest, RollingCountPastFiftyNeverWritesPastTheRollingSlots) {
  SaveLog log;
  auto upper = Bytes(Slot(50), 50 * kSaveSlotBytes + 2 * kSaveSlotBytes);  // slots 50..99, snapshot, scratch
  // 51 thumbnails from number 50 on, one more than the upper slots have, to notice a write past
  // the last of them as well.
  auto thumbs = Bytes(Thumb(50), 51 * kThumbBytes);
  SetWord(gRollingSlotCount, 250);
  Fill(gSnapshot.addr, kSaveSlotBytes, 3);
  // Copied again because the range includes the snapshot, which the fill above has just changed.
  upper = Bytes(Slot(50), 52 * kSaveSlotBytes);
  env.Call(GameSaveToRollingSlot, 1u);
  // The count of 250 is brought down to 50 and the save then goes the way of a full list, into
  // slot 49.
  EXPECT_EQ(Word(gRollingSlotCount), 50u);
  EXPECT_EQ(Bytes(Slot(50), 52 * kSaveSlotBytes), upper);
  EXPECT_EQ(Bytes(Thumb(50), 51 * kThumbBytes), thumbs);
  EXPECT_EQ(rex::GuestRead8(base, Slot(49) + slot::kState), slot::kValid);
  EXPECT_TRUE(log.Contains("rolling slot count 250"));
}

TEST_F(SaveMemoryTest, HistoryRingStartsAtOneAndWraps) {
  Fill(gSnapshot.addr, kSaveSlotBytes, 8);
  // The index moves on before the record is stored, so the first entry used is 1 and not 0.
  EXPECT_EQ(env.Call(GameStoreHistorySnapshot).u32(), 1u);
  uint32_t last = 0;
  // Together with the first call this makes 400 stores, so the index reaches 400 and wraps to 0.
  for (int i = 0; i < 399; ++i) last = env.Call(GameStoreHistorySnapshot).u32();
  EXPECT_EQ(last, 0u);
  auto kept = Bytes(gSnapshot.addr, kSaveSlotBytes);
  std::memset(Host(gSnapshot.addr), 0, kSaveSlotBytes);
  // Entry 0 is written by the 400th store alone, so getting the record back shows that the wrap
  // really stored there.
  env.Call(GameLoadHistorySnapshot, 0u);
  EXPECT_EQ(Bytes(gSnapshot.addr, kSaveSlotBytes), kept);
  SaveLog log;
  // The ring has entries 0 to 399, so 400 is the first number past it.
  env.Call(GameLoadHistorySnapshot, 400u);
  EXPECT_TRUE(log.Contains("entry 400"));
}

TEST_F(SaveMemoryTest, SaveClearEmptiesEverything) {
  // The two extra records are the snapshot and the scratch record, which directly follow the
  // slots.
  Fill(gSaveSlots.addr, gSaveSlots.size + 2 * kSaveSlotBytes, 1);
  Fill(Thumb(0), kThumbCount * kThumbBytes, 2);
  Fill(Word(gHistorySnapshots), kHistorySnapshotCount * kSaveSlotBytes, 3);
  Fill(gSystemBlock.addr, gSystemBlock.size, 4);
  Fill(Image(), savefile::kBytes, 5);
  SetWord(gRollingSlotCount, 12);
  SetWord(gSaveReservedA, 1);
  // Moves the history index off 0, so that the check at the end has something to show.
  env.Call(GameStoreHistorySnapshot);
  env.Call(GameSaveClear);
  auto zero = [&](uint32_t a, uint32_t n) {
    const uint8_t* p = Host(a);
    for (uint32_t i = 0; i < n; ++i)
      if (p[i]) return false;
    return true;
  };
  EXPECT_TRUE(zero(gSaveSlots.addr, gSaveSlots.size + 2 * kSaveSlotBytes));
  EXPECT_TRUE(zero(Thumb(0), kThumbCount * kThumbBytes));
  EXPECT_TRUE(zero(Word(gHistorySnapshots), kHistorySnapshotCount * kSaveSlotBytes));
  EXPECT_TRUE(zero(gSystemBlock.addr, gSystemBlock.size));
  EXPECT_TRUE(zero(Image(), savefile::kBytes));
  EXPECT_EQ(Word(gRollingSlotCount), 0u);
  EXPECT_EQ(Word(gSaveReservedA), 0u);
  EXPECT_EQ(Word(gHistorySnapshotIndex), 0u);
}

// A thread of group 5 running in slot 2 at call depth 3, with a loop.
class SnapshotTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    t = NewThread();
    auto& th = Thread(t);
    th.run_priority = 7;
    // The group is in the upper 16 bits and the script slot in the lower 16.
    th.group_slot = (5u << 16) | 2u;
    th.wait_counter = 11;
    th.result = 0xABCD;
    // An address inside the loaded script file of slot 2. The record keeps just the offset,
    // 0x1234, so it does not depend on where the file was loaded.
    th.script_ptr = ScriptFile(2) + 0x1234;
    th.loop_counter = 4;
    th.loop_owner = ScriptFile(2) + 0x100;
    th.call_depth = 3;
    for (uint32_t i = 0; i < 3; ++i) {
      // Each return level uses another script slot and another offset, so swapped pairs or a base
      // taken from the wrong file would show.
      th.return_slots[i] = i + 1;  // slots 1, 2, 3
      th.return_addrs[i] = ScriptFile(i + 1) + 0x40 * (i + 1);
    }
    for (uint32_t i = 0; i < 16; ++i) th.display_data[13 + i] = 0x1000 + i;
    // Variable 1704 holds the address of the thread that capture and apply work on.
    SetVar(1704, t);
    for (uint32_t n = 300; n < 600; ++n) SetVar(n, n * 3);
    for (uint32_t n = 2300; n < 3200; ++n) SetVar(n, n * 5 + 1);
    // Set after the loop above, which fills the whole range and would otherwise overwrite these
    // three.
    SetVar(2304, 0x01020304);
    SetVar(2300, 0xAAAA5678);
    SetVar(2303, 0x1FF);
    for (uint32_t b = 50; b < 100; ++b) FlagBytes()[b] = uint8_t(b);
    for (uint32_t b = 300; b < 400; ++b) FlagBytes()[b] = uint8_t(b * 7);
  }
  std::vector<uint8_t> ThreadBytes() { return Bytes(t, sizeof(ScriptThread)); }
  uint32_t t = 0;
};

TEST_F(SnapshotTest, CaptureLaysOutTheRecord) {
  env.Call(GameCaptureSnapshot);
  uint32_t s = gSnapshot.addr;
  EXPECT_EQ(rex::GuestRead8(base, s), slot::kValid);
  // The header takes variable 2304 low byte first, then the low 16 bits of 2300, then the low byte
  // of 2303, so 0x1FF leaves 0xFF.
  EXPECT_EQ(Bytes(s + 12, 7), (std::vector<uint8_t>{4, 3, 2, 1, 0x78, 0x56, 0xFF}));
  EXPECT_EQ(Bytes(s + 50, 50), Bytes(Word(gGameFlags) + 50, 50));
  EXPECT_EQ(Bytes(s + 100, 100), Bytes(Word(gGameFlags) + 300, 100));
  EXPECT_EQ(Bytes(s + 200, 1200), Bytes(VarAddr(300), 1200));
  EXPECT_EQ(Bytes(s + 1400, 3600), Bytes(VarAddr(2300), 3600));
  EXPECT_EQ(rex::GuestRead32(base, s + 5000), 7u);
  EXPECT_EQ(rex::GuestRead16(base, s + 5004), 5u);
  EXPECT_EQ(rex::GuestRead16(base, s + 5006), 2u);
  EXPECT_EQ(rex::GuestRead32(base, s + 5016), 0x1234u);
  EXPECT_EQ(rex::GuestRead32(base, s + 5020), 4u);
  EXPECT_EQ(rex::GuestRead32(base, s + 5024), 0x100u);
  EXPECT_EQ(rex::GuestRead32(base, s + 5028), 3u);
  for (uint32_t i = 0; i < 8; ++i) {
    // Each pair is an offset followed by a slot, 8 bytes in all: level 1 is at 5040 and 5044 and
    // holds 0x80 and 2. Pairs past the depth of 3 are zero.
    EXPECT_EQ(rex::GuestRead32(base, s + 5032 + 8 * i), i < 3 ? 0x40 * (i + 1) : 0u) << i;
    EXPECT_EQ(rex::GuestRead32(base, s + 5036 + 8 * i), i < 3 ? i + 1 : 0u) << i;
  }
  // The eight pairs end at 5096, where the 16 display words from index 13 begin; the last one is
  // at 5096 + 60.
  EXPECT_EQ(rex::GuestRead32(base, s + 5096), 0x1000u);
  EXPECT_EQ(rex::GuestRead32(base, s + 5156), 0x100Fu);
  const uint8_t* rest = Host(s + 5160);
  // 5160 + 984 is 6144, the record's full size, so the unused tail is covered to its end.
  for (uint32_t i = 0; i < 984; ++i) ASSERT_EQ(rest[i], 0) << i;
}

TEST_F(SnapshotTest, ApplyRestoresWhatCaptureTook) {
  env.Call(GameCaptureSnapshot);
  auto thread = ThreadBytes();
  auto vars = Bytes(VarAddr(300), 300 * 4);
  auto flags = Bytes(Word(gGameFlags), 400);
  // Scramble everything the snapshot holds, including return pairs past the depth.
  auto& th = Thread(t);
  th.run_priority = 1;
  th.group_slot = (4u << 16) | 0u;
  th.script_ptr = 0;
  th.loop_owner = 0;
  // A depth of 7 with junk in each pair: apply has to clear pairs 3 to 7 as well as restore the
  // first three, since the whole thread is compared.
  th.call_depth = 7;
  for (uint32_t i = 0; i < 8; ++i) th.return_addrs[i] = 0xDEAD0000 + i, th.return_slots[i] = 9;
  // Index 20 is inside the saved words 13 to 28.
  th.display_data[20] = 0;
  for (uint32_t n = 300; n < 600; ++n) SetVar(n, 0);
  std::memset(FlagBytes() + 50, 0, 50);
  std::memset(FlagBytes() + 300, 0, 100);
  EXPECT_EQ(env.Call(GameApplySnapshot).u32(), 1u);
  EXPECT_EQ(ThreadBytes(), thread);
  EXPECT_EQ(Bytes(VarAddr(300), 300 * 4), vars);
  EXPECT_EQ(Bytes(Word(gGameFlags), 400), flags);
}

TEST_F(SnapshotTest, ThreadOutsideGroupsFourToSixIsNeitherKeptNorTouched) {
  // 3 and 7 lie just outside the accepted groups on either side.
  for (uint32_t group : {0u, 3u, 7u, 9u}) {
    SCOPED_TRACE(group);
    Thread(t).group_slot = (group << 16) | 2u;
    env.Call(GameCaptureSnapshot);
    const uint8_t* part = Host(gSnapshot.addr + 5000);
    // The whole thread part, bytes 5000 to 5159, has to be zero, so nothing of an earlier capture
    // stays behind.
    for (uint32_t i = 0; i < 160; ++i) ASSERT_EQ(part[i], 0) << i;
    auto before = ThreadBytes();
    env.Call(GameApplySnapshot);
    EXPECT_EQ(ThreadBytes(), before);
  }
  SetVar(1704, 0);
  env.Call(GameCaptureSnapshot);
  EXPECT_EQ(rex::GuestRead32(base, gSnapshot.addr + 5028), 0u);
}

// The thread part of a record saved without a main thread is all zeros; applying it used to move
// the live main thread to group 0 at offset 0.
TEST_F(SnapshotTest, NeverCapturedThreadPartLeavesTheLiveThreadAsItIs) {
  SetVar(1704, 0);
  env.Call(GameCaptureSnapshot);
  // The thread is back before the apply, so it is the empty record and not a missing thread that
  // protects it.
  SetVar(1704, t);
  SetVar(300, 0);
  auto thread = ThreadBytes();
  EXPECT_EQ(env.Call(GameApplySnapshot).u32(), 1u);
  EXPECT_EQ(ThreadBytes(), thread);
  EXPECT_EQ(Var(300), 900u) << "the rest of the snapshot is applied";
}

TEST_F(SnapshotTest, ApplyCopiesTheSceneVariables) {
  // Each value contains its own variable number, so a wrong source can be told from the result:
  // 2002 must end up as 0x10000 + 2314.
  for (uint32_t n = 2300; n < 3200; ++n) SetVar(n, 0x10000 + n);
  SetVar(2004, 0x5555);
  env.Call(GameCaptureSnapshot);
  env.Call(GameApplySnapshot);
  struct {
    uint32_t dst, src;
  } cases[] = {{2002, 2314}, {2003, 2315}, {2005, 2313}, {2009, 2325}, {2010, 2407}, {2013, 2467},
               {2014, 2609}, {2021, 2749}, {2022, 2560}, {2025, 2563}, {2026, 2565}, {2038, 2577}};
  for (const auto& c : cases) EXPECT_EQ(Var(c.dst), 0x10000 + c.src) << c.dst;
  // 2004 lies between two copied targets but is not one itself, so a block copy over the range
  // would be caught here.
  EXPECT_EQ(Var(2004), 0x5555u);
}

TEST_F(SnapshotTest, SnapshotWithAnOutOfRangePositionIsRefusedWhole) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
    bool half;  // a 16-bit field
  } cases[] = {
      // A crafted save's group outside 4 to 6 used to be put into the main thread.
      {"thread group", 5004, 10, true},
      {"thread group", 5004, 0, true},
      {"thread group", 5004, 3, true},
      {"thread group", 5004, 7, true},
      {"script slot", 5006, 9, true},
      {"script slot", 5006, 0xFFFF, true},
      {"script offset", 5016, 204800, false},
      {"loop offset", 5024, 0xFFFFFFF0, false},
      {"call depth", 5028, 9, false},
      {"return slot", 5036 + 8 * 2, 9, false},
      {"return offset", 5032 + 8 * 1, 204800, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new valid record for each case, so the value changed below is the one reason for the
    // refusal.
    env.Call(GameCaptureSnapshot);
    // Group and slot are 16-bit neighbours at 5004 and 5006; a 32-bit write would change both.
    if (c.half) rex::GuestWrite16(base, gSnapshot.addr + c.offset, uint16_t(c.value));
    else rex::GuestWrite32(base, gSnapshot.addr + c.offset, c.value);
    rex::GuestWrite8(base, gSnapshot.addr + 50, 0xEE);  // a flag byte that would change
    SetVar(300, 1);
    // Thread, flags and variables are all copied before the call, because a refusal must come
    // before the first write. The return cases change pairs 1 and 2, which are within the captured
    // depth of 3.
    auto thread = ThreadBytes();
    auto flags = Bytes(Word(gGameFlags), 400);
    auto vars = Bytes(Word(gScriptVars), kScriptVarBytes);
    SaveLog log;
    EXPECT_EQ(env.Call(GameApplySnapshot).u32(), 0u);
    EXPECT_EQ(ThreadBytes(), thread);
    EXPECT_EQ(Bytes(Word(gGameFlags), 400), flags);
    EXPECT_EQ(Bytes(Word(gScriptVars), kScriptVarBytes), vars);
    EXPECT_TRUE(log.Contains(c.what));
  }
}

TEST_F(SnapshotTest, ThreadVariableThatIsNoThreadIsLoggedAndLeftAlone) {
  SetVar(1704, 0x00001000);  // never mapped
  SaveLog log;
  env.Call(GameCaptureSnapshot);
  EXPECT_EQ(rex::GuestRead32(base, gSnapshot.addr + 5028), 0u);
  // The thread is left out, but the rest of the snapshot still counts as applied, so the result is
  // 1.
  EXPECT_EQ(env.Call(GameApplySnapshot).u32(), 1u);
  EXPECT_TRUE(log.Contains("not a script thread"));
}

}  // namespace
}  // namespace quarn::test
