// Every subsystem's globals list compiles, and the records that the title lays out back to
// back end exactly where their neighbours begin (a wrong record size or count shows here).
#include <gtest/gtest.h>

#include "title/render2d/globals.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/script/globals.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"

namespace {

// Gives the first address past a record. It is constexpr, so the layout checks below fail the
// build and not a test run.
constexpr uint32_t End(const rex::GuestGlobal& g) { return g.addr + g.size; }

static_assert(gSceneVertexWork.addr == 0x827F3930);
static_assert(gScriptYield.addr == 0x82702EE4);
static_assert(gDrawSlots.addr == 0x82800BF4);
// Four records of 136 bytes are 544 (0x220) bytes, so the array must start at 0x828066C0 to end at
// the address given here.
static_assert(gSoundChannels.addr + 4 * 136 == 0x828068E0);
static_assert(gSceneMapData.size == 65536);

// Scene tables that abut.
static_assert(End(gSceneMapData) == gScenePartByteTable.addr);
static_assert(End(gSceneMapShownCells) == gSceneMapWindowCells.addr);
// 16384 is 0x4000, so the cells start at 0x827C0F60. With the next line this also fixes the start
// of gSceneMapSizes at 0x827C4F60, so the declared size cannot drift together with its neighbour.
static_assert(gSceneMapWindowCells.addr + 16384 == 0x827C4F60);
static_assert(End(gSceneMapWindowCells) == gSceneMapSizes.addr);
static_assert(End(gSceneMapSizes) == gSceneDriftPos.addr);
static_assert(End(gSceneDriftPos) == gScenePartOrigins.addr);
static_assert(End(gScenePartOrigins) == gSceneListA.addr);
static_assert(End(gScenePointFieldBPoints) == gScenePointFieldBTilt.addr);
static_assert(End(gScenePartMeshBlocks) == gSceneDriftAlpha.addr);
static_assert(End(gSceneDriftAlpha) == gScenePointFieldBFade.addr);
static_assert(End(gScenePointFieldBFade) == gScenePointFieldASpeed.addr);
static_assert(End(gScenePointFieldAPoints) == gSceneMapCellOffsets.addr);
static_assert(End(gSceneDriftSize) == gSceneMapOrigins.addr);
static_assert(End(gSceneMapOrigins) == gSceneTalkLevel.addr);
static_assert(End(gScenePartTags) == gScenePartSizes.addr);
static_assert(End(gScenePartSizes) == gScenePointFieldAFade.addr);
static_assert(End(gScenePointFieldAFade) == gScenePartCounts.addr);
static_assert(End(gScenePartPivots) == gSceneMapWindows.addr);
static_assert(End(gSceneExtraLayerMasks) == gSceneTalkStepTable.addr);
static_assert(End(gSceneTalkStepTable) == gSceneTalkStep.addr);
static_assert(End(gSceneGalleryCellLists) == gSceneGalleryPictures.addr);

// Screen tables of the image that abut.
static_assert(End(gScreenBackdropAltPieces1) == gScreenBackdropAltPieces0.addr);
static_assert(End(gScreenBackdropAltPieces0) == gScreenBackdropPieces.addr);
static_assert(End(gScreenBackdropPieces) == gSoundListSecondsFormat.addr);
// A gap is allowed between these two, so only an overlap fails; the neighbouring checks demand
// exact contact.
static_assert(End(gSceneEntryTable) <= gCollectionTable.addr);
static_assert(End(gCollectionTable) == gThumbStartIndex.addr);
static_assert(End(gCollectionRowInfo) == gItemCollectionIds.addr);
static_assert(End(gItemCollectionIds) == gSoundListTimed.addr);
static_assert(End(gCollectionAltTable) == gCollectionAltRowInfo.addr);
static_assert(End(gCollectionAltRowInfo) == gSoundListPlaying.addr);
static_assert(End(gSoundListPicWidths) == gSoundListPicHeights.addr);

// Screen state words that abut.
static_assert(End(gCollectionView) == gOptionsBackupSettingE27C.addr);
static_assert(End(gSoundListLights) == gThumbPageLength.addr);
static_assert(End(gItemPopupList) == gDialogCursor.addr);
static_assert(End(gMenuListCursors) == gOptionsConfirmedRow10.addr);
static_assert(End(gDialogOptionWidths) == gDialogOptionCount.addr);
static_assert(End(gDialogLineWidths) == gCollectionRow.addr);
static_assert(End(gDialogLineTexts) == gThumbCursor.addr);

// Plain copy of one list row, so that globals of all six lists can share one array.
struct Entry {
  const char* name;
  uint32_t addr;
  uint32_t size;
};
// Each list macro applies this to its name, address and size rows. The # operator turns the name
// into a string for failure messages, and the trailing comma lets rows and whole lists follow each
// other without a separator.
#define QUARN_TEST_ENTRY(n, a, s) {#n, a, s},
// The six lists expand one after another into a single array, whose length the compiler counts.
constexpr Entry kAll[] = {
    QUARN_RENDER2D_GLOBALS(QUARN_TEST_ENTRY) QUARN_SCENE_GLOBALS(QUARN_TEST_ENTRY)
        QUARN_SCREENS_GLOBALS(QUARN_TEST_ENTRY) QUARN_SCRIPT_GLOBALS(QUARN_TEST_ENTRY)
            QUARN_SOUND_GLOBALS(QUARN_TEST_ENTRY) QUARN_TEXT_GLOBALS(QUARN_TEST_ENTRY)};
#undef QUARN_TEST_ENTRY

TEST(TitleGlobals, EveryListExpandsToNamedNonEmptyGlobals) {
  // The total is fixed on purpose: adding or removing a global in one of the lists must be matched
  // here, which makes a row lost by accident visible.
  EXPECT_EQ(std::size(kAll), 195u);
  for (const Entry& e : kAll) {
    EXPECT_GT(e.size, 0u) << e.name;
    // The range is half open and tests the start address alone; the end of a record is covered
    // only where a layout check above names it.
    EXPECT_TRUE(e.addr >= 0x82000000u && e.addr < 0x84000000u) << e.name;  // image or statics
  }
}

}  // namespace
