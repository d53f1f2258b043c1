// The display pass: drawer choice by display kind, and the status icons over frames.
#include <array>
#include <cstring>

#include "tests/title/shell/shell_fixture.h"
#include "title/script/script.h"
#include "title/script/thread.h"

namespace quarn::test {
namespace {

// Fixture for the whole display pass: List lays out the script threads, Draw runs
// GameDrawDisplayList once, and the tests compare the names and arguments the recorder caught.
class DisplayTest : public ShellTest {
 protected:
  // Makes threads of the given kinds in group 0 (all shown unless `hidden`), in order; the
  // display pass lists them itself.
  void List(std::initializer_list<uint32_t> kinds, uint32_t hiddenMask = 0) {
    // Starts from an empty pool, so a second List in the same test replaces the first one's
    // threads instead of adding to them.
    env.Call(ScriptInitThreads);
    uint32_t i = 0;
    for (uint32_t kind : kinds) {
      uint32_t addr = env.Call(ScriptAllocThread, 0u).u32();
      auto& t = rex::GuestRef<ScriptThread>(base, addr);
      // Bit i of the mask hides the thread at position i: 0b0010 leaves out the second kind
      // listed.
      t.flags = (hiddenMask >> i) & 1 ? 0u : kScriptThreadShown;
      t.display_kind = kind;
      // Both values carry the thread's position, so a drawer's arguments tell which thread it was
      // given: the second thread has 101 and 0x112234.
      t.display_data[0] = 100 + i;
      t.display_data[13] = 0x112233 + i;
      ++i;
    }
  }
  std::vector<std::string> Draw() {
    // Drops what the setup and earlier passes recorded, so the names returned belong to this pass
    // alone.
    recorder.calls.clear();
    env.Call(GameDrawDisplayList);
    return recorder.Names();
  }
};

using Names = std::vector<std::string>;

// A gated kind is drawn twice, first with its switch off, where nothing may be recorded, then with
// it on. Kinds without a gate are compared whole, which also covers the kinds that draw nothing,
// among them 0xFFFFFFFF.
TEST_F(DisplayTest, EachKindPicksItsDrawerWhileItsSwitchIsOn) {
  struct Case {
    uint32_t kind;
    uint32_t gate_var;  // 0: none
    uint32_t gate_flag;
    Names drawn;
  } cases[] = {
      {1, 0, 0, {"SceneFrame"}},
      {2, 0, 0, {"DrawFillRect", "DrawBindSlotShader", "MsgSlotDraw", "MsgLogDraw"}},
      {3, 0, 0, {"DrawFillRect"}},
      {5, 1905, 0, {"ScreenThumbFrame"}},
      {7, 0, 1240, {"ScreenMenuFrame"}},
      {8, 1900, 0, {"ScreenCollectionFrame"}},
      {9, 1904, 0, {"ScreenOptionsFrame"}},
      {10, 1736, 0, {"ScreenCursorMenuFrame"}},
      {11, 1739, 0, {"ScreenDialogFrame"}},
      {12, 1131, 0, {"ScreenStatsFrame"}},
      {13, 1105, 0, {"ScreenEffectFrame"}},
      {14, 1132, 0, {"ScreenSoundListFrame"}},
      {15, 0, 0, {}},
      {20, 0, 0, {}},
      {21, 0, 0, {}},
      {0xFFFFFFFF, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    List({c.kind});
    // A built screen draws on after its own name; only the drawer is checked.
    if (c.gate_var) {
      EXPECT_EQ(Draw(), Names{}) << "closed";
      SetVar(c.gate_var, 7);
      // A built screen reports itself, then what it calls (its backdrop first).
      Names drawn = Draw();
      // Must stop the test on a short list, since the prefix taken below would otherwise run past
      // the end of the names.
      ASSERT_GE(drawn.size(), c.drawn.size());
      EXPECT_EQ(Names(drawn.begin(), drawn.begin() + c.drawn.size()), c.drawn);
      EXPECT_EQ(recorder.calls.front().args[0], 7u) << "the screen gets its switch value";
      SetVar(c.gate_var, 0);
    } else if (c.gate_flag) {
      EXPECT_EQ(Draw(), Names{}) << "closed";
      SetFlag(c.gate_flag, true);
      EXPECT_EQ(Draw().at(0), c.drawn.at(0));
      SetFlag(c.gate_flag, false);
    } else {
      EXPECT_EQ(Draw(), c.drawn);
    }
  }
}

TEST_F(DisplayTest, FillKindsUseTheThreadsDisplayData) {
  // The kind 3 thread comes first and holds 100 and 0x112233; its fill takes both. The kind 2
  // thread holds 101, but its fill is a fixed colour 0 at 128, and the 101 goes to the message
  // slot and the log instead.
  List({3, 2});
  Draw();
  auto fills = recorder.Only("DrawFillRect");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(fills[0].args, fills[0].args + 7),
            (std::vector<uint32_t>{0, 0, 1280, 720, 0x112233, 100, 1}));
  EXPECT_EQ(std::vector<uint32_t>(fills[1].args, fills[1].args + 7),
            (std::vector<uint32_t>{0, 0, 1280, 720, 0, 128, 1}));
  auto slot = recorder.Only("MsgSlotDraw");
  ASSERT_EQ(slot.size(), 1u);
  EXPECT_EQ(std::vector<uint32_t>(slot[0].args, slot[0].args + 3), (std::vector<uint32_t>{29, 4, 101}));
  EXPECT_EQ(recorder.Only("MsgLogDraw")[0].args[0], 101u);
}

TEST_F(DisplayTest, HiddenThreadsAndListOrder) {
  // The second thread is hidden, so no DrawFillRect may appear between the two scenes. With flag
  // 1244 on, the kind 6 thread adds no call either.
  List({1, 3, 1, 6}, /*hidden=*/0b0010);
  SetFlag(1244, true);  // keeps the status icons quiet
  EXPECT_EQ(Draw(), (Names{"SceneFrame", "SceneFrame"}));
  // An empty list draws nothing.
  List({});
  EXPECT_EQ(Draw(), Names{});
}

TEST_F(DisplayTest, MessageWindowsFollowTheirOpacities) {
  // One kind 0 thread draws both windows: variable 1008 is the main window's opacity and 1009 the
  // choice's. Each window brings its own message slot, slot 1 for the choice, and flag 1244
  // silences both although the opacities stay nonzero.
  List({0});
  SetVar(1008, 200);
  EXPECT_EQ(Draw(), (Names{"MsgMainWindowDraw", "DrawBindSlotShader", "MsgSlotDraw"}));
  EXPECT_EQ(recorder.Only("MsgMainWindowDraw")[0].args[0], 200u);
  SetVar(1009, 50);
  EXPECT_EQ(Draw(), (Names{"MsgMainWindowDraw", "DrawBindSlotShader", "MsgSlotDraw", "MsgChoiceDraw",
                           "DrawBindSlotShader", "MsgSlotDraw"}));
  auto slots = recorder.Only("MsgSlotDraw");
  EXPECT_EQ(std::vector<uint32_t>(slots[1].args, slots[1].args + 3), (std::vector<uint32_t>{29, 1, 50}));
  SetFlag(1244, true);
  EXPECT_EQ(Draw(), Names{}) << "window hidden";
}

TEST_F(DisplayTest, AuxiliaryWindowsShareOpacity) {
  // With both windows open, window 0 gets the mean of the two opacities and window 1 keeps its
  // own: 200 and 100 give 150 and 100. A window open alone keeps its full value, and one at 0 is
  // not drawn.
  struct Case {
    uint32_t v1010, v1011;
    std::vector<std::array<uint32_t, 2>> windows;  // (window, opacity)
  } cases[] = {
      {200, 100, {{0, 150}, {1, 100}}},
      {200, 101, {{0, 150}, {1, 101}}},  // the halving rounds down
      {200, 0, {{0, 200}}},
      {0, 80, {{1, 80}}},
      {0, 0, {}},
  };
  List({4});
  for (const auto& c : cases) {
    SetVar(1010, c.v1010);
    SetVar(1011, c.v1011);
    Draw();
    auto frames = recorder.Only("MsgAuxWindowDraw");
    auto slots = recorder.Only("MsgSlotDraw");
    ASSERT_EQ(frames.size(), c.windows.size()) << c.v1010 << "/" << c.v1011;
    ASSERT_EQ(slots.size(), c.windows.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].args[0], c.windows[i][0]);
      EXPECT_EQ(frames[i].args[1], c.windows[i][1]);
      // Windows 0 and 1 show message slots 2 and 3.
      EXPECT_EQ(slots[i].args[1], 2 + c.windows[i][0]);
      EXPECT_EQ(slots[i].args[2], c.windows[i][1]);
    }
  }
}

// Calls GameDrawStatusIcons directly, one call standing for one frame. Fades, animation and timer
// carry over between calls, so the number of calls made before a check matters.
class StatusIconTest : public ShellTest {
 protected:
  struct Icon {
    uint32_t u, v, x, alpha;
  };
  // Checks the arguments that are the same for every icon here and returns only those that vary,
  // in drawing order. An empty result means no icon was drawn.
  std::vector<Icon> Frame() {
    recorder.calls.clear();
    env.Call(GameDrawStatusIcons);
    std::vector<Icon> icons;
    for (const auto& c : recorder.Only("DrawSlotRect")) {
      EXPECT_EQ(c.args[0], 30u);
      EXPECT_EQ(c.args[6], 36u);
      EXPECT_EQ(c.args[7], 0xFFFFFFu);
      EXPECT_EQ(c.args[9], 1u);
      icons.push_back({c.args[1], c.args[2], c.args[5], c.args[8]});
    }
    return icons;
  }
};

TEST_F(StatusIconTest, ModeOffIconFadesInHoldsThenFadesOut) {
  SetWord(gTextMode, 4);
  // Automatic mode: its icon fades in over 16 frames and then stays while the mode is on.
  for (uint32_t f = 1; f <= 300; ++f) {
    // Alpha is 16 on the first call and reaches 256 on the 16th. Running to 300 goes past the 240
    // frames the mode-off icon is held, which shows that this one does not time out.
    auto icons = Frame();
    ASSERT_EQ(icons.size(), 1u) << f;
    EXPECT_EQ(icons[0].v, 120u);
    EXPECT_EQ(icons[0].x, 64u);
    EXPECT_EQ(icons[0].alpha, std::min(16 * f, 256u)) << f;
  }
  SetWord(gTextMode, 0);
  // The mode-off icon takes over the full alpha at once, with no new fade in, and holds it for 240
  // calls.
  for (uint32_t f = 1; f <= 240; ++f) {
    auto icons = Frame();
    ASSERT_EQ(icons.size(), 1u) << f;
    EXPECT_EQ(icons[0].v, 184u);
    EXPECT_EQ(icons[0].alpha, 256u) << f;
  }
  // Fifteen falling steps, 240 down to 16; the next step would be 0, and then no icon is drawn at
  // all. The unsigned counter ends at 0 without wrapping.
  for (uint32_t a = 240; a >= 16; a -= 16) {
    auto icons = Frame();
    ASSERT_EQ(icons.size(), 1u) << a;
    EXPECT_EQ(icons[0].alpha, a);
  }
  EXPECT_TRUE(Frame().empty());
  EXPECT_TRUE(Frame().empty());
}

TEST_F(StatusIconTest, SwitchingModesKeepsTheAlphaAndPlacesTheSkipIcon) {
  SetWord(gTextMode, 4);
  // Five calls of 16 give 80. The fade goes on across both mode changes below, to 96 and then 112,
  // where a restart would give 16. The skip icon sits at x 96 beside the automatic one and moves
  // to 64 when alone.
  for (int f = 0; f < 5; ++f) Frame();  // alpha 80
  SetWord(gTextMode, 4 | 1);
  auto icons = Frame();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].v, 120u);
  EXPECT_EQ(icons[1].v, 152u);
  EXPECT_EQ(icons[1].x, 96u);
  EXPECT_EQ(icons[1].alpha, 96u);
  SetWord(gTextMode, 2);
  icons = Frame();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].v, 152u);
  EXPECT_EQ(icons[0].x, 64u);
  EXPECT_EQ(icons[0].alpha, 112u);
}

TEST_F(StatusIconTest, ModeIconAnimatesEveryNineFrames) {
  SetWord(gTextMode, 4);
  std::vector<uint32_t> us;
  for (int f = 0; f < 20; ++f) us.push_back(Frame()[0].u);
  // Frame 0 wraps to 7 at once (u 0), then steps down every 9 calls (timer 8..0).
  std::vector<uint32_t> expected;
  // Calls 0 to 8 give u 0, 9 to 17 give 32, and the last two give 64.
  for (int f = 0; f < 20; ++f) expected.push_back(32u * uint32_t(f / 9));
  EXPECT_EQ(us, expected);
}

TEST_F(StatusIconTest, TimedIconAndTheHidingFlags) {
  SetWord(gStatusIconTimer, 20);
  std::vector<uint32_t> alphas;
  for (int f = 0; f < 40; ++f) {
    auto icons = Frame();
    alphas.push_back(icons.empty() ? 0 : icons.back().alpha);
    if (!icons.empty()) {
      EXPECT_EQ(icons.back().u, 257u);
      EXPECT_EQ(icons.back().x, 1072u);
    }
  }
  EXPECT_EQ(Word(gStatusIconTimer), 0u);
  // Twenty calls while the timer runs, rising to 256 by the 16th, then fifteen falling ones; the
  // remaining five of the 40 are zeros for no icon.
  std::vector<uint32_t> expected;
  for (uint32_t f = 1; f <= 20; ++f) expected.push_back(std::min(16 * f, 256u));
  for (uint32_t a = 240; a >= 16; a -= 16) expected.push_back(a);
  expected.resize(40, 0);
  EXPECT_EQ(alphas, expected);

  // Frozen, not reset, while either hiding flag is on.
  SetWord(gStatusIconTimer, 10);
  // Takes the timer to 9 and the alpha to 16. The hidden calls must change neither, so the first
  // visible call afterwards shows 32.
  Frame();
  for (uint32_t flag : {1244u, 1823u}) {
    SetFlag(flag, true);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(Word(gStatusIconTimer), 9u);
    SetFlag(flag, false);
  }
  EXPECT_EQ(Frame().back().alpha, 32u);
}

}  // namespace
}  // namespace quarn::test
