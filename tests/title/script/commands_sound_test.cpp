// Sound and loading commands: the request and fade words they leave in the channel records, and
// the two bank-entry loads against the scripted loader and recording fakes.
#include "tests/title/script/callees_fake.h"
#include "title/render2d/globals.h"

namespace quarn::test {
namespace {

using Strings = std::vector<std::string>;

class SoundCommandsTest : public CalleeCommandTest {
 protected:
  CalleesFake fake;
  LoaderFake loader;
};

TEST_F(SoundCommandsTest, ChannelPlayAndStop) {
  // Idle: the request at once, then the turn ends.
  ASSERT_NE(Run("  sound 3, 12, 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(3).requested_sound, 12);
  EXPECT_EQ(Ch(3).requested_mode, 1);
  EXPECT_EQ(Ch(3).requested_run, 1);
  EXPECT_EQ(Ch(3).requested_restart, 1);
  EXPECT_EQ(Var(2315), 12u);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);

  // Busy: silence on the first frame, the new sound on the second; mode 0 marks no sound.
  Fresh();
  Ch(0).requested_sound = 4;
  Ch(0).requested_mode = 1;
  Ch(0).finished = 1;
  ASSERT_NE(Run("  sound 0, 9, 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(0).requested_sound, -1);
  EXPECT_EQ(Ch(0).requested_mode, 0);
  Frames(1);
  EXPECT_EQ(Ch(0).requested_sound, 9);
  EXPECT_EQ(Ch(0).finished, 0);
  EXPECT_EQ(Var(2314), 0xFFFFu);

  // Mode 1 on the sound already asked for: nothing, and no yield. Mode 0 restarts it.
  Fresh();
  Ch(2).requested_sound = 7;
  ASSERT_NE(Run("  sound 2, 7, 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Ch(2).requested_restart, 0);
  Fresh();
  Ch(2).requested_sound = 7;
  ASSERT_NE(Run("  sound 2, 7, 0\n"), 0u);
  Frames(2);
  EXPECT_EQ(Ch(2).requested_sound, 7);
  EXPECT_EQ(Ch(2).requested_restart, 1);

  // A fade-in of 30 frames, used once: the next play starts at full level.
  Fresh();
  Ch(1).target_level = 64;
  SetVar(1084, 30);
  ASSERT_NE(Run("  sound 1, 5, 1\n  sound 1, 6, 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(1).fading_in, 1);
  EXPECT_EQ(Ch(1).fade_in_step, 64 * 65536 / 30);
  EXPECT_EQ(Var(1084), 0u);
  Ch(1).fading_in = 0;
  Frames(2);
  EXPECT_EQ(Ch(1).requested_sound, 6);
  EXPECT_EQ(Ch(1).fading_in, 0);

  // Stops: at once without a fade; a long fade still takes a level step a frame.
  struct Stop {
    uint32_t frames;
    int32_t fading, step;
  };
  for (const Stop& s : {Stop{0, 0, 0}, Stop{10, 1, 64 * 65536 / 10}, Stop{100000000, 1, 65536}}) {
    Fresh();
    Ch(2) = {};
    Ch(2).requested_sound = 3;
    Ch(2).active_sound = 3;
    Ch(2).active = 1;
    Ch(2).applied_volume = 64;
    SetVar(1084, s.frames);
    ASSERT_NE(Run("  soundstop 2\n"), 0u);
    Frames(1);
    EXPECT_EQ(Ch(2).requested_sound, -1) << s.frames;
    EXPECT_EQ(Ch(2).fading_out, s.fading) << s.frames;
    EXPECT_EQ(Ch(2).fade_out_step, s.step) << s.frames;
    EXPECT_EQ(Var(1084), 0u) << s.frames;
    EXPECT_EQ(Var(2315), 0xFFFFu) << s.frames;
    EXPECT_EQ(Var(1), 0u) << s.frames;
  }

  // 255 stops both stream channels.
  Fresh();
  Ch(0).requested_sound = 1;
  Ch(1).requested_sound = 2;
  SetVar(2314, 1);
  ASSERT_NE(Run("  soundstop 255\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(0).requested_sound, -1);
  EXPECT_EQ(Ch(1).requested_sound, -1);
  EXPECT_EQ(Var(2314), 0xFFFFu);
  EXPECT_EQ(Var(2315), 0xFFFFu);
}

TEST_F(SoundCommandsTest, MusicResetHoldAndQueries) {
  Ch(4).target_level = 128;
  SetVar(1083, 64);
  ASSERT_NE(Run("  music 21, 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(4).requested_sound, 21);
  EXPECT_EQ(Ch(4).requested_restart, 1);
  EXPECT_EQ(Ch(4).fade_in_step, 128 * 65536 / 64);
  EXPECT_EQ(Var(2313), 21u);
  EXPECT_EQ(Var(1), 1u);

  // The same music again: no restart, and the fade length stays for a later command.
  Fresh();
  SetVar(2313, 21);
  SetVar(1083, 20);
  ASSERT_NE(Run("  music 21, 0\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(4).requested_sound, -1);
  EXPECT_EQ(Var(1083), 20u);

  Fresh();
  Ch(4).requested_sound = 21;
  Ch(4).applied_volume = 100;
  SetVar(1083, 50);
  ASSERT_NE(Run("  musicstop\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(4).requested_sound, -1);
  EXPECT_EQ(Ch(4).fade_out_step, 100 * 65536 / 50);
  EXPECT_EQ(Var(2313), 0xFFFFu);
  EXPECT_EQ(Var(1), 0u);

  Fresh();
  Ch(5).requested_sound = 3;
  Ch(5).requested_mode = 1;
  ASSERT_NE(Run("  soundreset 3\n"), 0u);
  Frames(1);
  EXPECT_EQ(Ch(5).requested_sound, -1);
  EXPECT_EQ(Ch(5).requested_mode, 0);

  Fresh();
  fake.calls.clear();
  Ch(0).active = 1;
  Ch(2).active = 1;
  ASSERT_NE(Run("  soundhold 1\n  effect 3\n"), 0u);
  Frames(1);
  EXPECT_TRUE(Flag(1208));
  EXPECT_EQ(fake.calls,
            (Strings{"SoundSetChannelParam(0, 1)", "SoundSetChannelParam(2, 1)", "SoundNextEffectPlayer(3)"}));

  // Queries into the result word; 10 writes nothing.
  struct Query {
    int32_t query;
    std::function<void()> setup;
    uint32_t answer;
  };
  const Query queries[] = {
      {0, [this] { SetWord(gSetting1, 77); }, 77},
      {1, [this] { Ch(2).active = 1; }, 0},
      {1, [this] { Ch(2).active = 0; }, 1},
      {2, [this] { Ch(4).active = 1, Ch(4).finished = 1; }, 1},
      {3, [this] { Ch(0).finished = 1, Ch(0).requested_restart = 1; }, 0},
      {3, [this] { Ch(0).finished = 1; }, 1},
      {4, [this] { Ch(1).start_pending = 1; }, 0},
      {5, [this] { SetWord(gSkipActive, 1); }, 1},
      {6, [this] { fake.Answer(Callee::SoundGetChannelState, {3}); }, 3},
      {10, nullptr, 0xABCD},
  };
  for (const auto& q : queries) {
    Fresh();
    fake.calls.clear();
    if (q.setup) q.setup();
    ASSERT_NE(Run("  = word[7] = 0xABCD\n  soundstate " + std::to_string(q.query) + "\n  = var[3] = word[7]\n"), 0u);
    Frames(1);
    EXPECT_EQ(Var(3), q.answer) << q.query;
  }
  EXPECT_EQ(fake.calls, Strings{});
}

TEST_F(SoundCommandsTest, Loads) {
  const uint32_t thumb = Word(gSaveThumbnail), staging = Word(gDrawImageBuffer), table = Word(gPackedLoadBuffer);
  loader.polls = {1, 0};
  ASSERT_NE(Run("  loadthumb 6\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1701), 16u);
  EXPECT_TRUE(Flag(1820));
  Frames(2);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1820));
  EXPECT_EQ(fake.calls, Strings{"SoundLoadBankEntry(2, 6, " + std::to_string(int32_t(thumb)) + ")"});

  // The packed load: read, decompression begun, stepped to its end.
  Fresh();
  fake.calls.clear();
  loader.polls = {0};
  fake.Answer(Callee::SoundDecompressStep, {0, 1});
  ASSERT_NE(Run("  loadlevels 1\n"), 0u);
  Frames(3);
  EXPECT_EQ(Var(1701), 12u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_EQ(
      fake.calls,
      (Strings{"SoundLoadBankEntry(2, 1, " + std::to_string(int32_t(staging)) + ")",
               "SoundDecompressBegin(" + std::to_string(int32_t(staging)) + ", " + std::to_string(int32_t(table)) + ")",
               "SoundDecompFailed()", "SoundDecompressStep()", "SoundDecompressStep()", "SoundDecompFailed()"}));

  // A decompression that fails counts as a failed read: restarts, then the disc error once.
  Fresh();
  fake.calls.clear();
  loader.polls = {};
  fake.Default(Callee::SoundDecompFailed, 1);
  ASSERT_NE(Run("  loadlevels 1\n"), 0u);
  Frames(12);
  EXPECT_EQ(loader.disc_errors, 1);
  EXPECT_EQ(Var(1), 0u);
  EXPECT_EQ(std::count_if(fake.calls.begin(), fake.calls.end(),
                          [](const std::string& c) { return c.starts_with("SoundLoadBankEntry"); }),
            5);
  fake.Default(Callee::SoundDecompFailed, 0);

  // Each waits while another command holds the loader.
  for (const char* line : {"  loadthumb 1\n", "  loadlevels 1\n"}) {
    Fresh();
    fake.calls.clear();
    SetVar(1701, 1);
    ASSERT_NE(Run(line), 0u);
    Frames(3);
    EXPECT_EQ(Var(1), 0u) << line;
    EXPECT_EQ(fake.calls, Strings{}) << line;
  }
}

TEST_F(SoundCommandsTest, ChannelsPastTheRecordsEndTheThread) {
  for (const char* line : {"  sound 7, 1, 1\n", "  soundstop 7\n", "  soundstop 254\n", "  soundreset 5\n"}) {
    Fresh();
    uint32_t t = Run(line);
    ASSERT_NE(t, 0u) << line;
    LogCapture log("script");
    Frames(1);
    EXPECT_FALSE(Live(t)) << line;
    EXPECT_EQ(log.Lines(), 1u) << line;
  }
}

}  // namespace
}  // namespace quarn::test
