// The profile watch, the message boxes, the storage device, achievements, presence and the
// completion count, against a stand-in system.
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "rex/core/service.h"
#include "rex/xam/xam.h"
#include "rex/xapi/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/title/shell/save_fixture.h"
#include "title/shell/save_platform.h"

namespace quarn::test {
namespace {

using namespace shell;

// What the stand-in system answers, and what the title asked of it.
struct FakeSystem {
  // The value is returned as it stands. The tests use 1 for signed in and 0 for signed out, so a
  // fresh fixture starts signed in.
  uint32_t signin_state = 1;
  uint64_t xuid = 0xE0000000000000A1ull;
  uint32_t signin_info_result = 0;
  std::vector<uint32_t> box_answers;  // answers of XShowMessageBoxUI in turn; then 997
  // 0 means the storage device is there. The tests use 1167 for a removed one.
  uint32_t device_state = 0;
  uint32_t set_context_result = 0;
  uint32_t write_result = 0;
  uint32_t read_ratio = 0;
  uint32_t collection_complete = 0;
  // Counts by function name. Subscripting the map to read a count adds a zero entry, so a test
  // that checks the map for emptiness must do it before any lookup by name.
  std::map<std::string, int> calls;
  std::vector<uint32_t> awarded;
  std::vector<std::pair<uint32_t, uint32_t>> contexts;
  // Guest address of the overlapped record passed with the latest message box.
  uint32_t box_xov = 0;
  std::vector<std::u16string> box_titles, box_texts, box_buttons;
};
FakeSystem* fake = nullptr;

// Copies a guest string up to its zero unit, stepping the guest address by two bytes a character.
// There is no length limit, so the string must be terminated.
std::u16string WideAt(uint8_t* base, uint32_t a) {
  std::u16string s;
  for (uint16_t c; (c = rex::GuestRead16(base, a)) != 0; a += 2) s.push_back(char16_t(c));
  return s;
}

void Count(const char* name) { ++fake->calls[name]; }

void FakeSigninState(PPCContext& ctx, uint8_t*) {
  Count("XUserGetSigninState");
  rex::Return(ctx, fake->signin_state);
}
// The id is written only on success. With a failing result the title's buffer keeps what it held,
// which lets a test tell a kept id from an overwritten one.
void FakeSigninInfo(PPCContext& ctx, uint8_t* base) {
  Count("XUserGetSigninInfo");
  EXPECT_EQ(ctx.r4.u32, 2u);
  if (fake->signin_info_result == 0) rex::GuestWrite64(base, ctx.r5.u32, fake->xuid);
  rex::Return(ctx, fake->signin_info_result);
}
// Takes the next scripted answer, or 997 (pending) once the script is empty. With answers {5, 5}
// the first two calls are refused and the third opens a box. Titles and texts are recorded for
// refused calls too, so their indexes count attempts, not open boxes.
void FakeMessageBox(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  Count("XShowMessageBoxUI");
  uint32_t answer = 997;
  if (!fake->box_answers.empty()) {
    answer = fake->box_answers.front();
    fake->box_answers.erase(fake->box_answers.begin());
  }
  fake->box_titles.push_back(WideAt(base, ctx.r4.u32));
  fake->box_texts.push_back(WideAt(base, ctx.r5.u32));
  // r7 points to an array of string pointers, hence the extra read to reach the first button's
  // text.
  fake->box_buttons.push_back(WideAt(base, rex::GuestRead32(base, ctx.r7.u32)));
  EXPECT_EQ(ctx.r6.u32, 1u);  // one button
  EXPECT_EQ(ctx.r8.u32, 0u);  // focus on it
  EXPECT_EQ(ctx.r9.u32, 1u);  // flags
  fake->box_xov = a.u32(9);
  // Only an opened box marks its record as pending. A refusal leaves the record as the title
  // prepared it.
  if (answer == 997) rex::GuestWrite32(base, fake->box_xov, 997);
  rex::Return(ctx, answer);
}
// Reports the first word of the record. A test therefore completes an operation by writing 0
// there, and the record stays at 997 until it does.
void FakeOverlappedResult(PPCContext& ctx, uint8_t* base) {
  Count("XGetOverlappedResult");
  rex::Return(ctx, rex::GuestRead32(base, ctx.r3.u32));
}
void FakeDeviceState(PPCContext& ctx, uint8_t*) {
  Count("XContentGetDeviceState");
  rex::Return(ctx, fake->device_state);
}
void FakeSetContext(PPCContext& ctx, uint8_t*) {
  Count("XUserSetContext");
  fake->contexts.emplace_back(ctx.r4.u32, ctx.r5.u32);
  rex::Return(ctx, fake->set_context_result);
}
void FakeWriteAchievements(PPCContext& ctx, uint8_t* base) {
  Count("XUserWriteAchievements");
  EXPECT_EQ(ctx.r3.u32, 1u);
  EXPECT_EQ(rex::GuestRead32(base, ctx.r4.u32), 0u);  // controller 0
  // The request holds the controller number in its first word and the achievement id in its
  // second. Failed writes are counted as calls but not listed as awarded.
  if (fake->write_result == 0) fake->awarded.push_back(rex::GuestRead32(base, ctx.r4.u32 + 4));
  rex::Return(ctx, fake->write_result);
}
void FakeShowAchievements(PPCContext& ctx, uint8_t*) {
  Count("XamShowAchievementsUI");
  rex::Return(ctx, 0);
}
void FakeCalculateSize(PPCContext& ctx, uint8_t*) {
  Count("XContentCalculateSize");
  EXPECT_EQ(ctx.r3.u64, 6374400u);
  EXPECT_EQ(ctx.r4.u32, 4u);
  // The answer is deliberately wider than 32 bits and set on the whole register. If the title cut
  // it to 32 bits on the way, the size check in FakeDeviceSelector would see 6374400 and fail.
  ctx.r3.u64 = 0x100000000ull + 6374400u;
}
void FakeDeviceSelector(PPCContext& ctx, uint8_t* base) {
  Count("XShowDeviceSelectorUI");
  EXPECT_EQ(ctx.r4.u32, 1u);
  EXPECT_EQ(ctx.r5.u32, 0x200u);
  EXPECT_EQ(ctx.r6.u64, 0x100000000ull + 6374400u);
  EXPECT_EQ(ctx.r7.u32, gSaveDevice.addr);
  rex::GuestWrite32(base, ctx.r8.u32, 997);
  rex::Return(ctx, 997);
}
void FakeReadRatio(PPCContext& ctx, uint8_t*) {
  Count("MsgReadRatio");
  rex::Return(ctx, fake->read_ratio);
}
void FakeCollectionComplete(PPCContext& ctx, uint8_t*) {
  Count("ScreenCollectionComplete");
  rex::Return(ctx, fake->collection_complete);
}
// Every other call: none is expected.
void Unexpected(PPCContext& ctx, uint8_t*) {
  // Counting does not fail the test by itself. The call shows up as an entry in the calls map, for
  // a test that checks the map.
  Count("unexpected");
  rex::Return(ctx, 0);
}

class ProfileTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    fake = &sys;
    calls.CreateFileA = calls.ReadFile = calls.WriteFile = calls.CloseHandle = Unexpected;
    calls.XContentCreateEnumerator = calls.XEnumerate = calls.XContentCreate = Unexpected;
    calls.XContentClose = calls.XContentSetThumbnail = Unexpected;
    calls.XContentCalculateSize = FakeCalculateSize;
    calls.XContentGetDeviceState = FakeDeviceState;
    calls.XUserGetSigninState = FakeSigninState;
    calls.XUserGetSigninInfo = FakeSigninInfo;
    calls.XUserSetContext = FakeSetContext;
    calls.XUserWriteAchievements = FakeWriteAchievements;
    calls.XamShowAchievementsUI = FakeShowAchievements;
    calls.XShowMessageBoxUI = FakeMessageBox;
    calls.XShowDeviceSelectorUI = FakeDeviceSelector;
    calls.XGetOverlappedResult = FakeOverlappedResult;
    calls.MsgReadRatio = FakeReadRatio;
    calls.ScreenCollectionComplete = FakeCollectionComplete;
    // Registers the address of a fixture member, so TearDown has to withdraw it before the fixture
    // is destroyed.
    rex::SetService<SaveCalls>(&calls);
    // Controller 0 and device 1 are the starting point. 255 in the controller word stands for no
    // controller chosen, and 0 in the device word for no device.
    SetWord(gActivePad, 0);
    SetWord(gSaveDevice, 1);
  }
  void TearDown() override {
    rex::SetService<SaveCalls>(nullptr);
    fake = nullptr;
  }
  void Frame() { env.Call(GameProfileUpdate); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  // Completes the pending record as the system would. The title notices in its next frame, so a
  // call to Frame has to follow.
  void CloseBox() { env.Write32(gMsgBoxOverlapped.addr, 0); }
  // Signed in as the profile of `xuid`, all events consumed.
  void SignedInAs(uint64_t xuid) {
    sys.xuid = xuid;
    // Reading a new profile raises the profile event, which would open a box in the next frame.
    // Clearing it here leaves gProfileChanged as the read set it, which some tests rely on.
    env.Call(GameReadSignin);
    SetWord(gProfileEvent, 0);
  }

  FakeSystem sys;
  SaveCalls calls;
};

TEST_F(ProfileTest, SignOutOpensTheBoxWhenTheSystemUiIsGoneAndClosingItReleasesThePad) {
  SignedInAs(0xA1);
  sys.signin_state = 0;
  SetWord(gSystemUiShown, 1);
  Frame();
  EXPECT_EQ(sys.calls["XShowMessageBoxUI"], 0);
  EXPECT_EQ(Word(gProfileSignedIn), 1u) << "nothing is read while the system interface is shown";
  SetWord(gSystemUiShown, 0);
  Frame();
  EXPECT_EQ(Word(gSigninEvent), 1u);
  EXPECT_EQ(Word(gProfileSignedIn), 0u);
  // The sign-in in SignedInAs had set this to 1; the sign-out takes it back to 0.
  EXPECT_EQ(Word(gProfileChanged), 0u);
  ASSERT_EQ(sys.calls["XShowMessageBoxUI"], 1);
  EXPECT_EQ(sys.box_titles[0], kProfileBoxTitle);
  EXPECT_EQ(sys.box_texts[0], kProfileBoxText);
  EXPECT_EQ(sys.box_buttons[0], kBoxButton);
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  // The event is consumed once the box is really open. BusyMessageBoxIsTriedAgainEveryFrame covers
  // the refused case, where it stays at 1.
  EXPECT_EQ(Word(gProfileEvent), 0u);
  EXPECT_EQ(Var(1731), 0u);
  EXPECT_EQ(Var(1732), 0u);
  // This variable reads the same as gActivePad: 0 while the controller is held and 255 after the
  // release below.
  EXPECT_EQ(Var(1730), 0u);
  Frame();  // still up
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  EXPECT_EQ(Word(gActivePad), 0u);
  EXPECT_FALSE(Flag(1805));
  CloseBox();
  Frame();
  EXPECT_EQ(Word(gMsgBoxOpen), 0u);
  // One call across the opening, waiting and closing frames: the result is fetched once, not asked
  // for in each frame while the box is up.
  EXPECT_EQ(sys.calls["XGetOverlappedResult"], 1);
  EXPECT_EQ(Word(gActivePad), 255u);
  EXPECT_EQ(Var(1730), 255u);
  EXPECT_TRUE(Flag(1805));
  // Released: nothing is watched any more.
  int signin_reads = sys.calls["XUserGetSigninState"];
  Frame();
  EXPECT_EQ(sys.calls["XUserGetSigninState"], signin_reads);
  EXPECT_EQ(Word(gSigninEvent), 0u);
}

// gSigninEvent is 1 after a sign-out and 2 after a sign-in. The last id has to survive the
// sign-out, because the comparison on return is made against it: 0xA1 after 0xA1 is unchanged,
// 0xB2 after 0xA1 is a change.
TEST_F(ProfileTest, SigningInAgainWithTheSameOrAnotherProfile) {
  struct Case {
    uint64_t again;
    bool changed;
  } cases[] = {{0xA1, false}, {0xB2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    SignedInAs(0xA1);
    sys.signin_state = 0;
    env.Call(GameReadSignin);
    ASSERT_EQ(Word(gSigninEvent), 1u);
    sys.signin_state = 1;
    sys.xuid = c.again;
    env.Call(GameReadSignin);
    EXPECT_EQ(Word(gProfileEvent), 1u);
    EXPECT_EQ(Word(gSigninEvent), 2u);
    EXPECT_EQ(Word(gProfileSignedIn), 1u);
    EXPECT_EQ(Word(gProfileChanged), c.changed ? 1u : 0u);
    EXPECT_EQ(rex::GuestRead64(base, gProfileXuid.addr), c.again);
  }
  // A profile change without a sign-out in between is an event too.
  SignedInAs(0xA1);
  sys.xuid = 0xC3;
  env.Call(GameReadSignin);
  EXPECT_EQ(Word(gProfileEvent), 1u);
  EXPECT_EQ(Word(gProfileChanged), 1u);
}

TEST_F(ProfileTest, FailedSigninInfoLeavesIdAndFlags) {
  SignedInAs(0xA1);
  sys.xuid = 0xB2;
  // A non-zero result keeps FakeSigninInfo from writing the id, so 0xB2 never reaches the title.
  sys.signin_info_result = 1317;
  env.Call(GameReadSignin);
  EXPECT_EQ(rex::GuestRead64(base, gProfileXuid.addr), 0xA1u);
  EXPECT_EQ(Word(gProfileEvent), 0u);
  EXPECT_EQ(Word(gProfileChanged), 1u) << "from the first sign-in";
}

TEST_F(ProfileTest, BusyMessageBoxIsTriedAgainEveryFrame) {
  SignedInAs(0xA1);
  sys.signin_state = 0;
  // Two refusals, then the default 997: the box opens on the third frame, which is why three calls
  // are expected below.
  sys.box_answers = {5, 5};
  Frame();
  Frame();
  EXPECT_EQ(Word(gMsgBoxOpen), 0u);
  EXPECT_EQ(Word(gProfileEvent), 1u);
  EXPECT_EQ(Var(1732), 1u);
  Frame();
  EXPECT_EQ(sys.calls["XShowMessageBoxUI"], 3);
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  EXPECT_EQ(Word(gProfileEvent), 0u);
  // The storage box the same way: the change stays until a box is up.
  CloseBox();
  Frame();
  // Closing the profile box set the controller to 255. Without choosing one again, the storage
  // change would be consumed without a box.
  SetWord(gActivePad, 0);
  SignedInAs(0xA1);
  sys.device_state = 1167;
  sys.box_answers = {5};
  SetWord(gStorageChanged, 1);
  Frame();
  EXPECT_EQ(Word(gStorageChanged), 1u);
  EXPECT_EQ(Word(gMsgBoxOpen), 0u);
  Frame();
  EXPECT_EQ(Word(gStorageChanged), 0u);
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  EXPECT_EQ(sys.box_titles.back(), kStorageBoxTitle);
}

// A sign-out and a storage change in one frame: the storage box used to be opened over the
// profile box, clearing the record of the box that was up, so the next frame took it for closed.
TEST_F(ProfileTest, StorageChangeWaitsWhileTheProfileBoxIsUp) {
  SignedInAs(0xA1);
  sys.signin_state = 0;
  sys.device_state = 1167;
  SetWord(gStorageChanged, 1);
  Frame();
  ASSERT_EQ(sys.calls["XShowMessageBoxUI"], 1);
  EXPECT_EQ(sys.box_titles[0], kProfileBoxTitle);
  // 997 here shows that handling the storage change did not reset the record the open box still
  // uses. A zero would make the next frame take the box for closed.
  EXPECT_EQ(env.Read32(gMsgBoxOverlapped.addr), 997u) << "the open box's record is untouched";
  EXPECT_EQ(Word(gStorageChanged), 1u);
  Frame();
  EXPECT_EQ(Word(gMsgBoxOpen), 1u) << "still up";
  EXPECT_EQ(Word(gActivePad), 0u);
  EXPECT_FALSE(Flag(1805));
  CloseBox();
  Frame();
  EXPECT_TRUE(Flag(1805));
  EXPECT_EQ(Word(gStorageChanged), 1u) << "kept until the box has closed";
  // With the controller released the change is then consumed without a box.
  Frame();
  EXPECT_EQ(Word(gStorageChanged), 0u);
  // Still the single profile box: the storage change did not open a second one.
  EXPECT_EQ(sys.calls["XShowMessageBoxUI"], 1);
}

TEST_F(ProfileTest, StorageDeviceRemovedAndBack) {
  SignedInAs(0xA1);
  // Still present: the notification is consumed without a box.
  SetWord(gStorageChanged, 1);
  Frame();
  EXPECT_EQ(Word(gStorageChanged), 0u);
  EXPECT_EQ(sys.calls["XShowMessageBoxUI"], 0);
  EXPECT_EQ(env.Call(GameCheckSaveDevice).u32(), 1u);
  // Removed.
  sys.device_state = 1167;
  // The check asks for the device's state, so it fails although gSaveDevice still holds 1.
  EXPECT_EQ(env.Call(GameCheckSaveDevice).u32(), 0u);
  SetWord(gStorageChanged, 1);
  Frame();
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  EXPECT_EQ(Word(gStorageChanged), 0u);
  EXPECT_EQ(Word(gSaveDevice), 1u) << "the choice stays; the box and the reset follow";
  CloseBox();
  Frame();
  EXPECT_TRUE(Flag(1805));
  EXPECT_EQ(Word(gActivePad), 255u);
  // Back again, with a controller chosen again.
  sys.device_state = 0;
  SetWord(gActivePad, 0);
  // The check passes again without a new selection because the device word was kept through the
  // removal.
  EXPECT_EQ(env.Call(GameCheckSaveDevice).u32(), 1u);
}

TEST_F(ProfileTest, WithoutAControllerNothingReachesTheSystem) {
  SetWord(gActivePad, 255);
  // These words start non-zero so that the zeros expected below prove they were cleared, not
  // merely left alone.
  SetWord(gSigninEvent, 2);
  SetWord(gProfileSignedIn, 1);
  SetWord(gProfileChanged, 1);
  SetWord(gStorageChanged, 1);
  struct Case {
    PPCFunc* f;
    uint32_t expected;
  } cases[] = {
      {GameSetPresence, 0},    {GameShowDeviceSelector, 0}, {GameCheckSaveDevice, 1}, {GameAwardAchievement, 0},
      {GameEnumerateSaves, 0}, {GameLoadSaveFile, 0},       {GameWriteSaveFile, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(env.Call(c.f, 0u).u32(), c.expected);
  env.Call(GameShowAchievements);
  env.Call(GameRefreshPresence);
  env.Call(GameReadSignin);
  Frame();
  // Must come before any lookup by name in the map, which would add an entry. The message is
  // evaluated only on failure, when the map has a first entry to name.
  EXPECT_TRUE(sys.calls.empty()) << sys.calls.begin()->first;
  EXPECT_EQ(Word(gSigninEvent), 0u);
  EXPECT_EQ(Word(gProfileSignedIn), 0u);
  EXPECT_EQ(Word(gProfileChanged), 0u);
  EXPECT_EQ(Word(gStorageChanged), 0u);
  EXPECT_EQ(Var(1730), 255u);
}

TEST_F(ProfileTest, DeviceSelectorClearsTheChoiceAndIsPolled) {
  EXPECT_EQ(env.Call(GameShowDeviceSelector).u32(), 1u);
  // SetUp had put 1 here, so the selector call itself cleared the earlier choice.
  EXPECT_EQ(Word(gSaveDevice), 0u);
  EXPECT_EQ(env.Call(GameGetSaveDevice).u32(), 0u);
  EXPECT_EQ(env.Call(GameDeviceSelectorDone).u32(), 0u);
  env.Write32(gDeviceSelectOverlapped.addr, 0);
  SetWord(gSaveDevice, 1);
  EXPECT_EQ(env.Call(GameDeviceSelectorDone).u32(), 1u);
  EXPECT_EQ(env.Call(GameGetSaveDevice).u32(), 1u);
}

// Each row sets up one group's inputs and lists the exact ids, in order. Group 0 goes by the read
// ratio, where 10000 is the whole: 2499 gives nothing and 2500 gives the first id. Group 1 goes by
// flags, and putting 824 in place of 825 loses id 26. Group 2 needs the full 1,200 entries. Group
// 3 awards nothing even with the conditions of the others met.
TEST_F(ProfileTest, AchievementThresholds) {
  struct Case {
    uint32_t group;
    uint32_t ratio;
    std::vector<uint32_t> flags;
    uint32_t collection, completion_seen;  // seen entries of 1,200
    std::vector<uint32_t> ids;             // ids awarded (achievement n is id n + 1)
  } cases[] = {
      {0, 2499, {}, 0, 0, {}},
      {0, 2500, {}, 0, 0, {31}},
      {0, 7500, {}, 0, 0, {31, 32, 33}},
      {0, 10000, {}, 0, 0, {31, 32, 33, 34}},
      {1, 0, {821, 822, 823, 825}, 0, 0, {26}},
      {1, 0, {821, 822, 823, 824}, 0, 0, {}},
      {1, 0, {830, 831, 832, 833}, 1, 0, {27, 28}},
      {2, 0, {}, 0, 1199, {}},
      {2, 0, {}, 0, 1200, {29}},
      {3, 10000, {821, 822, 823, 825}, 1, 1200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " ratio " << c.ratio);
    sys.awarded.clear();
    sys.read_ratio = c.ratio;
    sys.collection_complete = c.collection;
    // The fixture is shared by the rows, so flags and seen entries are wiped first; otherwise an
    // earlier row's conditions would carry over.
    std::memset(Host(Word(gGameFlags)), 0, kGameFlagBytes);
    for (uint32_t f : c.flags) env.Call(GameSetFlag, f, 1u);
    uint8_t* seen = Host(Word(gSeenTable));
    std::memset(seen, 0, kSeenTableBytes);
    // One byte per entry. 1199 marks entries 0 to 1198 and leaves the last unseen, which is just
    // short of complete.
    std::memset(seen, 1, c.completion_seen);
    env.Call(GameCheckAchievements, c.group);
    EXPECT_EQ(sys.awarded, c.ids);
  }
}

TEST_F(ProfileTest, AwardNeedsADeviceAndReportsTheWrite) {
  EXPECT_EQ(env.Call(GameAwardAchievement, 25u).u32(), 1u);
  sys.write_result = 1627;
  EXPECT_EQ(env.Call(GameAwardAchievement, 25u).u32(), 0u);
  SetWord(gSaveDevice, 0);
  EXPECT_EQ(env.Call(GameAwardAchievement, 25u).u32(), 0u);
  // The device is restored so that the refusal below can come only from the number 34, one past
  // the last valid achievement, 33.
  SetWord(gSaveDevice, 1);
  SaveLog log;
  EXPECT_EQ(env.Call(GameAwardAchievement, 34u).u32(), 0u);
  EXPECT_TRUE(log.Contains("achievement 34"));
  // Only the successful write and the one answered with 1627 reached the system. The missing
  // device and the number out of range were stopped before the call.
  EXPECT_EQ(sys.calls["XUserWriteAchievements"], 2);
}

TEST_F(ProfileTest, PresenceSet) {
  EXPECT_EQ(env.Call(GameSetPresence, 3u).u32(), 0u);
  sys.set_context_result = 1317;
  // The system's 1317 is not passed on; the routine answers 1627 for a failed call as well as for
  // a number out of range.
  EXPECT_EQ(env.Call(GameSetPresence, 4u).u32(), 1627u);
  EXPECT_EQ(env.Call(GameSetPresence, 99u).u32(), 1627u);
  sys.set_context_result = 0;
  env.Call(GameRefreshPresence);
  sys.signin_state = 0;
  env.Call(GameRefreshPresence);  // nobody signed in: nothing set
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(sys.contexts,
            (std::vector<P>{{0x8001, kPresenceValues[3]}, {0x8001, kPresenceValues[4]}, {0x8001, kPresenceValues[0]}}));
}

TEST_F(ProfileTest, TablesAndBoxTextsAreReadFromTheImage) {
  // Changes one slot of each table in guest memory. If the routines used the host's constants
  // instead, the old values would come back below.
  SetWord(gAchievementIds, 0x77, 25);
  SetWord(gPresenceValues, 0x55, 3);
  EXPECT_EQ(env.Call(GameAwardAchievement, 25u).u32(), 1u);
  EXPECT_EQ(sys.awarded, std::vector<uint32_t>{0x77});
  EXPECT_EQ(env.Call(GameSetPresence, 3u).u32(), 0u);
  EXPECT_EQ(sys.contexts.back().second, 0x55u);
  // The storage box's title names the button's text now.
  SetWord(gMsgBoxTexts, Word(gMsgBoxTexts, kMsgBoxButton), kMsgBoxStorageTitle);
  SignedInAs(0xA1);
  sys.device_state = 1167;
  SetWord(gStorageChanged, 1);
  Frame();
  ASSERT_EQ(sys.box_titles.size(), 1u);
  EXPECT_EQ(sys.box_titles[0], kBoxButton);
  EXPECT_EQ(sys.box_texts[0], kStorageBoxText);
}

TEST_F(ProfileTest, CompletionCount) {
  // Lists in scratch memory: one with two entries, one with only its header, one naming an
  // entry past the seen table, and a null pointer.
  uint32_t lists = env.heap().Alloc(64, true);
  // A list is a header value, then entries, then 0xFFFF as the end mark. The header is not
  // counted, so the three lists hold 2, 0 and 2 entries.
  const uint16_t a[] = {7, 10, 20, 0xFFFF}, b[] = {8, 0xFFFF}, c[] = {9, 1199, 5000, 0xFFFF};
  uint32_t at = lists;
  std::vector<uint32_t> ptrs;
  for (const auto& l :
       {std::vector<uint16_t>(a, a + 4), std::vector<uint16_t>(b, b + 2), std::vector<uint16_t>(c, c + 4)}) {
    ptrs.push_back(at);
    for (uint16_t v : l) rex::GuestWrite16(base, at, v), at += 2;
  }
  // Clearing the table makes the slots not filled below null pointers, which the count has to
  // skip.
  std::memset(Host(gCompletionTable.addr), 0, gCompletionTable.size);
  env.Write32(gCompletionTable.addr + 4 * 0, ptrs[0]);
  env.Write32(gCompletionTable.addr + 4 * 5, ptrs[1]);
  env.Write32(gCompletionTable.addr + 4 * 191, ptrs[2]);
  uint8_t* seen = Host(Word(gSeenTable));
  seen[10] = seen[1199] = 1;
  seen[7] = 1;  // a header value, not an entry
  uint32_t out = env.heap().Alloc(8, true);
  // Four entries are listed: 10, 20, 1199 and 5000. Of these 10 and 1199 are seen, while 5000 lies
  // past the table and counts toward the total but not as seen. That gives 2 * 10000 / 4 = 5000.
  // The first output receives the seen count and the second the total.
  EXPECT_EQ(env.Call(GameCountCompletion, out, out + 4).u32(), 2u * 10000 / 4);
  EXPECT_EQ(env.Read32(out), 2u);
  EXPECT_EQ(env.Read32(out + 4), 4u);
  std::memset(Host(gCompletionTable.addr), 0, gCompletionTable.size);
  // With no entries the total is 0, and the routine must answer 0 rather than divide by it.
  EXPECT_EQ(env.Call(GameCountCompletion, out, out + 4).u32(), 0u);
  EXPECT_EQ(env.Read32(out + 4), 0u);
}

// Uses the completion table as the image holds it. With each entry marked seen the ratio must
// reach exactly 10000, and the total must be 1200, the figure the group 2 award depends on.
TEST_F(ProfileTest, TitleCompletionTableCoversTheSeenTable) {
  uint32_t out = env.heap().Alloc(8, true);
  std::memset(Host(Word(gSeenTable)), 1, kSeenTableBytes);
  EXPECT_EQ(env.Call(GameCountCompletion, out, out + 4).u32(), 10000u);
  EXPECT_EQ(env.Read32(out + 4), 1200u);
}

}  // namespace
}  // namespace quarn::test

namespace quarn::test {
namespace {

// The same routines over the platform's own system family and content store.
class ProfileOnPlatformTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    std::filesystem::create_directories(root / "game");
    rex::xapi::FileSystemRoots roots;
    roots.game_data_root = root / "game";
    roots.user_data_root = root / "user";
    fs = rex::xapi::InstallFileSystem(roots);
    rex::xam::XamConfig config;
    config.user_data_root = root / "user";
    // A short delay keeps the selector asynchronous, so the test still has to poll, without
    // slowing the run.
    config.selector_delay = std::chrono::milliseconds(20);
    xam = rex::xam::Install(config);
    // The device word is not set here; the test gets it through the selector.
    SetWord(gActivePad, 0);
  }
  void TearDown() override {
    // The systems go in the reverse of the order they were installed, then the registered services
    // are cleared so that no later test finds a pointer to a destroyed object.
    xam.reset();
    fs.reset();
    rex::SetService<rex::xam::XamSystem>(nullptr);
    rex::SetService<rex::xam::InputSystem>(nullptr);
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  // Declared before root, which is initialised from it, and before the systems, which are then
  // destroyed while the directory object still exists.
  TempDir temp{"quarn-save-xam"};
  std::filesystem::path root = temp.path();
  std::unique_ptr<rex::xapi::FileSystem> fs;
  std::unique_ptr<rex::xam::XamSystem> xam;
};

TEST_F(ProfileOnPlatformTest, ChooseDeviceSaveAwardAndTheFirstSignInBox) {
  ASSERT_EQ(env.Call(GameShowDeviceSelector).u32(), 1u);
  // Waits at most about two seconds (400 polls of 5 ms) for a selector that answers after 20 ms.
  // The check after the loop turns a timeout into a failure and shows that asking again after
  // completion still gives 1.
  for (int i = 0; i < 400 && !env.Call(GameDeviceSelectorDone).u32(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(env.Call(GameDeviceSelectorDone).u32(), 1u);
  EXPECT_EQ(env.Call(GameGetSaveDevice).u32(), 1u);
  EXPECT_EQ(env.Call(GameCheckSaveDevice).u32(), 1u);
  // The system block and the save file are packed before the write; the enumeration and load that
  // follow then work on the file just written.
  env.Call(GamePackSystemBlock);
  env.Call(GamePackSaveFile);
  EXPECT_EQ(env.Call(GameWriteSaveFile, 0u).u32(), 1u);
  EXPECT_EQ(env.Call(GameEnumerateSaves).u32(), 1u);
  EXPECT_EQ(env.Call(GameLoadSaveFile, 0u).u32(), 1u);
  EXPECT_EQ(env.Call(GameAwardAchievement, 30u).u32(), 1u);
  // Looks in the platform's own achievement store, so the award is confirmed by its effect and not
  // just by the routine's answer.
  EXPECT_TRUE(xam->achievements().IsUnlocked(kAchievementIds[30]));
  EXPECT_EQ(env.Call(GameSetPresence, 1u).u32(), 0u);
  // The first frame sees the profile sign in and shows the box; the built-in system answers
  // it at once, so the next frame drops back to the controller choice.
  env.Call(GameProfileUpdate);
  EXPECT_EQ(Word(gSigninEvent), 2u);
  EXPECT_EQ(Word(gProfileChanged), 1u);
  EXPECT_EQ(Word(gMsgBoxOpen), 1u);
  env.Call(GameProfileUpdate);
  EXPECT_EQ(Word(gMsgBoxOpen), 0u);
  EXPECT_EQ(Word(gActivePad), 255u);
  EXPECT_TRUE(Flag(1805));
}

}  // namespace
}  // namespace quarn::test
