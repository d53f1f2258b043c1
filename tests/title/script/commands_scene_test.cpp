// The scene commands against recording fakes: the state reset, picture loads and fills, layer
// exchanges and copies, the part-table and single picture loads, the queue, list, burst and pair
// commands, and the tile map.
#include <map>

#include "tests/title/script/scene_commands_fixture.h"
#include "title/scene/globals.h"

namespace quarn::test {
namespace {

// What the scene defaults write, by variable.
std::map<uint32_t, uint32_t> SceneDefaultVars() {
  // Holds only the variables that get written, so each caller supplies its own value for a missing
  // key: 0 after a new game, the pattern value n + 1000 after a scene reset.
  std::map<uint32_t, uint32_t> v;
  for (uint32_t n : {2580u, 2581u, 3030u}) v[n] = 0;
  // Four effect records, 20 variables apart from 2400, so k = 3 covers 2460 to 2471. Words 9 and
  // 12 to 19 are left out on purpose: the scene reset must keep them. Each effect also has a width
  // and height pair from 2582 and its texture slot number in 1800 + k.
  for (uint32_t k = 0; k < 4; ++k) {
    v[2582 + 2 * k] = 1280;
    v[2583 + 2 * k] = 720;
    uint32_t r = 2400 + 20 * k;
    for (uint32_t w = 0; w <= 6; ++w) v[r + w] = 0;
    // Word 7 is the effect's picture word, 2407 for effect 0; 0xFFFF stands for no picture.
    v[r + 7] = 0xFFFF;
    v[r + 8] = v[r + 10] = v[r + 11] = 0;
    v[1800 + k] = k;
  }
  for (uint32_t n = 2870; n <= 2877; ++n) v[n] = 0xFFFF;
  v[2878] = v[2879] = 255;
  v[2590] = 0xFFFF;
  // Eight entry records from 2600, also 20 apart, with the picture in word 9 (2609 for entry 0).
  // Their texture slots are 4 to 11, behind the effects' 0 to 3, so no two layers share a texture
  // by default. Words 11 to 13 and 16 to 19 are not written.
  for (uint32_t k = 0; k < 8; ++k) {
    uint32_t r = 2600 + 20 * k;
    for (uint32_t w = 0; w <= 6; ++w) v[r + w] = 0;
    v[r + 7] = 256;
    v[r + 8] = 0xFFFFFF;
    v[r + 9] = 0xFFFF;
    v[r + 10] = v[r + 14] = v[r + 15] = 0;
    v[1850 + k] = 4 + k;
  }
  v[2880] = v[2881] = 0xFFFFFFFF;
  v[2560] = 0xFFFF;
  for (uint32_t n : {2561u, 2562u, 2563u, 2565u}) v[n] = 0;
  for (uint32_t n : {2568u, 2569u, 2572u, 2573u, 2860u}) v[n] = 0xFFFF;
  for (uint32_t n : {2905u, 2915u, 2925u, 2935u, 3016u, 3112u, 3113u, 3136u, 3138u, 3147u, 3149u, 2305u}) v[n] = 0;
  for (uint32_t n : {1008u, 1009u, 1010u, 1011u, 1000u, 2360u, 2361u, 2364u, 2365u, 2368u, 2369u, 1012u}) v[n] = 0;
  v[1029] = 255;
  for (uint32_t n : {2313u, 2314u, 2315u, 2322u, 2323u, 2324u, 2325u, 1043u, 1044u}) v[n] = 0xFFFF;
  return v;
}

// Compared as a whole vector, so the order counts too. Both scenereset 0 and scenereset 1 must end
// in exactly this run of calls.
const Strings kSceneDefaultCalls = {
    "MsgSlotReset(0)",          "MsgSlotReset(1)",  "MsgSlotReset(2)",        "MsgSlotReset(3)",
    "MsgSlotReset(4)",          "SceneBurstStop()", "ScreenItemPopupClear()", "SceneSetEntryPair(0, 0, 0)",
    "SceneType1ParticlesInit()"};

// Dirties variables, flags, engine words and sound channels first, then checks every variable and
// flag, so a word the reset misses shows up as its old value. Pattern() leaves variable n at n +
// 1000 and the flags set, as the checks of kept values further down rely on.
TEST_F(SceneCommandTest, NewGameLeavesOnlyTheDefaults) {
  Pattern();
  SetWord(gMsgCurrentText, 0x1234);
  SetWord(gMsgPendingCount, 3);
  SetWord(gTextMode, 5);
  SetWord(gImageLoadBusy, 1);
  SetWord(gMsgHideAllowed, 1);
  // Six words are written although only five get cleared; the sixth proves that the reset stops
  // where it has to.
  for (uint32_t i = 0; i < 6; ++i) SetWord(gStatusIconState, 7, i);
  // Channel 3 is active and channel 4 is not, with requests pending on both, so the two together
  // show that only the playing one has its request withdrawn.
  Ch(3).active = 1;
  Ch(3).requested_sound = 9;
  Ch(3).requested_restart = 1;
  Ch(4).requested_sound = 8;
  Ch(4).requested_restart = 1;
  ASSERT_NE(Run("  scenereset 0\n"), 0u);
  Frames(1);
  ASSERT_EQ(Var(1), 1u);

  // The new game's own calls come before the scene defaults; the other way round, the settings
  // reset would follow the defaults.
  Strings calls = {"GameResetSettings(1)", "ScenePointFieldAInit()", "ScenePointFieldBInit()", "MsgLogClear()"};
  calls.insert(calls.end(), kSceneDefaultCalls.begin(), kSceneDefaultCalls.end());
  EXPECT_EQ(Calls(), calls);
  auto defaults = SceneDefaultVars();
  defaults[1] = 1;  // the test's own mark
  // A variable missing from the map must be 0 here, because a new game clears the variables before
  // the defaults are written.
  for (uint32_t n = 0; n < 3200; ++n) {
    auto it = defaults.find(n);
    EXPECT_EQ(Var(n), it == defaults.end() ? 0u : it->second) << "variable " << n;
  }
  for (uint32_t n = 0; n < 3200; ++n) EXPECT_EQ(Flag(n), n == 1286 || n == 1904) << "flag " << n;
  EXPECT_EQ(Word(gMsgCurrentText), 0u);
  EXPECT_EQ(Word(gMsgPageSnapshot), 0xFFFFu);
  EXPECT_EQ(Word(gMsgChoiceSnapshot), 0xFFFFu);
  EXPECT_EQ(Word(gMsgPendingCount), 0u);
  EXPECT_EQ(Word(gTextMode), 0u);
  EXPECT_EQ(Word(gImageLoadBusy), 0u);
  EXPECT_EQ(Word(gMsgHideAllowed), 0u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(gStatusIconState, i), 0u) << i;
  EXPECT_EQ(Word(gStatusIconState, 5), 7u);  // the second icon's timer is not a mode word
  EXPECT_EQ(Ch(3).requested_sound, -1);
  EXPECT_EQ(Ch(3).requested_restart, 0);
  EXPECT_EQ(Ch(4).requested_sound, 8);  // not playing: left alone
  EXPECT_EQ(Ch(4).requested_restart, 1);
}

// The same defaults without the clearing before them: a variable outside the map must still hold
// its pattern, for example 3409 in 2409, the word the effect records skip.
TEST_F(SceneCommandTest, SceneDefaultsKeepTheOtherRecordWords) {
  Pattern();
  ASSERT_NE(Run("  scenereset 1\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), kSceneDefaultCalls);
  auto defaults = SceneDefaultVars();
  // Starts at 2 because variable 1 is the mark the script changes when it goes on.
  for (uint32_t n = 2; n < 3200; ++n) {
    auto it = defaults.find(n);
    EXPECT_EQ(Var(n), it == defaults.end() ? n + 1000 : it->second) << "variable " << n;
  }
  for (uint32_t k = 0; k < 4; ++k) EXPECT_FALSE(Flag(2400 + k));
  for (uint32_t k = 0; k < 8; ++k) EXPECT_FALSE(Flag(2410 + k) || Flag(2440 + k));
  // Flags 2503 and 1205 end up clear after a new game, which applies the same defaults, so being
  // set here means they were kept from the pattern.
  EXPECT_TRUE(Flag(1286) && Flag(1904) && Flag(2503) && Flag(1205));
  EXPECT_FALSE(Flag(1287) || Flag(2502) || Flag(1886) || Flag(1285) || Flag(1244));
}

// Operands 2 and 4 run the section reset, 2 and 5 clear the message history, and the remaining
// ones change nothing yet let the thread go on. Every flag, and every variable from 2 up, is
// compared, so the edges of the kept ranges are tested exactly.
TEST_F(SceneCommandTest, SectionResetsAndTheHistory) {
  struct Case {
    int32_t k;
    uint32_t last_high_flag;  // flags from 2400 cleared up to this one; 0: the section reset does not run
    Strings calls;
  };
  const Case cases[] = {
      {2, 3199, {"MsgLogClear()", "SceneDriftSpritesInit()"}},
      {4, 2503, {"SceneDriftSpritesInit()"}},
      {5, 0, {"MsgLogClear()"}},
      {3, 0, {}},
      {6, 0, {}},
      {-1, 0, {}},
  };
  for (const auto& c : cases) {
    Clean();
    Pattern();
    SetWord(gMsgCurrentText, 0x1234);
    SetWord(gMsgPageSnapshot, 5);
    ASSERT_NE(Run("  scenereset " + std::to_string(c.k) + "\n"), 0u);
    Frames(1);
    bool section = c.last_high_flag != 0, history = c.k == 2 || c.k == 5;
    // The mark adds 1 to variable 1. The section reset has cleared it by then, giving 1; otherwise
    // the pattern's 1001 becomes 1002.
    EXPECT_EQ(Var(1), section ? 1u : 1002u) << c.k;  // the thread went on
    EXPECT_EQ(Calls(), c.calls) << c.k;
    EXPECT_EQ(Word(gMsgCurrentText), history ? 0u : 0x1234u) << c.k;
    EXPECT_EQ(Word(gMsgPageSnapshot), history ? 0xFFFFu : 5u) << c.k;
    for (uint32_t n = 0; n < 3200; ++n) {
      // Both section resets keep flags 800 to 1199 and 1800 to 2399; they differ only at the upper
      // end. With operand 4, flag 2503 is cleared and 2504 stays, while operand 2 clears up to the
      // last flag.
      bool kept = (n >= 800 && n < 1200) || (n >= 1800 && n < 2400) || n > c.last_high_flag;
      // Needed for flag 0: with last_high_flag at 0 the test above is true for every other flag,
      // but 0 > 0 is not.
      if (!section) kept = true;
      ASSERT_EQ(Flag(n), kept) << c.k << ": flag " << n;
    }
    for (uint32_t n = 2; n < 3200; ++n) {
      // The kept variables are the same for operands 2 and 4 and have nothing to do with the flag
      // limit: 2319 is cleared, 2320 to 2327 keep 3320 to 3327, and 2328 is cleared again.
      bool kept = (n >= 600 && n < 1000) || (n >= 1700 && n < 2300) || (n >= 2320 && n < 2328);
      if (!section) kept = true;
      ASSERT_EQ(Var(n), kept ? n + 1000 : 0u) << c.k << ": variable " << n;
    }
  }
}

TEST_F(SceneCommandTest, ColourFills) {
  // A colour with its top byte set fills the effect slot's texture at once and sizes it to the screen.
  SetVar(1800, 12);
  // Target 1 is a mask for effect 0, whose slot number is read from variable 1800, hence slot 12.
  // The colour is 0xFF102030; the fill takes it apart as red 16, green 32, blue 48, alpha 255.
  ASSERT_NE(Run("  effectload 1, 255 << 24 | 16 << 16 | 32 << 8 | 48\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls(), Strings{"DrawSlotFill(12, 0, 0, 0, 0, 16, 32, 48, 255)"});
  EXPECT_EQ(Var(2407), 0xFF102030u);
  EXPECT_EQ(Slot(12).image_width, 1280);
  EXPECT_EQ(Slot(12).image_height, 720);

  // The plain fill marks the word opaque and leaves the texture's size.
  Clean();
  SetVar(1802, 13);
  // Mask 4 is effect 2, so the slot comes from variable 1802 and the picture word is 2447. 50 is
  // no layer mask and names the slot itself. Its top byte 0x7F is dropped: the fill is opaque
  // whatever the colour says.
  ASSERT_NE(Run("  effectfill 4, 16 << 16 | 32 << 8 | 48\n  effectfill 50, 0x7F010203\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls(),
            (Strings{"DrawSlotFill(13, 0, 0, 0, 0, 16, 32, 48, 255)", "DrawSlotFill(50, 0, 0, 0, 0, 1, 2, 3, 255)"}));
  EXPECT_EQ(Var(2447), 0xFF102030u);
  EXPECT_EQ(Var(50), 0u);  // a slot named directly has no picture word
  EXPECT_EQ(Slot(13).image_width, 0);
}

// Each case puts the wanted picture number in the layer's picture word beforehand; the command
// must then go on in the same turn without reading or taking the loader.
TEST_F(SceneCommandTest, PictureAlreadyShownIsNotLoadedAgain) {
  struct Case {
    std::string line;
    // The word to preset. Mask 4 is entry 2, so its picture word is 2600 + 2 * 20 + 9 = 2649. The
    // cases with modes 0 and 1 cross the bit 0x10000000 on purpose: it marks how a picture was
    // loaded and must not count in the comparison.
    uint32_t var, value;
  };
  const Case cases[] = {
      {"effectload 2, 7", 2427, 7},
      {"effectload 60, 7", 60, 7},  // not a mask: slot 60, variable 60
      {"entryload 0, 4, 7", 2649, 0x10000007},
      {"entryload 1, 4, 7", 2649, 7},
      {"pictureload 7", 2860, 7},
  };
  for (const auto& c : cases) {
    Clean();
    SetVar(c.var, c.value);
    ASSERT_NE(Run("  " + c.line + "\n"), 0u);
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << c.line;
    EXPECT_EQ(Calls(), Strings{}) << c.line;
    EXPECT_EQ(Var(1701), 0u) << c.line;
  }
}

// Follows one load through its three frames: the start, a busy poll, and the poll that takes the
// picture in and lets the thread go on.
TEST_F(SceneCommandTest, PictureLoads) {
  struct Case {
    std::string line;
    // The number the command puts in variable 1701 to hold the loader, which is 0 while free. Each
    // kind of load has its own.
    uint32_t loader;
    std::string start;
    // The picture word and its final value. Mask 32 is entry 5, so the word is 2600 + 100 + 9 =
    // 2709 and the slot is read from 1855; mode 2 adds 0x10000000 to the picture number.
    uint32_t word, value;
  };
  const Case cases[] = {
      {"effectload 8, 3", 5, "DrawImageLoadStart(17, 0, 3)", 2467, 3},
      {"entryload 0, 32, 9", 6, "DrawImageLoadStart(21, 1, 9)", 2709, 9},
      {"entryload 2, 32, 9", 6, "DrawImageLoadStart(21, 1, 9)", 2709, 0x10000009},
      {"pictureload 9", 14, "DrawImageLoadStart(28, 1, 9)", 2860, 9},
  };
  for (const auto& c : cases) {
    Clean();
    SetVar(1803, 17);
    SetVar(1855, 21);
    // An image poll answers 0 while busy, 1 when the picture is in and 2 when the read failed.
    fake.Answer(Callee::DrawImageLoadUpdate, {0, 1});
    ASSERT_NE(Run("  " + c.line + "\n"), 0u);
    Frames(1);
    EXPECT_EQ(Calls(), Strings{c.start}) << c.line;
    EXPECT_EQ(Var(1701), c.loader) << c.line;
    EXPECT_TRUE(Flag(1820)) << c.line;
    EXPECT_EQ(Word(gImageLoadBusy), 1u) << c.line;
    // The picture word changes when the read starts, but the single load's when it is in.
    EXPECT_EQ(Var(c.word), c.loader == 14 ? 0u : c.value) << c.line;
    // Variable 1702 becomes 4 at the start of the single load but only at the end of the other
    // two, so both moments are checked.
    EXPECT_EQ(Var(1702), c.loader == 14 ? 4u : 0u) << c.line;
    Frames(1);
    EXPECT_EQ(Var(1), 0u) << c.line;
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << c.line;
    EXPECT_EQ(Var(c.word), c.value) << c.line;
    EXPECT_EQ(Var(1701), 0u) << c.line;
    EXPECT_FALSE(Flag(1820)) << c.line;
    EXPECT_EQ(Word(gImageLoadBusy), 0u) << c.line;
    EXPECT_EQ(Var(1702), 4u) << c.line;
  }
  // Mode 0 leaves the slot and the part-table entry for the part-table load.
  EXPECT_EQ(Word(gScriptPartsSlot), 21u);
  // Picture 9 plus 1. The partsload command takes its bank entry from this word and its target
  // from the slot word above.
  EXPECT_EQ(Word(gScriptPartsEntry), 10u);
  EXPECT_EQ(Word(gScriptPendingPicture), 0xFFFFu);
}

// Flag 1820 is set when a read starts; a script that clears it while the load waits sees it
// clear until the load is done.
TEST_F(SceneCommandTest, LoadFlagIsSetWhenTheReadStartsOnly) {
  // The image answers and the bank polls run in opposite senses: an update of 1 means done, while
  // a poll of 1 means still busy and 0 means done.
  struct Case {
    std::string line;
    std::vector<uint32_t> updates;
    std::deque<uint32_t> polls;
    // For the map load: frame 1 starts, 2 takes the first picture in, 3 is busy, 4 takes the
    // second in, 5 is busy with the data and 6 completes. That leaves four frames between.
    int waits;  // frames between the start and the frame that completes
  };
  const Case cases[] = {
      {"effectload 1, 3", {0, 0, 1}, {}, 2},      {"entryload 0, 1, 3", {0, 0, 1}, {}, 2},
      {"pictureload 3", {0, 0, 1}, {}, 2},        {"partsload", {}, {1, 1, 0}, 2},
      {"mapload 1, 2, 10", {1, 0, 1}, {1, 0}, 4},
  };
  for (const auto& c : cases) {
    Clean();
    SetVar(1850, 4);
    SetVar(1851, 5);
    fake.Answer(Callee::DrawImageLoadUpdate, c.updates);
    loader.polls = c.polls;
    ASSERT_NE(Run("  " + c.line + "\n"), 0u) << c.line;
    Frames(1);
    EXPECT_TRUE(Flag(1820)) << c.line;
    // Plays the part of a script that clears the flag in mid-load. A load that set it again on
    // every poll would fail the check after the next frame.
    SetFlag(1820, false);
    // The map load starts its next read within the run that takes the last one in.
    Frames(1);
    EXPECT_EQ(Flag(1820), c.line.starts_with("mapload")) << c.line;
    SetFlag(1820, false);
    // One of the waiting frames has already run above, so one fewer is left before the frame that
    // completes.
    Frames(c.waits - 1);
    EXPECT_EQ(Var(1), 0u) << c.line;
    Frames(1);
    EXPECT_EQ(Var(1), 1u) << c.line;
    EXPECT_FALSE(Flag(1820)) << c.line;
  }
}

// The single picture load's retry count starts again at 0 once its picture is in.
TEST_F(SceneCommandTest, SinglePictureLoadClearsItsRetriesWhenDone) {
  // Frame 1 starts the read, frames 2 and 3 each see a failure and raise the count to 2, and frame
  // 4 takes the picture in. A count left at 2 would shorten the next load's allowance.
  fake.Answer(Callee::DrawImageLoadUpdate, {2, 2, 1});
  ASSERT_NE(Run("  pictureload 3\n"), 0u);
  Frames(3);
  EXPECT_EQ(Word(gScriptSingleLoadRetries), 2u);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Word(gScriptSingleLoadRetries), 0u);
  EXPECT_EQ(Var(2860), 3u);
}

TEST_F(SceneCommandTest, LoadDelayAndOtherLoaders) {
  SetWord(gScriptLoadDelay, 3);
  ASSERT_NE(Run("  effectload 1, 3\n"), 0u);
  // The delay falls by one a frame, 3 to 0, and the read starts only on the frame after it has
  // reached 0, the fourth.
  Frames(3);
  EXPECT_EQ(Word(gScriptLoadDelay), 0u);
  EXPECT_EQ(Calls(), Strings{});
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"DrawImageLoadStart(0, 0, 3)"});

  // While another command holds the loader, the operands are not even evaluated.
  for (const std::string line : {"effectload var[5] += 1, 3", "entryload 0, var[5] += 1, 3", "pictureload var[5] += 1",
                                 "mapload var[5] += 1, 2, 0", "partsload"}) {
    Clean();
    // 1 differs from the numbers these commands claim for themselves (5, 6, 14, 13 and 10), so
    // each must treat the loader as taken by someone else.
    SetVar(1701, 1);
    ASSERT_NE(Run("  " + line + "\n"), 0u);
    Frames(3);
    // A waiting command runs again every frame, so an operand with a side effect would count up to
    // 3 here if it were evaluated before the loader check.
    EXPECT_EQ(Var(5), 0u) << line;
    EXPECT_EQ(Var(1), 0u) << line;
    EXPECT_EQ(Calls(), Strings{}) << line;
  }
}

// Five failures in a row: frame 1 starts, frames 2 to 5 fail and retry, frame 6 fails for the
// fifth time, and frame 7 reports the disc error. Unlike imageload, these commands retry through
// DrawImageLoadRetry, so the start is recorded once.
TEST_F(SceneCommandTest, FailedReadsEndInTheDiscError) {
  struct Case {
    std::string line;
    std::string start, restart;
  };
  const Case cases[] = {
      {"effectload 1, 3", "DrawImageLoadStart(0, 0, 3)", "DrawImageLoadRetry()"},
      {"entryload 0, 1, 3", "DrawImageLoadStart(4, 1, 3)", "DrawImageLoadRetry()"},
      {"pictureload 3", "DrawImageLoadStart(28, 1, 3)", "DrawImageLoadRetry()"},
  };
  for (const auto& c : cases) {
    Clean();
    loader.disc_errors = 0;
    SetVar(1850, 4);
    fake.Answer(Callee::DrawImageLoadUpdate, {2, 2, 2, 2, 2});
    ASSERT_NE(Run("  " + c.line + "\n"), 0u);
    Frames(6);
    EXPECT_EQ(loader.disc_errors, 0) << c.line;
    Frames(1);
    EXPECT_EQ(loader.disc_errors, 1) << c.line;
    // Five more frames must not report again; the thread stays where it is instead of going on
    // without its picture.
    Frames(5);
    EXPECT_EQ(loader.disc_errors, 1) << c.line;
    EXPECT_EQ(Var(1), 0u) << c.line;
    EXPECT_EQ(Count(c.start), 1u) << c.line;
    EXPECT_EQ(Count(c.restart), 4u) << c.line;
    // Given up: the loader stays taken.
    EXPECT_NE(Var(1701), 0u) << c.line;
    EXPECT_TRUE(Flag(1820)) << c.line;
    EXPECT_EQ(Word(gImageLoadBusy), 1u) << c.line;
  }
}

TEST_F(SceneCommandTest, EntryLoadWaitsForItsLoadOfAnotherPicture) {
  // The child thread starts picture 6 in its first turn; the parent's picture 5 waits for it.
  SetVar(1850, 4);
  SetVar(1851, 5);
  fake.Answer(Callee::DrawImageLoadUpdate, {0, 1, 0, 1});
  // Both threads use the same command and so the same loader number; only the picture number tells
  // whose load is running. The goto keeps the parent from running on into the child's code.
  ASSERT_NE(Run("  spawn 1, 0, second\n  entryload 0, 1, 5\n  = var[20] = 1\n  goto idle\nsecond:\n"
                "  entryload 0, 2, 6\n  = var[21] = 1\n"),
            0u);
  Frames(6);
  EXPECT_EQ(Var(20), 1u);
  EXPECT_EQ(Var(21), 1u);
  // The start of picture 5 has to come after both polls of picture 6. If the parent took the
  // running load for its own, its start would be missing and entry 0 would show a picture that was
  // never read.
  EXPECT_EQ(Calls(), (Strings{"DrawImageLoadStart(5, 1, 6)", "DrawImageLoadUpdate()", "DrawImageLoadUpdate()",
                              "DrawImageLoadStart(4, 1, 5)", "DrawImageLoadUpdate()", "DrawImageLoadUpdate()"}));
  EXPECT_EQ(Var(2629), 6u);
  EXPECT_EQ(Var(2609), 5u);
}

// Every variable starts out different, so after an exchange its value tells where it came from:
// variable 2400 holding 3420 came from 2420. Masks 1 and 2 are effects 0 and 1; 16 and 128 are
// entries 4 and 7, with records at 2680 and 2740.
TEST_F(SceneCommandTest, LayerExchanges) {
  Pattern();
  // One flag of each tested pair is cleared so that an exchange can be seen; with both set,
  // trading them would change nothing.
  SetFlag(2400, false);
  SetFlag(2414, false);
  SetFlag(2444, false);
  ASSERT_NE(Run("  effectswap 1, 2\n  entryswap 16, 128\n  selector 0, 2, 8, 3\n  selector 7, 0x12, 3, 1\n"), 0u);
  Frames(1);
  ASSERT_EQ(Var(1), 1002u);
  EXPECT_TRUE(Flag(2400));
  EXPECT_FALSE(Flag(2401));
  // Only words 0 to 12 of an effect record trade places; 13 to 19 stay with the layer. For entries
  // the limit is word 15.
  for (uint32_t w = 0; w <= 12; ++w) {
    EXPECT_EQ(Var(2400 + w), 2420 + w + 1000) << w;
    EXPECT_EQ(Var(2420 + w), 2400 + w + 1000) << w;
  }
  for (uint32_t w = 13; w < 20; ++w) EXPECT_EQ(Var(2400 + w), 2400 + w + 1000) << w;
  EXPECT_EQ(Var(1800), 2801u);
  // The sizes move with the textures: 2582 now has the second effect's width and 2585 the first
  // one's height.
  EXPECT_EQ(Var(2582), 3584u);
  EXPECT_EQ(Var(2585), 3583u);
  EXPECT_EQ(Var(1200), 2200u);  // the offsets stay
  EXPECT_TRUE(Flag(2414));
  EXPECT_FALSE(Flag(2417));
  EXPECT_FALSE(Flag(2444));  // not exchanged
  for (uint32_t w = 0; w <= 15; ++w) EXPECT_EQ(Var(2680 + w), 2740 + w + 1000) << w;
  for (uint32_t w = 16; w < 20; ++w) EXPECT_EQ(Var(2680 + w), 2680 + w + 1000) << w;
  EXPECT_EQ(Var(1854), 2857u);
  EXPECT_EQ(Var(1857), 2854u);
  // The operands pack as (3 << 8) + (2 << 4) + 8 = 0x328. In the second word the slot 0x12 gives
  // 0x120, and 0x100 + 0x120 + 3 = 0x223; joining the fields with OR would give 0x123 instead. A
  // first operand of 0 selects variable 2580, and 7 selects 2581.
  EXPECT_EQ(Var(2580), 0x328u);
  EXPECT_EQ(Var(2581), 0x223u);  // a slot wider than its field carries into the placement

  // Either order, and twice leaves all as it was.
  Clean();
  Pattern();
  ASSERT_NE(Run("  effectswap 8, 4\n  effectswap 4, 8\n  entryswap 1, 2\n  entryswap 1, 2\n"), 0u);
  Frames(1);
  for (uint32_t n = 2; n < 3200; ++n) ASSERT_EQ(Var(n), n + 1000) << n;

  // A layer mask must be exactly one bit within range: 3 has two, 0 has none, 16 lies past the
  // four effects and 256 past the eight entries. The thread ends before its mark, so variable 1
  // keeps 1001 and neither record has moved.
  for (const std::string line : {"effectswap 3, 1", "effectswap 1, 16", "entryswap 0, 1", "entryswap 256, 1"}) {
    Clean();
    Pattern();
    LogCapture log("script");
    ASSERT_NE(Run("  " + line + "\n"), 0u);
    Frames(1);
    EXPECT_EQ(Var(1), 1001u) << line;
    EXPECT_EQ(log.Lines(), 1u) << line;
    EXPECT_EQ(Var(2400), 3400u) << line;
    EXPECT_EQ(Var(2600), 3600u) << line;
  }
}

TEST_F(SceneCommandTest, LayerCopies) {
  SetVar(1800, 30);
  SetVar(1802, 31);
  SetVar(2407, 77);
  SetVar(1850, 40);
  SetVar(1851, 41);
  SetVar(2609, 0xF0000000);
  // Both commands copy from the first layer to the second: effect 0 to effect 2, entry 0 to entry
  // 1. The picture word goes along with the pixels, so a later load of the same picture knows that
  // it is already there.
  ASSERT_NE(Run("  effectcopy 1, 4\n  partsmesh 1, 2\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), (Strings{"DrawSlotCopy(30, 31, 0, 0, 0, 0, 0, 0)", "DrawSlotCopy(40, 41, 0, 0, 0, 0, 0, 0)",
                              "ScenePartsSetMesh(40, 41)"}));
  EXPECT_EQ(Var(2447), 77u);
  EXPECT_EQ(Var(2629), 0xF0000000u);
}

TEST_F(SceneCommandTest, PartTableLoad) {
  SetWord(gScriptPartsSlot, 6);
  SetWord(gScriptPartsEntry, 3);
  loader.polls = {1, 0};
  // The part table is read into the image buffer, so this load needs the loader as much as a
  // picture does. The fake records addresses as signed numbers, hence the casts below.
  uint32_t buffer = Word(gDrawImageBuffer);
  ASSERT_NE(Run("  partsload\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"SoundLoadBankEntry(1, 3, " + std::to_string(int32_t(buffer)) + ")"});
  EXPECT_EQ(Var(1701), 10u);
  // Flag 1222 is raised in addition to the general load flag and must drop together with it.
  EXPECT_TRUE(Flag(1222) && Flag(1820));
  Frames(1);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls().back(), "ScenePartsSet(6, " + std::to_string(int32_t(buffer)) + ")");
  EXPECT_FALSE(Flag(1222) || Flag(1820));
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_EQ(Var(1702), 4u);

  // An entry past the bank ends the thread before any read.
  Clean();
  // With 100 as the entry, the check has to come before the read and before the loader is taken;
  // otherwise a dead thread would hold it.
  SetWord(gScriptPartsEntry, 100);
  LogCapture log("script");
  uint32_t t = Run("  partsload\n");
  Frames(1);
  EXPECT_FALSE(Live(t));
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_EQ(Calls(), Strings{});
}

// Each line has one operand out of range or a mask that is not a single valid bit. mapload 1, 2,
// 98 fails on its third read: it needs entries 98, 99 and 100, and 100 is refused for the other
// loads too.
TEST_F(SceneCommandTest, BadTargetsEndTheThreadBeforeAnyCall) {
  for (const std::string line :
       {"effectload 200, 3", "effectload 3200 + 1, 3", "effectload 1, 100", "entryload 0, 1, 100", "pictureload -1",
        "effectfill 200, 0", "effectcopy 1, 3", "partsmesh 1, 0", "mapload 1, 3, 0", "mapload 1, 2, 98",
        "mapmasks 1, 16", "scrolllayer 0, 1, 3, 1", "queue 4, 1, 3200", "seen 1200"}) {
    Clean();
    LogCapture log("script");
    uint32_t t = Run("  " + line + "\n");
    Frames(2);
    EXPECT_FALSE(Live(t)) << line;
    EXPECT_EQ(log.Lines(), 1u) << line;
    EXPECT_EQ(Calls(), Strings{}) << line;
    // The loader must still be free, or every later load would wait for a thread that no longer
    // exists.
    EXPECT_EQ(Var(1701), 0u) << line;
  }
  // A texture slot variable holding a bad slot is caught too.
  Clean();
  SetVar(1800, 500);
  uint32_t t = Run("  effectfill 1, 0\n");
  Frames(1);
  EXPECT_FALSE(Live(t));
}

TEST_F(SceneCommandTest, QueueListBurstAndPairCommands) {
  struct Case {
    std::string line;
    Strings calls;
  };
  // Operands are passed on in order and unchanged. A subcommand number without a meaning, such as
  // queue 6 or mapview 3, makes no call and lets the thread go on.
  const Case cases[] = {
      {"queue 0", {"SceneQueueReset()"}},
      {"queue 2, 5", {"SceneQueueRun()", "SceneQueueRemainingMask(5)"}},
      {"queue 3", {"SceneQueueRun()"}},
      {"queue 5, 1, 2, 3, 4, 5, 6, 7", {"SceneQueueAdd(1, 2, 3, 4, 5, 6, 7)"}},
      {"queue 6", {}},
      {"mapview 0", {"SceneMapViewReset()"}},
      {"mapview 1", {"SceneMapViewUpdate()"}},
      {"mapview 3", {}},
      {"wavelist 0", {"SceneListAClear()"}},
      {"wavelist 1, 1, 2, 3, 4, 5", {"SceneListAAdd(1, 2, 3, 4, 5)"}},
      {"wavelist 2", {"SceneListBClear()"}},
      {"wavelist 3, 1, 2, 3, 4, 5", {"SceneListBAdd(1, 2, 3, 4, 5)"}},
      {"wavelist 4, 1, 2, 3, 4, 5, 6", {"SceneListASet(1, 2, 3, 4, 5, 6)"}},
      {"wavelist 5, 1, 2, 3, 4, 5, 6", {"SceneListBSet(1, 2, 3, 4, 5, 6)"}},
      {"wavelist 6", {}},
      {"burst 12", {"SceneBurstStart(12)"}},
  };
  for (const auto& c : cases) {
    Clean();
    ASSERT_NE(Run("  " + c.line + "\n"), 0u) << c.line;
    Frames(1);
    EXPECT_EQ(Calls(), c.calls) << c.line;
    EXPECT_EQ(Var(1), 1u) << c.line;
  }

  // The map view's refresh ends the turn.
  Clean();
  ASSERT_NE(Run("  mapview 2\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"SceneMapViewRefresh()"});
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);

  // The queue wait steps every queue once a frame until the named ones are empty; while the
  // player skips it does nothing and goes on.
  Clean();
  // One answer a frame: 3 and 1 still have queues left, 0 ends the wait on the third frame. The
  // queues are stepped before each look, hence three runs.
  fake.Answer(Callee::SceneQueueRemainingMask, {3, 1, 0});
  ASSERT_NE(Run("  queue 2, 3\n"), 0u);
  Frames(2);
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Count("SceneQueueRun()"), 3u);
  Clean();
  SetWord(gSkipActive, 1);
  ASSERT_NE(Run("  queue 2, 3\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls(), Strings{});

  // The queue's list is a label of the own file; its remaining mask goes to a variable.
  Clean();
  fake.Answer(Callee::SceneQueueRemainingMask, {0x55});
  ASSERT_NE(Run("  queue 1, 9, L0\n  queue 4, 6, 77\n"), 0u);
  Frames(1);
  // The label's address depends on where the script was put, so it is looked up here instead of
  // being written into the expected call.
  uint32_t label = env.Call(ScriptLabelAddress, 0u, 0u).u32();
  EXPECT_EQ(Calls(),
            (Strings{"SceneQueueLoadMask(9, " + std::to_string(int32_t(label)) + ")", "SceneQueueRemainingMask(6)"}));
  EXPECT_EQ(Var(77), 0x55u);

  // Scroll layers and pair words.
  Clean();
  SetVar(3090, 5);
  SetVar(3179, 9);
  ASSERT_NE(Run("  scrolllayer 0, 5, 4, 128\n  scrolllayer 3, 0, 3, 3\n  scrolllayer 4, var[9] = 1, 1, 1\n"
                "  entrypair 0, 3, 5\n  entrypair 1\n  entrypair 2, 1, 2\n  entrypair 3\n"),
            0u);
  Frames(1);
  // Masks are stored as bit numbers: 4 is bit 2 and 128 is bit 7, so the word is 0x50207. Layer
  // 3's word lies 60 further on, at 3090, and its masks of 3 would be refused if the layer were
  // being switched on.
  EXPECT_EQ(Var(3030), (5u << 16) + (2u << 8) + 7u);
  EXPECT_EQ(Var(3090), 0u);  // switched off whatever the masks
  EXPECT_EQ(Var(9), 1u);     // a layer above 3: evaluated, nothing written
  EXPECT_EQ(Var(3178), 0u);
  // The pair 1, 2 packs as 1 + (2 << 8) = 0x201 and replaces the 9; entrypair 3, run after it,
  // leaves the word alone.
  EXPECT_EQ(Var(3179), 0x201u);
  EXPECT_EQ(Var(1), 1u);
}

// mapload 1, 2, 10 reads picture 10 into entry 0's slot, picture 11 into entry 1's slot and then
// bank entry 12 as the map data, one after the other while holding the loader throughout.
TEST_F(SceneCommandTest, MapLoadInThreeReads) {
  SetVar(1850, 4);
  SetVar(1851, 5);
  uint32_t buffer = Word(gDrawImageBuffer);
  // Fills 64 KB of the read buffer with a known byte, so that the copy into the map data can be
  // recognised at the end.
  std::memset(rex::GuestHost(base, buffer), 0xAB, 0x10000);
  fake.Answer(Callee::DrawImageLoadUpdate, {1, 2, 1});
  loader.polls = {1, 0};
  ASSERT_NE(Run("  mapload 1, 2, 10\n"), 0u);
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"DrawImageLoadStart(4, 0, 10)"});
  // 0xF0000000 in a picture word marks the layer as used by the map. Both entries are marked as
  // soon as the first read starts.
  EXPECT_EQ(Var(2609), 0xF0000000u);
  EXPECT_EQ(Var(2629), 0xF0000000u);
  EXPECT_EQ(Var(2560), 10u);
  EXPECT_EQ(Var(2561), 1u);
  EXPECT_EQ(Var(2562), 2u);
  EXPECT_EQ(Var(1701), 13u);
  EXPECT_EQ(Word(gImageLoadBusy), 1u);
  Frames(4);  // the first picture in; the second fails once, then is in; the data read started
  EXPECT_EQ(Calls(), (Strings{"DrawImageLoadStart(4, 0, 10)", "DrawImageLoadUpdate()", "DrawImageLoadStart(5, 0, 11)",
                              "DrawImageLoadUpdate()", "DrawImageLoadRetry()", "DrawImageLoadUpdate()",
                              "SoundLoadBankEntry(0, 12, " + std::to_string(int32_t(buffer)) + ")"}));
  EXPECT_EQ(Var(1701), 13u) << "held between the reads";
  EXPECT_EQ(Var(1), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(Calls().back(), "SceneMapSetHeader(4, 5)");
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1820));
  EXPECT_EQ(Var(1702), 4u);
  EXPECT_EQ(Word(gImageLoadBusy), 0u);
  // The last word of the 64 KB: only a copy of the full length reaches it.
  EXPECT_EQ(env.Read32(gSceneMapData.addr + 0xFFFC), 0xABABABABu);
}

// The map's life after loading: mask layers are claimed, blits fill its two sides, the sides are
// exchanged, and the release gives the layers back. The marks in variables 30 to 33 show which
// commands end the thread's turn.
TEST_F(SceneCommandTest, MapMasksBlitsAndRelease) {
  // Released with no map: nothing changes.
  Pattern();
  SetVar(2560, 0xFFFF);
  ASSERT_NE(Run("  maprelease\n"), 0u);
  Frames(1);
  for (uint32_t n = 2; n < 3200; ++n) ASSERT_EQ(Var(n), n == 2560 ? 0xFFFFu : n + 1000) << n;

  Clean();
  Pattern();
  ASSERT_NE(
      Run("  mapmasks 2, 8\n  = var[30] = 1\n  mapblit 0, 1, 3, 0\n  = var[31] = 1\n"
          "  mapblit 1, 0, 0, 0, 16, 32, 64, 48\n  = var[32] = 1\n  mapblit 2\n  mapblit 2\n  = var[33] = var[2570]\n"
          "  mapblit 2\n"),
      0u);
  Frames(1);
  EXPECT_EQ(Calls(), Strings{"SceneMaskFill(2, 8)"});
  EXPECT_EQ(Var(30), 1030u) << "the mask fill ends the turn";
  EXPECT_EQ(Var(2563), 2u);
  EXPECT_EQ(Var(2565), 8u);
  EXPECT_EQ(Var(2427), 0xF0000000u);
  EXPECT_EQ(Var(2467), 0xF0000000u);
  for (uint32_t n : {2566u, 2567u, 2570u, 2571u, 2574u, 2575u, 2576u, 2577u}) EXPECT_EQ(Var(n), 0u) << n;
  for (uint32_t n : {2568u, 2569u, 2572u, 2573u}) EXPECT_EQ(Var(n), 0xFFFFu) << n;
  fake.calls.clear();
  Frames(1);
  EXPECT_EQ(Calls(), (Strings{"SceneMapBlit(1, 0, 0, 0, 0)", "SceneMapRefresh(1, 3, 0)", "SceneMaskCompose(1)"}));
  EXPECT_EQ(Var(31), 1031u) << "the blit ends the turn";
  EXPECT_EQ(Var(2576), 3u);
  fake.calls.clear();
  Frames(1);
  EXPECT_EQ(Calls(), (Strings{"SceneMapBlit(0, 16, 32, 64, 48)", "SceneMaskCompose(0)"}));
  // The four values land in separate words for side 0: 16 in 2570, 32 in 2566, 64 in 2572 and 48
  // in 2568.
  EXPECT_EQ(Var(2570), 16u);
  EXPECT_EQ(Var(2566), 32u);
  EXPECT_EQ(Var(2572), 64u);
  EXPECT_EQ(Var(2568), 48u);
  Frames(1);
  EXPECT_EQ(Var(33), 16u) << "twice leaves the words";
  EXPECT_EQ(Var(1), 1002u) << "the exchange does not end the turn";
  // An odd number of exchanges shows the move: 16 went from 2570 to its neighbour 2571, while the
  // 3 went two words down, from 2576 to 2574.
  EXPECT_EQ(Var(2571), 16u);
  EXPECT_EQ(Var(2570), 0u);
  EXPECT_EQ(Var(2576), 0u);
  EXPECT_EQ(Var(2574), 3u);

  // The release frees the slots' and entries' words and the map record.
  Clean();
  // Sets up the map record by hand: entry masks 1 and 2, effect masks 2 and 8. The release has to
  // find the four picture words 2609, 2629, 2427 and 2467 from these masks alone.
  SetVar(1851, 9);
  SetVar(2560, 10);
  SetVar(2561, 1);
  SetVar(2562, 2);
  SetVar(2563, 2);
  SetVar(2565, 8);
  for (uint32_t n : {2427u, 2467u, 2609u, 2629u}) SetVar(n, 0xF0000000);
  ASSERT_NE(Run("  maprelease\n"), 0u);
  Frames(1);
  EXPECT_EQ(Var(1), 1u);
  for (uint32_t n : {2427u, 2467u, 2609u, 2629u, 2560u, 2568u, 2569u, 2572u, 2573u}) EXPECT_EQ(Var(n), 0xFFFFu) << n;
  for (uint32_t n : {2561u, 2562u, 2563u, 2565u}) EXPECT_EQ(Var(n), 0u) << n;
  // The second entry's texture slot, 9 from variable 1851, is remembered when the map goes.
  EXPECT_EQ(Word(gScriptMapSlots, 1), 9u);
}

}  // namespace
}  // namespace quarn::test
