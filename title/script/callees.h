#pragma once
// The other subsystems' functions that the image, sound, system and dialog commands call, kept in
// one host table so that tests can put recording fakes in their place.
#include "rex/core/call.h"
#include "rex/core/ppc_context.h"

// clang-format off
#define QUARN_SCRIPT_SERVICES(X)                                                                      \
  X(DrawSlotCreate) X(DrawSlotRelease) X(DrawSlotFill) X(DrawImageLoadStart) X(DrawImageLoadUpdate)   \
  X(DrawMovieStart) X(DrawMovieStop)                                                                  \
  X(GameSin) X(GameCos)                                                                               \
  X(GameShowDeviceSelector) X(GameDeviceSelectorDone) X(GameGetSaveDevice) X(GameCheckSaveDevice)     \
  X(GameEnumerateSaves) X(GameLoadSaveFile) X(GameUnpackSaveFile) X(GameCheckAllSlots)                \
  X(GameUnpackSystemBlock) X(GameUnpackSaveFileUpperSlots) X(GameUnpackSystemBlockPart)               \
  X(GameWriteSaveFile) X(GamePackSaveFile) X(GamePackSystemBlock) X(GameReadSlotThumbnail)            \
  X(GameStoreSlot) X(GameReadClock) X(GameSlotStampHeader) X(GameSlotSeal) X(GameClearSaveFile)       \
  X(GameRepairSaveFile) X(GameSetPresence) X(GameShowAchievements) X(GameAwardAchievement)            \
  X(GameSetActivePad) X(GameFindStartPad) X(GameReadSignin)                                           \
  X(SoundStopStreamPair) X(SoundSetChannelParam) X(SoundGetChannelState) X(SoundNextEffectPlayer)     \
  X(SoundLoadBankEntry) X(SoundDecompressBegin) X(SoundDecompressStep) X(SoundDecompFailed)       \
  X(SoundBankEntryCount)                                                                              \
  X(ScreenDialogOpen) X(ScreenDialogSetup) X(ScreenDialogAddLine) X(ScreenDialogAddOption)            \
  X(ScreenDialogInput) X(ScreenCursorMenuMove) X(ScreenCursorMenuInput)                               \
  /* the scene, screen and game-state commands */                                                     \
  X(DrawSlotCopy) X(DrawImageLoadRetry) X(SoundSetEffectVolume) X(MsgLogClear) X(MsgSlotReset)        \
  X(GameResetSettings) X(GameSaveClear) X(GameCaptureSnapshot) X(GameLoadSlot) X(GameApplySnapshot)   \
  X(GameSaveToRollingSlot) X(GameCheckAchievements)                                                   \
  X(SceneMapSetHeader) X(SceneMaskFill) X(SceneMapBlit) X(SceneMapRefresh) X(SceneMaskCompose)        \
  X(SceneMapViewReset) X(SceneMapViewUpdate) X(SceneMapViewRefresh) X(ScenePartsSet)                  \
  X(ScenePartsSetMesh) X(SceneQueueReset) X(SceneQueueLoadMask) X(SceneQueueRun)                      \
  X(SceneQueueRemainingMask) X(SceneQueueAdd) X(SceneListAClear) X(SceneListAAdd) X(SceneListASet)    \
  X(SceneListBClear) X(SceneListBAdd) X(SceneListBSet) X(SceneBurstStart) X(SceneBurstStop)           \
  X(SceneSetEntryPair) X(SceneType1ParticlesInit) X(ScenePointFieldAInit) X(ScenePointFieldBInit)     \
  X(SceneDriftSpritesInit)                                                                            \
  X(ScreenOptionsBackup) X(ScreenOptionsInput) X(ScreenOptionsRestore) X(ScreenSoundListOpen)         \
  X(ScreenSoundListInput) X(ScreenThumbOpen) X(ScreenThumbInput) X(ScreenThumbRefresh)                \
  X(ScreenCollectionOpen) X(ScreenCollectionInput) X(ScreenCollectionCopyBuffer)                      \
  X(ScreenCollectionSave) X(ScreenCollectionGather) X(ScreenItemPopupOpen) X(ScreenItemPopupClear)    \
  X(ScreenMenuCommand) X(ScreenResetState)
// clang-format on

namespace quarn::script {

#define QUARN_SCRIPT_SERVICE_ENUM(name) name,
enum class Service : int { QUARN_SCRIPT_SERVICES(QUARN_SCRIPT_SERVICE_ENUM) kCount };
#undef QUARN_SCRIPT_SERVICE_ENUM

PPCFunc*& ServiceCall(Service s);
void ResetServiceCalls();

template <typename... A>
rex::CallResult Serve(PPCContext& ctx, uint8_t* base, Service s, A... args) {
  return rex::Call(ctx, base, ServiceCall(s), args...);
}

}  // namespace quarn::script
