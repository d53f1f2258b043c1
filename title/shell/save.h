#pragma once
// Save memory, snapshots and slot records; the save file; profile, sign-in, storage device,
// achievements and presence.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rex/core/ppc_context.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"

// Save memory, snapshots and slot records. Slot numbers are 0..99; where a routine takes a slot,
// 100 or any negative number means gSnapshot.
PPC_EXTERN_FUNC(GameSaveClear);
PPC_EXTERN_FUNC(GameCaptureSnapshot);
PPC_EXTERN_FUNC(GameApplySnapshot);         // -> 1, or 0 when the snapshot is refused
PPC_EXTERN_FUNC(GameStoreSlot);             // (n): gSnapshot -> slot n
PPC_EXTERN_FUNC(GameLoadSlot);              // (n): slot n -> gSnapshot
PPC_EXTERN_FUNC(GameLoadSnapshotCopy);      // gSnapshotScratch -> gSnapshot
PPC_EXTERN_FUNC(GameStoreSnapshotCopy);     // gSnapshot -> gSnapshotScratch
PPC_EXTERN_FUNC(GameStoreHistorySnapshot);  // -> history index
PPC_EXTERN_FUNC(GameLoadHistorySnapshot);   // (i)
PPC_EXTERN_FUNC(GameSlotSeal);              // (n, kind)
PPC_EXTERN_FUNC(GameSlotCheck);             // (n) -> 1 good or empty, 0 damaged
PPC_EXTERN_FUNC(GameCheckAllSlots);
PPC_EXTERN_FUNC(GameReadClock);
PPC_EXTERN_FUNC(GameSlotStampHeader);    // (n)
PPC_EXTERN_FUNC(GameReadSlotThumbnail);  // (n)
PPC_EXTERN_FUNC(GameDrawSlotThumbnail);  // (n, texture slot, x, y)
PPC_EXTERN_FUNC(GameSaveToRollingSlot);  // (kind)

// Profile, sign-in, storage device, achievements and presence.
PPC_EXTERN_FUNC(GameReadSignin);
PPC_EXTERN_FUNC(GameRefreshPresence);
PPC_EXTERN_FUNC(GameSetPresence);         // (n) -> 0, or 1627
PPC_EXTERN_FUNC(GameShowDeviceSelector);  // -> 1, or 0 without a controller
PPC_EXTERN_FUNC(GameDeviceSelectorDone);  // -> 1 once the selector has closed
PPC_EXTERN_FUNC(GameGetSaveDevice);       // -> 1 when a device was chosen
PPC_EXTERN_FUNC(GameCheckSaveDevice);     // -> 0 only when the chosen device is gone
PPC_EXTERN_FUNC(GameShowAchievements);
PPC_EXTERN_FUNC(GameAwardAchievement);   // (n) -> 1 written, 0 not
PPC_EXTERN_FUNC(GameCheckAchievements);  // (group k)
PPC_EXTERN_FUNC(GameCountCompletion);    // (&seen, &total) -> seen * 10000 / total

// Save file. Results: 0 nothing attempted, 1 success, 2 none found, 100 package, 101 file
// read or write, 103 package close, 250 check bytes, 255 package corrupt or request refused.
PPC_EXTERN_FUNC(GameEnumerateSaves);
PPC_EXTERN_FUNC(GameLoadSaveFile);   // (content record i)
PPC_EXTERN_FUNC(GameWriteSaveFile);  // (always)
PPC_EXTERN_FUNC(GamePackSystemBlock);
PPC_EXTERN_FUNC(GameUnpackSystemBlock);      // -> 1, or 0 (nothing changed)
PPC_EXTERN_FUNC(GameUnpackSystemBlockPart);  // -> 1, or 0
PPC_EXTERN_FUNC(GamePackSaveFile);
PPC_EXTERN_FUNC(GameVerifySaveFile);  // -> 1 or 0
PPC_EXTERN_FUNC(GameRepairSaveFile);
PPC_EXTERN_FUNC(GameUnpackSaveFile);
PPC_EXTERN_FUNC(GameUnpackSaveFileUpperSlots);
PPC_EXTERN_FUNC(GameClearSaveFile);

namespace quarn::shell {

constexpr uint32_t kSaveSlotBytes = 6144;
constexpr int kSaveSlotCount = 100;
constexpr int kRollingSlotCount = 50;
constexpr int kSnapshotSlot = 100;
constexpr uint32_t kHistorySnapshotCount = 400;
constexpr uint32_t kThumbWidth = 160, kThumbHeight = 90, kThumbPitch = 640;
constexpr uint32_t kThumbBytes = kThumbPitch * kThumbHeight;  // 57,600
constexpr int kThumbCount = 101;
constexpr uint32_t kSaveThumbnailBytes = 16384;  // whole sectors: a bank entry is read into it
constexpr uint32_t kPackageThumbnailBytes = 15616;

// The slot record.
namespace slot {
constexpr uint32_t kState = 0, kCheckA = 1, kCheckB = 2;
constexpr uint32_t kStamp = 4, kKind = 11;
constexpr uint32_t kPlayTime = 12, kVar2300 = 16, kVar2303 = 18;
constexpr uint32_t kFlagsA = 50, kFlagsB = 100, kVarsA = 200, kVarsB = 1400;
constexpr uint32_t kThread = 5000, kScriptOffset = 5016, kLoopCounter = 5020, kLoopOffset = 5024;
constexpr uint32_t kCallDepth = 5028, kReturnPairs = 5032, kDisplayData = 5096, kThreadEnd = 5160;
constexpr uint32_t kCheckedFrom = 4;
constexpr uint8_t kEmpty = 0, kValid = 1, kDamaged = 2;
}  // namespace slot

// The save file image.
namespace savefile {
constexpr uint32_t kBytes = 6389510;
constexpr uint32_t kSystemOffset = 10, kSystemBytes = 15100;
constexpr uint32_t kSlotsOffset = 15110, kSlotsBytes = kSaveSlotCount * kSaveSlotBytes;
constexpr uint32_t kThumbsOffset = 629510, kThumbsBytes = kSaveSlotCount * kThumbBytes;
static_assert(kSystemOffset + kSystemBytes == kSlotsOffset);
static_assert(kSlotsOffset + kSlotsBytes == kThumbsOffset);
static_assert(kThumbsOffset + kThumbsBytes == kBytes);
}  // namespace savefile

// The system block.
namespace sysblock {
constexpr uint32_t kSum = 0, kXor = 2;
constexpr uint32_t kCheckedFrom = 10, kCheckedEnd = 13100;
constexpr uint32_t kFlags = 10, kVars = 100, kReservedA = 1897, kReservedB = 1898, kRollingCount = 1899;
constexpr uint32_t kSettings = 1900, kSeen = 2000, kProgress = 3000, kReadBits = 3100, kCollection = 13100;
constexpr uint32_t kSettingsBytes = 100, kSettingsArrayAt = 40, kSeenBytes = 150;
}  // namespace sysblock

// Title data of the save code (save_image_data.cpp). The seal, the box texts and the two tables
// are laid in the image, and the save code reads them there.
extern const uint32_t kSlotSealAddend;  // word 0 of gSlotSealConstants
extern const uint8_t kSlotSealMask;     // the low byte of word 1
extern const char kSavePackageRoot[];
extern const char kSaveFilePath[];
extern const char kSaveContentFileName[];
extern const char16_t kSaveDisplayName[];
// The package's names at gSaveNames, as the package calls take them.
struct SaveNames {
  char root[16];       // the package's root device name
  char path[64];       // the file inside the package
  char file_name[42];  // the package's name, not always terminated
  uint8_t pad[2];
  rex::be<uint16_t> display_name[128];  // UTF-16, terminated
};
static_assert(sizeof(SaveNames) == 380 && offsetof(SaveNames, display_name) == 124);
static_assert(gSaveNames.size == sizeof(SaveNames));
extern const char16_t kProfileBoxTitle[];
extern const char16_t kProfileBoxText[];
extern const char16_t kStorageBoxTitle[];
extern const char16_t kStorageBoxText[];
extern const char16_t kBoxButton[];
// gMsgBoxTexts starts with a pointer word to each text, in this order; the texts follow (UTF-16,
// each ending in a 0). gMsgBoxButtons holds the button text's pointer.
enum MsgBoxText : uint32_t {
  kMsgBoxProfileTitle,
  kMsgBoxProfileText,
  kMsgBoxStorageTitle,
  kMsgBoxStorageText,
  kMsgBoxButton,
  kMsgBoxTextCount
};
constexpr int kAchievementCount = 34;
extern const uint32_t kAchievementIds[kAchievementCount];
static_assert(gAchievementIds.size == 4 * kAchievementCount);
constexpr int kPresenceCount = 8;
extern const uint32_t kPresenceValues[kPresenceCount];
static_assert(gPresenceValues.size == 4 * kPresenceCount);
constexpr int kCompletionLists = 192;

// The seal, the box texts, the achievement and presence tables and the completion table with
// its lists, in guest byte order.
std::vector<ImageBytes> SaveImageData();
void SaveLayImageData(uint8_t* base);

}  // namespace quarn::shell
