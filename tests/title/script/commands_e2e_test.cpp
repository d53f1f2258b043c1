// The image, sound, movie and save commands end to end on the test data through the real
// subsystems: null graphics, the audio capture, the test data's movie on a stepped clock (the test
// runs DrawMovieUpdate as the scene will), and save packages in a temporary folder.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "rex/audio/audio_system.h"
#include "rex/gpu/graphics_system.h"
#include "rex/video/xmv.h"
#include "rex/xam/xam.h"
#include "rex/xapi/content.h"
#include "rex/xapi/file_system.h"
#include "tests/support/built_image.h"
#include "tests/support/folder_file_system.h"
#include "tests/support/game_files.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "tests/support/temp_dir.h"
#include "title/pmw/play/players.h"
#include "title/render2d/globals.h"
#include "title/render2d/render2d.h"
#include "title/script/globals.h"
#include "title/script/script.h"
#include "title/script/thread.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using sound::SoundChannel;

// Runs assembled scripts on real script threads and checks what the image, sound, movie and save
// commands leave behind in guest memory and in the sound output. SetUp installs the host services
// before it calls the guest's init functions; Start then puts a script into slot 0, and
// FramesUntil steps Frame until a condition holds. The scripts store marks in variables, so the
// host side knows how far a thread has come before it checks state. The clock the movie reads is
// the member that Frame advances, and the audio hook fills the sample buffer that the volume
// checks read under the same mutex.
class CommandsE2eTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    gfx = InstallNullGraphics();
    audio = rex::audio::Install(env.memory(), {false, false});
    // Samples arrive as interleaved stereo, so a block holds two floats per frame; positions in
    // the captured buffer therefore count floats, not frames.
    audio->SetCaptureHook([this](const float* s, uint32_t frames) {
      std::lock_guard lk(mutex);
      captured.insert(captured.end(), s, s + 2 * frames);
    });
    video = rex::video::Install(env.memory(), {[this] { return now; }});
    files = std::make_unique<GameFiles>(env, DataDir());
    env.Call(DrawInit, 1u);
    env.Call(GameAllocState);
    env.Call(GameSaveInit);
    env.Call(SoundInit);
    env.Call(ScriptInitThreads);
  }
  void TearDown() override {
    // The player is stopped while the video and audio services it may use are still installed.
    env.Call(DrawMovieStop);
    files.reset();  // stops the middleware's threads before the audio goes
    video.reset();
    audio.reset();
    gfx.reset();
  }
  static fs::path DataDir() { return QUARN_TEST_DATA; }

  // The script into slot 0's buffer and its thread started there.
  void Start(const std::string& text) {
    auto r = script_asm::Assemble(text);
    ASSERT_EQ(r.errors, std::vector<std::string>{});
    uint32_t buffer = env.Read32(gScriptFiles.addr);
    // The file must be in the slot's buffer before the label lookup below, which gives the address
    // where the thread starts.
    std::memcpy(rex::GuestHost(base, buffer), r.file.data(), r.file.size());
    uint32_t t = env.Call(ScriptAllocThread, 0u).u32();
    ASSERT_NE(t, 0u);
    auto& thread = rex::GuestRef<ScriptThread>(base, t);
    thread.groupSlot = 0;
    thread.scriptPtr = env.Call(ScriptLabelAddress, 0u, 0u).u32();
  }
  // One game frame as the shell and the scene run it, the mixer taking a frame of sound.
  void Frame() {
    env.Call(ScriptRunFrame);
    env.Call(SoundUpdate);
    // Flag 1823 marks a running movie. The update's result goes back into the flag, so a result of
    // 0 ends the updates from the next frame on.
    if (Flag(1823)) env.Call(GameSetFlag, 1823u, env.Call(DrawMovieUpdate).u32());
    env.Call(SoundServerTick);
    // The clock and the mixer move by the same time: 800 sample frames at 60 game frames a second
    // make 48,000 a second.
    now += 1.0 / 60;
    audio->RenderFrames(800);
    env.Call(PmwWaitTick);
  }
  // Returns how many frames ran before the condition held, 0 if it held at once, or -1 if it still
  // fails after the limit. The condition is tested before each frame and once more after the last,
  // so callers check for a result of at least 0.
  template <typename Pred>
  int FramesUntil(Pred done, int limit = 900) {
    for (int n = 0; n < limit; ++n) {
      if (done()) return n;
      Frame();
    }
    return done() ? limit : -1;
  }
  uint32_t Var(uint32_t n) { return env.Read32(env.Read32(gScriptVars) + 4 * n); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  // The channel records lie at the symbol itself, 136 bytes apart, whereas the variables and the
  // draw slots are reached through a pointer stored at theirs.
  SoundChannel& Ch(uint32_t c) { return rex::GuestRef<SoundChannel>(base, gSoundChannels.addr + c * 136); }
  const DrawTextureSlot& Slot(uint32_t n) {
    return rex::GuestRef<DrawTextureSlot>(base, env.Read32(gDrawSlots) + uint32_t(sizeof(DrawTextureSlot)) * n);
  }
  // Root mean square of the floats in [from, to). The end is cut to what has been captured, and an
  // empty range gives 0 instead of dividing by zero.
  double CapturedRms(size_t from, size_t to = SIZE_MAX) {
    std::lock_guard lk(mutex);
    to = std::min(to, captured.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(captured[i]) * captured[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
  }
  size_t Captured() {
    std::lock_guard lk(mutex);
    return captured.size();
  }

  double now = 10.0;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  std::unique_ptr<rex::audio::AudioSystem> audio;
  std::unique_ptr<rex::video::VideoSystem> video;
  std::unique_ptr<GameFiles> files;
  std::mutex mutex;
  std::vector<float> captured;
};

TEST_F(CommandsE2eTest, ImageThumbnailAnglesSoundAndMovie) {
  env.Write32(gSetting1, 128);  // the voice volume
  Start(R"(start:
  imageload 18, 0, 0       # the backdrop into the mask slot
  loadthumb 0              # bank 2's first entry into the package thumbnail
  trig 2, 200, 1000, 1000
  trig 2, 201, -1000, -1000
  trig 3, 202, 100, 0x4000, 7
  = var[203] = 1
  sound 2, 0, 1            # voice 00
  waitflag 0, 1500         # until the test has heard it
  = var[1084] = 8
  soundstop 2
  = var[205] = 1
  wait 20
  moviestart 0, 0, 0
  movie 0
  = var[206] = 1
idle:
  yield
  goto idle
)");
  // Variable 203 is stored behind both loads and the three trig commands, so their results can be
  // checked together from here on.
  ASSERT_GE(FramesUntil([&] { return Var(203) == 1; }), 0) << "the loads never came in";
  EXPECT_EQ(Var(2590), 0u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1820));
  EXPECT_EQ(Slot(18).image_width, 64);
  std::ifstream img(fs::path(QUARN_TEST_DATA_WORK) / "images/quarters.img", std::ios::binary);
  std::vector<uint8_t> quarters((std::istreambuf_iterator<char>(img)), {});
  ASSERT_FALSE(quarters.empty());
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, env.Read32(gSaveThumbnail)), quarters.data(), quarters.size()), 0);
  // A full turn is 0x10000: equal positive arguments give 45 degrees, 65536 / 8 = 0x2000, and
  // equal negative ones 225 degrees, 0xA000.
  EXPECT_EQ(Var(200), 0x2000u);
  EXPECT_EQ(Var(201), 0xA000u);
  // 0x4000 is a quarter turn, whose sine is 1, so the radius of 100 comes out whole in 16.16 fixed
  // point, with the offset 7 added to the raw value.
  EXPECT_EQ(Var(202), 7u + 100u * 0x10000u);

  ASSERT_GE(FramesUntil([&] { return Ch(2).active == 1; }), 0) << "the voice never started";
  size_t playing = Captured();
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_GT(CapturedRms(playing), 0.01) << "the voice reached the output";
  // Releases the script's waitflag. Until now the script could not reach soundstop, so the six
  // frames measured above held the voice before its fade.
  env.Call(GameSetFlag, 1500u, 1u);
  ASSERT_GE(FramesUntil([&] { return Var(205) == 1; }), 0);
  EXPECT_EQ(Ch(2).fading_out, 1);
  // Variable 1084 gave a fade of 8 steps: 128 * 65536 / 8 = 1,048,576 a step. The command uses the
  // variable up, hence the 0 below.
  EXPECT_EQ(Ch(2).fade_out_step, 128 * 65536 / 8);  // from the full applied volume
  EXPECT_EQ(Var(1084), 0u);
  ASSERT_GE(FramesUntil([&] { return Ch(2).active == 0; }, 30), 0) << "the fade never ended";

  ASSERT_GE(FramesUntil([&] { return Flag(1823); }, 60), 0);
  EXPECT_NE(env.Read32(gDrawMoviePlayer), 0u);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(Ch(c).requested_sound, -1) << c;
  // Two seconds are about 120 frames at this clock; the bound of 100 leaves room for frames that
  // passed before the count began.
  int frames = FramesUntil([&] { return Var(206) == 1; });
  EXPECT_GT(frames, 100) << "two seconds of movie";
  EXPECT_FALSE(Flag(1822));
  EXPECT_EQ(env.Read32(gDrawMoviePlayer), 0u) << "the wait's end stopped the player";
}

// The save commands over content packages in a temporary folder: the device selector, enumerate,
// pack, write, load.
TEST_F(CommandsE2eTest, SaveSequence) {
  TempDir temp{"quarn-cmds-save"};
  auto saves = InstallFolderFileSystem(temp.path(), true, DataDir());
  rex::xam::XamConfig config;
  config.user_data_root = temp.path() / "user";
  config.selector_delay = std::chrono::milliseconds(0);
  auto xam = rex::xam::Install(config);
  env.Write32(gActivePad, 0);
  // Each save command reports in variable 1733, so the script copies the result aside before the
  // next command can replace it.
  Start(R"(start:
  device 0
  device 1                 # waits until the selector closes
  = var[299] = flag[1808]
  save 0
  = var[300] = var[1733]
  save 12
  save 13
  save 10
  = var[301] = var[1733]
  save 0
  = var[302] = var[1733]
  save 1
  = var[303] = var[1733]
  save 2
  = var[304] = 1
idle:
  yield
  goto idle
)");
  ASSERT_GE(FramesUntil(
                [&] {
                  // Runs the queued system work before each look at the variable, so work begun in
                  // one frame can complete before the next.
                  xam->scheduler().RunAllNow();
                  return Var(304) == 1;
                },
                60),
            0);
  EXPECT_EQ(Var(299), 1u) << "a device was chosen";
  // The same operation 0 runs before and after the write: 2 here and 1 in variable 302 show that
  // the package was found because this script wrote it.
  EXPECT_EQ(Var(300), 2u) << "no saves yet";
  EXPECT_EQ(Var(301), 1u) << "written";
  EXPECT_EQ(Var(302), 1u) << "found";
  EXPECT_EQ(Var(303), 1u) << "loaded and verified";
  // TearDown still calls guest code after this body's locals are gone, so the file system service
  // is taken out first.
  rex::SetService<rex::xapi::FileSystem>(nullptr);
  xam.reset();
}

}  // namespace
}  // namespace quarn::test
