#pragma once
// Title globals of the script interpreter: guest address and size of each. Those without a
// given address sit in the interpreter's part of the statics region (0x83600000-0x836FFFFF).
#include "rex/core/guest.h"

constexpr uint32_t kScriptThreadCount = 40;
constexpr uint32_t kScriptGroupCount = 10;
constexpr uint32_t kScriptThreadBytes = 316;
constexpr uint32_t kScriptTokenCount = 100;
constexpr uint32_t kScriptTokenBytes = 12;
constexpr uint32_t kScriptCommandEntries = 98 + 98 + 50 + 50 + 66 + 69;
// File numbers with a name in gScriptFileNames (0 to kScriptFileNameCount - 1).
constexpr uint32_t kScriptFileNameCount = 512;
constexpr uint32_t kScriptFileNameBytes = 8;  // "NNN.qsc" and its 0
constexpr uint32_t kScriptFilePrefixBytes = 32;
// Movie numbers with a name in gMovieFileNames (0 to kMovieFileNameCount - 1).
constexpr uint32_t kMovieFileNameCount = 4;
constexpr uint32_t kMovieFileNameBytes = 32;
constexpr uint32_t kMovieFilePrefixBytes = 32;
constexpr uint32_t kMsgPendingCapacity = 20;
constexpr uint32_t kScriptValueTableCount = 16;

// clang-format off
#define QUARN_SCRIPT_GLOBALS(X) \
  X(gScriptYield, 0x82702EE4, 4) /* set to 1 by a command to end its thread's turn */ \
  X(gMsgVoiceNumber, 0x82702F50, 4) /* voice number of the current text, -1 when none */ \
  X(gScriptCommandTables, 0x83600000, 4 * kScriptCommandEntries) /* the six handler tables, in opcode order */ \
  X(gScriptTokens, 0x83600700, kScriptTokenCount * kScriptTokenBytes) /* the expression token array */ \
  X(gScriptThreadPool, 0x83600C00, kScriptThreadCount * kScriptThreadBytes) \
  X(gScriptGroups, 0x83603D80, kScriptGroupCount * 2 * kScriptThreadBytes) /* head and tail sentinel a group */ \
  X(gScriptFreeThreads, 0x83605640, 4) \
  X(gScriptGroupFlags, 0x83605644, 4 * kScriptGroupCount) \
  X(gScriptGroupFlagsSaved, 0x83605670, 4 * kScriptGroupCount) \
  X(gScriptDisplayFloor, 0x836056A0, 4) \
  X(gScriptFileIds, 0x836056A4, 4 * 9) /* file number last loaded into each slot */ \
  X(gScriptCompareWord, 0x836056C8, 4) \
  X(gScriptFileLoadState, 0x836056CC, 4) /* background script load: 0 idle, 1 loading, 255 failed, 256 reported */ \
  X(gScriptFileLoadRetries, 0x836056D0, 4) \
  X(gScriptChainLoadState, 0x836056D4, 4) /* chain load, likewise */ \
  X(gScriptChainLoadRetries, 0x836056D8, 4) \
  X(gScriptFilePrefix, 0x83605700, kScriptFilePrefixBytes) /* path prefix of script file names */ \
  X(gScriptFileNames, 0x83605800, 4 * kScriptFileNameCount) /* name addresses by file number */ \
  X(gScriptFileNameText, 0x83606000, kScriptFileNameCount * kScriptFileNameBytes) \
  X(gScriptRunList, 0x836FF000, 41 * 4) /* thread addresses, zero-ended: 40 threads and 0 */ \
  X(gMsgTextWasRead, 0x836FF0A4, 4) /* the shown text's line was read before */ \
  X(gMsgHideAllowed, 0x836FF0A8, 4) /* 1 once a text is out: the window may be hidden */ \
  X(gTextSpeakerIndex, 0x836FF0AC, 4) /* 0-31: whose voice switch applies to the shown text */ \
  X(gScriptArcTanTable, 0x83610000, 2 * 1025) /* image: angle of tangent i / 1024, 65536 a turn, big-endian */ \
  X(gMovieFilePrefix, 0x83610810, kMovieFilePrefixBytes) /* image: directory prefix of movie file names */ \
  X(gMovieFileNames, 0x83610830, 4 * kMovieFileNameCount) /* image: name addresses by movie number */ \
  X(gMovieFileNameText, 0x83610840, kMovieFileNameCount * kMovieFileNameBytes) /* image */ \
  X(gScriptImageLoadState, 0x83610900, 4) /* image load: 0 idle, 1 loading, 255 failed, 256 reported */ \
  X(gScriptImageLoadRetries, 0x83610904, 4) \
  X(gScriptMovieSkippable, 0x83610908, 4) /* non-zero: the player may skip the movie */ \
  X(gScriptThumbLoadState, 0x8361090C, 4) /* package thumbnail load, as the image load */ \
  X(gScriptThumbLoadRetries, 0x83610910, 4) \
  X(gScriptLevelLoadState, 0x83610914, 4) /* voice level table load, likewise */ \
  X(gScriptLevelLoadRetries, 0x83610918, 4) \
  X(gScriptLevelDecompressing, 0x8361091C, 4) /* 1 once the level table's read is in and decompressing */ \
  X(gMsgCurrentText, 0x836FF100, 4) /* the shown text not yet in the history, 0 none */ \
  X(gMsgPendingCount, 0x836FF104, 4) /* earlier texts of the page, waiting for the history */ \
  X(gMsgPendingTexts, 0x836FF108, 4 * kMsgPendingCapacity) \
  X(gMsgPendingVoices, 0x836FF158, 4 * kMsgPendingCapacity) \
  X(gMsgPageSnapshot, 0x836FF1A8, 4) /* history snapshot of the page's next entry, 0xFFFF none */ \
  X(gMsgChoiceSnapshot, 0x836FF1AC, 4) /* history snapshot of a chosen answer */ \
  X(gMsgAutoWait, 0x836FF1B0, 4) /* auto-advance countdown of the shown text */ \
  X(gScriptPageMark, 0x836FF1B4, 4) /* cleared when a page begins */ \
  X(gMsgVoiceWait, 0x836FF1B8, 4) /* frames the show-text command has waited for its voice */ \
  X(gTextBanks, 0x836FF1C0, 24) /* script slot of banks 0-2, then their first text entries */ \
  X(gMsgRevealSteps, 0x836FF1E0, 16) /* image data: reveal ticks a frame by text speed */ \
  X(gMsgAutoSteps, 0x836FF1F0, 16) /* image data: auto-advance countdown a frame by speed */ \
  X(gScriptLoadDelay, 0x83620000, 4) /* image data: frames the picture loads hold off before they start */ \
  X(gImageLoadBusy, 0x83620004, 4) /* 1 while a scene picture read is under way */ \
  X(gScriptFillLoadState, 0x83620008, 4) /* effect-slot picture load: 0 idle, 1 loading, 255 failed, 256 reported */ \
  X(gScriptFillLoadRetries, 0x8362000C, 4) \
  X(gScriptAltLoadState, 0x83620010, 4) /* entry picture load, likewise */ \
  X(gScriptAltLoadRetries, 0x83620014, 4) \
  X(gScriptPendingPicture, 0x83620018, 4) /* the entry picture load's picture, 0xFFFF none */ \
  X(gScriptPartsSlot, 0x8362001C, 4) /* texture slot of the last entry load with mode 0 */ \
  X(gScriptPartsEntry, 0x83620020, 4) /* bank-1 entry of that picture's part table */ \
  X(gScriptPartsLoadState, 0x83620024, 4) /* part-table load, likewise */ \
  X(gScriptPartsLoadRetries, 0x83620028, 4) \
  X(gScriptSingleLoadState, 0x8362002C, 4) /* single picture load into slot 28, likewise */ \
  X(gScriptSingleLoadRetries, 0x83620030, 4) \
  X(gScriptMapLoadState, 0x83620034, 4) /* map load, likewise, over each of its three reads */ \
  X(gScriptMapLoadRetries, 0x83620038, 4) \
  X(gScriptMapLoadStage, 0x8362003C, 4) /* 0 first picture, 1 second picture, 2 map data */ \
  X(gScriptMapSlots, 0x83620040, 8) /* texture slots of the map's two pictures */ \
  X(gScriptMapEntries, 0x83620048, 12) /* bank-0 entries p, p + 1, p + 2 */ \
  X(gScriptSnapshotKind, 0x83620054, 4) /* 1, 3 or 5: what the last save point captured */ \
  X(gScriptValueTable, 0x83620100, 2 * kScriptValueTableCount) /* image: 16-bit values, big-endian */
// clang-format on

QUARN_SCRIPT_GLOBALS(QUARN_DECLARE_GLOBAL)

constexpr uint32_t kScriptRunListWords = 41;
