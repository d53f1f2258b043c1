/*
 * Gives every global of the middleware a fixed guest address and a byte size, from one list that
 * is expanded into declarations. Other code takes the address to overlay a record on guest memory,
 * and the size to clear a table or to check it against the record's type at compile time. Nothing
 * here ties a size to its type or keeps neighbours apart, so both have to be kept right by hand
 * when a record or a table length changes.
 */
#pragma once
// Globals of the playback middleware. None has a given address: they live in the middleware's
// share of the statics region (0x83100000-0x831FFFFF); 0x83100000-0x8310FFFF holds the library
// frame, servers, threads, object pools, OS layer and paths, 0x83120000-0x8312FFFF the devices,
// 0x83130000-0x8313FFFF the output module, 0x83140000-0x8314FFFF the streams, file handles and
// directory images, 0x83160000-0x8316FFFF the decoders, sources and source streams,
// 0x83180000-0x8318FFFF the players and the library's start-up words; the text pool sits at the top.
#include "rex/core/guest.h"

// Each row is a name, a guest address and a size in bytes. A row must end at or before the next
// one starts, and some leave no gap: gPmwStreamPool at 0x83140000 has 8320 bytes, which is 0x2080,
// and gPmwStreamPoolConfig starts at 0x83142080. Enlarging such a table means moving what follows
// it. Others have a little room, as gPmwFileTrace ends at 0x83142534 and the next row starts at
// 0x83142540. Addresses stay multiples of 16, which suits the 64-bit fields in some records.
#define QUARN_PMW_GLOBALS(X) \
  X(gPmwLock, 0x83100000, 40) \
  X(gPmwErrorCallback, 0x83100030, 8) \
  X(gPmwErrorText, 0x83100040, 256) \
  X(gPmwDiagCallback, 0x83100140, 8) \
  X(gPmwDiagText, 0x83100150, 128) \
  X(gPmwLogFunction, 0x831001D0, 8) \
  X(gPmwLogLevel, 0x831001E0, 4) \
  X(gPmwHookLock, 0x831001F0, 24) \
  X(gPmwTestAndSetHook, 0x83100210, 4) \
  X(gPmwServers, 0x83100220, 928) \
  X(gPmwWakeTable, 0x831005C0, 64) \
  X(gPmwServerInitCount, 0x83100600, 4) \
  X(gPmwThreadModel, 0x83100610, 4) \
  X(gPmwThreadFlags, 0x83100620, 24) \
  X(gPmwTickHook, 0x83100640, 8) \
  X(gPmwWakePending, 0x83100650, 4) \
  X(gPmwTickCount, 0x83100660, 4) \
  X(gPmwWakeCount, 0x83100670, 4) \
  X(gPmwClock, 0x83100680, 8) \
  X(gPmwThreads, 0x83100690, 24) \
  X(gPmwThreadParams, 0x831006B0, 24) \
  X(gPmwStartCount, 0x831006D0, 4) \
  X(gPmwFamilyLock, 0x831006E0, 40) \
  X(gPmwRingInitCount, 0x83100710, 4) \
  X(gPmwRingOps, 0x83100720, 40) \
  X(gPmwLinearInitCount, 0x83100750, 4) \
  X(gPmwLinearOps, 0x83100760, 40) \
  X(gPmwQueueInitCount, 0x83100790, 4) \
  X(gPmwQueueOps, 0x831007A0, 40) \
  X(gPmwWorkerLock, 0x831007D0, 40) \
  X(gPmwRootPath, 0x83100800, 268) \
  X(gPmwPathRules, 0x83100910, 44) \
  X(gPmwRings, 0x83100940, 27648) \
  X(gPmwLinearObjects, 0x83107540, 1728) \
  X(gPmwQueueObjects, 0x83107C00, 4608) \
  X(gPmwDeviceRegistry, 0x83120000, 512) \
  X(gPmwDeviceHandles, 0x83120200, 640) \
  X(gPmwCurrentDevice, 0x83120480, 16) \
  X(gPmwDeviceErrorCallback, 0x83120490, 8) \
  X(gPmwDeviceCounts, 0x831204A0, 12) \
  X(gPmwDevicePathScratch, 0x831204B0, 304) \
  X(gPmwMemDevError, 0x831205E0, 8) \
  X(gPmwMemDevText, 0x831205F0, 300) \
  X(gPmwMemDevOps, 0x83120720, 100) \
  X(gPmwFsDriverOps, 0x83120790, 100) \
  X(gPmwFsWorkerPriority, 0x83120800, 4) \
  X(gPmwCopyJobs, 0x83120810, 44) \
  X(gPmwMemDevFiles, 0x83121000, 4480) \
  X(gPmwFsDevice, 0x83123000, 38336) \
  X(gPmwOutput, 0x83130000, 76) \
  X(gPmwOutputMessage, 0x83130050, 256) \
  X(gPmwVoiceSlotInit, 0x83130150, 4) \
  X(gPmwVoiceSlots, 0x83130160, 1280) \
  X(gPmwOutputData, 0x83130660, 160) \
  X(gPmwOutputTexts, 0x83130800, 0x800) \
  X(gPmwStreamPool, 0x83140000, 8320) \
  X(gPmwStreamPoolConfig, 0x83142080, 16) \
  X(gPmwStreamServer, 0x83142090, 36) \
  X(gPmwStreamScratch, 0x831420C0, 16) \
  X(gPmwFileHandles, 0x831420D0, 832) \
  X(gPmwFileTrace, 0x83142410, 292) \
  X(gPmwFileModule, 0x83142540, 12) \
  X(gPmwIdentText, 0x83142550, 12) \
  X(gPmwDirectories, 0x83142560, 1024) \
  X(gPmwDirLoad, 0x83142960, 28) \
  X(gPmwDirWork, 0x83142980, 2048) \
  X(gPmwDecoderInfoPool, 0x83160000, 7296) \
  X(gPmwCodecStatePool, 0x83161C80, 1792) \
  X(gPmwKeyState, 0x83162380, 20) \
  X(gPmwPluginHooks, 0x831623A0, 16) \
  X(gPmwStereoDownmix, 0x831623B0, 4) \
  X(gPmwCoefConstants, 0x831623C0, 32) \
  X(gPmwNibbleTable, 0x831623E0, 64) \
  X(gPmwKeySeeds, 0x83162420, 8) \
  X(gPmwKeyTable, 0x83162430, 1050) \
  X(gPmwMuLawTable, 0x83162850, 512) \
  X(gPmwSoundTags, 0x83162A50, 36) \
  X(gPmwSources, 0x83163000, 5120) \
  X(gPmwSourceInitCount, 0x83164400, 4) \
  X(gPmwSourceHooks, 0x83164410, 16) \
  X(gPmwSourceStreamInitCount, 0x83164420, 4) \
  X(gPmwSourceStreamErrorRoutine, 0x83164430, 8) \
  X(gPmwSourceStreamEmptyHook, 0x83164440, 12) \
  X(gPmwSourceStreamErrorText, 0x83164450, 256) \
  X(gPmwSourceStreams, 0x83165000, 36352) \
  X(gPmwPlayers, 0x83180000, 3584) \
  X(gPmwPlayerModule, 0x83180E00, 20) \
  X(gPmwLibraryInit, 0x83180E20, 16) \
  X(gPmwHeaderReadLength, 0x83180E30, 4) \
  X(gPmwTextPool, 0x831F0000, 0x4000)

namespace quarn::pmw {
// Expands the list once, giving each row a constant with `addr` and `size`; a new global needs
// only a new row.
QUARN_PMW_GLOBALS(QUARN_DECLARE_GLOBAL)
}  // namespace quarn::pmw
