// The picture entries' command queues: what each kind does to its entry's words run by run,
// the list load, the remaining time and the refusals of out-of-range adds and lists.
#include <cstring>

#include "tests/support/log_capture.h"
#include "tests/title/scene/fields/fields_fixture.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"

namespace quarn::test {
namespace {

constexpr uint32_t kX = 0, kY = 1, kScaleX = 5, kScaleY = 6, kOpacity = 7;

class QueuesTest : public FieldsTest {
 protected:
  void SetUp() override {
    FieldsTest::SetUp();
    env.Call(SceneQueueReset);
  }
  int32_t Entry(uint32_t q, uint32_t k) { return Var(2600 + 20 * q + k); }
  void SetEntry(uint32_t q, uint32_t k, int32_t v) { SetVar(2600 + 20 * q + k, v); }
  void Add(uint32_t mask, uint32_t kind, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0,
           int32_t a5 = 0) {
    env.Call(SceneQueueAdd, mask, kind, a1, a2, a3, a4, a5);
  }
  void Run() { env.Call(SceneQueueRun); }
  uint32_t Remaining(uint32_t mask) { return env.Call(SceneQueueRemainingMask, mask).u32(); }
  uint32_t Cursor(uint32_t q) { return env.Read32(gSceneQueueCursors + 4 * q); }
  const scene::SceneQueueCommand& Record(uint32_t q, uint32_t i) {
    return rex::GuestRef<scene::SceneQueueCommand>(base, gSceneQueueCommands + 12 * (80 * q + i));
  }
  // A script list of little-endian words in guest memory.
  uint32_t List(const std::vector<int16_t>& words) {
    uint32_t a = env.heap().Alloc(uint32_t(2 * words.size()) + 2, true);
    for (size_t i = 0; i < words.size(); ++i) {
      rex::GuestWrite8(base, a + 2 * uint32_t(i), uint8_t(words[i]));
      rex::GuestWrite8(base, a + 2 * uint32_t(i) + 1, uint8_t(uint16_t(words[i]) >> 8));
    }
    return a;
  }
};

// Entry words after each run, for one command added to queue 0 of an entry at (0, 0), opacity
// 128 and scale 1000.
TEST_F(QueuesTest, EachKindRunByRun) {
  struct Case {
    const char* name;
    std::vector<int32_t> add;  // kind, a1 .. a5
    uint32_t word;
    std::vector<int32_t> after;  // the word after each run
  };
  const Case cases[] = {
      {"move x", {1, 100, 50, 4}, kX, {25, 50, 75, 100, 100}},
      {"move y, truncated steps", {1, 100, 50, 4}, kY, {12, 25, 37, 50, 50}},
      // Quotients truncate toward zero, not toward minus infinity.
      {"move left", {1, -100, 0, 3}, kX, {-33, -66, -100, -100}},
      {"place", {2, -7, 9}, kX, {-7, -7}},
      {"show", {3}, kOpacity, {256, 256}},
      {"hide", {4}, kOpacity, {0, 0}},
      // Rises by 32 a run, held at 256 by the clamp for the command's last four runs.
      {"fade in", {5, 8}, kOpacity, {160, 192, 224, 256, 256, 256, 256, 256, 256}},
      {"fade out", {6, 3}, kOpacity, {42, 0, 0}},
      {"zoom x", {7, 40, 80, 200, 500, 4}, kScaleX, {875, 750, 625, 500, 500}},
      {"zoom y follows x", {7, 40, 80, 200, 500, 4}, kScaleY, {875, 750, 625, 500}},
      {"zoom opacity", {7, 40, 80, 200, 500, 4}, kOpacity, {146, 164, 182, 200}},
      {"zoom moves", {7, 40, 80, 200, 500, 4}, kY, {20, 40, 60, 80}},
      // Frames 0: consumed without a step and without its targets.
      {"move of no frames", {1, 100, 50, 0}, kX, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(SceneQueueReset);
    SetEntry(0, kX, 0);
    SetEntry(0, kY, 0);
    SetEntry(0, kOpacity, 128);
    SetEntry(0, kScaleX, 1000);
    SetEntry(0, kScaleY, 1000);
    std::vector<int32_t> a = c.add;
    a.resize(6);
    Add(1, uint32_t(a[0]), a[1], a[2], a[3], a[4], a[5]);
    for (size_t r = 0; r < c.after.size(); ++r) {
      Run();
      EXPECT_EQ(Entry(0, c.word), c.after[r]) << "run " << r + 1;
    }
  }
}

// A word whose step is 0 is not written at all, so its high half survives; a finished queue
// writes nothing more.
TEST_F(QueuesTest, WritesOnlyWhatMoves) {
  SetEntry(0, kX, 0x1001E);  // x 30 in the low half
  SetEntry(0, kY, 0);
  Add(1, 2, 30, 40);
  Run();
  EXPECT_EQ(Entry(0, kX), 0x1001E);
  EXPECT_EQ(Entry(0, kY), 40);
  SetEntry(0, kY, 5);
  Run();  // fetches the end
  EXPECT_EQ(Entry(0, kY), 5);
  EXPECT_EQ(Cursor(0), 1u);
}

// Commands follow each other: one of F frames takes F runs, the next starts the run after.
TEST_F(QueuesTest, CommandsFollowEachOtherInTheirQueue) {
  SetEntry(2, kOpacity, 0);
  Add(4, 1, 10, 0, 2);
  Add(4, 3);
  Add(4, 2, 0, 0);
  Add(4, 4);
  const int32_t want_x[] = {5, 10, 10, 0, 0};
  const int32_t want_opacity[] = {0, 0, 256, 256, 0};
  for (int r = 0; r < 5; ++r) {
    Run();
    EXPECT_EQ(Entry(2, kX), want_x[r]) << r;
    EXPECT_EQ(Entry(2, kOpacity), want_opacity[r]) << r;
  }
  EXPECT_EQ(Entry(0, kX), 0);  // the other entries are not touched
}

TEST_F(QueuesTest, LoadMaskLoadsOneListIntoEachNamedQueue) {
  env.Write32(gSceneQueueCursors + 4 * 7, 3);
  uint32_t list = List({1, 100, -50, 4, 2, 5, 6, 7, 1, 2, 3, 500, 9, 3, 4, 0});
  env.Call(SceneQueueLoadMask, 0x81u, list);
  for (uint32_t q : {0u, 7u}) {
    SCOPED_TRACE(q);
    const auto& move = Record(q, 0);
    EXPECT_EQ(move.kind, 1);
    EXPECT_EQ(int16_t(uint16_t(move.arg2)), -50);
    EXPECT_EQ(move.frames, 4);
    EXPECT_EQ(Record(q, 1).kind, 2);
    EXPECT_EQ(Record(q, 1).arg2, 6);
    const auto& zoom = Record(q, 2);
    EXPECT_EQ(zoom.kind, 7);
    EXPECT_EQ(zoom.arg4, 500);
    EXPECT_EQ(zoom.frames, 9);
    EXPECT_EQ(Record(q, 3).kind, 3);
    EXPECT_EQ(Record(q, 4).kind, 4);
    EXPECT_EQ(Record(q, 5).kind, 0);
  }
  EXPECT_EQ(Record(1, 0).kind, 0);
  EXPECT_EQ(Cursor(0), 0u);
  EXPECT_EQ(Cursor(7), 3u);
  EXPECT_EQ(env.Read32(gSceneQueueCounts), 0u);  // the count is the adds'
}

TEST_F(QueuesTest, RemainingTime) {
  for (int i = 0; i < 50; ++i) Add(1, 1, i, 0, 10);
  EXPECT_EQ(Remaining(1), 400u);  // the scan stops at record 40
  // A running command counts its frames left; place, show and hide one run each.
  Add(2, 5, 6);
  Add(2, 2, 1, 1);
  Add(2, 3);
  Add(2, 4);
  Add(2, 6, 10);
  EXPECT_EQ(Remaining(2), 19u);
  Run();
  EXPECT_EQ(Remaining(2), 18u);
  EXPECT_EQ(Remaining(3), 399u);  // the larger of the two
  EXPECT_EQ(Remaining(0), 0u);
  EXPECT_EQ(Remaining(4), 0u);  // an idle queue
  // A kind that holds its queue ends the scan: a wait on it would never end.
  Add(8, 9);
  Add(8, 1, 0, 0, 30);
  EXPECT_EQ(Remaining(8), 0u);
}

TEST_F(QueuesTest, AKindOfEightOrAboveHoldsItsQueueUntilReset) {
  Add(1, 9);
  Add(1, 1, 10, 10, 1);
  for (int r = 0; r < 3; ++r) Run();
  EXPECT_EQ(Entry(0, kX), 0);
  EXPECT_EQ(Cursor(0), 0u);
  env.Call(SceneQueueReset);
  Add(1, 1, 10, 10, 1);
  Run();
  EXPECT_EQ(Entry(0, kX), 10);
}

// Out-of-range adds and lists are refused rather than written into the next queue or past the
// store; negative frame counts would never count down.
TEST_F(QueuesTest, RefusesWhatLiesOutsideItsQueue) {
  LogCapture log("scene");
  Add(3, 2, 5, 5);
  Add(0x100, 2, 5, 5);
  for (uint32_t q = 0; q < 8; ++q) EXPECT_EQ(env.Read32(gSceneQueueCounts + 4 * q), 0u);
  EXPECT_TRUE(log.Contains("an add names no single queue"));

  for (int i = 0; i < 81; ++i) Add(0x80, 2, i, 0);
  EXPECT_EQ(env.Read32(gSceneQueueCounts + 28), 80u);
  EXPECT_TRUE(log.Contains("an add to a full queue"));

  // Queue 0 holds 80 commands with no end; its fetch must not run on into queue 1's records.
  for (int i = 0; i < 80; ++i) Add(1, 2, i + 1, 0);
  Add(2, 2, 77, 0);
  for (int r = 0; r < 82; ++r) Run();
  EXPECT_EQ(Entry(0, kX), 80);
  EXPECT_EQ(Entry(1, kX), 77);

  // A list longer than a queue stops at 80 commands.
  std::vector<int16_t> words;
  for (int i = 0; i < 85; ++i) words.push_back(3);
  words.push_back(0);
  env.Call(SceneQueueReset);
  env.Call(SceneQueueLoadMask, 0x10u, List(words));
  EXPECT_EQ(Record(4, 79).kind, 3);
  EXPECT_EQ(Record(5, 0).kind, 0);
  EXPECT_TRUE(log.Contains("cut at its 80th command"));
  env.Call(SceneQueueLoad, 8u, List({3, 0}));
  env.Call(SceneQueueLoadMask, 1u, 0u);  // a label that was not found
  EXPECT_TRUE(log.Contains("a load names no queue"));
  EXPECT_TRUE(log.Contains("a load of no list"));

  env.Call(SceneQueueReset);
  SetEntry(0, kX, 0);
  Add(1, 1, 100, 0, -3);
  EXPECT_EQ(Remaining(1), 0u);
  Run();
  EXPECT_EQ(Entry(0, kX), 0);
  EXPECT_EQ(Cursor(0), 1u);
}

// A list in a script file ends at that file's end: the commands read before it are kept.
TEST_F(QueuesTest, AListStopsAtTheEndOfItsScriptFile) {
  env.Call(ScriptInitThreads);
  const uint32_t file = env.Read32(gScriptFiles.addr), length = 64;
  script::SetFileLength(0, length);
  // place (5, 6), then a place whose second word lies behind the file, then the end mark.
  const uint16_t words[] = {2, 5, 6, 2, 7, 8, 0};
  const uint32_t list = file + length - 10;
  for (uint32_t i = 0; i < 7; ++i) {
    rex::GuestWrite8(base, list + 2 * i, uint8_t(words[i]));
    rex::GuestWrite8(base, list + 2 * i + 1, uint8_t(words[i] >> 8));
  }
  LogCapture log("scene");
  env.Call(SceneQueueLoad, 0u, list);
  EXPECT_EQ(Record(0, 0).kind, 2);
  EXPECT_EQ(Record(0, 0).arg1, 5);
  EXPECT_EQ(Record(0, 1).kind, 0);
  EXPECT_TRUE(log.Contains("a list runs past the end of its script file")) << ::testing::PrintToString(log.lines());
  env.Call(SceneQueueLoad, 1u, file + length);  // the label lies at the very end
  EXPECT_EQ(Record(1, 0).kind, 0);
  script::SetFileLength(0, script::kScriptBufferBytes);
}

}  // namespace
}  // namespace quarn::test
