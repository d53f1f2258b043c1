// The entry pairs: the pair words, and the dispatch that picks entries by level and opacity and
// plays each through the pass of its handler kind.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/title/scene/passes/pass_fixture.h"

namespace quarn::test {
namespace {

class EntryPairTest : public PassTest {
 protected:
  // Entry number a (1..8) on a level with an opacity, a frame and a handler kind.
  void SetEntry(uint32_t a, int32_t level, int32_t opacity, int32_t frame, int32_t kind) {
    uint32_t v = 2600 + 20 * (a - 1);
    SetVar(v + 7, opacity);
    SetVar(v + 10, level);
    SetVar(v + 14, frame);
    SetVar(v + 15, kind);
  }
  std::vector<Drawn> Level(int32_t level) {
    recorder.calls.clear();
    env.Call(SceneDrawEntryPair, level);
    return recorder.calls;
  }
};

TEST_F(EntryPairTest, SetEntryPairStoresBothEntriesInOneWord) {
  env.Call(SceneSetEntryPair, 0u, 3u, 7u);
  env.Call(SceneSetEntryPair, 1u, 8u, 0u);
  EXPECT_EQ(Var(3178), 0x0703);
  EXPECT_EQ(Var(3179), 0x0008);
  // A pair slot other than 0 and 1 would write over other variables.
  SetVar(3180, 1234);
  LogCapture log("scene");
  env.Call(SceneSetEntryPair, 2u, 1u, 1u);
  env.Call(SceneSetEntryPair, 0x40000000u, 1u, 1u);
  EXPECT_EQ(Var(3180), 1234);
  EXPECT_EQ(Var(3178), 0x0703);
  EXPECT_TRUE(log.Contains("no pair slot 2"));
}

TEST_F(EntryPairTest, PassesGetBothTextureSlotsTheFrameAndTheOpacity) {
  SetVar(1849 + 2, 9);   // entry 2's texture slot
  SetVar(1849 + 6, 13);  // entry 6's
  SetEntry(2, 7, 200, 31, 12);
  env.Call(SceneSetEntryPair, 0u, 2u, 6u);
  auto calls = Level(7);
  // Type 12 at frame 31 grows its first piece, from the second picture, to (527, 289)-(811, 566).
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].args[0], 9) << calls[0];
  EXPECT_EQ(calls[0].args[8], 200) << calls[0];
  auto scaled = Named(calls, "DrawSlotRectScaled");
  ASSERT_GE(scaled.size(), 3u);
  EXPECT_EQ(scaled[0], Scaled(13, {0, 0, 1050, 1024}, 527, 289, 811, 566, 200));
  EXPECT_EQ(scaled[2].args[0], 9) << "the third piece is from the first picture";
}

TEST_F(EntryPairTest, HandlerKindPicksThePass) {
  // What each pass draws first at frame 0 tells them apart.
  struct Case {
    int32_t kind;
    Drawn first;
  };
  const Case cases[] = {
      {0, Rot(kTa, {1410, 0, 378, 680}, 952, 156, 0, 0, 256)},
      {10, Rot(kTa, {1430, 0, 378, 680}, -48, 145, 0, 0, 256)},
      {2, Rot(kTa, {0, 546, 1410, 478}, -60, 466, 100, 16384, 256)},
      {12, Rot(kTa, {0, 546, 1430, 478}, -74, 466, 100, 16384, 256)},
      {11, FillRect(0, 0, 1280, 720, 0, 100)},
      {1, {"DrawBindSlot", {kTa}}},
  };
  SetVar(1849 + 1, kTa);
  SetVar(1849 + 3, kTb);
  env.Call(DrawSlotCreate, 34u, 1280u, 720u, 32u);  // type 1's framed pictures take its size
  env.Call(SceneSetEntryPair, 0u, 1u, 3u);
  for (const Case& c : cases) {
    SetEntry(1, 4, 100, 0, c.kind);
    auto calls = Level(4);
    ASSERT_FALSE(calls.empty()) << c.kind;
    EXPECT_EQ(calls[0], c.first) << c.kind;
  }
  for (int32_t kind : {3, 4, 5, 6, 7, 8, 9, 13, 255, -1}) {
    SetEntry(1, 4, 100, 0, kind);
    EXPECT_TRUE(Level(4).empty()) << kind;
  }
}

TEST_F(EntryPairTest, OnlyNamedEntriesOnTheLevelWithOpacityArePlayed) {
  SetVar(1849 + 1, kTa);
  SetEntry(1, 12, 90, 0, 11);
  EXPECT_TRUE(Level(12).empty()) << "both pair words are 0";
  env.Call(SceneSetEntryPair, 1u, 1u, 0u);
  EXPECT_EQ(Level(12).size(), 3u) << "black, caret and line 1";
  EXPECT_TRUE(Level(11).empty());
  EXPECT_TRUE(Level(13).empty());
  SetEntry(1, 12, 0, 0, 11);
  EXPECT_TRUE(Level(12).empty()) << "opacity 0";
}

TEST_F(EntryPairTest, BothSlotsNamingOneEntryPlayItTwiceSlotZeroFirst) {
  SetVar(1849 + 5, kTa);
  SetVar(1849 + 4, kTb);
  SetVar(1849, 21);  // what b = 0 names
  SetEntry(5, 2, 150, 0, 11);
  env.Call(SceneSetEntryPair, 0u, 5u, 4u);
  env.Call(SceneSetEntryPair, 1u, 5u, 0u);
  SetEntry(5, 2, 150, 140, 11);
  auto calls = Level(2);
  // From frame 140 the type-11 pass draws the second picture first as (0, 0, 620, 720) at (560, 0).
  std::vector<int32_t> second;
  for (const auto& c : calls) {
    if (c.name == "DrawSlotRect" && c.args[1] == 0 && c.args[3] == 620) second.push_back(c.args[0]);
  }
  EXPECT_EQ(second, (std::vector<int32_t>{kTb, 21}));
  EXPECT_EQ(Named(calls, "DrawFillRect").size(), 2u);
}

TEST_F(EntryPairTest, AnEntryNumberPastTheEightEntriesIsNotPlayed) {
  LogCapture log("scene");
  // Entry 255's words would lie far past the script variables.
  SetVar(3178, 0xFF);
  SetVar(3179, 0x09);
  EXPECT_TRUE(Level(0).empty());
  EXPECT_TRUE(log.Contains("names entry 255 of 8"));
}

}  // namespace
}  // namespace quarn::test
