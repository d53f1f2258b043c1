#pragma once
// Title globals of the scene layers: guest address and size of each.
#include "rex/core/guest.h"
#define QUARN_SCENE_FIXED_GLOBALS(X) \
  X(gSceneConstSpeedScale, 0x82003D5C, 4)        /* image float: point-field speed scale */ \
  X(gSceneConstStreakHalfLength, 0x82003E00, 4)  /* image float: half length of a point-field streak */ \
  X(gSceneConstFarDepth, 0x82003E04, 4)          /* image float: depth of a newly placed point */ \
  X(gSceneConstCellSize, 0x82003E14, 4)          /* image float: multi-part cell size in pixels */ \
  X(gSceneConstNearLimit, 0x82003E30, 4)         /* image float: depth below which a point is placed again */ \
  X(gSceneConstFadeEnd, 0x82003E34, 4)           /* image float: point-field fade end */ \
  X(gSceneConstFadeSlope, 0x82003E38, 4)         /* image float: point-field fade slope */ \
  X(gSceneConstNearClip, 0x82003E3C, 4)          /* image float: point-field near clip depth */ \
  X(gSceneConstProjectionScale, 0x82003E40, 4)   /* image float: point-field projection scale */ \
  X(gSceneConstScreenMin, 0x82003E44, 4)         /* image float: least accepted screen coordinate */ \
  X(gSceneConstScreenMaxX, 0x82003E48, 4)        /* image float: greatest accepted screen x */ \
  X(gSceneConstScreenMaxY, 0x82003E4C, 4)        /* image float: greatest accepted screen y */ \
  X(gSceneConstEmptyCell, 0x82003E50, 4)         /* image float: empty-cell marker of the multi-part cell blocks */ \
  X(gSceneConstCellStep, 0x82003E54, 4)          /* image float: texel distance between sheet cells */ \
  X(gSceneGalleryCellLists, 0x824A0090, 192 * 4) /* image: pointers to the gallery's 192 cell lists */ \
  X(gSceneGalleryPictures, 0x824A0390, \
    192 * 4) /* image: pointers to 12-byte picture records; 192 fill the room up to the gallery words */ \
  X(gSceneEffectTable, 0x824A3F78, \
    22 * 4) /* image: SceneEffectTable, effect handler addresses; 22 handlers, room for 40 */ \
  X(gSceneExtraLayerMasks, 0x824A4018, 8 * 4) /* image: extra-layer mask of each entry */ \
  X(gSceneTalkStepTable, 0x824A4038, \
    20 * 8)                               /* image: SceneTalkStepTable, talk frame and duration of each of 20 steps */ \
  X(gSceneTalkStep, 0x824A40D8, 4)        /* current talk step, 0..19 */ \
  X(gSceneEntryTable, 0x824A40E0, 13 * 4) /* image: SceneEntryTable, entry handler addresses by kind; kinds 0..12 (the \
                                             pair pass types), room for 42 */ \
  X(gSceneVertexCount, 0x826D52CC, 4)     /* vertices written by the last build (also called gScenePartVertexCount) */ \
  X(gSceneQuadCount, 0x826D52D0, 4)       /* quads written by the last build (also called gScenePartQuadCount) */ \
  X(gSceneEffectParams, 0x827A0E20, 38 * 4) /* SceneEffectParams, the effect parameter block */ \
  X(gSceneEntryParams, 0x827A0EC0, 20 * 4)  /* SceneEntryParams, the picture entry parameter block */ \
  X(gSceneListACount, 0x827A0F30, 4)        /* record count of list A */ \
  X(gSceneMapData, 0x827A0F40, 65536)       /* tile-map file buffer */ \
  X(gScenePartByteTable, 0x827B0F40, 4)     /* pointer to the 0x18000-byte per-vertex mode bytes */ \
  X(gSceneMapShownCells, 0x827B0F60, \
    4 * 16384) /* cells last composed into texture slots 0..3; the window planes follow */ \
  X(gSceneMapWindowCells, 0x827C0F60, 2 * 16384)        /* window 0 plane, then window 1 plane at 0x827C4F60 */ \
  X(gSceneMapSizes, 0x827C8F60, 100 * 8)                /* width, height of map m */ \
  X(gSceneDriftPos, 0x827C9280, 1000 * 8)               /* x, y of drifting sprite i */ \
  X(gScenePartOrigins, 0x827CB1C0, 8 * 110 * 8)         /* origin x, y floats of part i of texture t */ \
  X(gSceneListA, 0x827CCD40, 20 * 20)                   /* room for 20 SceneListRecord records */ \
  X(gScenePointFieldBPoints, 0x827CCEE0, 2 * 2000 * 20) /* PointFieldBPoint records, two sets */ \
  X(gScenePointFieldBTilt, 0x827E0760, 2 * 4)           /* tilt angle of each set */ \
  X(gScenePartMeshBlocks, 0x827E0920, 8 * 4) /* pointers to the eight 0x370000-byte cell blocks of slots 4..11 */ \
  X(gSceneDriftAlpha, 0x827E0940, 1000 * 4)  /* fade level of drifting sprite i */ \
  X(gScenePointFieldBFade, 0x827E18E0, 2 * 2000 * 4) /* fade level of each point */ \
  X(gScenePointFieldASpeed, 0x827E5760, 2 * 4)       /* scaled speed of each set */ \
  X(gScenePointFieldATilt, 0x827E5920, 2 * 4)        /* tilt angle of each set */ \
  X(gScenePointFieldAPoints, 0x827E5940, \
    2 * 2000 * 12) /* PointFieldAPoint records, two sets (also called gScenePointFieldA) */ \
  X(gSceneMapCellOffsets, 0x827F14C0, \
    100 * 4) /* byte offset in gSceneMapData of map m's first cell; one per map of gSceneMapSizes */ \
  X(gSceneDriftSize, 0x827F1660, 1000 * 4)   /* size of drifting sprite i */ \
  X(gSceneMapOrigins, 0x827F2600, 100 * 8)   /* origin column, row of map m */ \
  X(gSceneTalkLevel, 0x827F2920, 4)          /* channel 2 sound level of this frame (also called gSceneVoiceLevel) */ \
  X(gSceneDriftPhase, 0x827F2940, 1000 * 4)  /* sway phase of drifting sprite i */ \
  X(gSceneListWork, 0x827F38E0, 4)           /* pointer to the 0x1C200-byte list-A point mesh */ \
  X(gSceneMapSheets, 0x827F3920, 2 * 4)      /* texture slots of sheets A and B */ \
  X(gSceneMapTargetMasks, 0x827F3928, 2 * 4) /* target mask of window 0 and window 1 */ \
  X(gSceneVertexWork, 0x827F3930, \
    4) /* first word of gSceneBuffers: pointer to the 0x360000-byte DrawVertex work buffer */ \
  X(gScenePointFieldBSpeed, 0x827F5740, 2 * 4) /* scaled speed of each set */ \
  X(gScenePointFieldACount, 0x827F5748, 2 * 4) /* point count of each set (also called gScenePointFieldASetWords) */ \
  X(gScenePartTags, 0x827F5780, 8 * 110 * 4)   /* tag of part i of texture t */ \
  X(gScenePartSizes, 0x827F6540, 8 * 110 * 8)  /* columns, rows of part i of texture t */ \
  X(gScenePointFieldAFade, 0x827F80C0, \
    2 * 2000 * 4)                              /* fade level of each point (also called gScenePointFieldAWeights) */ \
  X(gScenePartCounts, 0x827FBF40, 8 * 4)       /* part count of texture t */ \
  X(gScenePointFieldBCount, 0x827FBF68, 2 * 4) /* point count of each set */ \
  X(gScenePartPivots, 0x827FBF80, 8 * 8)       /* pivot x, y floats of texture t */ \
  X(gSceneMapWindows, 0x827FBFC0, 2 * 16)      /* two SceneMapWindow records */

// Globals without a given address, one list a part of the subsystem, each in its own piece of
// the subsystem's statics share.

// The scene frame, picture entries, multi-part pictures: from 0x83C00000.
#define QUARN_SCENE_CORE_STATICS(X) \
  X(gSceneSpareBlock, 0x83C00000, 4)          /* pointer to the 0x960-byte spare block, kept unused */ \
  X(gSceneShardCells, 0x83C00004, 4)          /* pointer to the 0x75000-byte shard array of the shatter effect */ \
  X(gSceneTalkCountdown, 0x83C00008, 4)       /* frames left in the current talk step */ \
  X(gSceneTransformDepth, 0x83C0000C, 4)      /* float: depth fed to each point a rotation moves */ \
  X(gSceneEntryTimers, 0x83C00010, 2 * 8 * 4) /* blink countdown of entries 0..7, then their blink frames */ \
  X(gSceneConstLayerLo, 0x83C00050, 4)        /* image float: near corner of the extra-layer quad */ \
  X(gSceneConstLayerHi, 0x83C00054, 4)        /* image float: far corner of the extra-layer quad */

// Effect slots and handlers, lists, shards: from 0x83C40000.
#define QUARN_SCENE_EFFECTS_STATICS(X) \
  X(gSceneListB, 0x83C40000, 20 * 20)           /* room for 20 SceneListRecord records */ \
  X(gSceneListBCount, 0x83C40190, 4)            /* record count of list B */ \
  X(gSceneShardCount, 0x83C40194, 4)            /* shards the update and draw process: 0 until the first build */ \
  X(gSceneConstCellEdge, 0x83C41000, 4)         /* image float: transform cell edge in pixels */ \
  X(gSceneConstZoomUnit, 0x83C41004, 4)         /* image float: transform zoom per thousandth */ \
  X(gSceneConstWaveUnit, 0x83C41008, 4)         /* image float: pixels per 16.16 wave unit */ \
  X(gSceneConstMeshColumnStep, 0x83C4100C, 4)   /* image float: wave mesh column spacing, share of the row */ \
  X(gSceneConstMeshRowStep, 0x83C41010, 4)      /* image float: wave mesh row spacing, share of the column */ \
  X(gSceneConstShardSpeedScale, 0x83C41014, 4)  /* image float: shard speed per random unit */ \
  X(gSceneConstShardSpeedOffset, 0x83C41018, 4) /* image float: subtracted from a shard's scaled speed */

// Burst, entry pairs and timed passes: from 0x83C80000.
#define QUARN_SCENE_PASSES_STATICS(X) \
  X(gSceneBurstOpacity, 0x83C80000, 4)         /* the burst's opacity; 0 while it is off */ \
  X(gSceneBurstFrame, 0x83C80004, 4)           /* updates since the start */ \
  X(gSceneBurstFadeA, 0x83C80008, 4)           /* fade of the flying group, 256 full */ \
  X(gSceneBurstFadeB, 0x83C8000C, 4)           /* fade of the falling group, 256 full */ \
  X(gSceneBurstParticles, 0x83C80010, 50 * 36) /* SceneBurstParticle records: 30 flying, then 20 falling */ \
  X(gSceneStreaks, 0x83C80800, 68 * 20)        /* SceneStreakRecord records of the type-1 pass */ \
  X(gSceneStreakLanes, 0x83C80E00, 6 * 18 * 4) /* SceneStreakLanes: six tables of 18 lane words */ \
  X(gSceneLaneDepthTable, 0x83C81000, 18 * 4)  /* image data: depth of each streak lane; entry 16 the unit */ \
  X(gSceneStreakFrames, 0x83C81100, 2 * 32)    /* image data: the type-1 pass's two framed rectangles */

// Point fields, drift sprites, scroll layers, sprite objects, fade, queues: from 0x83CC0000.
#define QUARN_SCENE_FIELDS_STATICS(X) \
  X(gSceneQueueCommands, 0x83CC0000, 8 * 80 * 12) /* SceneQueueCommand records, queue q's 80 from record 80q */ \
  X(gSceneQueueCursors, 0x83CC1E00, 8 * 4)        /* index of the next command of each queue */ \
  X(gSceneQueueCounts, 0x83CC1E20, 8 * 4)         /* commands added to each queue */ \
  X(gSceneQueueMotions, 0x83CC1E40, 8 * 52)       /* SceneQueueMotion of each queue */

// Tile map and scene map view: from 0x83CE0000.
#define QUARN_SCENE_GALLERY_STATICS(X) \
  X(gSceneMapCount, 0x83CE0000, 4)             /* sub-maps the last header named, 0..99 */ \
  X(gSceneMapViewMinZoom, 0x83CE0004, 4)       /* current view: fit zoom, the least the player may zoom out */ \
  X(gSceneMapViewHomeX, 0x83CE0008, 4)         /* current view: home pan x, where RB goes back to */ \
  X(gSceneMapViewHomeY, 0x83CE000C, 4)         /* current view: home pan y */ \
  X(gSceneMapViewImage, 0x83CE0010, 4)         /* current view: first image number (16-bit value) */ \
  X(gSceneMapViewNextFitZoom, 0x83CE0014, 4)   /* next view: fit zoom */ \
  X(gSceneMapViewNextCentreX, 0x83CE0018, 4)   /* next view: picture centre x */ \
  X(gSceneMapViewNextCentreY, 0x83CE001C, 4)   /* next view: picture centre y */ \
  X(gSceneMapViewNextImage, 0x83CE0020, 4)     /* next view: first image number (16-bit value) */ \
  X(gSceneMapViewCacheKind3, 0x83CE0024, 4)    /* last image asked for kind 3, 0xFFFF none */ \
  X(gSceneMapViewCacheBuffer0, 0x83CE0028, 4)  /* last kind-4 image asked into buffer 0, 0xFFFF none */ \
  X(gSceneMapViewCacheBuffer1, 0x83CE002C, 4)  /* last kind-4 image asked into buffer 1, 0xFFFF none */ \
  X(gSceneGalleryListData, 0x83CE1000, 0x1000) /* image: the cell lists and picture records the tables point to */

// clang-format off
#define QUARN_SCENE_GLOBALS(X) \
  QUARN_SCENE_FIXED_GLOBALS(X) \
  QUARN_SCENE_CORE_STATICS(X) QUARN_SCENE_EFFECTS_STATICS(X) QUARN_SCENE_PASSES_STATICS(X) \
      QUARN_SCENE_FIELDS_STATICS(X) QUARN_SCENE_GALLERY_STATICS(X)
// clang-format on

QUARN_SCENE_GLOBALS(QUARN_DECLARE_GLOBAL)

// The scene's heap-block pointers; the first is its work buffer.
inline constexpr const ::rex::GuestGlobal& gSceneBuffers = gSceneVertexWork;
inline constexpr uint32_t kSceneWorkBufferBytes = 0x360000;

// Tables laid out back to back: a wrong record size or count shows here.
static_assert(gSceneMapData.end() == gScenePartByteTable.addr);
static_assert(gSceneMapShownCells.end() == gSceneMapWindowCells.addr);
static_assert(gSceneMapWindowCells.addr + 16384 == 0x827C4F60);  // window 1 plane
static_assert(gSceneMapWindowCells.end() == gSceneMapSizes.addr);
static_assert(gSceneMapSizes.end() == gSceneDriftPos.addr);
static_assert(gSceneDriftPos.end() == gScenePartOrigins.addr);
static_assert(gScenePartOrigins.end() == gSceneListA.addr);
static_assert(gScenePointFieldBPoints.end() == gScenePointFieldBTilt.addr);
static_assert(gScenePartMeshBlocks.end() == gSceneDriftAlpha.addr);
static_assert(gSceneDriftAlpha.end() == gScenePointFieldBFade.addr);
static_assert(gScenePointFieldBFade.end() == gScenePointFieldASpeed.addr);
static_assert(gScenePointFieldAPoints.end() == gSceneMapCellOffsets.addr);
static_assert(gSceneDriftSize.end() == gSceneMapOrigins.addr);
static_assert(gSceneMapOrigins.end() == gSceneTalkLevel.addr);
static_assert(gScenePartTags.end() == gScenePartSizes.addr);
static_assert(gScenePartSizes.end() == gScenePointFieldAFade.addr);
static_assert(gScenePointFieldAFade.end() == gScenePartCounts.addr);
static_assert(gScenePartPivots.end() == gSceneMapWindows.addr);
static_assert(gSceneExtraLayerMasks.end() == gSceneTalkStepTable.addr);
static_assert(gSceneTalkStepTable.end() == gSceneTalkStep.addr);
static_assert(gSceneGalleryCellLists.end() == gSceneGalleryPictures.addr);
