// Movie playback through the title's glue on the built test data: its movie from its
// start to its end with its sound, the volume, stops, and files that do not play.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "rex/core/service.h"
#include "rex/video/xmv.h"
#include "rex/xapi/file_system.h"
#include "tests/rex/audio/audio_fixture.h"
#include "tests/support/built_image.h"
#include "tests/support/log_capture.h"
#include "title/render2d/render2d.h"
#include "title/sound/globals.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// Each step is one game frame: the clock moves 1/60 second and the mixer takes 800 frames.
class MovieTest : public AudioTest {
 protected:
  MovieTest() {
    LoadBuiltImage(env);
    files = std::make_unique<rex::xapi::FileSystem>();
    files->SetRoot("game", QUARN_TEST_DATA, true);
    rex::SetService<rex::xapi::FileSystem>(files.get());
    video = rex::video::Install(env.memory(), {[this] { return now; }});
    video->SetFrameSink([this](uint32_t, const rex::video::MovieFrame& f, const rex::video::Rect& r) {
      shown.insert(f.index);
      rect = r;
    });
    env.Write32(gSoundEngine, engine);
  }
  ~MovieTest() override {
    video.reset();
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }
  uint32_t Start(const std::string& name, uint32_t flag = 0) {
    uint32_t s = Scratch(uint32_t(name.size()) + 1);
    for (size_t i = 0; i < name.size(); ++i) rex::GuestWrite8(base, s + uint32_t(i), uint8_t(name[i]));
    name_addr = s;
    return env.Call(DrawMovieStart, s, flag).u32();
  }
  uint32_t Update() {
    now += 1.0 / 60;
    audio->RenderFrames(800);
    return env.Call(DrawMovieUpdate).u32();
  }
  uint32_t Player() { return env.Read32(gDrawMoviePlayer); }
  uint32_t Voice() { return env.Read32(gDrawMovieVoice); }

  double now = 10.0;
  uint32_t name_addr = 0;
  std::unique_ptr<rex::xapi::FileSystem> files;
  std::unique_ptr<rex::video::VideoSystem> video;
  std::set<uint32_t> shown;
  rex::video::Rect rect;
};

TEST_F(MovieTest, TheTestMoviePlaysToItsEndWithItsSoundAndStopsOnce) {
  env.Call(DrawMovieSetVolume, 64u);  // no movie: nothing to set
  // Every byte of the creation record is written: garbage left in it would reach the player.
  for (uint32_t i = 0; i < gDrawMovieParams.size; ++i) rex::GuestWrite8(base, gDrawMovieParams + i, 0xEE);
  ASSERT_EQ(Start("game:\\movie\\opening.avi", 7), 1u);
  EXPECT_EQ(env.Read32(gDrawMovieParams), 1u);
  EXPECT_EQ(env.Read32(gDrawMovieParams + 4), 1u) << "the flag is 0 or 1";
  EXPECT_EQ(env.Read32(gDrawMovieParams + 32), name_addr);
  for (uint32_t off = 8; off < gDrawMovieParams.size; off += 4) {
    if (off != 32) {
      EXPECT_EQ(env.Read32(gDrawMovieParams + off), 0u) << off;
    }
  }
  uint32_t player = Player(), voice = Voice();
  ASSERT_NE(player, 0u);
  ASSERT_NE(voice, 0u);

  env.Call(DrawMovieSetVolume, 64u);
  EXPECT_FLOAT_EQ(audio->GetVolume(voice), 0.5f);
  env.Call(DrawMovieSetVolume, 128u);
  EXPECT_FLOAT_EQ(audio->GetVolume(voice), 1.0f);

  // Two seconds at 30 pictures a second: about 120 game frames, every picture shown.
  captured.clear();
  uint32_t frames = 0;
  while (Update() == 1) ASSERT_LT(++frames, 200u);
  EXPECT_NEAR(double(frames), 120.0, 4.0);
  EXPECT_EQ(shown.size(), 60u);
  EXPECT_EQ(rect.right, 1280);
  EXPECT_EQ(rect.bottom, 720);
  double peak = 0;
  for (float s : captured) peak = std::max(peak, double(std::abs(s)));
  EXPECT_NEAR(peak, 0.5, 0.05) << "the tone at full volume";
  EXPECT_EQ(Update(), 0u) << "ended stays ended";
  EXPECT_EQ(Player(), player) << "the end releases nothing";

  LogCapture log("video");
  env.Call(DrawMovieStop);
  EXPECT_EQ(Player(), 0u);
  EXPECT_EQ(Voice(), 0u);
  EXPECT_EQ(video->Find(player), nullptr);
  env.Call(DrawMovieStop);
  env.Call(DrawMovieSetVolume, 64u);  // after the stop: nothing to set
  EXPECT_EQ(Update(), 0u);
  EXPECT_FALSE(log.Contains("refused")) << "the second stop reaches no player";
}

TEST_F(MovieTest, FilesThatDoNotPlayAreLoggedAndTheGameGoesOn) {
  for (const char* name : {"game:\\movie\\missing.avi", "game:\\default.xex", "game:\\..\\outside.avi"}) {
    SCOPED_TRACE(name);
    LogCapture log("render2d");
    EXPECT_EQ(Start(name), 0u);
    EXPECT_TRUE(log.Contains(std::string("movie \"") + name + "\" could not be played"));
    EXPECT_EQ(Player(), 0u);
    EXPECT_EQ(Voice(), 0u);
    EXPECT_EQ(Update(), 0u);
    env.Call(DrawMovieStop);
    env.Call(DrawMovieSetVolume, 64u);
  }
}

TEST_F(MovieTest, AStartOverAPlayingMovieStopsTheFirst) {
  ASSERT_EQ(Start("game:\\movie\\opening.avi"), 1u);
  uint32_t first = Player();
  EXPECT_EQ(Update(), 1u);
  LogCapture log("render2d");
  ASSERT_EQ(Start("game:\\movie\\opening.avi"), 1u);
  EXPECT_TRUE(log.Contains("still playing"));
  ASSERT_NE(Player(), 0u);
  // Two live players never share an address, so either the first is gone or its address is reused.
  EXPECT_TRUE(Player() == first || video->Find(first) == nullptr) << "no player is left running unreachable";
  env.Call(DrawMovieStop);
}

}  // namespace
}  // namespace quarn::test
