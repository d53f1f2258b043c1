/*
 * Plays small generated movies through the guest movie calls, lets them draw on the emulated
 * device's back buffer, and compares the pixels read back with the colours the movie writer put
 * in. The fixture registers the file system, then installs sound and then video, because creating
 * a player needs a file to open and a sound engine. Time moves only when a test adds to the clock,
 * so the frame due at each render call is known beforehand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "rex/audio/audio_system.h"
#include "rex/core/service.h"
#include "rex/video/xmv.h"
#include "rex/xapi/file_system.h"
#include "tests/rex/gpu/gpu_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/quarn_data/movie_writer.h"

namespace {
using namespace rex::video;
namespace fs = std::filesystem;

// A movie drawn on the real back buffer (software GL on the offscreen driver) and read back.
class MovieRenderTest : public ::testing::Test {
 protected:
  MovieRenderTest() {
    files = std::make_unique<rex::xapi::FileSystem>();
    files->SetRoot("game", root, true);
    rex::SetService<rex::xapi::FileSystem>(files.get());
    audio = rex::audio::Install(h.env.memory(), {false, false});
    video = Install(h.env.memory(), VideoOptions{[this] { return now; }});
    uint32_t out = h.Alloc(4);
    // XAudio2Create writes the engine's guest address into this cell. It is read out before the
    // next call, which is handed the same cell for the mastering voice.
    h.env.Call(XAudio2Create, out, 0u, 16u);
    engine = h.env.Read32(out);
    rex::CallIndirect(h.env.ctx(), h.base(),
                      rex::audio::MethodAddress(h.base(), engine, rex::audio::engine_slot::kCreateMasteringVoice),
                      engine, out, 0u, 0u, 0u, 0u, 0u);
  }
  // Tear down in the reverse order of the constructor: an open movie still holds a voice, so video
  // must go while audio exists.
  ~MovieRenderTest() override {
    video.reset();
    audio.reset();
    files.reset();
  }

  // Puts the file name's address in a creation record and returns the player the call writes out.
  // A failed call is recorded without stopping the test, so callers also check for 0.
  uint32_t Create(const std::string& name) {
    uint32_t params = h.Alloc(kParamsSize);
    h.env.Write32(params + kParamsFileName, h.String(name));
    uint32_t out = h.Alloc(4);
    EXPECT_EQ(h.env.Call(SdkXmvCreatePlayer, h.device, engine, params, out).u32(), kOk);
    return h.env.Read32(out);
  }

  // Declared first, so it is built before the systems that use its guest memory and destroyed
  // after them.
  quarn::test::GpuHarness h;
  quarn::test::TempDir temp{"quarn-movie-gl"};
  fs::path root = temp.path();
  // Seconds. The video system reads this through its callback, so a test must advance it before
  // each render.
  double now = 0;
  std::unique_ptr<rex::xapi::FileSystem> files;
  std::unique_ptr<rex::audio::AudioSystem> audio;
  std::unique_ptr<VideoSystem> video;
  uint32_t engine = 0;
};

TEST_F(MovieRenderTest, FrameFillsTheRectangleOnTheBackBufferAndTheTitleStateStays) {
  ASSERT_EQ(h.hr_create, 0u);
  ASSERT_EQ(quarn::data::WriteMovie(root / "m.avi", {.width = 64, .height = 48, .frames = 6}), "");
  uint32_t player = Create("game:\\m.avi");
  ASSERT_NE(player, 0u);
  uint32_t rect = h.Alloc(16);
  // The rectangle is left, top, right, bottom in four-byte words. Only right and bottom are
  // written; the check of pixel (0, 0) relies on the other two being zero.
  h.env.Write32(rect + 8, 1280);
  h.env.Write32(rect + 12, 720);
  ASSERT_EQ(h.env.Call(SdkXmvPlayerSetRectangle, player, rect).u32(), kOk);

  // State the title had set before the movie's draw.
  uint32_t tex = h.Texture(8, 8, rex::gpu::kFormatLinearARGB);
  h.BindTexture(0, tex);
  h.env.Call(D3DDevice_SetFVF, h.device, quarn::test::kFvfColourVertex);
  h.Clear(0xFF000000);
  for (int step = 0; step < 5; ++step) {  // 5/60 s: frame 2 is due
    now += 1.0 / 60;
    // 800 sound frames are 1/60 s at 48000 Hz, which keeps the sound in step with the clock.
    audio->RenderFrames(800);
    ASSERT_EQ(h.env.Call(SdkXmvPlayerRenderFrame, player, 0u, 0u).u32(), kOk);
  }
  auto img = h.ReadBack();
  // Pixels read back have red in the top byte and alpha in the lowest. Alpha is not compared.
  auto near = [](uint32_t rgba, quarn::data::Rgb c) {
    return std::abs(int(rgba >> 24) - c.r) < 16 && std::abs(int((rgba >> 16) & 0xFF) - c.g) < 16 &&
           std::abs(int((rgba >> 8) & 0xFF) - c.b) < 16;
  };
  // The movie's left half changes colour with the frame number and its right half does not. Scaled
  // to 1280, the halves meet at x = 640, so 320 and 960 are mid-half, and the two corners show
  // that the picture reaches the edges.
  EXPECT_TRUE(near(img.at(320, 360), quarn::data::FrameColour(2))) << std::hex << img.at(320, 360);
  EXPECT_TRUE(near(img.at(0, 0), quarn::data::FrameColour(2))) << std::hex << img.at(0, 0);
  EXPECT_TRUE(near(img.at(960, 360), quarn::data::kRightColour)) << std::hex << img.at(960, 360);
  EXPECT_TRUE(near(img.at(1279, 719), quarn::data::kRightColour)) << std::hex << img.at(1279, 719);
  rex::gpu::Device* dev = h.gfx->device();
  EXPECT_EQ(dev->texture(0), tex);
  EXPECT_EQ(dev->fvf(), quarn::test::kFvfColourVertex);
  EXPECT_EQ(dev->vertex_shader(), 0u);
  EXPECT_EQ(h.env.Call(SdkXmvPlayerRelease, player).u32(), kOk);
}

// A smaller rectangle: the frame covers exactly it and nothing around it.
TEST_F(MovieRenderTest, FrameCoversOnlyItsRectangle) {
  ASSERT_EQ(quarn::data::WriteMovie(root / "m.avi", {.width = 64, .height = 48, .frames = 4}), "");
  uint32_t player = Create("m.avi");
  ASSERT_NE(player, 0u);
  uint32_t rect = h.Alloc(16);
  h.env.Write32(rect + 0, 100);
  h.env.Write32(rect + 4, 200);
  // Right and bottom are exclusive: 100 to 228 by 200 to 296 covers 128 by 96 pixels, ending at
  // (227, 295).
  h.env.Write32(rect + 8, 228);
  h.env.Write32(rect + 12, 296);
  ASSERT_EQ(h.env.Call(SdkXmvPlayerSetRectangle, player, rect).u32(), kOk);
  h.Clear(0xFF000000);
  now += 1.0 / 60;
  ASSERT_EQ(h.env.Call(SdkXmvPlayerRenderFrame, player, 0u, 0u).u32(), kOk);
  auto img = h.ReadBack();
  // The clear colour is given as ARGB 0xFF000000, and the same opaque black reads back as RGBA
  // 0x000000FF.
  EXPECT_EQ(img.at(99, 250), 0x000000FFu);
  EXPECT_EQ(img.at(228, 250), 0x000000FFu);
  EXPECT_EQ(img.at(150, 199), 0x000000FFu);
  EXPECT_EQ(img.at(150, 296), 0x000000FFu);
  EXPECT_NE(img.at(100, 200), 0x000000FFu);
  EXPECT_NE(img.at(227, 295), 0x000000FFu);
  quarn::data::Rgb c = quarn::data::FrameColour(0);
  uint32_t px = img.at(130, 250);
  EXPECT_NEAR(int(px >> 24), c.r, 16);
  EXPECT_NEAR(int((px >> 16) & 0xFF), c.g, 16);
  EXPECT_NEAR(int((px >> 8) & 0xFF), c.b, 16);
}

}  // namespace
