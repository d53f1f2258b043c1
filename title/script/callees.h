#pragma once
// The other subsystems' functions that the commands call. They are reached through this table,
// a service in the registry whose default holds the real functions, so that a test can install
// recording fakes in their place. The rule: a command calls another subsystem's function through
// the table; only the text and choice commands call the text subsystem's own functions directly
// (they drive its windows, and their tests check those windows), and the flags and the C runtime
// are called directly by all (shared by design).
#include <cstddef>

#include "rex/core/call.h"
#include "rex/core/callees.h"
#include "rex/core/ppc_context.h"

// clang-format off
#define QUARN_SCRIPT_CALLEES(X)                                                                      \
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
  X(ScreenMenuCommand) X(ScreenResetState)                                                           \
  /* the text and choice commands */                                                                \
  X(GameStoreHistorySnapshot) X(GameLoadHistorySnapshot)
// clang-format on

namespace quarn::script {

#define QUARN_SCRIPT_CALLEE_ENUM(name) name,
enum class Callee : int { QUARN_SCRIPT_CALLEES(QUARN_SCRIPT_CALLEE_ENUM) kCount };
#undef QUARN_SCRIPT_CALLEE_ENUM

// One function a callee; made with the real ones.
struct ScriptCallees {
  ScriptCallees();
  PPCFunc*& operator[](Callee c) { return calls[size_t(c)]; }
  PPCFunc* operator[](Callee c) const { return calls[size_t(c)]; }
  PPCFunc* calls[size_t(Callee::kCount)];
};

template <typename... A>
rex::CallResult CallOut(PPCContext& ctx, uint8_t* base, Callee c, A... args) {
  return rex::Call(ctx, base, rex::Callees<ScriptCallees>()[c], args...);
}

}  // namespace quarn::script
