// The sound list on the built image: which entries it opens with, the cursor, and how it plays,
// stops and follows sound channel 4 through the request words of the channel record.
#include <gtest/gtest.h>

#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/title/sound/sound_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/play/sources.h"
#include "title/screens/gallery/gallery.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"

namespace quarn::test {
namespace {

constexpr uint32_t kUp = 0x1, kDown = 0x2, kA = 0x1000, kX = 0x4000, kY = 0x8000;
constexpr uint32_t kChannel = gSoundChannels.addr + 4 * 136;

class SoundListTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Write32(kChannel, 0xFFFFFFFF);
  }
  uint32_t Ch(uint32_t off) { return env.Read32(kChannel + off); }
  void SetCh(uint32_t off, uint32_t v) { env.Write32(kChannel + off, v); }
  bool Avail(uint32_t e) { return rex::GuestRead8(base, gSoundListAvail.addr + e) == 1; }
  void Step(uint32_t pressed) {
    env.Write32(gPadPressedAll, pressed);
    env.Write32(gPadRepeatAccel, pressed);
    env.Call(ScreenSoundListInput);
  }
  // The sound manager taking the request over and playing it.
  void Playing() {
    SetCh(12, 0);
    SetCh(28, 0);
    SetCh(44, 1);
    SetCh(48, 0);
  }
  void Select(uint32_t top, uint32_t cursor) {
    env.Write32(gSoundListTop, top);
    env.Write32(gSoundListCursor, cursor);
  }
};

TEST_F(SoundListTest, OpensWithTheEntriesTheGameHasReached) {
  struct Case {
    const char* name;
    uint32_t flag;  // 0: none
    bool owned;
    bool a32, a33, a34, a35, a36;
  };
  const Case cases[] = {
      {"nothing reached", 0, false, false, false, false, false, false},
      {"flag 823", 823, false, true, false, true, false, false},
      {"flag 833", 833, false, false, false, false, true, true},
      {"collection id 2875 owned", 0, true, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    std::memset(rex::GuestHost(base, gSoundListAvail.addr), 0, 37);
    for (uint32_t f : {821u, 822u, 823u, 824u, 830u, 831u, 832u, 833u}) env.Call(GameSetFlag, f, 0u);
    if (c.flag) env.Call(GameSetFlag, c.flag, 1u);
    rex::GuestWrite8(base, env.Read32(gCollectionBytes) + 275, c.owned);
    env.Call(ScreenSoundListOpen);
    for (uint32_t e = 0; e < 32; ++e) EXPECT_TRUE(Avail(e)) << c.name << " " << e;
    EXPECT_EQ(Avail(32), c.a32) << c.name;
    EXPECT_EQ(Avail(33), c.a33) << c.name;
    EXPECT_EQ(Avail(34), c.a34) << c.name;
    EXPECT_EQ(Avail(35), c.a35) << c.name;
    EXPECT_EQ(Avail(36), c.a36) << c.name;
  }
  // An entry once available stays so, and A on an unavailable row does nothing.
  env.Call(GameSetFlag, 833u, 1u);
  env.Call(ScreenSoundListOpen);
  env.Call(GameSetFlag, 833u, 0u);
  env.Call(ScreenSoundListOpen);
  EXPECT_TRUE(Avail(35));
  EXPECT_EQ(env.Read32(gSoundListPlaying), 255u);
  Select(26, 6);  // entry 32
  Step(kA);
  EXPECT_EQ(env.Read32(gSoundListPlaying), 255u);
  EXPECT_EQ(Ch(0), 0xFFFFFFFFu);
}

TEST_F(SoundListTest, CursorScrollsTheWindowToTheEnds) {
  env.Call(ScreenSoundListOpen);
  Select(0, 0);
  for (int i = 0; i < 40; ++i) Step(kDown);
  EXPECT_EQ(env.Read32(gSoundListTop), 26u);
  EXPECT_EQ(env.Read32(gSoundListCursor), 10u);
  for (int i = 0; i < 40; ++i) Step(kUp);
  EXPECT_EQ(env.Read32(gSoundListTop), 0u);
  EXPECT_EQ(env.Read32(gSoundListCursor), 0u);
  for (uint32_t want : {1u, 2u, 3u, 0u}) {
    Step(kY);
    EXPECT_EQ(env.Read32(gSoundListMode), want);
  }
}

TEST_F(SoundListTest, PlaysStopsAndCountsOnChannel4) {
  env.Call(ScreenSoundListOpen);
  Select(0, 3);
  Step(kA);
  uint32_t id = rex::GuestRead8(base, gSoundListIds.addr + 3);
  EXPECT_EQ(Ch(0), id);
  EXPECT_EQ(Ch(4), 1u);
  EXPECT_EQ(Ch(8), 1u);
  EXPECT_EQ(Ch(12), 1u);
  EXPECT_EQ(env.Read32(gSoundListPlaying), 3u);
  EXPECT_EQ(env.Read32(gSoundListActive), 0u);  // the request is not taken up yet
  Playing();
  Step(0);
  Step(0);
  EXPECT_EQ(env.Read32(gSoundListActive), 1u);
  EXPECT_EQ(env.Read32(gSoundListTimed), 3u);
  EXPECT_EQ(env.Read32(gSoundListFrames), 2u);
  // A on the playing entry does not restart it; on another entry it switches at once.
  Step(kA);
  EXPECT_EQ(Ch(12), 0u);
  Select(0, 4);
  Step(kA);
  EXPECT_EQ(env.Read32(gSoundListPlaying), 4u);
  EXPECT_EQ(Ch(12), 1u);
  EXPECT_EQ(env.Read32(gSoundListFrames), 0u);  // busy while the switch is pending
  // X stops with the long fade.
  Playing();
  SetCh(88, 0x10003);
  Step(kX);
  EXPECT_EQ(Ch(0), 0xFFFFFFFFu);
  EXPECT_EQ(Ch(12), 0u);
  EXPECT_EQ(Ch(64), 1u);
  EXPECT_EQ(Ch(68), 3u << 11);
  EXPECT_EQ(env.Read32(gSoundListPlaying), 255u);
  EXPECT_EQ(env.Read32(gSoundListActive), 0u);
}

TEST_F(SoundListTest, EndOfAnEntryByMode) {
  struct Case {
    const char* name;
    uint32_t mode, entry;
    uint32_t next;  // entry playing afterwards, 255 none
    bool restarted;
  };
  const Case cases[] = {
      {"mode 0 stops", 0, 5, 255, false},
      {"mode 1 goes on to the next", 1, 5, 6, true},
      {"mode 1 stops after the last", 1, 31, 255, false},
      {"mode 2 plays it again", 2, 5, 5, true},
      {"mode 3 wraps from the last available to 0", 3, 31, 0, true},
      {"mode 3 goes on to the next", 3, 5, 6, true},
  };
  for (const Case& c : cases) {
    env.Call(ScreenSoundListOpen);
    env.Write32(gSoundListMode, c.mode);
    Select(0, 0);
    env.Write32(gSoundListTop, c.entry > 26 ? 26 : c.entry);
    env.Write32(gSoundListCursor, c.entry - env.Read32(gSoundListTop));
    Step(kA);
    Playing();
    Step(0);
    ASSERT_EQ(env.Read32(gSoundListTimed), c.entry) << c.name;
    SetCh(48, 1);  // the manager reports the end
    Step(0);
    EXPECT_EQ(env.Read32(gSoundListPlaying), c.mode == 2 ? c.entry : c.next) << c.name;
    EXPECT_EQ(Ch(12), c.restarted ? 1u : 0u) << c.name;
    if (c.next != 255) {
      EXPECT_EQ(Ch(0), rex::GuestRead8(base, gSoundListIds.addr + c.next)) << c.name;
    }
  }
}

TEST_F(SoundListTest, NoEndByTimeWithoutARate) {
  // Sound manager routines are not running here: the rate query of an idle channel 4 is 0, so an
  // entry never ends by time; the end flag alone ends it.
  env.Call(ScreenSoundListOpen);
  Select(0, 1);
  Step(kA);
  Playing();
  for (int i = 0; i < 2000; ++i) Step(0);
  EXPECT_EQ(env.Read32(gSoundListPlaying), 1u);
  EXPECT_EQ(env.Read32(gSoundListFrames), 2000u);
}

TEST_F(SoundListTest, PicturesComeWhileAnEntryPlays) {
  env.Call(ScreenSoundListOpen);
  Select(0, 0);
  Step(kA);
  Playing();
  Step(0);  // active from this step: all three slots take a picture
  uint32_t pics[3];
  for (uint32_t k = 0; k < 3; ++k) {
    pics[k] = env.Read32(gSoundListPicNumber.addr + 4 * k);
    EXPECT_NE(pics[k], 99u);
    uint32_t timer = env.Read32(gSoundListPicTimer.addr + 4 * k);
    EXPECT_GE(timer, 300u);
    EXPECT_LT(timer, 600u);
  }
  EXPECT_NE(pics[0], pics[1]);
  EXPECT_NE(pics[0], pics[2]);
  EXPECT_NE(pics[1], pics[2]);
  // Fade in over 16 steps, stay, fade out over 16, then a new picture, never the one just shown.
  for (int i = 0; i < 16; ++i) Step(0);
  EXPECT_EQ(env.Read32(gSoundListPicOpacity), 256u);
  env.Write32(gSoundListPicTimer, 1);
  Step(0);
  for (int i = 0; i < 15; ++i) Step(0);
  EXPECT_EQ(env.Read32(gSoundListPicOpacity), 16u);
  Step(0);
  EXPECT_NE(env.Read32(gSoundListPicNumber), pics[0]);
  EXPECT_NE(env.Read32(gSoundListPicTimer), 0u);
  // A stop lets every picture fade out.
  Step(kX);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(env.Read32(gSoundListPicTimer.addr + 4 * k), 0u);
}

TEST_F(SoundListTest, AnAtlasWithNothingLeftToShowWarnsOnce) {
  LogCapture log("screens");
  for (uint32_t i = 0; i < 65; ++i) rex::GuestWrite8(base, gSoundListPicCells.addr + i, 99);
  env.Call(ScreenSoundListOpen);
  Select(0, 0);
  Step(kA);
  Playing();
  for (int i = 0; i < 3; ++i) Step(0);  // three slots a step look for a picture
  EXPECT_EQ(env.Read32(gSoundListActive), 1u);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(env.Read32(gSoundListPicNumber.addr + 4 * k), 99u);
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_TRUE(log.Contains("no picture left to show"));
}

// Channel 4's player as the sound manager makes it, its header parsed at a given rate.
class SoundListRateTest : public SoundTest {
 protected:
  void Rate(int32_t rate) {
    P(4).state = pmw::kPlayerReady;
    Ref<pmw::PmwDecoderInfo>(Ref<pmw::PmwSourceRecord>(P(4).source).info).rate = rate;
  }
  uint32_t Word(uint32_t off) { return env.Read32(kChannel + off); }
  void SetWord(uint32_t off, uint32_t v) { env.Write32(kChannel + off, v); }
  void Step() {
    env.Write32(gPadPressedAll, 0);
    env.Write32(gPadRepeatAccel, 0);
    env.Call(ScreenSoundListInput);
  }
};

TEST_F(SoundListRateTest, EndByTimeTakesTheWholeLengthTimesSixty) {
  struct Case {
    const char* name;
    uint32_t length;
    int32_t rate;
    uint32_t frames;  // before the step, which counts one more
    bool ended;
  };
  // 30 minutes at 48 kHz: 86,400,000 samples, 108,000 frames and the 300 of grace.
  const Case cases[] = {
      {"30 min, after 5 min 14 s", 86'400'000, 48000, 18'821, false},
      {"30 min, at its end and grace", 86'400'000, 48000, 108'299, false},
      {"30 min, a frame past", 86'400'000, 48000, 108'300, true},
      {"a length beyond 32 bits of frames", 0xFFFFFFFF, 1, 0xFFFFFFFE, false},
      {"3 s at 32 kHz, a frame past", 96'000, 32000, 480, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rate(c.rate);
    env.Call(ScreenSoundListOpen);
    env.Write32(gSoundListTop, 0);
    env.Write32(gSoundListCursor, 2);
    env.Write32(gSoundListLengths.addr + 4 * 2, c.length);
    env.Write32(gPadPressedAll, kA);
    env.Call(ScreenSoundListInput);
    // The manager takes the request and plays it.
    SetWord(12, 0), SetWord(28, 0), SetWord(44, 1), SetWord(48, 0), SetWord(64, 0);
    Step();
    ASSERT_EQ(env.Read32(gSoundListTimed), 2u);
    env.Write32(gSoundListFrames, c.frames);
    Step();
    EXPECT_EQ(env.Read32(gSoundListPlaying), c.ended ? 255u : 2u);
    EXPECT_EQ(Word(64), c.ended ? 1u : 0u) << "the end by time fades out";
  }
}

}  // namespace
}  // namespace quarn::test
