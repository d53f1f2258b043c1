// Start-up's players, the volume law, the channel operations and the per-frame update over the
// real middleware's players (stopped: no game data is loaded).
#include <algorithm>
#include <cmath>

#include "tests/title/sound/sound_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/sources.h"

namespace quarn::test {
namespace {

using namespace quarn::sound;

TEST_F(SoundTest, VolumeLawEndsAndHalving) {
  struct Case {
    uint32_t volume;
    int32_t attenuation;
  };
  // 10 ^ ((128 - v) x 0.0235) tenths of a decibel, capped at 960, then halved.
  for (Case c : {Case{0, 960}, Case{1, 480}, Case{64, 15}, Case{127, 0}, Case{128, 0}}) {
    EXPECT_EQ(Attenuation(c.volume), c.attenuation) << c.volume;
  }
  // The cap comes before the halving: with base 2 and scale 1 every volume below 119 is 480.
  auto& law = Ref<SoundVolumeLaw>(gSoundVolumeLaw.addr);
  law.base = 2.0;
  law.scale = 1.0;
  for (Case c : {Case{0, 960}, Case{1, 480}, Case{118, 480}, Case{119, 256}, Case{127, 1}, Case{128, 0}}) {
    EXPECT_EQ(Attenuation(c.volume), c.attenuation) << c.volume;
  }
}

TEST_F(SoundTest, PlayersAndRecordsAfterStartUp) {
  for (uint32_t c = 0; c < kSoundStreamChannels; ++c) {
    ASSERT_NE(Player(c), 0u) << c;
    EXPECT_EQ(P(c).buffer_sectors, 159) << c;
    EXPECT_EQ(P(c).state, pmw::kPlayerStopped);
  }
  for (uint32_t i = 0; i < kSoundEffectPlayerCount; ++i) {
    uint32_t p = env.Read32(gSoundEffectPlayers.addr + 4 * i);
    ASSERT_NE(p, 0u) << i;
    // No stream buffer, and the whole layout inside the effect player's own area.
    auto& h = Ref<pmw::PmwPlayerHandle>(p);
    uint32_t area = gSoundEffectAreas.addr + i * kSoundEffectAreaBytes;
    EXPECT_EQ(h.stream_buffer_size, 0);
    EXPECT_GE(h.channel_areas, area);
    EXPECT_LE(h.name_area + pmw::kPlayerNameBytes, area + kSoundEffectAreaBytes) << i;
  }
  for (uint32_t c = 0; c < kSoundChannelRecords; ++c) {
    EXPECT_EQ(Ch(c).requested_sound, -1);
    EXPECT_EQ(Ch(c).current_sound, -1);
    EXPECT_EQ(Ch(c).active_sound, -1);
    EXPECT_EQ(Ch(c).started, 1);
    EXPECT_EQ(Ch(c).active, 0);
  }
  // A second reset keeps the time base and the speaker factors and clears the rest.
  Ch(6).time_base = 44100;
  Ch(6).speaker_factors[3] = 700;
  Ch(6).fading_in = 1;
  env.Call(SoundCreatePlayers);
  EXPECT_EQ(Ch(6).time_base, 44100);
  EXPECT_EQ(Ch(6).speaker_factors[3], 700u);
  EXPECT_EQ(Ch(6).fading_in, 0);
}

TEST_F(SoundTest, EffectPlayersRotate) {
  for (int i = 0; i < 9; ++i) env.Call(SoundNextEffectPlayer, 4u);
  EXPECT_EQ(env.Read32(gSoundEffectNext), 9u);
  env.Call(SoundSetEffectVolume, 64u);
  EXPECT_EQ(Ref<pmw::PmwPlayerHandle>(env.Read32(gSoundEffectPlayers.addr + 36)).volume, -Attenuation(64));
  env.Call(SoundNextEffectPlayer, 5u);
  EXPECT_EQ(env.Read32(gSoundEffectNext), 0u);
}

TEST_F(SoundTest, ChannelStateFromPlayerState) {
  struct Case {
    int8_t player_state;
    uint32_t code01, code234;
  };
  const Case cases[] = {{0, 4, 4}, {1, 6, 6}, {2, 0, 0}, {3, 1, 1}, {4, 2, 2}, {5, 3, 3}, {6, 5, 5}, {9, 7, 0}};
  for (const Case& c : cases) {
    for (uint32_t ch = 0; ch < kSoundStreamChannels; ++ch) {
      P(ch).state = c.player_state;
      EXPECT_EQ(env.Call(SoundGetChannelState, ch).u32(), ch < 2 ? c.code01 : c.code234)
          << "player state " << int(c.player_state) << " channel " << ch;
      P(ch).state = 0;
    }
  }
  // A missing player reads as 255: "none" on channels 0 and 1, "ready" on the others.
  const uint32_t keep = Player(1);
  env.Write32(gSoundStreamPlayers.addr + 4, 0);
  EXPECT_EQ(env.Call(SoundGetChannelState, 1u).u32(), kChannelNone);
  env.Write32(gSoundStreamPlayers.addr + 4, keep);
  EXPECT_EQ(env.Call(SoundGetChannelState, 5u).u32(), 255u);

  // Time: zeros while stopped; a channel outside 0-4 writes nothing.
  const uint32_t out = Scratch(12);
  for (uint32_t i = 0; i < 3; ++i) env.Write32(out + 4 * i, 0xAAAA);
  env.Call(SoundGetChannelTime, 5u, out, out + 4, out + 8);
  EXPECT_EQ(env.Read32(out), 0xAAAAu);
  env.Call(SoundGetChannelTime, 2u, out, out + 4, out + 8);
  EXPECT_EQ(env.Read32(out) | env.Read32(out + 4) | env.Read32(out + 8), 0u);
}

TEST_F(SoundTest, PlainVolumesAndRestart) {
  env.Call(SoundSetChannelVolume, 3u, 64u);
  env.Call(SoundSetChannelVolume, 4u, 0u);
  EXPECT_EQ(P(3).volume, -Attenuation(64));
  EXPECT_EQ(P(4).volume, -960);

  // A restart replaces the player on its own area; an unknown sound leaves the new one stopped.
  P(2).loop_switch = 1;
  env.Call(SoundRestartChannel, 2u, 3u, 0u);  // channels 2 and 3 ignore the mode
  ASSERT_NE(Player(2), 0u);
  EXPECT_EQ(P(2).channel_areas, gSoundStreamAreas.addr + 2 * kSoundStreamAreaStride);
  EXPECT_EQ(P(2).loop_switch, 1);
  EXPECT_EQ(env.Call(SoundGetChannelState, 2u).u32(), kChannelStopped);
  env.Call(SoundRestartChannel, 0u, 3u, 0u);
  EXPECT_EQ(P(0).loop_switch, 0);
}

// Speaker send levels, read back from the channel's voice as amplitudes.
TEST_F(SoundTest, StereoAndSurroundSendLevels) {
  auto level = [&](uint32_t c, int src, int speaker) {
    uint32_t voice = Ref<pmw::PmwVoiceSlot>(P(c).voice_slot).voice;
    return float(Ref<pmw::PmwVoiceObject>(voice).speaker_levels[src][speaker]);
  };
  // The amplitude a level of -Attenuation(v) gives, set on channel 4's player for reference.
  auto amplitude = [&](uint32_t v) {
    env.Call(PmwPlayerSetOutputLevel, Player(4), 0u, 0u, -Attenuation(v));
    return level(4, 0, 0);
  };
  const float full = amplitude(128), half = amplitude(64), silent = amplitude(0);
  ASSERT_GT(full, half);
  ASSERT_GT(half, silent);

  // Surround: volume x factor / 1000 on every speaker, both source channels.
  for (uint32_t k = 0; k < 6; ++k) Ch(1).speaker_factors[k] = 1000;
  Ch(1).speaker_factors[3] = 500;  // the fourth factor is speaker 2's
  Ch(1).positioned = 1;
  env.Call(SoundSetChannelVolume, 1u, 128u);
  for (int src = 0; src < 2; ++src) {
    for (int speaker = 0; speaker < 6; ++speaker) {
      EXPECT_EQ(level(1, src, speaker), speaker == 2 ? half : full) << src << " " << speaker;
    }
  }

  // Stereo by the source's channel count: mono to the centre speaker, stereo left and right,
  // any other count left alone.
  struct Case {
    int channels;
    uint32_t volume;
    std::vector<std::pair<int, int>> on;  // (source channel, speaker) at the volume's level
  };
  const Case cases[] = {{1, 128, {{0, 4}}}, {2, 128, {{0, 0}, {1, 1}}}, {2, 0, {}}, {3, 128, {}}};
  for (const Case& c : cases) {
    for (int src = 0; src < 2; ++src) {
      for (int speaker = 0; speaker < 6; ++speaker) env.Call(PmwPlayerSetOutputLevel, Player(0), src, speaker, -5);
    }
    const float untouched = level(0, 0, 0);
    P(0).state = pmw::kPlayerReady;
    Ref<pmw::PmwDecoderInfo>(Ref<pmw::PmwSourceRecord>(P(0).source).info).channels = uint8_t(c.channels);
    Ch(0).positioned = 0;
    env.Call(SoundSetChannelVolume, 0u, c.volume);
    for (int src = 0; src < 2; ++src) {
      for (int speaker = 0; speaker < 6; ++speaker) {
        bool on = std::find(c.on.begin(), c.on.end(), std::pair{src, speaker}) != c.on.end();
        float want = c.channels > 2 || (c.channels == 1 && src == 1) ? untouched : on ? full : silent;
        EXPECT_EQ(level(0, src, speaker), want) << c.channels << " channels, " << src << " " << speaker;
      }
    }
    P(0).state = pmw::kPlayerStopped;
  }
}

// The listener plane: speakers at the corners of 1000, the centre at (0, -1414).
TEST_F(SoundTest, PositionedSpeakerFactors) {
  struct Case {
    int32_t x, y, z, w;
    uint32_t factors[6];  // speakers 0, 4, 1, 2, 3, 5
  };
  const Case cases[] = {
      {0, 0, 1000, 0, {1000, 1000, 1000, 1000, 1000, 707}},
      {1000, 0, 1000, 0, {89, 342, 707, 89, 707, 207}},
      {0, -1414, 600, 0, {59, 600, 59, 0, 0, 0}},
      {3000, 0, 1000, 500, {0, 0, 0, 0, 0, 0}},
      // Sums of squares that wrap give no fault; the factors stay within 0-1000.
      {INT32_MAX, INT32_MIN + 1, INT32_MAX, INT32_MAX, {1000, 1000, 1000, 1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SetVar(2360, c.x);  // channel 2's X, Y, Z, W
    SetVar(2361, c.y);
    SetVar(2362, c.z);
    SetVar(2363, c.w);
    env.Call(SoundComputeChannelLevels, 2u);
    EXPECT_EQ(Ch(2).positioned, 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Ch(2).speaker_factors[k], c.factors[k]) << c.x << "," << c.y << " k " << k;
  }
  SetVar(2364, INT32_MIN);  // channel 0 is not positioned
  Ch(0).positioned = 1;
  env.Call(SoundComputeChannelLevels, 0u);
  EXPECT_EQ(Ch(0).positioned, 0);
}

TEST_F(SoundTest, TargetsFromSettingsDuckingAndMute) {
  struct Case {
    uint32_t music;      // row 1
    uint32_t voice;      // row 0
    bool voice_playing;  // on the watched channel 2, with variable 1012 set
    uint32_t duck, dim, has_music;
    uint32_t movie, target4;
  };
  const Case cases[] = {
      {100, 64, false, 1, 0, 1, 50, 50},  // movie and channel 4 at half the setting
      {100, 64, true, 1, 0, 1, 50, 42},   // a voice ducks the music to 85 %, not the movie
      {100, 0, true, 1, 0, 1, 50, 50},    // not with the voice turned off
      {100, 64, true, 0, 0, 1, 50, 50},   // nor with ducking off
      {100, 64, false, 1, 1, 1, 50, 20},  // dimmed to 40 % while no voice ducks
      {100, 64, false, 1, 0, 0, 0, 50},   // the console's music player has the music
  };
  WatchMovieVolume();
  for (const Case& c : cases) {
    env.Write32(gSetting1, c.voice);
    env.Write32(gSetting2, c.music);
    env.Write32(gSetting3, 90);
    env.Write32(gSetting0, 70);
    env.Write32(gSetting13, c.duck);
    env.Write32(gSoundMusicDimMode, c.dim);
    env.Write32(gTitleHasMusicControl, c.has_music);
    SetVar(1012, c.voice_playing ? 1 : 0);
    Ch(2).active = c.voice_playing ? 1 : 0;
    env.Write32(gSoundVoiceActive, c.voice_playing ? 1 : 0);
    Update();
    EXPECT_EQ(MovieVolume(), c.movie) << c.music << " " << c.voice;
    EXPECT_EQ(Ch(4).target_level, int32_t(c.target4)) << c.voice << " " << c.duck << " " << c.dim;
    EXPECT_EQ(Ch(0).target_level, 45);
    EXPECT_EQ(Ch(1).target_level, 45);
    EXPECT_EQ(Ch(2).target_level, int32_t(c.voice));
    EXPECT_EQ(Ch(3).target_level, 70);
  }
  // The voice activity is refreshed only while variable 1012 is set.
  SetVar(1012, 0);
  Ch(2).active = 0;
  env.Write32(gSoundVoiceActive, 1);
  Update();
  EXPECT_EQ(env.Read32(gSoundVoiceActive), 1u);

  // The shown text's speaker has its voice switched off: channel 2 is silent.
  SetVar(1012, 1);
  env.Write32(gTextSpeakerIndex, 7);
  env.Write32(gSettingsArray32.addr + 4 * 7, 0);
  Update();
  EXPECT_EQ(Ch(2).target_level, 0);

  // Flag 1209 silences channels 0-3 in the same frame; channel 4 keeps its target.
  env.Write32(gSettingsArray32.addr + 4 * 7, 1);
  Playing(0, 5, 45);
  Playing(3, 6, 70);
  SetFlag(1209, true);
  Update();
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(Ch(c).target_level, 0) << c;
  EXPECT_EQ(Ch(0).current_level, 0u);
  EXPECT_EQ(Ch(3).applied_volume, 0);
  EXPECT_EQ(Ch(4).target_level, 50);
}

TEST_F(SoundTest, FadeOutLastsAtMostSixteenFrames) {
  struct Case {
    uint32_t level;         // the channel's target and current level
    int frames_to_silence;  // updates after the one that starts the fade
  };
  for (Case c : {Case{64, 16}, Case{3, 3}, Case{1, 1}}) {
    env.Write32(gSetting3, 2 * c.level);  // channels 0 and 1 get half of row 2
    Playing(0, 5, c.level);
    SetVar(2082, 99);
    Ch(0).requested_sound = -1;
    Update();
    ASSERT_EQ(Ch(0).fading_out, 1);
    EXPECT_EQ(Ch(0).fade_out_step, std::max<int32_t>(int32_t(c.level) << 12, 0x10000));
    Update(c.frames_to_silence - 1);
    EXPECT_GT(Ch(0).current_level, 0u) << c.level;
    Update();
    EXPECT_EQ(Ch(0).current_level, 0u) << c.level;
    EXPECT_EQ(Ch(0).active, 1);
    Update();
    EXPECT_EQ(Ch(0).active, 0) << c.level;
    EXPECT_EQ(Ch(0).fading_out, 0);
    EXPECT_EQ(Ch(0).current_sound, -1);
    EXPECT_EQ(Var(2082), 0);
  }
}

TEST_F(SoundTest, FadeInRisesToTheTargetAndAFadeInBeingLeftShortensTheFadeOut) {
  env.Write32(gSetting0, 64);  // channel 3
  Playing(3, 6, 0);
  Ch(3).fading_in = 1;
  Ch(3).fade_in_step = 10 << 16;
  Update();
  EXPECT_EQ(Ch(3).applied_volume, 10);
  Update(2);
  EXPECT_EQ(Ch(3).applied_volume, 30);
  EXPECT_EQ(P(3).volume, -Attenuation(30));
  // Left while still fading in: the fade-out starts from the level reached and takes 16 steps.
  Ch(3).requested_sound = 9;
  Update();
  EXPECT_EQ(Ch(3).fading_in, 0);
  EXPECT_EQ(Ch(3).fade_in_step, 0);
  EXPECT_EQ(Ch(3).fade_out_step, (40 << 16) >> 4);
  Update(15);
  EXPECT_GT(Ch(3).current_level, 0u);
  Update();
  EXPECT_EQ(Ch(3).current_level, 0u);
  // Reaching the target ends the fade-in.
  Playing(3, 6, 0);
  Ch(3).fading_in = 1;
  Ch(3).fade_in_step = 50 << 16;
  Update(2);
  EXPECT_EQ(Ch(3).applied_volume, 64);
  EXPECT_EQ(Ch(3).fading_in, 0);
  // A huge step cannot wrap past the target.
  Playing(1, 2, 0);
  Ch(1).fading_in = 1;
  Ch(1).fade_in_step = int32_t(0xFFFF0000u);
  env.Write32(gSetting3, 100);
  Update();
  EXPECT_EQ(Ch(1).applied_volume, 50);
  EXPECT_EQ(Ch(1).fading_in, 0);
}

TEST_F(SoundTest, RequestsStopsAndRestarts) {
  // A held channel stops at once.
  Playing(1, 4, 30);
  Ch(1).hold = 1;
  SetVar(2084, 12);
  Ch(1).requested_sound = 8;
  Update();
  EXPECT_EQ(Ch(1).active, 0);
  EXPECT_EQ(Ch(1).hold, 0);
  EXPECT_EQ(Ch(1).active_sound, -1);
  EXPECT_EQ(Var(2084), 0);
  // The request is taken in the next frame: the player is replaced and started.
  Ch(1).requested_restart = 1;
  Ch(1).requested_mode = 1;
  Ch(1).requested_run = 1;
  Update();
  EXPECT_EQ(Ch(1).current_sound, 8);
  EXPECT_EQ(Ch(1).current_mode, 1);
  EXPECT_EQ(Ch(1).current_run, 1);
  EXPECT_EQ(Ch(1).start_pending, 1);
  EXPECT_EQ(Ch(1).started, 0);
  EXPECT_EQ(Ch(1).requested_restart, 0);
  EXPECT_NE(Player(1), 0u);
  // Sound 8 is not in a loaded directory: the player stays stopped and the start is never
  // confirmed; a different request is taken at once since the player reports stopped.
  Update(2);
  EXPECT_EQ(Ch(1).start_pending, 1);
  EXPECT_EQ(Ch(1).active, 0);
  Ch(1).requested_sound = -1;
  Update();
  EXPECT_EQ(Ch(1).current_sound, -1);
  EXPECT_EQ(Ch(1).start_pending, 0);
  EXPECT_EQ(Ch(1).started, 1);
  EXPECT_EQ(Var(2088), -1);  // active and requested sound of channel 1
  EXPECT_EQ(Var(2089), -1);

  // The active sound asked for again: ignored, unless restart is set, which fades it out and
  // starts it again.
  env.Write32(gSetting1, 64);
  Playing(2, 3, 64);
  Update();
  EXPECT_EQ(Ch(2).fading_out, 0);
  EXPECT_EQ(Var(2080), 3);
  Ch(2).requested_restart = 1;
  Update();
  EXPECT_EQ(Ch(2).fading_out, 1);
  Update(17);
  EXPECT_EQ(Ch(2).active, 0);
  EXPECT_EQ(Ch(2).requested_restart, 1);
  Update();
  EXPECT_EQ(Ch(2).current_sound, 3);
  EXPECT_EQ(Ch(2).start_pending, 1);
  EXPECT_EQ(Ch(2).requested_restart, 0);
}

TEST_F(SoundTest, HoldAllWithFlag1208) {
  Playing(0, 1, 10);
  Playing(2, 2, 10);
  Playing(3, 3, 10);
  SetFlag(1208, true);
  Update();
  EXPECT_EQ(Ch(0).hold, 1);
  EXPECT_EQ(Ch(1).hold, 0) << "not active";
  EXPECT_EQ(Ch(2).hold, 1);
  EXPECT_EQ(Ch(3).hold, 0) << "channels 3 and 4 keep their hold";
  SetFlag(1209, true);  // muting releases the hold
  Update();
  EXPECT_EQ(Ch(0).hold, 0);
  EXPECT_EQ(Ch(2).hold, 0);
  SetFlag(1209, false);
  Ch(3).hold = 1;
  SetFlag(1208, false);
  Update();
  EXPECT_EQ(Ch(3).hold, 1);
}

TEST_F(SoundTest, VoiceLevelFromTheTable) {
  // Two sounds: sound 0's levels from data word 0, sound 1's from data word 2.
  const uint32_t table = env.Read32(gPackedLoadBuffer);
  auto put16 = [&](uint32_t at, uint16_t v) { rex::GuestWrite16(base, table + at, v); };
  put16(0, 2);
  put16(4, 0);
  put16(8, 2);
  const uint32_t data = 4 + 4 * 2;
  rex::GuestWrite8(base, table + data, 0b11100100);      // sound 0: levels 0, 1, 2, 3
  rex::GuestWrite8(base, table + data + 8, 0b00000010);  // sound 1: level 2, then 0
  struct Case {
    uint32_t channel;
    int32_t sound, position, time_base;
    uint32_t level;
  };
  const Case cases[] = {
      {2, 0, 22050, 44100, 3},     // half a second: sixth 3, bits 6-7
      {2, 0, 7350, 44100, 1},      // one sixth
      {3, 1, 100, 44100, 2},       // channel 3 reads too
      {3, 1, 100, 0, 2},           // no time base: the start
      {4, 0, 22050, 44100, 0},     // channels 0, 1 and 4 have no voice
      {2, 2, 100, 44100, 0},       // a sound past the table
      {2, 0, 141986667, 1000, 0},  // past the end of the block
  };
  for (const Case& c : cases) {
    Playing(c.channel, c.sound, 64);
    Ch(c.channel).position_samples = c.position;
    Ch(c.channel).time_base = c.time_base;
    EXPECT_EQ(env.Call(SoundGetChannelLevel, c.channel).u32(), c.level) << c.sound << " at " << c.position;
    Ch(c.channel).active = 0;
  }
  Playing(2, 0, 64);
  Ch(2).position_samples = 22050;
  Ch(2).time_base = 44100;
  Ch(2).finished = 1;
  EXPECT_EQ(env.Call(SoundGetChannelLevel, 2u).u32(), 0u);
}

}  // namespace
}  // namespace quarn::test
