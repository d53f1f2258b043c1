#pragma once
// Every title global in one table, gathered from each subsystem's own list, and the share of the
// statics region each subsystem places its address-less globals in. A subsystem's code includes
// its own globals.h; this header is for the checks that need them all.
//
// A new title/<sub>/globals.h is added here, to the includes and to the table.
#include <cstdint>

#include "rex/core/guest.h"
#include "title/pmw/globals.h"
#include "title/render2d/globals.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"

namespace quarn {

struct TitleGlobal {
  const char* subsystem;  // the folder under title/
  rex::GuestGlobal global;
  // Its words hold guest addresses (or handles) that the title follows: scripts may not write
  // them, since a moved pointer sends the title's unchecked accesses anywhere.
  bool pointers;
};

// The globals whose words the title follows as guest addresses, outside the middleware (whose
// records are all links, callbacks and handles, and are marked whole).
// clang-format off
inline constexpr rex::GuestGlobal kTitlePointerGlobals[] = {
    // shell: the game-state blocks, the save blocks and the title's tables of addresses
    gGameFlags, gScriptVars, gSeenTable, gMsgReadBits, gPackedLoadBuffer, gScriptFiles, gCollectionBytes,
    gNotifyListener, gMsgBoxButtons, gHistorySnapshots, gSlotThumbnails, gSaveFileBuffer, gSaveThumbnail,
    gCompletionTable,
    // render2d: image blocks, the slot table, the device, textures, shaders and the movie player
    gDrawImageBuffer, gDrawSlots, gDrawImageDecoded, gDrawDevice, gDrawCaptureTexture, gDrawThumbTexture,
    gDrawMoviePlayer, gDrawMovieVoice, gDrawVertexShaders, gDrawPixelShaders, gDrawPixelConstTables,
    gDrawShaderSources,
    // scene: work buffers, cell blocks and the tables of lists and handlers
    gSceneGalleryCellLists, gSceneEntryTable, gScenePartByteTable, gScenePartMeshBlocks, gSceneListWork,
    gSceneVertexWork, gSceneSpareBlock, gSceneShardCells,
    // screens: the dialog's line texts
    gDialogLineTexts,
    // script: the file and movie name tables
    gScriptFileNames, gMovieFileNames,
    // sound: head and work buffers, the decompression's cursors, file names, the engine and players
    gSoundLoad, gSoundBankBuffers, gSoundWorkBuffers, gSoundExtraBuffer, gSoundDecompContext, gSoundDecompDest,
    gSoundDecompSource, gSoundBankFileNames, gSoundDirFileNames, gSoundExtraFileName, gSoundEngine,
    gSoundMasteringVoice, gSoundStreamPlayers, gSoundEffectPlayers,
    // text: the message slots, the work areas and the history's blocks, the embedded expressions
    gMsgSlots, gMsgCodes, gMsgCharWords, gMsgCharMetrics, gMsgCharPositions, gMsgCharAttributes, gMsgCharClasses,
    gMsgLogEntryStart, gMsgLogEntryLength, gMsgLogEntryHeight, gMsgLogEntryVoice, gMsgLogEntrySnapshot,
    gMsgLogRingCodes, gMsgLogRingPositions, gMsgLogRingMetrics, gMsgLogRingAttributes, gMsgExprList,
};
// clang-format on

constexpr bool HoldsTitlePointers(const rex::GuestGlobal& g) {
  for (const auto& p : kTitlePointerGlobals) {
    if (p.addr == g.addr && p.size == g.size) return true;
  }
  return false;
}

#define QUARN_PMW_ROW(name, addr, size) {"pmw", pmw::name, true},
#define QUARN_RENDER2D_ROW(name, addr, size) {"render2d", name, HoldsTitlePointers(name)},
#define QUARN_SCENE_ROW(name, addr, size) {"scene", name, HoldsTitlePointers(name)},
#define QUARN_SCREENS_ROW(name, addr, size) {"screens", name, HoldsTitlePointers(name)},
#define QUARN_SCRIPT_ROW(name, addr, size) {"script", name, HoldsTitlePointers(name)},
#define QUARN_SHELL_ROW(name, addr, size) {"shell", name, HoldsTitlePointers(name)},
#define QUARN_SOUND_ROW(name, addr, size) {"sound", name, HoldsTitlePointers(name)},
#define QUARN_TEXT_ROW(name, addr, size) {"text", name, HoldsTitlePointers(name)},
// clang-format off
inline constexpr TitleGlobal kTitleGlobals[] = {
    QUARN_PMW_GLOBALS(QUARN_PMW_ROW)
    QUARN_RENDER2D_GLOBALS(QUARN_RENDER2D_ROW)
    QUARN_SCENE_GLOBALS(QUARN_SCENE_ROW)
    QUARN_SCREENS_GLOBALS(QUARN_SCREENS_ROW)
    QUARN_SCRIPT_GLOBALS(QUARN_SCRIPT_ROW)
    QUARN_SHELL_GLOBALS(QUARN_SHELL_ROW)
    QUARN_SOUND_GLOBALS(QUARN_SOUND_ROW)
    QUARN_TEXT_GLOBALS(QUARN_TEXT_ROW)
};
// clang-format on
#undef QUARN_PMW_ROW
#undef QUARN_RENDER2D_ROW
#undef QUARN_SCENE_ROW
#undef QUARN_SCREENS_ROW
#undef QUARN_SCRIPT_ROW
#undef QUARN_SHELL_ROW
#undef QUARN_SOUND_ROW
#undef QUARN_TEXT_ROW

// Globals without a given address live in the statics region (0x83100000-0x83FFFFFF), each
// subsystem in its own share. [begin, end).
struct StaticsShare {
  const char* subsystem;
  uint32_t begin;
  uint32_t end;
};
inline constexpr StaticsShare kStaticsShares[] = {
    {"pmw", 0x83100000, 0x83200000},       // library frame, servers, threads, pools; the text pool on top
    {"shell", 0x83200000, 0x83400000},     // the shell, then its save code from 0x83300000
    {"render2d", 0x83500000, 0x83600000},  //
    {"script", 0x83600000, 0x83700000},    //
    {"sound", 0x83700000, 0x83800000},     // the loader from 0x83700000, its names from 0x83708000
    {"text", 0x83800000, 0x83900000},      //
    {"sound", 0x83900000, 0x83C00000},     // the players' work areas
    {"scene", 0x83C00000, 0x83D00000},     // a piece a part: see title/scene/globals.h
    {"screens", 0x83D00000, 0x83E00000},   // likewise
};

// True when [addr, addr + size) touches a word of a global marked as holding the title's pointers.
inline bool TouchesTitlePointers(uint32_t addr, uint32_t size) {
  for (const TitleGlobal& g : kTitleGlobals) {
    if (g.pointers && addr < g.global.end() && g.global.addr < uint64_t(addr) + size) return true;
  }
  return false;
}

}  // namespace quarn
