// The scene frame: where each entry is drawn, the order of the layer kinds within a level, the
// colour overlays, the movie step and the capture requests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "rex/core/call_watch.h"
#include "tests/support/game_files.h"
#include "tests/title/scene/core/scene_fixture.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace quarn::test {
namespace {

struct Reached {
  std::string name;
  uint32_t arg;
  bool operator==(const Reached&) const = default;
};

class Recorder : public rex::CallWatchHook {
 public:
  void Reached(const char* name, PPCContext& ctx, uint8_t* base) override {
    rex::Args a(ctx, base);
    calls.push_back({name, a.u32(1)});
    if (std::string(name) == "DrawFillRect") fills.push_back(a.u32(5));
  }
  std::vector<test::Reached> Only(std::initializer_list<std::string> names) const {
    std::vector<test::Reached> out;
    for (const auto& c : calls) {
      if (std::find(names.begin(), names.end(), c.name) != names.end()) out.push_back(c);
    }
    return out;
  }
  std::vector<test::Reached> calls;
  std::vector<uint32_t> fills;  // the colour of each DrawFillRect
};

class FrameTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    rex::SetService<rex::CallWatchHook>(&recorder);
  }
  void TearDown() override { rex::SetService<rex::CallWatchHook>(nullptr); }
  void Frame() {
    recorder.calls.clear();
    recorder.fills.clear();
    env.Call(DrawFrameBegin, 1u);
    env.Call(SceneFrame);
  }
  std::vector<uint32_t> EntriesDrawn() {
    std::vector<uint32_t> out;
    for (const auto& c : recorder.Only({"SceneDrawEntry"})) out.push_back(c.arg);
    return out;
  }
  Recorder recorder;
};

TEST_F(FrameTest, EntryOrderWordAndLevelWordsPlaceTheEntries) {
  for (uint32_t k = 0; k < 8; ++k) SolidEntry(k, 0xFFFFFFFF, int32_t(100 * k), 100, 20 - k);
  struct Case {
    uint32_t order;
    std::vector<uint32_t> drawn;  // in drawing order
  };
  const Case cases[] = {
      {0xFFFFFFFF, {7, 6, 5, 4, 3, 2, 1, 0}},  // their own levels, 13 to 20
      {0, {}},
      {0x00000021, {0, 1}},
      {0x00000012, {1, 0}},
      {0x00000011, {0}},  // named twice, drawn once
      {0x0000F921, {0, 1}},
      {0x87654321, {0, 1, 2, 3, 4, 5, 6, 7}},
      {0x12345678, {7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.order);
    SetVar(2880, c.order);
    Frame();
    EXPECT_EQ(EntriesDrawn(), c.drawn);
  }
  // The low byte of a level word: 297 is level 41, never reached; 263 is level 7.
  SetVar(2880, 0xFFFFFFFF);
  SetVar(2610, 297);
  SetVar(2630, 263);
  Frame();
  EXPECT_EQ(EntriesDrawn(), (std::vector<uint32_t>{1, 7, 6, 5, 4, 3, 2}));
  // Not shown, not set up, or all hidden.
  SetFlag(2411, false);
  SetVar(2649, 0xFFFF);
  Frame();
  EXPECT_EQ(EntriesDrawn(), (std::vector<uint32_t>{7, 6, 5, 4, 3}));
  SetFlag(1244, true);
  Frame();
  EXPECT_EQ(EntriesDrawn().size(), 5u) << "flag 1244 alone hides nothing";
  SetVar(1012, 2);
  Frame();
  EXPECT_TRUE(EntriesDrawn().empty());
}

// At one level: entries, then the level pass, then the colour overlays; a later level covers an earlier one.
TEST_F(FrameTest, LayerKindsAndLevelsStackInOrder) {
  SolidEntry(0, 0xFFFF0000, 100, 100, 5);
  SolidEntry(1, 0xFF0000FF, 132, 100, 2);
  SetVar(2880, 0xFFFFFFFF);
  SetVar(2340, 0x00FF00);
  SetVar(2341, 0);
  SetVar(2342, 5);
  Frame();
  EXPECT_EQ(Rgb(120, 120), 0xFF0000u);
  EXPECT_EQ(Rgb(140, 120), 0xFF0000u) << "level 5 over level 2";
  EXPECT_EQ(Rgb(180, 120), 0x0000FFu);
  EXPECT_TRUE(recorder.Only({"DrawFillRect"}).empty()) << "an overlay of alpha 0 is off";
  SetVar(2610, 1);
  Frame();
  EXPECT_EQ(Rgb(140, 120), 0x0000FFu);

  SetVar(2341, 300);
  SetVar(2610, 5);
  Frame();
  EXPECT_EQ(Rgb(120, 120), 0x00FF00u) << "alpha 300 draws opaque";
  EXPECT_EQ(Rgb(180, 120), 0x00FF00u);
  auto order = recorder.Only({"SceneDrawEntry", "SceneDrawLevel", "DrawFillRect"});
  std::vector<test::Reached> atFive;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].name == "SceneDrawLevel" && order[i].arg == 4) {
      atFive.assign(order.begin() + long(i) + 1, order.begin() + long(i) + 4);
      break;
    }
  }
  EXPECT_EQ(atFive, (std::vector<test::Reached>{{"SceneDrawEntry", 0}, {"SceneDrawLevel", 5}, {"DrawFillRect", 0}}));
  EXPECT_EQ(recorder.Only({"SceneDrawLevel"}).size(), 41u);

  // Overlays 2 and 3 come after overlay 1 at their own levels.
  SetVar(2341, 0);
  SetVar(2346, 10);
  SetVar(2347, 40);
  SetVar(2351, 10);
  SetVar(2352, 0);
  Frame();
  auto fills = recorder.Only({"DrawFillRect", "SceneDrawLevel"});
  EXPECT_EQ(fills.front(), (test::Reached{"SceneDrawLevel", 0}));
  EXPECT_EQ(fills[1], (test::Reached{"DrawFillRect", 0}));
  EXPECT_EQ(fills.back(), (test::Reached{"DrawFillRect", 0}));
}

// The level pass lies over the entries of its level and under the overlays: the full-screen fade
// (a white fill) is drawn only at its level and only with a strength.
TEST_F(FrameTest, LevelPassDrawsTheFadeAtItsLevel) {
  SolidEntry(0, 0xFFFF0000, 100, 100, 5);
  SetVar(2880, 0xFFFFFFFF);
  SetVar(2340, 0x00FF00);
  SetVar(2341, 255);
  SetVar(2342, 5);
  SetVar(3014, 1000);
  struct Case {
    uint32_t level, strength;
    std::vector<uint32_t> fills;
  };
  const Case cases[] = {
      {5, 100, {0xFFFFFF, 0x00FF00}},
      {5, 0, {0x00FF00}},
      {41, 100, {0x00FF00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.strength);
    SetVar(3017, c.level);
    SetVar(3016, c.strength);
    Frame();
    EXPECT_EQ(recorder.fills, c.fills);
  }
  SetVar(3017, 5);
  SetVar(3016, 100);
  Frame();
  auto order = recorder.Only({"SceneDrawEntry", "SceneDrawLevel", "DrawFillRect"});
  auto entry = std::find(order.begin(), order.end(), test::Reached{"SceneDrawEntry", 0});
  ASSERT_NE(entry, order.end());
  ASSERT_GE(order.end() - entry, 4);
  EXPECT_EQ(std::vector<test::Reached>(entry, entry + 4),
            (std::vector<test::Reached>{
                {"SceneDrawEntry", 0}, {"SceneDrawLevel", 5}, {"DrawFillRect", 0}, {"DrawFillRect", 0}}));
}

// The movie is stepped at its level until it shows no more frames; while it plays no capture is
// taken, and the thumbnail and slot-copy requests are served from the last capture before it.
TEST_F(FrameTest, MovieStepAndCaptureRequests) {
  SetVar(2340, 0xFF0000);
  SetVar(2341, 255);
  SetVar(2342, 3);
  Frame();  // the capture now holds a red frame
  SetVar(2340, 0x0000FF);
  SetFlag(1823, true);
  SetVar(2882, 50);
  SetFlag(1206, true);
  SetFlag(2481, true);
  SetVar(2070, 40);
  env.Call(DrawSlotCreate, 40u, 1280u, 720u, 32u);
  Frame();
  EXPECT_TRUE(Flag(1823)) << "a movie whose level is never reached is not stepped";
  EXPECT_FALSE(Flag(1206));
  EXPECT_FALSE(Flag(2481));
  EXPECT_EQ(Rgb(600, 400), 0x0000FFu);
  env.Call(DrawReadThumbnail, 0x834F0000u);
  EXPECT_EQ(env.Read32(0x834F0000 + 45 * 640 + 4 * 80) & 0xFFFFFF, 0xFF0000u)
      << "the thumbnail of the frame before the movie";
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawSlotRect, 40u, 0u, 0u, 64u, 64u, 0u, 0u, 0xFFFFFFu, 255u, 1u);
  EXPECT_EQ(Rgb(10, 10), 0xFF0000u) << "the copy comes from the capture before the movie";

  SetVar(2882, 3);
  Frame();
  EXPECT_FALSE(Flag(1823)) << "no movie frame: the movie step ends it";
  Frame();
  env.Call(DrawFrameBegin, 1u);
  SetFlag(2481, true);
  env.Call(SceneFrame);
  EXPECT_FALSE(Flag(2481));
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawSlotRect, 40u, 0u, 0u, 64u, 64u, 0u, 0u, 0xFFFFFFu, 255u, 1u);
  EXPECT_EQ(Rgb(10, 10), 0x0000FFu) << "without a movie the copy is this frame's";
}

// The test data's character and its part list, both from bank 0 through the loaders, into entry 0's
// slot: its head and body cells drawn about the pivot where the entry stands.
TEST_F(FrameTest, ThePicturesOfTheTestDataShowAtTheirEntry) {
  GameFiles files(env, QUARN_TEST_DATA);
  GameFiles::AllocSoundBuffers(env);
  env.Call(SoundLoadBanks);
  auto wait = [&](PPCFunc* poll, uint32_t busy) {
    uint32_t r = busy;
    for (int frame = 0; frame < 20000 && r == busy; ++frame) {
      if (frame) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      r = env.Call(poll).u32();
    }
    return r;
  };
  env.Call(SoundLoadBankEntry, 0u, 5u, env.Read32(gDrawImageBuffer));
  ASSERT_EQ(wait(SoundPollLoad, 1), 0u);
  env.Call(DrawSlotCreate, 4u, 16u, 32u, 32u);
  env.Call(ScenePartsSet, 4u, env.Read32(gDrawImageBuffer));
  ASSERT_EQ(env.Read32(gScenePartCounts), 2u);
  env.Call(DrawImageLoadStart, 4u, 0u, 1u);
  ASSERT_EQ(wait(DrawImageLoadUpdate, 0), 1u);

  const uint32_t v = 2600;
  for (uint32_t i = 0; i < 20; ++i) SetVar(v + i, 0);
  SetVar(v + 0, 600);
  SetVar(v + 1, 300);
  SetVar(v + 5, 4000);
  SetVar(v + 6, 4000);
  SetVar(v + 7, 255);
  SetVar(v + 8, 0xFFFFFF);
  SetVar(v + 10, 12);
  SetVar(1850, 4);
  SetFlag(2410, true);
  SetVar(2880, 0xFFFFFFFF);
  Frame();

  // Pivot (8, 32) at (600, 300), four times the size: the head cell (texels from 1, 1) from
  // (568, 172), the body cell (texels from 1, 19) below it. Only texels inside a patch of one
  // colour are compared, so that the filter's blend of neighbours cannot tell.
  uint32_t texels = env.Call(DrawSlotLock, 4u, uint32_t(0x834F0000)).u32();
  uint32_t pitch = env.Read32(0x834F0000);
  ASSERT_NE(texels, 0u);
  auto texel = [&](uint32_t x, uint32_t y) { return env.Read32(texels + y * pitch + 4 * x); };
  int shown = 0;
  for (uint32_t first : {1u, 19u}) {
    for (uint32_t ty = first + 1; ty < std::min(first + 15, 31u); ++ty) {
      for (uint32_t tx = 2; tx < 15; ++tx) {
        uint32_t argb = texel(tx, ty);
        bool patch = argb >> 24 == 255;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) patch = patch && texel(tx + dx, ty + dy) == argb;
        }
        if (!patch) continue;
        int y0 = first == 1 ? 172 : 236;
        EXPECT_EQ(Rgb(568 + 4 * int(tx - 1) + 2, y0 + 4 * int(ty - first) + 2), argb & 0xFFFFFF) << tx << "," << ty;
        ++shown;
      }
    }
  }
  env.Call(DrawSlotUnlock, 4u);
  EXPECT_GT(shown, 0) << "the character has patches of one colour";
  EXPECT_EQ(Rgb(560, 200), 0u);
  EXPECT_EQ(Rgb(600, 165), 0u);
  EXPECT_EQ(Rgb(600, 303), 0u) << "two cells of 16 pixels, four times: 128 pixels up from the pivot";
}

}  // namespace
}  // namespace quarn::test
