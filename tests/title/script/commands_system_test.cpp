// System, save, dialog and menu commands against recording fakes of the shell and the screens,
// and the dialog input waiting on the real box.
#include "tests/title/script/callees_fake.h"

namespace quarn::test {
namespace {

using Strings = std::vector<std::string>;

class SystemCommandsTest : public CalleeCommandTest {
 protected:
  struct Case {
    std::string lines;
    std::function<void()> setup;
    Strings calls;
    std::vector<std::pair<uint32_t, uint32_t>> vars = {};
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      Fresh();
      fake.calls.clear();
      SetVar(1733, 0xEEEE);
      if (c.setup) c.setup();
      ASSERT_NE(Run(c.lines), 0u) << c.lines;
      Frames(1);
      EXPECT_EQ(fake.calls, c.calls) << c.lines;
      for (auto [n, v] : c.vars) EXPECT_EQ(Var(n), v) << c.lines << ": var " << n;
    }
  }
  CalleesFake fake;
};

TEST_F(SystemCommandsTest, SaveData) {
  auto answer = [this](Callee s, uint32_t v) { return [this, s, v] { fake.Answer(s, {v}); }; };
  RunCases({
      {"  save 0\n", nullptr, {"GameCheckSaveDevice()"}, {{1733, 3}}},
      {"  save 0\n",
       [this] {
         fake.Answer(Callee::GameCheckSaveDevice, {1});
         fake.Answer(Callee::GameEnumerateSaves, {2});
       },
       {"GameCheckSaveDevice()", "GameEnumerateSaves()"},
       {{1733, 2}}},
      {"  save 1\n", answer(Callee::GameLoadSaveFile, 250), {"GameLoadSaveFile(0)"}, {{1733, 250}}},
      {"  save 2\n  save 3\n", nullptr, {"GameUnpackSaveFile()", "GameCheckAllSlots()", "GameUnpackSystemBlock()"}},
      {"  save 4\n  save 5\n",
       nullptr,
       {"GameUnpackSaveFileUpperSlots()", "GameCheckAllSlots()", "GameUnpackSystemBlockPart()"}},
      {"  save 10\n", answer(Callee::GameWriteSaveFile, 1), {"GameWriteSaveFile(1)"}, {{1733, 1}}},
      {"  save 11\n", answer(Callee::GameWriteSaveFile, 103), {"GameWriteSaveFile(0)"}, {{1733, 103}}},
      {"  save 12\n  save 13\n  save 20\n  save 21\n",
       nullptr,
       {"GamePackSaveFile()", "GamePackSystemBlock()", "GameClearSaveFile()", "GameRepairSaveFile()"},
       {{1733, 0xEEEE}}},
      {"  = var[2093] = 7\n  save 16\n",
       nullptr,
       {"GameReadSlotThumbnail(7)", "GameStoreSlot(7)", "GameReadClock()", "GameSlotStampHeader(7)",
        "GameSlotSeal(7, 0)"}},
      {"  save 6\n  save 9\n  save 14\n  save 22\n  save 255\n", nullptr, {}, {{1733, 0xEEEE}, {1, 1}}},
  });
}

TEST_F(SystemCommandsTest, DeviceUserPresenceAchievementsMenuAndReset) {
  RunCases({
      {"  device 0\n  device 2\n", nullptr, {"GameShowDeviceSelector()"}},
      {"  presence 4\n  achievement 1, 2 + 3\n  achievement 0\n  achievement 2\n",
       nullptr,
       {"GameSetPresence(4)", "GameAwardAchievement(5)", "GameShowAchievements()"}},
      {"  cursormenu 0\n  cursormenu 1\n  cursormenu 2\n",
       nullptr,
       {"ScreenCursorMenuMove()", "ScreenCursorMenuInput()"}},
  });

  // The selector is waited for; flag 1808 says whether a device was chosen.
  Fresh();
  fake.Answer(Callee::GameDeviceSelectorDone, {0, 0, 1});
  fake.Answer(Callee::GameGetSaveDevice, {1});
  ASSERT_NE(Run("  device 1\n"), 0u);
  Frames(2);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_TRUE(Flag(1808));

  // Mode 0 with nobody pressing START or A: no active controller.
  fake.Real(Callee::GameSetActivePad);
  Fresh();
  SetWord(gActivePad, 2);
  SetWord(gProfileSignedIn, 1);
  SetWord(gProfileChanged, 1);
  fake.Answer(Callee::GameFindStartPad, {255});
  ASSERT_NE(Run("  user 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1730), 255u);
  EXPECT_EQ(Var(1731), 1u);
  EXPECT_EQ(Var(1732), 1u);
  EXPECT_EQ(Word(gProfileChanged), 0u);
  // A first sign-in raises the profile event in the read; the command has answered it, so the
  // profile watch opens no "profile changed" box and keeps the controller.
  Fresh();
  SetWord(gActivePad, 255);
  SetWord(gProfileSignedIn, 0);
  fake.Answer(Callee::GameFindStartPad, {0});
  SetWord(gProfileEvent, 1);  // as the read leaves it for a sign-in where none was before
  ASSERT_NE(Run("  user 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1730), 0u);
  EXPECT_EQ(Word(gProfileEvent), 0u);
  Fresh();
  fake.Answer(Callee::GameFindStartPad, {1});
  ASSERT_NE(Run("  user 0\n  = var[5] = var[1730]\n  user 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(5), 1u);
  EXPECT_EQ(Var(1730), 255u);

  // The reset requests: one goes on behind the command next frame, the other stays on it.
  Fresh();
  ASSERT_NE(Run("  reset\n"), 0u);
  Frames(2);
  EXPECT_EQ(Word(gResetRequest), 1u);
  EXPECT_EQ(Var(1), 1u);
  Fresh();
  SetWord(gResetRequest, 0);
  ASSERT_NE(Run("  resetalt\n"), 0u);
  Frames(3);
  EXPECT_EQ(Word(gResetRequest), 1u);
  EXPECT_EQ(Var(1), 0u);
}

TEST_F(SystemCommandsTest, Dialog) {
  RunCases({
      {".text 72, 105, 0\n.text 78, 111, 0\n  dialog 1\n  dialog 2, 9\n  dialog 3, 0\n  dialog 4, 1\n  dialog 0\n  "
       "dialog 8\n",
       nullptr,
       {"ScreenDialogOpen(1)", "ScreenDialogSetup(9)", "ScreenDialogAddLine()", "ScreenDialogAddOption()",
        "ScreenDialogOpen(0)"},
       {{1, 1}}},
  });
  EXPECT_EQ(fake.texts, (Strings{"Hi", "No"}));

  // The input waits for a decision unless flag 1805 is set.
  struct Wait {
    bool no_wait;
    std::vector<uint32_t> answers;
    int frames;
    uint32_t passed;
  };
  for (const Wait& w : {Wait{false, {0, 0}, 2, 0}, Wait{false, {0, 1}, 2, 1}, Wait{true, {0}, 1, 1}}) {
    Fresh();
    SetFlag(1805, w.no_wait);
    fake.Answer(Callee::ScreenDialogInput, w.answers);
    ASSERT_NE(Run("  dialog 5\n"), 0u);
    Frames(w.frames);
    EXPECT_EQ(Var(1), w.passed) << w.no_wait << " " << w.frames;
  }

  // Fades by 16 a frame; they start from 0 and stop at 0 whatever the opacity held.
  struct Fade {
    int op;
    int32_t from;
    int frames;  // frames until the thread goes on
    int32_t to;
  };
  for (const Fade& f : {Fade{6, 0, 17, 256}, Fade{6, 250, 2, 266}, Fade{6, 300, 1, 300}, Fade{6, -40, 17, 256},
                        Fade{7, 256, 17, 0}, Fade{7, 10, 2, 0}, Fade{7, 0, 1, 0}, Fade{7, -5, 1, 0}}) {
    Fresh();
    SetVar(1739, uint32_t(f.from));
    ASSERT_NE(Run("  dialog " + std::to_string(f.op) + "\n"), 0u);
    Frames(f.frames - 1);
    EXPECT_EQ(Var(1), 0u) << f.op << " from " << f.from;
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << f.op << " from " << f.from;
    EXPECT_EQ(int32_t(Var(1739)), f.to) << f.op << " from " << f.from;
  }
}

// With the real box the input waits for the controller: a cancel gives the cancel answer.
TEST_F(SystemCommandsTest, DialogInputWaitsForTheController) {
  rex::SetService<script::ScriptCallees>(nullptr);  // the real functions
  ASSERT_NE(Run(".msg \"Yes\"\n  dialog 1\n  dialog 4, 0\n  dialog 2, 9\n  dialog 5\n"), 0u);
  Frames(3);
  EXPECT_EQ(Var(1), 0u) << "still waiting";
  EXPECT_EQ(Var(1028), 255u);
  SetWord(gPadPressedAll, 0x2000);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(1028), 9u);
}

TEST_F(SystemCommandsTest, SaveSlotOutsideTheSlotsEndsTheThread) {
  for (int32_t n : {100, -1, 5000}) {
    Fresh();
    fake.calls.clear();
    SetVar(2093, uint32_t(n));
    uint32_t t = Run("  save 16\n");
    LogCapture log("script");
    Frames(1);
    EXPECT_FALSE(Live(t)) << n;
    EXPECT_EQ(log.Lines(), 1u) << n;
    EXPECT_EQ(fake.calls, Strings{}) << n;
  }
}

}  // namespace
}  // namespace quarn::test
