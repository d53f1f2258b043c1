// The sample's extras played through the real program (the built image and data, the offscreen GL
// plug-in, the audio capture, the pad): the item a branch awards and its pop-up, the Extras list
// of the title menu, the collection showing the item, the statistics and the sound list, each
// checkpoint keyed to the script's variable 10 and compared with its picture in reference/.
//
// QUARN_UPDATE_REFERENCES=1 writes the pictures seen as the new references.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/sample/checkpoint.h"
#include "tests/e2e/sample/sample_game.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "tools/quarn_data/image_codec.h"

// Mesa's software GL keeps compiler blocks until exit that no suppression can name.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// What the extras' script shows (variable 10) and the Extras menu's entries.
constexpr uint32_t kExtrasList = SampleGame::kExtrasList, kRecordsList = SampleGame::kRecordsList,
                   kDataList = SampleGame::kDataList, kCollection = 41, kStatistics = 42, kSoundList = 43,
                   kGalleryGrid = 44, kViewer = 45, kTheatre = 16;
enum ExtrasEntry : uint32_t {
  kGallery = SampleGame::kExtrasGallery,
  kSounds = SampleGame::kExtrasSounds,
  kCollectionEntry = SampleGame::kExtrasCollection,
  kStatisticsEntry = SampleGame::kExtrasStatistics,
  kTheatreEntry = SampleGame::kExtrasTheatre,
  kBack = SampleGame::kExtrasBack,
};
// The items the branches award: 12 on the sea path, 13 in the woods; item n is flag 2510 + n and
// its collection entry, id 2700 + 4 (n - 20), is byte id - 2600 of the collection.
constexpr uint32_t kSeaItem = 12, kWoodsItem = 13, kSeaEntry = 68, kWoodsEntry = 72;

class ExtrasTest : public GuestTest {
 protected:
  void SetUp() override {
    SampleGame::LoadImage(env);
    ASSERT_NO_FATAL_FAILURE(game.Open());
    ASSERT_EQ(game.init_result(), 1u);
  }

  void Reach(uint32_t part, const char* name) {
    ASSERT_TRUE(game.RunTo(part)) << "frame " << game.frame() << ": " << name << " never came;" << game.State();
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
  }
  void Tap(uint8_t button) {
    game.Tap(button);
    for (int f = 0; f < 4; ++f) game.Frame();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) game.Frame();
  }

  // `own`: the reference is this test's (another test's is only compared with).
  void Checkpoint(const std::string& name, bool own = true) { ExpectLikeReference(game, name, kTolerance, {}, own); }

  // The logo skipped, A on the title card: the title menu, its cursor on `entry`, taken.
  void TakeTitleMenu(uint32_t entry) {
    constexpr uint32_t kVarMenuCursor = 1740;
    if (game.Var(kSampleVarPart) != kSampleTitle) {
      ASSERT_NO_FATAL_FAILURE(Reach(kSampleLogo, "the logo"));
      Tap(SDL_CONTROLLER_BUTTON_A);
      ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
    }
    Tap(SDL_CONTROLLER_BUTTON_A);
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
    for (int i = 0; i < 8 && game.Var(kVarMenuCursor) != entry; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(game.Var(kVarMenuCursor), entry);
    Tap(SDL_CONTROLLER_BUTTON_A);
  }
  // The Extras list open (compared first with `checkpoint`): the entry taken on its list.
  void TakeExtras(uint32_t entry, bool checkpoint = false) {
    if (checkpoint) {
      ASSERT_NO_FATAL_FAILURE(Reach(kExtrasList, "the Extras list"));
      Checkpoint("extras_list", false);
    }
    ASSERT_TRUE(game.TakeExtras(entry)) << "frame " << game.frame() << ": the Extras menu did not take " << entry;
  }
  // Pages read with A until the answer `answer` of the choice is taken.
  void PlayToBranch(uint32_t answer) {
    ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(0));
    constexpr uint32_t kDialog = 11;
    ASSERT_NO_FATAL_FAILURE(Reach(kDialog, "the new game's dialog"));
    Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);  // Yes
    Tap(SDL_CONTROLLER_BUTTON_A);
    for (uint32_t page : {kSamplePage1, kSamplePage2, kSamplePage3}) {
      ASSERT_NO_FATAL_FAILURE(Reach(page, "a page"));
      Tap(SDL_CONTROLLER_BUTTON_A);
      ASSERT_TRUE(game.RunToRevealed());
      Tap(SDL_CONTROLLER_BUTTON_A);
    }
    ASSERT_NO_FATAL_FAILURE(Reach(kSampleChoice, "the choice"));
    for (uint32_t i = 0; i <= answer; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // from no cursor
    Tap(SDL_CONTROLLER_BUTTON_A);
  }

  uint32_t Word(const rex::GuestGlobal& g) { return env.Read32(g.addr); }
  uint8_t CollectionByte(uint32_t i) { return rex::GuestRead8(base, env.Read32(gCollectionBytes.addr) + i); }
  bool Audible(int frames) {
    game.TakeSoundPower();
    double power = 0;
    for (FrameBudget b(frames); power <= kAudible && b.More();) {
      game.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      power = game.TakeSoundPower();
    }
    return power > kAudible;
  }

  static constexpr int kSettleFrames = 20;
  static constexpr int kTolerance = 6;
  static constexpr double kAudible = 1e-5;

  SampleGame game{env};
};

// The sea path awards the ship's lantern once its night has passed: its pop-up slides in over the closing
// picture and the collection of every game keeps it; the Extras list's Collection shows it found with the cursor on it
// and the woods' key not found; the statistics show the play time and the text read.
TEST_F(ExtrasTest, TheItemFoundOnTheSeaPathIsInTheCollection) {
  ASSERT_NO_FATAL_FAILURE(PlayToBranch(0));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleSea, "the sea path"));
  EXPECT_FALSE(game.Flag(2510 + kSeaItem)) << "found before the page was read";
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunToRevealed());
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  EXPECT_TRUE(game.Flag(2510 + kSeaItem));
  EXPECT_FALSE(game.Flag(2510 + kWoodsItem));
  EXPECT_EQ(Word(gItemPopupCount), 1u);
  EXPECT_EQ(game.Var(1743), kSeaItem);  // a new entry of the collection
  Checkpoint("extras_item");
  EXPECT_EQ(CollectionByte(kSeaEntry), 2);  // known: an item that refers to it was found
  EXPECT_EQ(CollectionByte(kWoodsEntry), 0);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));

  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kCollectionEntry, true));
  ASSERT_NO_FATAL_FAILURE(Reach(kCollection, "the collection"));
  EXPECT_EQ(Word(gCollectionTop) + Word(gCollectionRow), kSeaEntry) << "the cursor is not on the item's entry";
  EXPECT_EQ(Word(gCollectionColumn), 0u);
  Checkpoint("extras_collection");
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the grid takes the d-pad
  EXPECT_EQ(Word(gCollectionTop) + Word(gCollectionRow), kSeaEntry + 1);
  // Y: the short table (the alternative one, 10 columns), drawn by its own frame; Y again back.
  constexpr uint32_t kShortTable = 82, kAltTableKind = 2, kPersistentKind = 1;
  Tap(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(game.Var(kSampleVarPart), kShortTable);
  EXPECT_EQ(Word(gCollectionKind), kAltTableKind);
  EXPECT_EQ(Word(gCollectionColumns), 10u);
  Frames(kSettleFrames);
  Checkpoint("extras_collection_table");
  Tap(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(Word(gCollectionKind), kPersistentKind);
  EXPECT_EQ(game.Var(kSampleVarPart), kCollection);
  Tap(SDL_CONTROLLER_BUTTON_B);

  // Back on the Records list.
  ASSERT_TRUE(game.TakeRecords(kStatisticsEntry)) << "frame " << game.frame();
  ASSERT_NO_FATAL_FAILURE(Reach(kStatistics, "the statistics"));
  EXPECT_GT(game.Var(990), 0u);
  env.Write32(env.Read32(gScriptVars.addr) + 4 * 990, 3725);  // the clock shows 1 h 2 min 5 s, whatever ran
  Frames(2);
  Checkpoint("extras_statistics");
  Tap(SDL_CONTROLLER_BUTTON_B);

  ASSERT_NO_FATAL_FAILURE(Reach(kRecordsList, "the Records list again"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kBack));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu again"));
}

// The Extras menu is the menu overlay's lists. The main list folds as the Extras list unfolds;
// its Records opens the two-button picture list while the device holds none of the game's data,
// and the picture changes with the cursor. Once the options screen has written the settings,
// Records has Data in its middle, which opens Erase data and Back. B goes back a list at a time,
// to the title menu.
TEST_F(ExtrasTest, TheExtrasListsLeadToOneAnotherAndBack) {
  constexpr uint32_t kVarLayout = 1014, kVarAnimation = 1016, kVarListCursor = 1741, kVarMenuCursor = 1740;
  constexpr uint32_t kFlagDataOnDevice = 801, kOptions = 20;
  constexpr uint32_t kList3Shown = 10, kList4Shown = 12, kList4Changing = 14, kList0Shown = 6, kList1Shown = 8;
  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(Reach(kExtrasList, "the Extras list"));
  EXPECT_EQ(game.Var(kVarLayout), kList3Shown);
  EXPECT_EQ(game.Var(kVarListCursor), 0u);
  Checkpoint("extras_list");

  ASSERT_TRUE(game.ChooseOnList(kExtrasList, 2)) << "frame " << game.frame() << ": no Records";
  ASSERT_NO_FATAL_FAILURE(Reach(kRecordsList, "the Records list"));
  EXPECT_FALSE(game.Flag(kFlagDataOnDevice)) << "a new device holds data";
  EXPECT_EQ(game.Var(kVarLayout), kList4Shown);
  Checkpoint("extras_records");  // Collection and Statistics over the sea
  game.Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  for (FrameBudget b(60); !(game.Var(kVarLayout) == kList4Changing && game.Var(kVarAnimation) <= 8) && b.More();) {
    game.Frame();
  }
  ASSERT_EQ(game.Var(kVarAnimation), 8u) << "frame " << game.frame() << ": the picture does not change";
  Checkpoint("extras_records_change");  // the woods half over the sea
  Frames(kSettleFrames);
  EXPECT_EQ(game.Var(kVarLayout), kList4Shown);
  EXPECT_EQ(game.Var(kVarListCursor), 1u);  // Statistics
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kExtrasList, "the Extras list again"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu again"));

  // The options screen, closed, writes the settings to the device.
  for (int i = 0; i < 4 && game.Var(kVarMenuCursor) != 3; ++i) Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kOptions, "the options screen"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu after the options"));
  EXPECT_TRUE(game.Flag(kFlagDataOnDevice));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  ASSERT_EQ(game.Var(kVarMenuCursor), 2u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.ChooseOnList(kExtrasList, 2)) << "frame " << game.frame() << ": no Records";
  ASSERT_NO_FATAL_FAILURE(Reach(kRecordsList, "the Records list with Data"));
  EXPECT_EQ(game.Var(kVarLayout), kList0Shown);
  Checkpoint("extras_records_data");
  ASSERT_TRUE(game.ChooseOnList(kRecordsList, 1)) << "frame " << game.frame() << ": no Data";
  ASSERT_NO_FATAL_FAILURE(Reach(kDataList, "the Data list"));
  EXPECT_EQ(game.Var(kVarLayout), kList1Shown);
  EXPECT_EQ(game.Var(kVarListCursor), 0u);  // Erase data
  Checkpoint("extras_data");
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kRecordsList, "the Records list again"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kExtrasList, "the Extras list once more"));
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu at last"));
}

// The sound list from the Extras list: the title's music stops, A plays the second entry (heard),
// mode 0 ends it in silence, mode 3 goes on to the next entry, mode 2 plays the same on. The
// entries take the music pieces in turn (music 01, 0.8 s, then music 00); both loop, so an entry
// ends by time: its length and five seconds' grace in frames the list counts while it plays.
TEST_F(ExtrasTest, TheSoundListPlaysItsEntriesInEachMode) {
  constexpr uint32_t kPastTheEnd = 19200 * 60 / 24000 + 300 + 30;  // entry 1's end by time, and a half second
  auto play_while = [&](auto&& more, int most) {
    for (FrameBudget b(most); more() && b.More();) game.Frame();
  };
  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kSounds));
  ASSERT_NO_FATAL_FAILURE(Reach(kSoundList, "the sound list"));
  Checkpoint("extras_sounds");
  EXPECT_FALSE(Audible(30)) << "the title's music plays on";

  // Mode 0: the entry plays on past the piece's length, then stops.
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(Audible(120)) << "entry 1 is silent";
  EXPECT_EQ(Word(gSoundListPlaying), 1u);
  Frames(90);
  EXPECT_TRUE(Audible(20)) << "entry 1 fell silent at the piece's end";
  play_while([&] { return Word(gSoundListActive) != 0; }, 600);
  EXPECT_EQ(Word(gSoundListActive), 0u) << "mode 0 did not stop the entry at its end";
  Frames(60);  // its fade
  EXPECT_FALSE(Audible(20));

  // Mode 3 (Y three times): the end of entry 1 starts entry 2.
  for (int i = 0; i < 3; ++i) Tap(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(Word(gSoundListMode), 3u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(Audible(120));
  play_while([&] { return Word(gSoundListPlaying) == 1; }, 600);
  EXPECT_EQ(Word(gSoundListPlaying), 2u) << "mode 3 did not go on to the next entry";
  EXPECT_TRUE(Audible(120)) << "entry 2 is silent";

  // Mode 2 (Y again, wrapping to 0, then twice): entry 1 plays on past the end mode 0 gave it.
  Tap(SDL_CONTROLLER_BUTTON_X);
  for (int i = 0; i < 3; ++i) Tap(SDL_CONTROLLER_BUTTON_Y);
  EXPECT_EQ(Word(gSoundListMode), 2u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(Audible(120));
  play_while([&] { return Word(gSoundListFrames) < kPastTheEnd; }, 600);
  EXPECT_GE(Word(gSoundListFrames), kPastTheEnd);
  EXPECT_EQ(Word(gSoundListPlaying), 1u);
  EXPECT_NE(Word(gSoundListActive), 0u) << "mode 2 ended the entry";
  EXPECT_TRUE(Audible(120));

  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kBack));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu again"));
}

// The gallery before and after the first page: its first cell locked, then unlocked (the page
// marks its scene seen); A opens the cell's picture in the viewer, B closes it, B leaves.
TEST_F(ExtrasTest, TheGalleryOpensAPictureSeenInPlayInTheViewer) {
  auto seen = [&](uint32_t cell) { return rex::GuestRead16(base, gGallerySeen.addr + 2 * cell); };
  constexpr uint32_t kViewing = 3, kChoosing = 0;
  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kGallery));
  ASSERT_NO_FATAL_FAILURE(Reach(kGalleryGrid, "the gallery"));
  EXPECT_EQ(seen(0), 0u);
  Checkpoint("extras_gallery_locked");
  Tap(SDL_CONTROLLER_BUTTON_A);  // a locked cell opens nothing
  Frames(20);
  EXPECT_EQ(Word(gGalleryMode), kChoosing);
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kBack));

  // New game, the first page, then Title from the cursor menu.
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(11, "the new game's dialog"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSamplePage1, "the first page"));
  Tap(SDL_CONTROLLER_BUTTON_START);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleCursorMenu, "the cursor menu"));
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Tap(SDL_CONTROLLER_BUTTON_A);  // Title
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));

  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kGallery));
  ASSERT_NO_FATAL_FAILURE(Reach(kGalleryGrid, "the gallery again"));
  EXPECT_EQ(seen(0), 1u);
  EXPECT_EQ(Word(gGalleryCursor), 0u);
  Checkpoint("extras_gallery");
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunTo(kViewer)) << "frame " << game.frame() << ": the viewer never asked for its picture";
  for (FrameBudget b(120); Word(gGalleryMode) != kViewing && b.More();) game.Frame();
  ASSERT_EQ(Word(gGalleryMode), kViewing) << "frame " << game.frame();
  Frames(kSettleFrames);
  Checkpoint("extras_viewer");
  Tap(SDL_CONTROLLER_BUTTON_B);
  for (FrameBudget b(60); Word(gGalleryMode) != kChoosing && b.More();) game.Frame();
  EXPECT_EQ(Word(gGalleryMode), kChoosing) << "the viewer did not close";

  // Ada's figure, met on the same page: a multi-part picture, her sheet and part list loaded
  // into picture entry 0 (texture slot 4, the menu's base picture, which comes back after).
  constexpr uint32_t kFigureCell = 5;
  Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_EQ(Word(gGalleryCursor), kFigureCell);
  EXPECT_EQ(seen(kFigureCell), 1u);
  Tap(SDL_CONTROLLER_BUTTON_A);
  for (FrameBudget b(600); Word(gGalleryMode) != kViewing && b.More();) game.Frame();
  ASSERT_EQ(Word(gGalleryMode), kViewing) << "frame " << game.frame() << ": the figure never showed";
  EXPECT_EQ(game.Var(1106), 6u) << "not asked into the first set";
  Frames(kSettleFrames);
  Checkpoint("gallery_figure");
  Tap(SDL_CONTROLLER_BUTTON_A);  // the cell's other picture is not seen: back to the grid
  for (FrameBudget b(60); Word(gGalleryMode) != kChoosing && b.More();) game.Frame();
  EXPECT_EQ(Word(gGalleryMode), kChoosing) << "the viewer did not close";
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kBack));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu"));
  Checkpoint("title_menu", false);  // its base picture in slot 4 again
}

// The gallery's chart, a tile-map picture of 2048 by 1040, unlocked once a path is played: the
// woods path played, A on its cell loads the map (request 5) and composes its two halves into
// texture slots 2 and 3, the woods laid over the sea since their key was found. Opened again it
// goes to the other picture set (slots 0 and 1) from the map still loaded (request 10). Leaving
// the gallery releases the map.
TEST_F(ExtrasTest, TheGallerysChartIsATileMapOfThePathsPlayed) {
  constexpr uint32_t kViewing = 3, kChoosing = 0, kChartCell = 2;
  auto seen = [&](uint32_t cell) { return rex::GuestRead16(base, gGallerySeen.addr + 2 * cell); };
  // The cell last composed at (c, r) of texture slot t: its column and row bytes.
  auto shown = [&](uint32_t t, uint32_t c, uint32_t r) {
    uint32_t at = gSceneMapShownCells.addr + 0x4000 * t + 256 * r + 2 * c;
    return std::make_pair(int(rex::GuestRead8(base, at)), int(rex::GuestRead8(base, at + 1)));
  };
  auto open_chart = [&](const char* what) {
    Tap(SDL_CONTROLLER_BUTTON_A);
    for (FrameBudget b(600); Word(gGalleryMode) != kViewing && b.More();) game.Frame();
    ASSERT_EQ(Word(gGalleryMode), kViewing) << "frame " << game.frame() << ": " << what;
    EXPECT_EQ(game.Var(kSampleVarPart), kViewer);
    Frames(kSettleFrames);
  };
  auto close_viewer = [&] {
    Tap(SDL_CONTROLLER_BUTTON_B);
    for (FrameBudget b(60); Word(gGalleryMode) != kChoosing && b.More();) game.Frame();
    ASSERT_EQ(Word(gGalleryMode), kChoosing) << "the viewer did not close";
  };

  ASSERT_NO_FATAL_FAILURE(PlayToBranch(1));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleForest, "the woods"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(game.RunToRevealed());
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleClosing, "the closing picture"));
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card again"));
  ASSERT_TRUE(game.Flag(2510 + kWoodsItem));
  EXPECT_TRUE(Audible(120)) << "the second title card is silent";

  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kGallery));
  ASSERT_NO_FATAL_FAILURE(Reach(kGalleryGrid, "the gallery"));
  EXPECT_EQ(seen(kChartCell), 1u);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  ASSERT_EQ(Word(gGalleryCursor), kChartCell);
  Checkpoint("gallery_grid");

  ASSERT_NO_FATAL_FAILURE(open_chart("the chart never asked for its map"));
  EXPECT_EQ(game.Var(2560), 33u) << "the map is not loaded";
  EXPECT_EQ(shown(2, 10, 10), std::make_pair(10, 10)) << "the sea's tiles";
  EXPECT_EQ(shown(2, 100, 25), std::make_pair(52, 64 + 5)) << "the woods (sub-map 1) over the upper half";
  EXPECT_EQ(shown(3, 100, 32), std::make_pair(52, 64 + 44)) << "the woods over the lower half (its rows from 32)";
  EXPECT_EQ(shown(3, 127, 32), std::make_pair(79, 64 + 44));
  Checkpoint("gallery_chart");

  // Again, into the other set: the map is not read again, and the same picture shows.
  ASSERT_NO_FATAL_FAILURE(close_viewer());
  ASSERT_NO_FATAL_FAILURE(open_chart("the chart did not open again"));
  EXPECT_EQ(shown(0, 100, 25), std::make_pair(52, 64 + 5));
  EXPECT_EQ(shown(1, 10, 0), std::make_pair(10, 32 % 45));
  Checkpoint("gallery_chart", false);

  ASSERT_NO_FATAL_FAILURE(close_viewer());
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kExtrasList, "the Extras list again"));
  EXPECT_EQ(game.Var(2560), 0xFFFFu) << "the map was not released";
}

// The theatre from the Extras list, and back: the title menu still shows (the theatre ends the
// threads of its group as it leaves, the menus' among them).
TEST_F(ExtrasTest, TheTheatreLeadsBackToATitleMenuThatShows) {
  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kTheatreEntry));
  ASSERT_NO_FATAL_FAILURE(Reach(kTheatre, "the theatre"));
  constexpr uint32_t kVarTheatreState = 31, kHeld = 2;  // B leaves once the item holds still
  for (FrameBudget b(600); game.Var(kVarTheatreState) != kHeld && b.More();) game.Frame();
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitle, "the title card"));
  ASSERT_NO_FATAL_FAILURE(TakeTitleMenu(2));
  ASSERT_NO_FATAL_FAILURE(TakeExtras(kBack));
  ASSERT_NO_FATAL_FAILURE(Reach(kSampleTitleMenu, "the title menu again"));
  Checkpoint("title_menu", false);
}

}  // namespace
}  // namespace quarn::test
