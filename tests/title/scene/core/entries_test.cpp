// Picture entries: the scene's blocks, blink timers and talk cycle, the parameter block, the
// transformed build and the handlers' draws, and the extra layer of slot 28.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/log_capture.h"
#include "tests/title/scene/core/scene_fixture.h"
#include "title/render2d/image_data.h"
#include "title/scene/effects/effects.h"
#include "title/script/globals.h"
#include "title/sound/globals.h"

// A value that counts how often it is formatted.
struct CountedValue {};
// Raised by the formatter below on each format. The log-once test sets it to 0 first and then
// reads how many lines were really formatted.
inline int gCountedFormats = 0;
template <>
struct fmt::formatter<CountedValue> : fmt::formatter<int> {
  // Parsing is inherited from the int formatter, so a plain {} works. The value always prints as
  // 7, which the expected log lines rely on.
  template <typename Context>
  auto format(CountedValue, Context& ctx) const {
    ++gCountedFormats;
    return fmt::formatter<int>::format(7, ctx);
  }
};

namespace quarn::test {
namespace {

using scene::EntryWord;
// Subtracted from every expected vertex position in this file, since built vertices carry the
// pixel offset already.
constexpr float kC = render2d::kPixelOffset;
// The word 272 bytes into gSoundChannels, in the third record of 136 bytes. The animation test
// writes -1 here for an idle channel and 1 for a busy one.
constexpr uint32_t kVoiceStart = gSoundChannels.addr + 2 * 136;

// Adds readers for the timer and talk tables to the scene fixture. The tests set script variables,
// flags or parameter words, call one scene function, then read the parameter block, the built
// vertices or the draw log.
class EntriesTest : public SceneTest {
 protected:
  uint32_t Countdown(uint32_t k) { return env.Read32(gSceneEntryTimers + 4 * k); }
  // Eight countdown words come first, so the blink frames start 32 bytes in.
  uint32_t Blink(uint32_t k) { return env.Read32(gSceneEntryTimers + 32 + 4 * k); }
  // A talk step takes 8 bytes: the mouth frame, then the number of updates it is held.
  uint32_t TalkFrameOf(uint32_t step) { return env.Read32(gSceneTalkStepTable + 8 * step); }
  uint32_t TalkLengthOf(uint32_t step) { return env.Read32(gSceneTalkStepTable + 8 * step + 4); }
  void SetParam(EntryWord w, uint32_t v) { scene::SetEntryParam(base, w, v); }
  std::vector<const rex::gpu::DrawLogEntry*> Draws() { return Calls("D3DDevice_DrawVerticesUP"); }
};

TEST_F(EntriesTest, InitTakesZeroedBlocksOnceAndMasksNameEntries) {
  struct Block {
    uint32_t pointer, bytes;
  };
  // Each row is the address of the word that holds a block's pointer, not the block itself, with
  // the size that must read as zero.
  std::vector<Block> blocks = {{gSceneVertexWork, 0x360000},
                               {gSceneSpareBlock, 0x960},
                               {gScenePartByteTable, 0x18000},
                               {gSceneListWork, 0x1C200},
                               {gSceneShardCells, 0x75000}};
  for (uint32_t t = 0; t < 8; ++t) blocks.push_back({gScenePartMeshBlocks + 4 * t, 0x370000});
  std::vector<uint32_t> seen;
  for (const auto& b : blocks) {
    uint32_t at = env.Read32(b.pointer);
    ASSERT_NE(at, 0u);
    const uint8_t* p = rex::GuestHost(base, at);
    EXPECT_TRUE(std::all_of(p, p + b.bytes, [](uint8_t c) { return c == 0; })) << std::hex << b.pointer;
    seen.push_back(at);
  }
  std::sort(seen.begin(), seen.end());
  // Sorting brings equal addresses together, so a single pass over neighbours shows that all
  // thirteen start addresses differ.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "each block its own";
  uint32_t first = env.Read32(gSceneVertexWork);
  env.Call(SceneInit);
  EXPECT_EQ(env.Read32(gSceneVertexWork), first) << "a second start-up keeps the blocks";

  // A mask with one of the low eight bits set gives that bit's number counted from 1, so 16 gives
  // 5. No bit, several bits or a bit above the eighth gives 0.
  const std::pair<uint32_t, uint32_t> masks[] = {{1, 1},   {2, 2}, {4, 3}, {8, 4},   {16, 5},         {32, 6},  {64, 7},
                                                 {128, 8}, {0, 0}, {3, 0}, {256, 0}, {0x80000000, 0}, {0xFF, 0}};
  for (auto [m, k] : masks) EXPECT_EQ(env.Call(SceneMaskToIndex, m).u32(), k) << m;
}

TEST_F(EntriesTest, BlinkTimersShowEachFrameFiveUpdatesThenRest) {
  // A timer that is not yet zero only counts down. Seven updates bring this one to 0 and the
  // eighth shows frame 1, while entry 0, starting from 0, shows it on the first update.
  env.Write32(gSceneEntryTimers + 4 * 1, 7);  // entry 1 starts its blink later
  std::vector<uint32_t> frames, other;
  for (int i = 0; i < 10; ++i) {
    env.Call(SceneEntryTimerUpdate);
    frames.push_back(Blink(0));
    other.push_back(Blink(1));
  }
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(other, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1})) << "each entry on its own timer";
  env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(Blink(0), 0u);
  uint32_t rest = Countdown(0);
  // The rest has no single fixed length, so the test accepts either form and then uses the value
  // it read to time the next blink.
  EXPECT_TRUE(rest == 4 || (rest >= 200 && rest < 430)) << rest;
  for (uint32_t i = 0; i < rest; ++i) {
    env.Call(SceneEntryTimerUpdate);
    ASSERT_EQ(Blink(0), 0u) << "at rest for the whole countdown";
  }
  env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(Blink(0), 1u);
}

TEST_F(EntriesTest, TalkCycleRunsWhileItsFlagIsUpAndStandsWhileFrozen) {
  env.Write32(gSceneTalkStep, 6);
  env.Write32(gSceneTalkCountdown, 9);
  env.Call(SceneEntryTimerUpdate);
  // With flag 1200 down, any step is parked at 19 with nothing left to count. As 19 is the last
  // step, the first update after the flag rises wraps straight to 0.
  EXPECT_EQ(env.Read32(gSceneTalkStep), 19u);
  EXPECT_EQ(env.Read32(gSceneTalkCountdown), 0u);
  SetFlag(1200, true);
  env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(env.Read32(gSceneTalkStep), 0u) << "the cycle begins at step 0";
  EXPECT_EQ(env.Read32(gSceneTalkCountdown), TalkLengthOf(0));
  // These updates use up the countdown without changing the step; only the next update, which
  // finds it at 0, moves on.
  for (uint32_t i = 0; i < TalkLengthOf(0); ++i) env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(env.Read32(gSceneTalkStep), 0u);
  env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(env.Read32(gSceneTalkStep), 1u);
  // Variable 1012 at 4 halts the cycle even though the flag is still up: neither the step nor its
  // countdown may move.
  SetVar(1012, 4);
  for (int i = 0; i < 50; ++i) env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(env.Read32(gSceneTalkStep), 1u) << "frozen";
  EXPECT_EQ(env.Read32(gSceneTalkCountdown), TalkLengthOf(1));
  SetVar(1012, 0);
  env.Write32(gSceneTalkStep, 19);
  env.Write32(gSceneTalkCountdown, 0);
  env.Call(SceneEntryTimerUpdate);
  EXPECT_EQ(env.Read32(gSceneTalkStep), 0u) << "step 19 wraps to 0";
}

TEST_F(EntriesTest, AnimFramesFollowTheTimersTheSpeakersAndTheVoice) {
  env.Write32(gSceneEntryTimers + 32 + 4 * 3, 2);  // entry 3 mid-blink
  const uint32_t step = 2, frame = TalkFrameOf(step);
  // With a frame below 2, limits 1, 2 and 3 could give the same result and the cases below would
  // prove nothing.
  ASSERT_GE(frame, 2u) << "the table's step 2 opens wide enough to show the level's limit";
  struct Case {
    const char* what;
    // 255 in either variable leaves the entry to its own timers; the forced case shows that a
    // smaller value is taken as the frame itself.
    uint32_t blinkVar, talkVar;
    bool talking;
    uint32_t speakers, skip, level;
    int32_t voice, channel;
    uint32_t blink, talk;
  };
  // Entry 3 is a speaker when bit 3 (value 8) of the speaker mask is set; 4 is entry 2's bit. A
  // voiced line caps the mouth frame at the talk level. An unvoiced one (voice -1) ignores the
  // level and caps it at 2 while the channel is busy, so level 0 still moves the mouth.
  const Case cases[] = {
      {"own blink frame", 255, 0, false, 0, 0, 0, 5, -1, 2, 0},
      {"forced blink and talk", 1, 3, false, 0, 0, 0, 5, -1, 1, 3},
      {"talk flag clear", 255, 255, false, 8, 0, 3, 5, -1, 2, 0},
      {"a voiced speaker at level 1", 255, 255, true, 8, 0, 1, 5, -1, 2, 1},
      {"a voiced speaker at level 3", 255, 255, true, 8, 0, 3, 5, -1, 2, std::min(3u, frame)},
      {"not a speaker", 255, 255, true, 4, 0, 3, 5, -1, 2, 0},
      {"skipping", 255, 255, true, 8, 1, 3, 5, -1, 2, 0},
      {"voice level 0", 255, 255, true, 8, 0, 0, 5, -1, 2, 0},
      {"unvoiced, channel idle", 255, 255, true, 8, 0, 3, -1, -1, 2, 0},
      {"unvoiced, channel busy", 255, 255, true, 8, 0, 0, -1, 1, 2, std::min(2u, frame)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetVar(2878, c.blinkVar);
    SetVar(2879, c.talkVar);
    SetFlag(1200, c.talking);
    SetVar(1000, c.speakers);
    env.Write32(gMsgSkipFrame, c.skip);
    env.Write32(gSceneTalkLevel, c.level);
    env.Write32(gMsgVoiceNumber, uint32_t(c.voice));
    env.Write32(kVoiceStart, uint32_t(c.channel));
    env.Write32(gSceneTalkStep, step);
    SetParam(scene::kEpIndex, 3);
    env.Call(SceneEntryAnimFrames);
    EXPECT_EQ(Param(scene::kEpBlink), c.blink);
    EXPECT_EQ(Param(scene::kEpTalk), c.talk);
  }
}

TEST_F(EntriesTest, DrawEntryFillsTheBlockAndRefusesUnknownKinds) {
  SolidEntry(2, 0xFF00FF00, 100, 200, 0);
  // Each entry has 20 variables from 2600, so entry 2 starts at 2640.
  const uint32_t v = 2600 + 40;
  const std::pair<uint32_t, uint32_t> vars[] = {{2, 11},          {3, 12},       {4, 13}, {5, 500},   {6, 600},
                                                {7, 128},         {8, 0x123456}, {9, 5},  {11, 0xF0}, {12, 3},
                                                {13, 0x50000001}, {14, 77},      {15, 2}};
  for (auto [i, value] : vars) SetVar(v + i, value);
  // These two shift the entry's position: x is 100 - 30 = 70 and y is 200 + 7 = 207 in the first
  // two words expected.
  SetVar(1224, uint32_t(-30));
  SetVar(1225, 7);
  // Flag 2440 + k is entry k's grey flag. Set, it gives pair 0; cleared below, pair 1.
  SetFlag(2442, true);
  env.Call(SceneDrawEntry, 2u);
  const uint32_t expect[18] = {70, 207, 11, 12, 13, 500, 600, 6, 77, 2, 128, 0x123456, 5, 2, 0, 0xF0, 3, 0x50000001};
  for (uint32_t w = 0; w < 18; ++w) EXPECT_EQ(Param(EntryWord(w)), expect[w]) << "word " << w;
  SetFlag(2442, false);
  env.Call(SceneDrawEntry, 2u);
  EXPECT_EQ(Param(scene::kEpPair), 1u);

  LogCapture log("scene");
  // Kinds 0 to 5 have handlers. All three of these must draw nothing, but only the first is
  // logged.
  for (uint32_t kind : {6u, 13u, 0xFFFFFFFFu}) {
    SetVar(v + 15, kind);
    gfx->draw_log()->Clear();
    env.Call(SceneDrawEntry, 2u);
    EXPECT_TRUE(Draws().empty()) << kind;
  }
  EXPECT_TRUE(log.Contains("kind 6, which has no handler"));
  EXPECT_EQ(log.Lines(), 1u) << "said once";
}

// Pivot, scale, rotation and position, in this order, in single precision.
TEST_F(EntriesTest, TransformBuildPlacesTheParts) {
  env.Call(DrawSlotCreate, 4u, 64u, 64u, 32u);
  // One 16-pixel cell with its pivot at (8, 4), so the corners lie at -8 and 8 across and at -4
  // and 12 down before scaling.
  env.Call(ScenePartsSet, 4u, PutList({8, 4, {Block(1, 0, 0, 1, 1)}}));
  const float px[4] = {0, 0, 16, 16}, py[4] = {0, 16, 0, 16};
  struct Case {
    int32_t sx, sy;
    float fx, fy;
  };
  // Scales are in thousandths, and each axis treats 0 as full size on its own. A negative scale
  // mirrors: -500 puts the left corners at (0 - 8) * -0.5 = 4 to the right of the pivot.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{1000, 1000, 1, 1}, Case{2000, 0, 2, 1}, Case{-500, 250, -0.5f, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy);
    // Clears the angles and everything else in the block, so that no word from an earlier case or
    // test takes part.
    for (uint32_t w = 0; w < 20; ++w) SetParam(EntryWord(w), 0);
    SetParam(scene::kEpSlot, 4);
    SetParam(scene::kEpX, 100);
    SetParam(scene::kEpY, uint32_t(-50));
    SetParam(scene::kEpScaleX, uint32_t(c.sx));
    SetParam(scene::kEpScaleY, uint32_t(c.sy));
    SetParam(scene::kEpColour, 0x010203);
    env.Call(SceneEntryTransformBuild, 300u);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(float(Vertex(k).x), (px[k] - 8) * c.fx + 100 - kC);
      EXPECT_FLOAT_EQ(float(Vertex(k).y), (py[k] - 4) * c.fy - 50 - kC);
      EXPECT_EQ(uint32_t(Vertex(k).colour), 0xFF010203u) << "alpha 300 builds as 255";
    }
  }
  // A quarter turn in the screen's plane keeps each corner's distance from the pivot and turns
  // it at right angles; one about axis 0 lays the picture flat, since every point enters at depth 0.
  SetParam(scene::kEpScaleX, 0);
  SetParam(scene::kEpScaleY, 0);
  // 16384 is a quarter turn, so a full turn is 65536.
  SetParam(scene::kEpAngle2, 16384);
  env.Call(SceneEntryTransformBuild, 255u);
  for (uint32_t k = 0; k < 4; ++k) {
    // Takes the corner relative to the pivot's place on screen. Equal squared lengths show that
    // the size is kept, and a dot product of 0 shows the right angle, whichever way the turn goes.
    float x = Vertex(k).x - (100 - kC), y = Vertex(k).y - (-50 - kC), x0 = px[k] - 8, y0 = py[k] - 4;
    EXPECT_NEAR(x * x + y * y, x0 * x0 + y0 * y0, 1e-2);
    EXPECT_NEAR(x * x0 + y * y0, 0, 1e-2);
  }
  SetParam(scene::kEpAngle2, 0);
  SetParam(scene::kEpAngle0, 16384);
  env.Call(SceneEntryTransformBuild, 255u);
  for (uint32_t k = 0; k < 4; ++k) {
    // Turning about axis 0 leaves x alone and brings every y onto the pivot's line. The y check
    // needs a tolerance because the cosine of a quarter turn is not exactly 0 in floats.
    EXPECT_FLOAT_EQ(float(Vertex(k).x), px[k] - 8 + 100 - kC);
    EXPECT_NEAR(float(Vertex(k).y), -50 - kC, 1e-3);
  }
}

TEST_F(EntriesTest, HandlersAlphaAndFadeGates) {
  SolidEntry(0, 0xFFFFFFFF, 100, 100, 0);
  struct Case {
    uint32_t kind, alpha, fade;
    int built;  // alpha of the built vertices, -1: nothing at all
  };
  // Kinds 0 and 2 ignore the fade. The others multiply by it over 256, so 200 at 128 builds as 100
  // and 200 at 64 as 50, and a fade of exactly 0 stops them before any work. A fade of -1 does not
  // stop kind 1: it builds, with alpha 0.
  const Case cases[] = {
      {0, 300, 0, 255},   {0, 0xFFFFFFFF, 0, 255}, {1, 200, 128, 100}, {1, 200, 0xFFFFFFFF, 0},
      {1, 200, 0, -1},    {2, 90, 0, 90},          {3, 200, 64, 50},   {3, 200, 0, -1},
      {4, 200, 128, 100}, {4, 200, 0, -1},         {5, 255, 256, 255}, {5, 255, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " alpha " << c.alpha << " fade " << c.fade);
    SetVar(2607, c.alpha);
    SetVar(2614, c.fade);
    SetVar(2615, c.kind);
    // Marker values that a build overwrites, so an early return shows as an untouched count.
    env.Write32(gSceneVertexCount, 0xDEAD);
    Vertex(0).colour = 0x12345678;
    // Forces blink frame 2, so the parameter word tells whether the frame step ran: 2 if it did, 0
    // if the handler left first.
    SetVar(2878, 2);
    env.Call(SceneDrawEntry, 0u);
    if (c.built < 0) {
      EXPECT_EQ(env.Read32(gSceneVertexCount), 0xDEADu);
      EXPECT_EQ(Param(scene::kEpBlink), 0u) << "no frame step either";
    } else {
      EXPECT_EQ(env.Read32(gSceneVertexCount), 64u);
      EXPECT_EQ(uint32_t(Vertex(0).colour), uint32_t(c.built) << 24 | 0xFFFFFF);
      EXPECT_EQ(Param(scene::kEpBlink), 2u);
    }
  }
}

// Main and the plain kinds skip quads wholly off screen; the two-texture kinds draw every quad.
// Quads of mode 1 keep pair 1 when the entry's grey flag gives the others pair 0.
TEST_F(EntriesTest, HandlersDrawVisibleQuadsWithTheirPairs) {
  // Cells are 16 pixels wide, so they start at -40, -24, -8 and 8. The third straddles the edge
  // and still counts as visible, which leaves two.
  SolidEntry(0, 0xFFFFFFFF, -40, 100, 0, 4, 1);  // cells from x -40: the first two off screen
  env.Call(DrawSlotCreate, 18u, 64u, 64u, 32u);
  auto draws = [&](uint32_t kind) {
    SetVar(2615, kind);
    // Full strength, because a fade of 0 would make the fading kinds draw nothing.
    SetVar(2614, 256);
    gfx->draw_log()->Clear();
    env.Call(SceneDrawEntry, 0u);
    return Draws();
  };
  EXPECT_EQ(draws(0).size(), 2u);
  EXPECT_EQ(draws(2).size(), 2u);
  EXPECT_EQ(draws(4).size(), 4u);
  EXPECT_EQ(draws(5).size(), 4u);

  // Two neighbouring cells, the second with 0x40000000 in its first word, which makes it mode 1.
  data::PartListSpec plan{0, 0, {Block(1, 0, 0, 1, 1), Block(0x40000000, 1, 0, 1, 1)}};
  env.Call(ScenePartsSet, 4u, PutList(plan));
  // Moves the entry fully on screen, so that neither quad is skipped and the draws match the
  // blocks in order.
  SetVar(2600, 200);
  SetVar(2879, 0);
  SetFlag(2440, true);
  auto d = draws(0);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 0)) << "mode 0: the grey pair";
  EXPECT_EQ(d[1]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4)) << "mode 1: pair 1";
  SetFlag(2440, false);
  d = draws(0);
  // With the grey flag clear, the mode 0 quad uses pair 1 as well.
  EXPECT_EQ(d[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4));
}

TEST_F(EntriesTest, ExtraLayerOverTheMainKinds) {
  SolidEntry(0, 0xFFFFFFFF, 100, 100, 0);
  SolidEntry(1, 0xFFFFFFFF, 100, 100, 0);
  env.Call(DrawSlotCreate, 28u, 256u, 256u, 32u);
  // The layer's draws are told apart from the entry's own quads by the texture on the first
  // sampler.
  const uint32_t layer = Slot(28).texture;
  auto layers = [&](uint32_t k, uint32_t kind) {
    SetVar(2615 + 20 * k, kind);
    SetVar(2614 + 20 * k, 256);
    gfx->draw_log()->Clear();
    env.Call(SceneDrawEntry, k);
    int n = 0;
    for (auto* e : Draws()) n += e->state.textures[0] == layer;
    return n;
  };
  // The layer's own scale in thousandths. It must be set here, since 0 would shrink the quad to a
  // point.
  SetVar(2864, 1000);
  SetVar(2863, 0);
  EXPECT_EQ(layers(0, 0), 0);
  // Bit k of variable 2863 turns the layer on for entry k: 1 is entry 0 and 2 is entry 1.
  SetVar(2863, 1);
  EXPECT_EQ(layers(0, 0), 1);
  EXPECT_EQ(layers(0, 1), 1);
  EXPECT_EQ(layers(0, 2), 0) << "the plain kinds draw no extra layer";
  EXPECT_EQ(layers(0, 4), 0);
  EXPECT_EQ(layers(1, 0), 0) << "entry 1 has its own bit";
  SetVar(2863, 2);
  EXPECT_EQ(layers(1, 0), 1);
  // Slot 5 is entry 1's picture, and its part list is now empty. The layer does not depend on the
  // entry having quads to show.
  env.Call(ScenePartsSet, 5u, PutList({0, 0, {}}));
  EXPECT_EQ(layers(1, 0), 1) << "drawn without any part";
}

TEST_F(EntriesTest, ExtraLayerQuadFollowsAnchorScaleAndAlpha) {
  for (uint32_t w = 0; w < 20; ++w) SetParam(EntryWord(w), 0);
  SetParam(scene::kEpX, 300);
  SetParam(scene::kEpY, 200);
  SetParam(scene::kEpColour, 0x0000FF);
  // The anchor inside the layer, (100, 50): this point of the picture lands on the entry's
  // position.
  SetVar(2861, 100);
  SetVar(2862, 50);
  const float lo = 0, hi = 256;
  struct Case {
    uint32_t layerScale, sx;
    float fx, fy;
  };
  // The layer scale multiplies the entry's: 1000 with an entry scale of 500 gives 0.5 across,
  // while the untouched vertical scale of 0 counts as 1. A layer scale of 0 gets no such reading
  // and collapses all four corners onto the anchor.
  for (const Case& c : {Case{1000, 0, 1, 1}, Case{2000, 1000, 2, 2}, Case{1000, 500, 0.5f, 1}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.layerScale << " " << c.sx);
    SetVar(2864, c.layerScale);
    SetParam(scene::kEpScaleX, c.sx);
    env.Call(SceneEntryLayerTransformDraw, 128u);
    const float cx[4] = {lo, lo, hi, hi}, cy[4] = {lo, hi, lo, hi};
    for (uint32_t k = 0; k < 4; ++k) {
      // In the second case the right edge is (256 - 100) * 2 + 300 = 612, less the pixel offset.
      EXPECT_FLOAT_EQ(float(Vertex(k).x), (cx[k] - 100) * c.fx + 300 - kC);
      EXPECT_FLOAT_EQ(float(Vertex(k).y), (cy[k] - 50) * c.fy + 200 - kC);
      EXPECT_EQ(float(Vertex(k).tu0), cx[k] == hi ? 1.0f : 0.0f);
      EXPECT_EQ(float(Vertex(k).tv0), cy[k] == hi ? 1.0f : 0.0f);
      EXPECT_EQ(uint32_t(Vertex(k).colour), 0x800000FFu);
    }
  }
  // Both lie outside 0 to 255 and must come out opaque; neither may wrap to another alpha.
  for (uint32_t alpha : {256u, 0xFFFFFFFFu}) {
    env.Call(SceneEntryLayerTransformDraw, alpha);
    EXPECT_EQ(uint32_t(Vertex(0).colour), 0xFF0000FFu) << alpha;
  }
}

// A once-only line is formatted when it is written, not on every refused draw before its key is
// tested.
TEST(SceneLogOnceTest, FormatsOnlyTheLineItWrites) {
  LogCapture log("scene");
  gCountedFormats = 0;
  for (int i = 0; i < 5; ++i) scene::LogOnce("log-once-test", "entry line {}", CountedValue{});
  // The same key is used again on purpose: the effects logger must still write its line, so the
  // two do not share their record of keys said. Ten calls then give two lines and two formats.
  for (int i = 0; i < 5; ++i) scene::effects::LogOnce("log-once-test", "effect line {}", CountedValue{});
  EXPECT_EQ(gCountedFormats, 2);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[warning] entry line 7", "[error] effect line 7"}));
}

}  // namespace
}  // namespace quarn::test
