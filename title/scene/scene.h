#pragma once
// What the rest of the title calls of the scene layers.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SceneInit);   // the scene's zeroed heap blocks
PPC_EXTERN_FUNC(SceneFrame);  // drawer of display kind 1

// The scene frame, picture entries and multi-part pictures.
PPC_EXTERN_FUNC(SceneDrawLevel);
PPC_EXTERN_FUNC(SceneMaskToIndex);
PPC_EXTERN_FUNC(SceneEntryTimerUpdate);
PPC_EXTERN_FUNC(SceneDrawEntry);
PPC_EXTERN_FUNC(SceneEntryAnimFrames);
PPC_EXTERN_FUNC(SceneEntryLayerTransformDraw);
PPC_EXTERN_FUNC(ScenePartsSet);
PPC_EXTERN_FUNC(ScenePartsSetMesh);
PPC_EXTERN_FUNC(ScenePartsDraw);

// Effect slots and their handlers, lists and shards.
PPC_EXTERN_FUNC(SceneDrawEffectSlot);
PPC_EXTERN_FUNC(SceneEffectSetup);
PPC_EXTERN_FUNC(SceneEffectShards);
PPC_EXTERN_FUNC(SceneEffectListA);
PPC_EXTERN_FUNC(SceneShardsBuild);
PPC_EXTERN_FUNC(SceneShardsUpdate);
PPC_EXTERN_FUNC(SceneShardsDraw);
PPC_EXTERN_FUNC(SceneListADraw);
PPC_EXTERN_FUNC(SceneListADrawPrep);
PPC_EXTERN_FUNC(SceneListAAdd);
PPC_EXTERN_FUNC(SceneListAClear);
PPC_EXTERN_FUNC(SceneListASet);
PPC_EXTERN_FUNC(SceneListBAdd);
PPC_EXTERN_FUNC(SceneListBClear);
PPC_EXTERN_FUNC(SceneListBSet);

// The particle burst and the entry pairs with their timed passes.
PPC_EXTERN_FUNC(SceneBurstStart);
PPC_EXTERN_FUNC(SceneBurstStop);
PPC_EXTERN_FUNC(SceneBurstUpdate);
PPC_EXTERN_FUNC(SceneBurstDraw);
PPC_EXTERN_FUNC(SceneDrawEntryPair);
PPC_EXTERN_FUNC(SceneSetEntryPair);
PPC_EXTERN_FUNC(SceneType1ParticlesInit);

// Point fields, drifting sprites, scroll layers, sprite objects, the fade layer and the command queues.
PPC_EXTERN_FUNC(ScenePointFieldAInit);
PPC_EXTERN_FUNC(ScenePointFieldAUpdate);
PPC_EXTERN_FUNC(ScenePointFieldADraw);
PPC_EXTERN_FUNC(ScenePointFieldBInit);
PPC_EXTERN_FUNC(ScenePointFieldBUpdate);
PPC_EXTERN_FUNC(ScenePointFieldBDraw);
PPC_EXTERN_FUNC(SceneDriftSpritesInit);
PPC_EXTERN_FUNC(SceneDriftSpritesUpdate);
PPC_EXTERN_FUNC(SceneDriftSpritesDraw);
PPC_EXTERN_FUNC(SceneDrawScrollLayerA);
PPC_EXTERN_FUNC(SceneDrawScrollLayerB);
PPC_EXTERN_FUNC(SceneDrawScrollPieceA);
PPC_EXTERN_FUNC(SceneDrawScrollPieceB);
PPC_EXTERN_FUNC(SceneDrawSpriteObject);
PPC_EXTERN_FUNC(SceneDrawScreenFade);
PPC_EXTERN_FUNC(SceneQueueRun);
PPC_EXTERN_FUNC(SceneQueueReset);
PPC_EXTERN_FUNC(SceneQueueAdd);
PPC_EXTERN_FUNC(SceneQueueLoadMask);
PPC_EXTERN_FUNC(SceneQueueRemainingMask);

// The tile map and the scene map view.
PPC_EXTERN_FUNC(SceneMapSetHeader);
PPC_EXTERN_FUNC(SceneMaskFill);
PPC_EXTERN_FUNC(SceneMapBlit);
PPC_EXTERN_FUNC(SceneMapRefresh);
PPC_EXTERN_FUNC(SceneMaskCompose);
PPC_EXTERN_FUNC(SceneMapViewReset);
PPC_EXTERN_FUNC(SceneMapViewUpdate);
PPC_EXTERN_FUNC(SceneMapViewRefresh);
