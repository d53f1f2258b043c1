// The save file: system block, packing, check bytes, repair, unpacking, and the package calls
// over the platform's content packages.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "rex/core/service.h"
#include "rex/kernel/object.h"
#include "rex/xapi/content.h"
#include "rex/xapi/file_object.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/records.h"
#include "tests/support/folder_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/title/shell/save_fixture.h"
#include "title/shell/save_platform.h"

namespace quarn::test {
namespace {

using namespace shell;

// Settings words as the title leaves them: each inside its options row's range (the switches
// of gSettingsArray32 0 or 1).
constexpr uint32_t kInRange[kSettingCount] = {10, 11, 12, 13, 14, 15, 3, 2, 1, 1, 3, 1, 22, 23, 24};

// Fills the live game state with known bytes, packs it into the save image and checks what
// verification, repair and the unpack functions make of it. The data passes through two stages:
// live state to gSystemBlock, then that block with the slots and thumbnails to the image;
// unpacking goes the other way. Tests take a Capture, scramble the live state, unpack and compare,
// so a part that was not restored shows up as a difference.
class SaveFileTest : public SaveTest {
 protected:
  // Live state worth saving: flags, variables, settings, seen entries, progress, read bits,
  // collection bytes, sealed slots and thumbnails.
  void BuildLiveState() {
    // Each region gets its own seed, so a region copied to the wrong place does not match by
    // chance.
    Fill(Word(gGameFlags), kGameFlagBytes, 1);
    Fill(Word(gScriptVars), kScriptVarBytes, 2);
    for (int i = 0; i < kSettingCount; ++i) rex::GuestWrite32(base, kSettingWords[i], kInRange[i]);
    // The first 15 words are switches and alternate 1, 0, 1, since unpacking would cut larger
    // values to 1. The others hold 100 + i, which tells each word's position: word 31 holds 131.
    for (int i = 0; i < kSettingsArrayWords; ++i) SetWord(gSettingsArray32, i < 15 ? (i + 1) % 2 : 100 + i, i);
    uint8_t* seen = Host(Word(gSeenTable));
    // The block keeps one bit per entry, so the table holds just 0 and 1; other values would not
    // survive the round trip.
    for (uint32_t e = 0; e < kSeenTableBytes; ++e) seen[e] = (e % 3 == 0) ? 1 : 0;
    Fill(gProgressBlock40.addr, gProgressBlock40.size, 3);
    Fill(Word(gMsgReadBits), kMsgReadBitsBytes, 4);
    Fill(Word(gCollectionBytes), kCollectionBytes, 5);
    SetWord(gSaveReservedA, 0x12);
    SetWord(gSaveReservedB, 0x34);
    // 49 and 50 lie on either side of the border between rolling and upper slots, and 99 is the
    // last slot. The slots not named here keep what they had.
    for (uint32_t n : {0u, 1u, 49u, 50u, 99u}) {
      Fill(Slot(int(n)), kSaveSlotBytes, 10 + n);
      // Sealing comes after the fill because the check bytes are worked out from the record's
      // contents.
      env.Call(GameSlotSeal, n, 1u);
      Fill(Thumb(int(n)), kThumbBytes, 20 + n);
    }
    SetWord(gRollingSlotCount, 2);
  }
  // The order matters: the second call copies gSystemBlock into the image, so packing the file
  // first would save the block of the previous pack.
  void Pack() {
    env.Call(GamePackSystemBlock);
    env.Call(GamePackSaveFile);
  }
  // Everything the save file restores, to compare.
  struct State {
    std::vector<uint8_t> flags, vars, seen, progress, read, collection, slots, thumbs;
    std::vector<uint32_t> settings, words;
    bool operator==(const State&) const = default;
  };
  State Capture() {
    State s;
    // Flag bytes 100 to 149, flags 800 to 1199, are the part the system block holds; the other
    // flag bytes are not compared.
    s.flags = Bytes(Word(gGameFlags) + 100, 50);
    // 1600 bytes from variable 600 are variables 600 to 999.
    s.vars = Bytes(VarAddr(600), 1600);
    s.seen = Bytes(Word(gSeenTable), kSeenTableBytes);
    s.progress = Bytes(gProgressBlock40.addr, gProgressBlock40.size);
    s.read = Bytes(Word(gMsgReadBits), kMsgReadBitsBytes);
    s.collection = Bytes(Word(gCollectionBytes), kCollectionBytes);
    s.slots = Bytes(gSaveSlots.addr, gSaveSlots.size);
    s.thumbs = Bytes(Thumb(0), 100 * kThumbBytes);
    // The block stores each setting in one byte, so just the low byte can be compared.
    for (int i = 0; i < kSettingCount; ++i) s.settings.push_back(rex::GuestRead32(base, kSettingWords[i]) & 0xFF);
    for (int i = 0; i < kSettingsArrayWords; ++i) s.settings.push_back(Word(gSettingsArray32, i) & 0xFF);
    s.words = {Word(gSaveReservedA), Word(gSaveReservedB), Word(gRollingSlotCount)};
    return s;
  }
  // Overwrites what Capture reads, with seeds that BuildLiveState does not use. Without it a test
  // would pass on state that was simply still there.
  void ScrambleLiveState() {
    Fill(Word(gGameFlags), kGameFlagBytes, 91);
    Fill(Word(gScriptVars), kScriptVarBytes, 92);
    std::memset(Host(Word(gSeenTable)), 0, kSeenTableBytes);
    Fill(gProgressBlock40.addr, gProgressBlock40.size, 93);
    Fill(Word(gMsgReadBits), kMsgReadBitsBytes, 94);
    Fill(Word(gCollectionBytes), kCollectionBytes, 95);
    Fill(gSaveSlots.addr, gSaveSlots.size, 96);
    Fill(Thumb(0), 100 * kThumbBytes, 97);
    for (int i = 0; i < kSettingCount; ++i) rex::GuestWrite32(base, kSettingWords[i], 0);
    for (int i = 0; i < kSettingsArrayWords; ++i) SetWord(gSettingsArray32, 0, i);
    SetWord(gSaveReservedA, 0);
    SetWord(gSaveReservedB, 0);
    SetWord(gRollingSlotCount, 0);
  }

 public:
  // Takes an offset in the image, where the system block starts at 10: block offset 1899 is image
  // offset 1909.
  uint8_t* Img(uint32_t off) { return Host(Image() + off); }
  // Rewrites the system block's 16-bit checks and the file's six check bytes after a change,
  // so that only what the checks cannot see is damaged.
  void Reseal() {
    // The changed block has to go back to gSystemBlock first, because GamePackSaveFile takes it
    // from there and would otherwise overwrite the change in the image.
    std::memcpy(Host(gSystemBlock.addr), Img(savefile::kSystemOffset), savefile::kSystemBytes);
    uint16_t sum = 0, x = 0;
    // The checks cover block bytes 10 to 13099 as 6545 words. The check words themselves and the
    // collection bytes from 13100 on are outside, so writing the checks below does not alter the
    // sum.
    for (uint32_t o = 10; o < 13100; o += 2) {
      uint16_t w = rex::GuestRead16(base, gSystemBlock.addr + o);
      sum = uint16_t(sum + w);
      x ^= w;
    }
    rex::write_le16(Host(gSystemBlock.addr), sum);
    rex::write_le16(Host(gSystemBlock.addr + 2), x);
    env.Call(GamePackSaveFile);
  }

 protected:
};

TEST_F(SaveFileTest, PackVerifyUnpackGivesBackTheSameState) {
  BuildLiveState();
  Pack();
  State before = Capture();
  ASSERT_EQ(env.Call(GameVerifySaveFile).u32(), 1u);
  ScrambleLiveState();
  // Cleared so that the block has to come from the image and not from the earlier pack.
  std::memset(Host(gSystemBlock.addr), 0, gSystemBlock.size);
  // This fills gSystemBlock, the slots and the thumbnails; the next call spreads the block over
  // the live state, so it has to come second.
  env.Call(GameUnpackSaveFile);
  ASSERT_EQ(env.Call(GameUnpackSystemBlock).u32(), 1u);
  EXPECT_TRUE(Capture() == before);
}

TEST_F(SaveFileTest, SystemBlockLayout) {
  BuildLiveState();
  env.Call(GamePackSystemBlock);
  const uint8_t* b = Host(gSystemBlock.addr);
  EXPECT_EQ(Bytes(gSystemBlock.addr + 10, 50), Bytes(Word(gGameFlags) + 100, 50));
  EXPECT_EQ(Bytes(gSystemBlock.addr + 100, 1600), Bytes(VarAddr(600), 1600));
  EXPECT_EQ(b[1897], 0x12);
  EXPECT_EQ(b[1898], 0x34);
  EXPECT_EQ(b[1899], 2);
  // Settings take one byte each from 1900: the first, 10, is here and the fifteenth, 24, at 1914,
  // with 0 after it.
  EXPECT_EQ(b[1900], 10);
  EXPECT_EQ(b[1914], 24);
  EXPECT_EQ(b[1915], 0);
  EXPECT_EQ(b[1940], 1);
  // The settings array starts at 1940, so this is word 31, 100 + 31; the next byte is already past
  // the array.
  EXPECT_EQ(b[1971], 131);
  EXPECT_EQ(b[1972], 0);
  EXPECT_EQ(b[2000], 0x49);  // entries 0, 3, 6
  EXPECT_EQ(Bytes(gSystemBlock.addr + 3000, 40), Bytes(gProgressBlock40.addr, 40));
  EXPECT_EQ(Bytes(gSystemBlock.addr + 3100, 10000), Bytes(Word(gMsgReadBits), 10000));
  EXPECT_EQ(Bytes(gSystemBlock.addr + 13100, 1024), Bytes(Word(gCollectionBytes), 1024));
  // Bytes in the gaps between the fields have to be 0, so that the same state packs to the same
  // block and leftovers of older data do not reach the save.
  for (uint32_t o : {4u, 60u, 99u, 1700u, 2150u, 3040u, 14124u, 15099u}) EXPECT_EQ(b[o], 0) << o;
}

// One damaged save file each: what verification says and what the repair clears.
// A save with sound sums whose settings lie past their options rows' ranges: each word with a
// row takes its row's largest value, the switches of row 4 theirs (1), on either unpack; the
// words without a row take what it holds.
TEST_F(SaveFileTest, SettingsPastTheirRowsAreTakenAtTheRowsLargestValue) {
  // Four words, at indexes 4, 12, 13 and 14, keep 255 because no row limits them; the other 11
  // come down to their row's largest value.
  const uint32_t want[kSettingCount] = {128, 128, 128, 128, 255, 128, 3, 2, 1, 1, 3, 1, 255, 255, 255};
  for (PPCFunc* unpack : {GameUnpackSystemBlock, GameUnpackSystemBlockPart}) {
    for (int i = 0; i < kSettingCount; ++i) rex::GuestWrite32(base, kSettingWords[i], 255);
    for (int i = 0; i < kSettingsArrayWords; ++i) SetWord(gSettingsArray32, 255, i);
    // Packing takes the values as they are and works out matching checks, so the unpack accepts
    // the block and it is the range limit alone that acts.
    env.Call(GamePackSystemBlock);
    ScrambleLiveState();
    LogCapture log("save");
    ASSERT_EQ(env.Call(unpack).u32(), 1u);
    for (int i = 0; i < kSettingCount; ++i) EXPECT_EQ(rex::GuestRead32(base, kSettingWords[i]), want[i]) << i;
    for (int i = 0; i < kSettingsArrayWords; ++i) EXPECT_EQ(Word(gSettingsArray32, i), i < 15 ? 1u : 255u) << i;
    // One line for each value cut: the 11 settings with a row and the 15 switches. The values
    // taken as stored log nothing.
    EXPECT_EQ(log.Lines(), 11u + 15u);
    EXPECT_TRUE(log.Contains("settings word 0x826FE298 holds 255, past its options row's 0..128; taken as 128"));
  }
}

TEST_F(SaveFileTest, CorruptedFilesAndTheirRepair) {
  struct Case {
    const char* name;
    // Gets the fixture as an argument, so the entries need no captures and can reach Img and
    // Reseal.
    std::function<void(SaveFileTest&)> corrupt;
    bool verifies;
    // What the repair is expected to zero. The first of the six check bytes counts towards the
    // system block and the last towards slots and thumbnails, so damage to a check byte costs the
    // part it guards.
    bool system_cleared, slots_cleared;
  } cases[] = {
      {"untouched", [](SaveFileTest&) {}, true, false, false},
      {"bytes 6 to 9", [](SaveFileTest& t) { t.Img(6)[0] ^= 1, t.Img(9)[0] ^= 0xFF; }, true, false, false},
      {"system block byte", [](SaveFileTest& t) { t.Img(10 + 500)[0] ^= 0x10; }, false, true, false},
      {"collection byte", [](SaveFileTest& t) { t.Img(10 + 13100 + 7)[0] ^= 1; }, false, true, false},
      {"slot byte", [](SaveFileTest& t) { t.Img(savefile::kSlotsOffset + 6144 * 50 + 99)[0] ^= 4; }, false, false,
       true},
      {"thumbnail pixel", [](SaveFileTest& t) { t.Img(savefile::kThumbsOffset + 12345)[0] ^= 0x80; }, false, false,
       true},
      {"sum byte", [](SaveFileTest& t) { t.Img(0)[0] ^= 1; }, false, true, false},
      {"xor byte", [](SaveFileTest& t) { t.Img(5)[0] ^= 1; }, false, false, true},
      {"rolling count past fifty",
       [](SaveFileTest& t) {
         // 200 is past the 50 rolling slots. Reseal then makes the checks match, so it is the test
         // of the count itself that has to reject the file.
         t.Img(10 + 1899)[0] = 200;
         t.Reseal();
       },
       false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildLiveState();
    Pack();
    c.corrupt(*this);
    EXPECT_EQ(env.Call(GameVerifySaveFile).u32(), c.verifies ? 1u : 0u);
    // Copied after the damage and before the repair, so the part that is not cleared must come
    // through exactly as it was, and not merely non-zero.
    auto system = Bytes(Image() + 10, savefile::kSystemBytes);
    auto rest = Bytes(Image() + savefile::kSlotsOffset, savefile::kSlotsBytes + savefile::kThumbsBytes);
    env.Call(GameRepairSaveFile);
    // The repair has to renew the check bytes as well, or the file it leaves would be refused at
    // the next load.
    EXPECT_EQ(env.Call(GameVerifySaveFile).u32(), 1u);
    auto zero = [](const std::vector<uint8_t>& v) {
      return std::all_of(v.begin(), v.end(), [](uint8_t b) { return !b; });
    };
    auto system_after = Bytes(Image() + 10, savefile::kSystemBytes);
    auto rest_after = Bytes(Image() + savefile::kSlotsOffset, savefile::kSlotsBytes + savefile::kThumbsBytes);
    EXPECT_EQ(zero(system_after), c.system_cleared);
    if (!c.system_cleared) {
      EXPECT_EQ(system_after, system);
    }
    // Slots and thumbnails are cleared together: one changed pixel costs all of them, because they
    // share their check bytes.
    EXPECT_EQ(zero(rest_after), c.slots_cleared);
    if (!c.slots_cleared) {
      EXPECT_EQ(rest_after, rest);
    }
    // What is left unpacks: a cleared block passes its checks with a sum and an XOR of 0.
    ScrambleLiveState();
    env.Call(GameUnpackSaveFile);
    EXPECT_EQ(env.Call(GameUnpackSystemBlock).u32(), 1u);
    // Both outcomes stay within the limit: the count is 2 from an intact block and 0 from a
    // cleared one.
    EXPECT_LE(Word(gRollingSlotCount), 50u);
  }
}

TEST_F(SaveFileTest, CollectionBytesLieOutsideTheBlockChecks) {
  BuildLiveState();
  env.Call(GamePackSystemBlock);
  // Block byte 13103 is past the checked range, so the unpack still succeeds; in the file, the
  // image's own check bytes catch such a change.
  Host(gSystemBlock.addr + 13100)[3] ^= 0x55;
  EXPECT_EQ(env.Call(GameUnpackSystemBlock).u32(), 1u);
  // Byte 13099 is the last one covered, so this pins the end of the range from the inside.
  Host(gSystemBlock.addr + 13099)[0] ^= 0x55;
  auto flags = Bytes(Word(gGameFlags), kGameFlagBytes);
  EXPECT_EQ(env.Call(GameUnpackSystemBlock).u32(), 0u);
  EXPECT_EQ(env.Call(GameUnpackSystemBlockPart).u32(), 0u);
  // Both unpacks have to check the block before they write; a refusal after the first copy would
  // show here.
  EXPECT_EQ(Bytes(Word(gGameFlags), kGameFlagBytes), flags);
}

TEST_F(SaveFileTest, PartialUnpackMergesAndNeverTurnsProgressOff) {
  BuildLiveState();
  env.Call(GamePackSystemBlock);
  State saved = Capture();
  // The live game has more progress than the save: everything set.
  std::memset(Host(Word(gSeenTable)), 1, kSeenTableBytes);
  // With each bit already on, a merge changes nothing, while a plain copy of the saved bytes would
  // turn some off.
  std::memset(Host(Word(gMsgReadBits)), 0xFF, kMsgReadBitsBytes);
  std::memset(Host(Word(gCollectionBytes)), 0xFF, kCollectionBytes);
  std::memset(Host(gProgressBlock40.addr), 0xFF, 40);
  std::memset(FlagBytes() + 100, 0xFF, 50);
  SetWord(gRollingSlotCount, 33);
  SetWord(gSaveReservedA, 0x77);
  ASSERT_EQ(env.Call(GameUnpackSystemBlockPart).u32(), 1u);
  State s = Capture();
  EXPECT_TRUE(std::all_of(s.seen.begin(), s.seen.end(), [](uint8_t b) { return b == 1; }));
  EXPECT_TRUE(std::all_of(s.read.begin(), s.read.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(s.collection.begin(), s.collection.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(s.progress.begin(), s.progress.end(), [](uint8_t b) { return b == 0xFF; }));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.flags[i], 0xFF) << "flags 800 to 879 only turn on";
  // From byte 10 of this part, flags 880 to 1199, the saved value replaces the live one, so here
  // the set bits do go off again.
  EXPECT_EQ(std::vector<uint8_t>(s.flags.begin() + 10, s.flags.end()),
            std::vector<uint8_t>(saved.flags.begin() + 10, saved.flags.end()));
  EXPECT_EQ(s.vars, saved.vars);
  EXPECT_EQ(s.settings, saved.settings);
  // The rolling slot count and the two reserved words stay as the running game has them, 33 and
  // 0x77 here, not the 2 and 0x12 of the save.
  EXPECT_EQ(Word(gRollingSlotCount), 33u);
  EXPECT_EQ(Word(gSaveReservedA), 0x77u);
  // And a seen entry the save lacks turns on where the live game lacks it.
  std::memset(Host(Word(gSeenTable)), 0, kSeenTableBytes);
  env.Call(GameUnpackSystemBlockPart);
  // Entry 3 is a multiple of 3 and so set in the save; entry 4 is set on neither side and has to
  // stay off.
  EXPECT_EQ(Host(Word(gSeenTable))[3], 1);
  EXPECT_EQ(Host(Word(gSeenTable))[4], 0);
}

TEST_F(SaveFileTest, UpperSlotUnpackKeepsTheRollingSlotsAndTheSystemBlock) {
  BuildLiveState();
  Pack();
  auto saved_upper = Bytes(Slot(50), 50 * kSaveSlotBytes);
  auto saved_upper_thumbs = Bytes(Thumb(50), 50 * kThumbBytes);
  ScrambleLiveState();
  auto rolling = Bytes(Slot(0), 50 * kSaveSlotBytes);
  auto rolling_thumbs = Bytes(Thumb(0), 50 * kThumbBytes);
  // A marker value: if the call copied the image's system block, byte 100 would no longer be 0x3C.
  std::memset(Host(gSystemBlock.addr), 0x3C, gSystemBlock.size);
  env.Call(GameUnpackSaveFileUpperSlots);
  EXPECT_EQ(Bytes(Slot(50), 50 * kSaveSlotBytes), saved_upper);
  EXPECT_EQ(Bytes(Thumb(50), 50 * kThumbBytes), saved_upper_thumbs);
  EXPECT_EQ(Bytes(Thumb(0), 50 * kThumbBytes), rolling_thumbs);
  EXPECT_EQ(Host(gSystemBlock.addr)[100], 0x3C);
  // The scrambled rolling slots fail their checks and are marked; nothing else of them changes.
  for (int n = 0; n < 50; ++n) {
    EXPECT_EQ(rex::GuestRead8(base, Slot(n)), slot::kDamaged);
    // The comparison starts one byte into each record, because the state byte is the one the
    // failed check rewrites.
    EXPECT_TRUE(std::equal(rolling.begin() + n * kSaveSlotBytes + 1, rolling.begin() + (n + 1) * kSaveSlotBytes,
                           Host(Slot(n) + 1)));
  }
  EXPECT_EQ(rex::GuestRead8(base, Slot(50)), slot::kValid);
  // Slot 51 was not filled before packing. A zero record passes its check and stays empty, so it
  // must not be marked valid or damaged.
  EXPECT_EQ(rex::GuestRead8(base, Slot(51)), slot::kEmpty);
}

// The package calls over a content-package store in a temporary folder.
class SavePackageTest : public SaveFileTest {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    // Installed after the base fixture has allocated the guest state, over a folder of this test's
    // own, so packages do not carry over between tests.
    fs = InstallFolderFileSystem(root, true);
    SetWord(gActivePad, 0);
    SetWord(gSaveDevice, rex::xapi::ContentManager::kDeviceId);
  }
  void TearDown() override {
    fs.reset();
    // Clears the service pointer once the object behind it is gone, so later code cannot reach a
    // destroyed file system.
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }
  uint32_t Enumerate() { return env.Call(GameEnumerateSaves).u32(); }
  uint32_t Load(uint32_t i = 0) { return env.Call(GameLoadSaveFile, i).u32(); }
  uint32_t Write(uint32_t always) { return env.Call(GameWriteSaveFile, always).u32(); }
  // The save file on the host, once a package has been written.
  std::optional<std::filesystem::path> HostSaveFile() {
    // Searches all levels, so the test does not depend on the folder layout of the content store.
    // The iterator throws if the user folder does not exist, so a package has to be written first
    // or the folder tested for.
    for (auto& e : std::filesystem::recursive_directory_iterator(root / "user"))
      if (e.path().filename() == "quarn.sav") return e.path();
    return std::nullopt;
  }
  // Has to stay before root, which is initialised from it; fs comes last and is therefore
  // destroyed before the folder object.
  TempDir temp{"quarn-save"};
  std::filesystem::path root = temp.path();
  std::unique_ptr<rex::xapi::FileSystem> fs;
};

TEST_F(SavePackageTest, WithoutControllerOrDeviceNothingIsAttempted) {
  // Pad 255 stands for no controller and device 0 for no device; each pair leaves the other value
  // usable, so either one alone has to stop the calls.
  for (auto [pad, device] : {std::pair{255u, 1u}, std::pair{0u, 0u}}) {
    SetWord(gActivePad, pad);
    SetWord(gSaveDevice, device);
    // A count of 1 makes record 0 look present, so an empty list cannot be what stops Load.
    SetWord(gSaveContentCount, 1);
    EXPECT_EQ(Enumerate(), 0u);
    EXPECT_EQ(Load(), 0u);
    EXPECT_EQ(Write(1), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "user") && HostSaveFile());
}

TEST_F(SavePackageTest, NoSavedGameFoundThenLoadDoesNothing) {
  // 2 means the search worked and found nothing, as against 1 for found and 255 for a failure.
  EXPECT_EQ(Enumerate(), 2u);
  EXPECT_EQ(Word(gSaveContentCount), 0u);
  EXPECT_EQ(Load(), 0u);
}

TEST_F(SavePackageTest, PackWriteEnumerateLoadVerifyUnpackRoundTrip) {
  BuildLiveState();
  Pack();
  State before = Capture();
  auto image = Bytes(Image(), savefile::kBytes);
  Fill(Word(gSaveThumbnail), kSaveThumbnailBytes, 7);
  ASSERT_EQ(Write(0), 1u);
  ASSERT_EQ(Enumerate(), 1u);
  EXPECT_EQ(Word(gSaveContentCount), 1u);
  const auto& listed = rex::GuestRef<rex::xapi::X_XCONTENT_DATA>(base, gSaveContentList.addr);
  // The name field has a fixed size, so the length is bounded in case no terminator fits in it.
  EXPECT_EQ(std::string(listed.file_name, strnlen(listed.file_name, sizeof(listed.file_name))), kSaveContentFileName);
  std::u16string display;
  for (size_t k = 0; k < 128 && listed.display_name[k] != 0; ++k) display.push_back(char16_t(listed.display_name[k]));
  EXPECT_EQ(display, kSaveDisplayName);
  // Image and live state are both wiped, so the data that comes back can have come just from the
  // file.
  std::memset(Host(Image()), 0, savefile::kBytes);
  ScrambleLiveState();
  ASSERT_EQ(Load(0), 1u);
  // The handle global goes back to 0 after the load, so no open file is left behind.
  EXPECT_EQ(Word(gSaveFileHandle), 0u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), image);
  env.Call(GameUnpackSaveFile);
  ASSERT_EQ(env.Call(GameUnpackSystemBlock).u32(), 1u);
  EXPECT_TRUE(Capture() == before);
  // The package was closed again: its root device is gone.
  EXPECT_FALSE(fs->HasRoot("save"));
}

TEST_F(SavePackageTest, CreateNewOverAnExistingPackageFailsAtThePackage) {
  Pack();
  ASSERT_EQ(Write(0), 1u);
  // 100 reports that the package could not be created. With the argument 0 an existing package is
  // an error, while 1 replaces it.
  EXPECT_EQ(Write(0), 100u);
  EXPECT_EQ(Write(1), 1u);
}

TEST_F(SavePackageTest, DamagedPackageIsReportedCorrupt) {
  Pack();
  ASSERT_EQ(Write(0), 1u);
  ASSERT_EQ(Enumerate(), 1u);
  auto file = HostSaveFile();
  ASSERT_TRUE(file);
  // The package's metadata lies two levels above the save file, so the parent is taken twice.
  auto folder = file->parent_path().parent_path();
  std::ofstream(folder / "package.meta", std::ios::trunc) << "garbage";
  EXPECT_EQ(Load(0), 255u);  // 1392 from the package
  EXPECT_EQ(Write(0), 100u);
  EXPECT_EQ(Write(1), 1u);  // replacing it works
}

TEST_F(SavePackageTest, FileMissingOrShortInsideThePackageFailsTheLoad) {
  BuildLiveState();
  Pack();
  ASSERT_EQ(Write(0), 1u);
  ASSERT_EQ(Enumerate(), 1u);
  auto file = HostSaveFile();
  ASSERT_TRUE(file);
  // Short file: the image is left as it was (a short read used to leave it half replaced).
  std::filesystem::resize_file(*file, savefile::kBytes - 1);
  Fill(Image(), savefile::kBytes, 41);
  auto image = Bytes(Image(), savefile::kBytes);
  // 101 stands for a failure at the file inside a package that did open; the damaged package in
  // the test above gives 255.
  EXPECT_EQ(Load(0), 101u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), image);
  // No file: the same.
  std::filesystem::remove(*file);
  Fill(Image(), savefile::kBytes, 42);
  image = Bytes(Image(), savefile::kBytes);
  EXPECT_EQ(Load(0), 101u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), image);
  // Damaged check bytes.
  Pack();
  ASSERT_EQ(Write(1), 1u);
  auto f2 = HostSaveFile();
  ASSERT_TRUE(f2);
  {
    // Opened for reading and writing so the file is not truncated: one byte changes, the length
    // stays whole, and the load gets as far as the check bytes.
    std::fstream io(*f2, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(savefile::kThumbsOffset + 5);
    io.put(char(0x5A));
  }
  Fill(Image(), savefile::kBytes, 43);
  // 250 means that the file was read completely but failed verification. Unlike a short read, this
  // does replace the image, which the next two checks show.
  EXPECT_EQ(Load(0), 250u);
  EXPECT_EQ(Img(savefile::kThumbsOffset + 5)[0], 0x5A) << "a whole file that fails its checks is left for the repair";
  EXPECT_EQ(Bytes(Image() + savefile::kThumbsOffset + 6, 1000), Bytes(Thumb(0) + 6, 1000));
}

TEST_F(SavePackageTest, FileThatCannotBeCreatedFailsTheWrite) {
  Pack();
  ASSERT_EQ(Write(0), 1u);
  auto file = HostSaveFile();
  ASSERT_TRUE(file);
  std::filesystem::remove(*file);
  std::filesystem::create_directory(*file);  // a folder where the file goes
  // The package opens but its file does not, hence 101 and not 100; the package has to be closed
  // on this path too.
  EXPECT_EQ(Write(1), 101u);
  EXPECT_FALSE(fs->HasRoot("save"));
}

TEST_F(SavePackageTest, WriteInterruptedBeforeItsRenameKeepsThePreviousSave) {
  BuildLiveState();
  Pack();
  // This first image is the one expected at the end. The second Pack puts different contents in
  // memory, so loading the wrong version would be noticed.
  auto first = Bytes(Image(), savefile::kBytes);
  ASSERT_EQ(Write(0), 1u);
  ScrambleLiveState();
  Pack();
  // Makes the rename fail after the data has been written, which stands for a write cut off just
  // before the new file takes the old one's place.
  fs->SetRenameForTest([](const std::filesystem::path&, const std::filesystem::path&) { return false; });
  EXPECT_EQ(Write(1), 103u);
  // Put back before the load, so that the rest runs on the normal rename.
  fs->SetRenameForTest(nullptr);
  ASSERT_EQ(Enumerate(), 1u);
  std::memset(Host(Image()), 0, savefile::kBytes);
  ASSERT_EQ(Load(0), 1u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), first);
}

TEST_F(SavePackageTest, EnumerationFailuresAreNotNoneFound) {
  // The refused request (no content store: 0x80070057) and any other failure (no profile on the
  // controller) both give 255 and never "none found".
  fs->content()->user_xuid = [](uint32_t) -> std::optional<uint64_t> { return std::nullopt; };
  EXPECT_EQ(Enumerate(), 255u);
  EXPECT_EQ(Word(gSaveContentCount), 0u);
  // fs still owns the object; the pointer is kept so that the same service can be registered again
  // after the call without one.
  auto* saved = rex::GetService<rex::xapi::FileSystem>();
  rex::SetService<rex::xapi::FileSystem>(nullptr);
  EXPECT_EQ(Enumerate(), 255u);
  rex::SetService<rex::xapi::FileSystem>(saved);
}

// The package call answering "pending" (997) is taken as done.
void PendingContentCreate(PPCContext& ctx, uint8_t* base) {
  ::XContentCreate(ctx, base);
  // Just a success becomes 997; real errors pass through unchanged, so they are not hidden as
  // pending.
  if (ctx.r3.u32 == 0) ctx.r3.u64 = 997;
}
// A write that fails half way, as a full disk does: the platform knows the file is bad.
void FailingWriteFile(PPCContext& ctx, uint8_t* base) {
  // Read before the call, because r3 also carries the return value and the handle is needed
  // afterwards.
  uint32_t handle = ctx.r3.u32;
  // r5 holds the number of bytes to write, so half of the data does reach the file before the
  // failure.
  ctx.r5.u64 = ctx.r5.u32 / 2;
  ::WriteFile(ctx, base);
  if (auto file = rex::kernel::Handles().LookupAs<rex::xapi::FileObject>(handle)) file->MarkWriteFailed();
  // 0 is WriteFile's failure result.
  ctx.r3.u64 = 0;
}

TEST_F(SavePackageTest, PendingPackageCallIsTakenAsSuccess) {
  SaveCalls calls;
  calls.XContentCreate = PendingContentCreate;
  // The service holds a pointer to this local, so it has to be unregistered before the test
  // returns.
  rex::SetService<SaveCalls>(&calls);
  BuildLiveState();
  Pack();
  auto image = Bytes(Image(), savefile::kBytes);
  EXPECT_EQ(Write(0), 1u);
  ASSERT_EQ(Enumerate(), 1u);
  std::memset(Host(Image()), 0, savefile::kBytes);
  EXPECT_EQ(Load(0), 1u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), image);
  rex::SetService<SaveCalls>(nullptr);
}

TEST_F(SavePackageTest, FailedWriteReportsAndKeepsThePreviousSave) {
  BuildLiveState();
  Pack();
  auto first = Bytes(Image(), savefile::kBytes);
  ASSERT_EQ(Write(0), 1u);
  ScrambleLiveState();
  Pack();
  SaveCalls calls;
  calls.WriteFile = FailingWriteFile;
  rex::SetService<SaveCalls>(&calls);
  // The half-written file must not replace the old one: the write reports 101, and the load
  // further down still gives the first image.
  EXPECT_EQ(Write(1), 101u);
  // The normal calls return here, so what follows tests the stored file and not the failing write.
  rex::SetService<SaveCalls>(nullptr);
  EXPECT_FALSE(fs->HasRoot("save"));
  ASSERT_EQ(Enumerate(), 1u);
  ASSERT_EQ(Load(0), 1u);
  EXPECT_EQ(Bytes(Image(), savefile::kBytes), first);
}

TEST_F(SavePackageTest, LoadOfARecordPastTheListIsRefused) {
  Pack();
  ASSERT_EQ(Write(0), 1u);
  ASSERT_EQ(Enumerate(), 1u);
  SaveLog log;
  EXPECT_EQ(Load(1), 0u);
  // The index has to be compared as unsigned; read as -1 it would pass a signed test against the
  // count of 1.
  EXPECT_EQ(Load(0xFFFFFFFF), 0u);
  EXPECT_TRUE(log.Contains("content record 1"));
}

}  // namespace
}  // namespace quarn::test
