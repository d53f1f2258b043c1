// Sound start-up on the test data with the middleware's threads, then a voice requested
// on channel 2 as the script's sound command asks for it: it plays to the audio capture with its
// length in variables 2078/2079, ends, fades out and stops.
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#include "rex/audio/audio_system.h"
#include "tests/support/built_image.h"
#include "tests/support/game_files.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "title/pmw/play/players.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"

namespace quarn::test {
namespace {

using sound::SoundChannel;

class SoundDataTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    audio = rex::audio::Install(env.memory(), {false, false});
    audio->SetCaptureHook([this](const float* s, uint32_t frames) {
      std::lock_guard lk(mutex);
      captured.insert(captured.end(), s, s + 2 * frames);
    });
    files = std::make_unique<GameFiles>(env, QUARN_TEST_DATA);
    env.Call(GameAllocState);
    env.Call(SoundInit);
  }
  void TearDown() override {
    files.reset();  // stops the middleware's threads before the audio goes
    audio.reset();
  }

  SoundChannel& Ch(uint32_t c) { return rex::GuestRef<SoundChannel>(base, gSoundChannels.addr + c * 136); }
  int32_t Var(uint32_t n) { return int32_t(env.Read32(env.Read32(gScriptVars) + 4 * n)); }
  void SetVar(uint32_t n, int32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, uint32_t(v)); }
  // One frame as the shell runs it, with the mixer taking a frame's worth of sound.
  void Frame() {
    env.Call(SoundUpdate);
    env.Call(SoundServerTick);
    audio->RenderFrames(800);
    env.Call(PmwWaitTick);
  }
  template <typename Pred>
  int FramesUntil(Pred done, int limit = 600) {
    for (int n = 0; n < limit; ++n) {
      if (done()) return n;
      Frame();
    }
    return -1;
  }
  double CapturedRms(size_t from) {
    std::lock_guard lk(mutex);
    double sum = 0;
    for (size_t i = from; i < captured.size(); ++i) sum += double(captured[i]) * captured[i];
    return captured.size() > from ? std::sqrt(sum / double(captured.size() - from)) : 0.0;
  }
  size_t Captured() {
    std::lock_guard lk(mutex);
    return captured.size();
  }

  LogCapture log{"sound"};
  std::unique_ptr<rex::audio::AudioSystem> audio;
  std::unique_ptr<GameFiles> files;
  std::mutex mutex;
  std::vector<float> captured;
};

TEST_F(SoundDataTest, VoiceOnChannelTwoPlaysEndsFadesAndStops) {
  EXPECT_NE(env.Read32(gSoundEngine), 0u);
  EXPECT_NE(env.Read32(gSoundMasteringVoice), 0u);
  for (uint32_t c = 0; c < 5; ++c) EXPECT_NE(env.Read32(gSoundStreamPlayers.addr + 4 * c), 0u) << c;
  for (const char* dir : {"voice.qar", "effects.qar", "music.qar"}) {
    EXPECT_TRUE(log.Contains(std::string(dir) + ") loaded")) << dir;
  }

  env.Write32(gSetting1, 128);  // the voice volume
  SetVar(2360, sound::kSoundNotPositioned);
  // The script's request: sound 0 of the voice directory, running.
  Ch(2).requested_sound = 0;
  Ch(2).requested_run = 1;
  ASSERT_GE(FramesUntil([&] { return Ch(2).active == 1; }), 0) << "the voice never started";
  EXPECT_EQ(Ch(2).active_sound, 0);
  EXPECT_EQ(Ch(2).hold, 0);
  EXPECT_EQ(Ch(2).time_base, 24000);
  // 400 ms of tone: 24 ticks.
  const int32_t ticks = int32_t(uint32_t(Ch(2).length_samples) * 60u / 24000u);
  EXPECT_NEAR(ticks, 24, 1);
  EXPECT_EQ(Ch(2).length_ticks, ticks);
  const size_t playing_from = Captured();

  int32_t last_position = 0;
  ASSERT_GE(FramesUntil([&] {
              EXPECT_GE(Var(2079), last_position) << "the position never runs back";
              last_position = Var(2079);
              return Ch(2).finished == 1;
            }),
            0)
      << "the voice never finished";
  EXPECT_EQ(Var(2078), ticks);
  EXPECT_NEAR(Var(2079), ticks, 1);
  EXPECT_EQ(Ch(2).requested_sound, -1);
  EXPECT_GT(CapturedRms(playing_from), 0.01) << "the tone reached the output";

  // The finished sound fades out from volume 128 in 16 frames, then the channel stops.
  const int fade = FramesUntil([&] { return Ch(2).active == 0; }, 40);
  EXPECT_EQ(fade, 18);  // the first frame starts the fade
  EXPECT_EQ(Var(2078), 0);
  EXPECT_EQ(Var(2079), 0);
  EXPECT_EQ(Ch(2).current_sound, -1);
  EXPECT_EQ(env.Call(SoundGetChannelState, 2u).u32(), sound::kChannelStopped);
}

}  // namespace
}  // namespace quarn::test
