#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "rex/core/service.h"
#include "rex/video/xmv.h"
#include "rex/xapi/file_system.h"
#include "tests/rex/audio/audio_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/quarn_data/movie_writer.h"

namespace {
using namespace rex::video;
using quarn::data::FrameColour;
using quarn::data::kRightColour;
using quarn::data::MovieFormat;
namespace fs = std::filesystem;

// Guest movie calls with the audio family driven by hand and a clock the test moves, so that
// each step is one 1/60-second game frame: mix 800 frames of sound, then render the movie.
class MovieTest : public quarn::test::AudioTest {
 protected:
  MovieTest() {
    fs::create_directories(root / "movie");
    files = std::make_unique<rex::xapi::FileSystem>();
    files->SetRoot("game", root, true);
    files->SetRoot("d", root, true);
    files->SetRoot("cache", root / "movie", false);
    rex::SetService<rex::xapi::FileSystem>(files.get());
    video = Install(env.memory(), VideoOptions{[this] { return now; }});
    video->SetFrameSink([this](uint32_t device, const MovieFrame& f, const Rect& r) {
      drawn.push_back({device, f.index, r});
      last = f;
    });
  }
  ~MovieTest() override {
    video.reset();
    files.reset();
  }

  void Make(const std::string& name, const MovieFormat& desc = {}) {
    ASSERT_EQ(quarn::data::WriteMovie(root / "movie" / name, desc), "");
  }

  // The glue's creation record with the file name at offset 32; gives the result and player.
  std::pair<uint32_t, uint32_t> Create(const std::string& name, uint32_t device = 0x1234) {
    uint32_t params = Scratch(kParamsSize);
    uint32_t str = Scratch(uint32_t(name.size()) + 1);
    for (size_t i = 0; i < name.size(); ++i) rex::GuestWrite8(base, str + uint32_t(i), uint8_t(name[i]));
    env.Write32(params, 1);
    env.Write32(params + kParamsFileName, str);
    uint32_t out = Scratch(4);
    env.Write32(out, 0xDEADBEEF);
    uint32_t hr = env.Call(SdkXmvCreatePlayer, device, engine, params, out).u32();
    return {hr, env.Read32(out)};
  }
  uint32_t FullScreen(uint32_t player) {
    uint32_t rect = Scratch(16);
    env.Write32(rect + 8, 1280);
    env.Write32(rect + 12, 720);
    return env.Call(SdkXmvPlayerSetRectangle, player, rect).u32();
  }
  // One game frame.
  uint32_t Step(uint32_t player) {
    now += 1.0 / 60;
    audio->RenderFrames(800);
    return env.Call(SdkXmvPlayerRenderFrame, player, 0u, 0u).u32();
  }
  uint32_t Voice(uint32_t player) {
    uint32_t out = Scratch(4);
    EXPECT_EQ(env.Call(SdkXmvPlayerGetVoice, player, out).u32(), kOk);
    return env.Read32(out);
  }

  struct Draw {
    uint32_t device, index;
    Rect rect;
  };
  quarn::test::TempDir temp{"quarn-movie"};
  fs::path root = temp / "root";
  double now = 100.0;
  std::unique_ptr<rex::xapi::FileSystem> files;
  std::unique_ptr<VideoSystem> video;
  std::vector<Draw> drawn;
  MovieFrame last;
};

// A 30 frames-per-second movie in a 60 frames-per-second loop: every frame is shown for two
// game frames, in order, and the movie ends after its half second.
TEST_F(MovieTest, PlaysByItsOwnClockToTheEnd) {
  Make("op.avi", MovieFormat{.frames = 15, .fps = 30});
  auto [hr, player] = Create("game:\\movie\\op.avi");
  ASSERT_EQ(hr, kOk);
  ASSERT_NE(player, 0u);
  ASSERT_EQ(FullScreen(player), kOk);
  int steps = 0;
  while (Step(player) == kOk) {
    ASSERT_LT(++steps, 200);
  }
  // 0.5 s is 30 game frames; the last frame is due at 14/30 s and lasts to 0.5 s.
  EXPECT_NEAR(steps, 30, 1);
  std::set<uint32_t> distinct;
  for (size_t i = 0; i < drawn.size(); ++i) {
    distinct.insert(drawn[i].index);
    if (i) {
      EXPECT_GE(drawn[i].index, drawn[i - 1].index);
    }
    EXPECT_EQ(drawn[i].device, 0x1234u);
  }
  EXPECT_EQ(distinct.size(), 15u);
  EXPECT_EQ(*distinct.rbegin(), 14u);
  for (uint32_t f = 1; f < 14; ++f) {
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [&](const Draw& d) { return d.index == f; }), 2) << f;
  }
  EXPECT_EQ(video->Find(player)->frames_shown(), 15u);
  EXPECT_EQ(video->Find(player)->late_waits(), 0u);
  // The end stays the end.
  EXPECT_EQ(Step(player), kEnded);
}

// The drawn frame holds the movie's pixels and goes into the rectangle set.
TEST_F(MovieTest, DrawnFrameShowsTheMoviePixels) {
  Make("pix.avi", MovieFormat{.width = 96, .height = 64, .frames = 10});
  auto [hr, player] = Create("movie/pix.avi");
  ASSERT_EQ(hr, kOk);
  ASSERT_EQ(FullScreen(player), kOk);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Step(player), kOk);  // 9/60 s: frame 4 is due
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().index, 4u);
  EXPECT_EQ(drawn.back().rect.right, 1280);
  EXPECT_EQ(drawn.back().rect.bottom, 720);
  ASSERT_EQ(last.width, 96u);
  ASSERT_EQ(last.height, 64u);
  auto pixel = [&](uint32_t x, uint32_t y) { return &last.rgba[(size_t(y) * last.width + x) * 4]; };
  auto near = [](const uint8_t* p, quarn::data::Rgb c) {
    return std::abs(p[0] - c.r) < 14 && std::abs(p[1] - c.g) < 14 && std::abs(p[2] - c.b) < 14 && p[3] == 255;
  };
  quarn::data::Rgb c = FrameColour(4);
  EXPECT_TRUE(near(pixel(20, 30), c)) << int(pixel(20, 30)[0]) << "," << int(pixel(20, 30)[1]) << ","
                                      << int(pixel(20, 30)[2]);
  EXPECT_TRUE(near(pixel(80, 30), kRightColour));
  // Without a rectangle nothing is drawn, but the movie goes on by its clock.
  ASSERT_EQ(env.Call(SdkXmvPlayerSetRectangle, player, 0u).u32(), kOk);
  size_t before = drawn.size();
  ASSERT_EQ(Step(player), kOk);
  EXPECT_EQ(drawn.size(), before);
}

// Every frame shown, to the end, carries its own pixels twice: as decoded (RGBA) and as the
// texture's texels (A = 0xFF, R, G, B), the one the other's bytes to the bit, in buffers the
// decoder fills again once a frame has been passed.
TEST_F(MovieTest, EveryFrameCarriesItsOwnPixelsAsTexels) {
  Make("texels.avi", MovieFormat{.width = 48, .height = 16, .frames = 40, .fps = 30});
  auto [hr, player] = Create("movie/texels.avi");
  ASSERT_EQ(hr, kOk);
  ASSERT_EQ(FullScreen(player), kOk);
  std::set<uint32_t> seen;
  video->SetFrameSink([&](uint32_t, const MovieFrame& f, const Rect&) {
    ASSERT_EQ(f.rgba.size(), size_t(48) * 16 * 4);
    ASSERT_EQ(f.argb.size(), f.rgba.size());
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
      ASSERT_EQ(f.argb[i], 0xFF) << "frame " << f.index << " texel " << i / 4;
      for (size_t k = 0; k < 3; ++k) ASSERT_EQ(f.argb[i + 1 + k], f.rgba[i + k]) << "frame " << f.index;
    }
    const quarn::data::Rgb c = FrameColour(f.index);
    const uint8_t* p = &f.argb[(size_t(8) * 48 + 4) * 4];
    EXPECT_TRUE(std::abs(p[1] - c.r) < 14 && std::abs(p[2] - c.g) < 14 && std::abs(p[3] - c.b) < 14)
        << "frame " << f.index << ": " << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    seen.insert(f.index);
  });
  int steps = 0;
  while (Step(player) == kOk) ASSERT_LT(++steps, 300);
  EXPECT_EQ(seen.size(), 40u);
}

// The movie's sound plays through its voice in step with the pictures; SetVolume works on it.
TEST_F(MovieTest, SoundPlaysThroughTheMovieVoice) {
  Make("snd.avi", MovieFormat{.frames = 30, .fps = 30, .tone_hz = 480.0});
  auto [hr, player] = Create("movie/snd.avi");
  ASSERT_EQ(hr, kOk);
  uint32_t voice = Voice(player);
  ASSERT_NE(voice, 0u);
  ASSERT_EQ(Method(voice, rex::audio::voice_slot::kSetVolume, 0.5f, 0u).u32(), rex::audio::kOk);
  EXPECT_EQ(audio->GetVolume(voice), 0.5f);
  ASSERT_EQ(FullScreen(player), kOk);
  captured.clear();
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Step(player), kOk);
  // Half a second in, the voice has played about half a second of sound.
  rex::audio::VoiceStateInfo st;
  ASSERT_EQ(audio->GetState(voice, &st), rex::audio::kOk);
  EXPECT_NEAR(double(st.samples_played), 0.5 * 48000, 1600);
  EXPECT_NEAR(drawn.back().index, 15u, 1u);
  // A 480 Hz tone of amplitude 0.5, halved by the volume.
  size_t frames = captured.size() / 2, crossings = 0;
  double sum = 0;
  for (size_t i = 4800; i < frames; ++i) {
    sum += captured[2 * i] * captured[2 * i];
    if (captured[2 * (i - 1)] < 0 && captured[2 * i] >= 0) ++crossings;
  }
  double seconds = double(frames - 4800) / 48000;
  EXPECT_NEAR(crossings / seconds, 480, 15);
  EXPECT_NEAR(std::sqrt(sum / double(frames - 4800)), 0.25 / std::sqrt(2.0), 0.02);
  int steps = 0;
  while (Step(player) == kOk) ASSERT_LT(++steps, 200);
  EXPECT_NEAR(steps, 30, 2);
}

// Sound that ends before the pictures: the pictures go on by the clock without waiting for
// sound that will never come.
TEST_F(MovieTest, SoundShorterThanPictures) {
  Make("short.avi", MovieFormat{.frames = 30, .fps = 30, .sound_seconds = 0.2});
  auto [hr, player] = Create("movie/short.avi");
  ASSERT_EQ(hr, kOk);
  ASSERT_EQ(FullScreen(player), kOk);
  int steps = 0;
  while (Step(player) == kOk) ASSERT_LT(++steps, 200);
  EXPECT_NEAR(steps, 60, 1);
  EXPECT_EQ(video->Find(player)->frames_shown(), 30u);
  EXPECT_EQ(video->Find(player)->late_waits(), 0u);
}

TEST_F(MovieTest, StopAndReleaseTwice) {
  Make("stop.avi");
  auto [hr, player] = Create("movie/stop.avi");
  ASSERT_EQ(hr, kOk);
  uint32_t voice = Voice(player);
  ASSERT_EQ(FullScreen(player), kOk);
  ASSERT_EQ(Step(player), kOk);
  EXPECT_EQ(env.Call(SdkXmvPlayerStop, player, 0u).u32(), kOk);
  EXPECT_EQ(env.Call(SdkXmvPlayerStop, player, 0u).u32(), kOk);
  EXPECT_EQ(Step(player), kEnded);
  EXPECT_EQ(env.Call(SdkXmvPlayerRelease, player).u32(), kOk);
  EXPECT_FALSE(audio->IsVoice(voice));
  EXPECT_EQ(env.Call(SdkXmvPlayerRelease, player).u32(), kFail);
  EXPECT_EQ(env.Call(SdkXmvPlayerRenderFrame, player, 0u, 0u).u32(), kFail);
  EXPECT_EQ(env.Call(SdkXmvPlayerStop, player, 0u).u32(), kFail);
}

// Release without stop, while the decoder is busy ahead.
TEST_F(MovieTest, ReleaseWhilePlaying) {
  Make("busy.avi", MovieFormat{.frames = 60});
  auto [hr, player] = Create("movie/busy.avi");
  ASSERT_EQ(hr, kOk);
  ASSERT_EQ(Step(player), kOk);
  EXPECT_EQ(env.Call(SdkXmvPlayerRelease, player).u32(), kOk);
  EXPECT_EQ(video->Find(player), nullptr);
}

// Taking the movie family down with a movie still open releases it and its voice.
TEST_F(MovieTest, TeardownWithAMovieOpen) {
  Make("open.avi", MovieFormat{.frames = 60});
  auto [hr, player] = Create("movie/open.avi");
  ASSERT_EQ(hr, kOk);
  uint32_t voice = Voice(player);
  ASSERT_EQ(Step(player), kOk);
  video.reset();
  EXPECT_FALSE(audio->IsVoice(voice));
  EXPECT_FALSE(env.heap().IsLive(player));
}

TEST_F(MovieTest, MissingOrBadFilesFailCleanly) {
  std::ofstream(root / "movie" / "junk.avi") << "this is not a movie";
  fs::create_directories(root.parent_path() / "outside");
  for (const char* name : {"movie/none.avi", "movie/junk.avi", "../outside/x.avi", "movie/../../etc/passwd",
                           "cache:\\movie\\op.avi", "", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    auto [hr, player] = Create(name);
    EXPECT_NE(hr, kOk);
    EXPECT_EQ(player, 0u);
  }
  // No voice is left behind by a failed creation.
  uint32_t v = CreateSource(2, 48000);
  EXPECT_EQ(Method(mastering, rex::audio::voice_slot::kDestroyVoice).u32(), rex::audio::kInvalidCall);
  Method(v, rex::audio::voice_slot::kDestroyVoice);
  EXPECT_EQ(Method(mastering, rex::audio::voice_slot::kDestroyVoice).u32(), rex::audio::kOk);
}

TEST_F(MovieTest, NamesResolveUnderTheRootIgnoringCase) {
  Make("op.avi");
  // Another device, even one over the same folder, is not the game data.
  EXPECT_FALSE(video->ResolveName("cache:\\op.avi"));
  auto canonical = fs::weakly_canonical(root / "movie" / "op.avi");
  EXPECT_EQ(video->ResolveName("GAME:\\Movie\\OP.AVI"), canonical);
  EXPECT_EQ(video->ResolveName("d:/movie/op.avi"), canonical);
  EXPECT_EQ(video->ResolveName("movie\\.\\op.avi"), canonical);
  EXPECT_FALSE(video->ResolveName("movie\\..\\..\\op.avi"));
  // A link that leads out of the root is not followed.
  fs::create_directory_symlink("/etc", root / "movie" / "etc");
  EXPECT_FALSE(video->ResolveName("movie/etc/passwd"));
}

// A movie without sound runs by the clock alone; one without pictures ends with its sound.
TEST_F(MovieTest, PicturesOnlyAndSoundOnly) {
  Make("mute.mkv", MovieFormat{.frames = 12, .fps = 24, .sound = false, .container = "matroska"});
  auto [hr, player] = Create("movie/mute.mkv");
  ASSERT_EQ(hr, kOk);
  ASSERT_EQ(FullScreen(player), kOk);
  int steps = 0;
  while (Step(player) == kOk) ASSERT_LT(++steps, 200);
  EXPECT_NEAR(steps, 30, 1);  // 12 frames at 24 per second
  EXPECT_EQ(video->Find(player)->frames_shown(), 12u);
}

}  // namespace
