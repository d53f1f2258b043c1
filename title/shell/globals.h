#pragma once
// Globals of the game shell and its save code. Words with a fixed address in the title image
// keep it; the rest live in the shell's part of the statics region (0x83200000-0x832FFFFF) and
// the save code's (0x83300000-0x833FFFFF).
#include <cstddef>

#include "rex/core/guest.h"

// clang-format off
#define QUARN_SHELL_GLOBALS(X)                                                           \
  /* shared game-state blocks: pointer words to heap blocks of GameAllocState */          \
  X(gGameFlags,            0x83200000, 4)    /* 400-byte bitmap of 3,200 flags */         \
  X(gScriptVars,           0x83200004, 4)    /* 3,200 big-endian words */                 \
  X(gSeenTable,            0x83200008, 4)                                                 \
  X(gMsgReadBits,          0x8320000C, 4)                                                 \
  X(gPackedLoadBuffer,     0x83200010, 4)                                                 \
  X(gScriptFiles,          0x83200014, 36)   /* nine buffer pointers */                   \
  X(gCollectionBytes,      0x826FDA80, 4)                                                 \
  /* progress kept in the save data */                                                    \
  X(gProgressBlock40,      0x83200040, 40)                                                \
  X(gProgressByte,         0x83200068, 4)    /* one byte used */                          \
  /* frame loop */                                                                        \
  X(gPlayFrameCounter,     0x8320006C, 4)                                                 \
  X(gResetRequest,         0x83200070, 4)                                                 \
  X(gMsgBoxOpen,           0x83200074, 4)                                                 \
  X(gInitConstant32,       0x83200080, 32)                                                \
  X(gFrameTimer,           0x832000A0, 32)                                                \
  /* settings words, in settings-byte order 0..14, then the 32-word array */              \
  X(gSetting0,             0x826FCA58, 4)                                                 \
  X(gSetting1,             0x826FE298, 4)                                                 \
  X(gSetting2,             0x826FCA40, 4)                                                 \
  X(gSetting3,             0x826FE270, 4)                                                 \
  X(gSetting4,             0x826FE28C, 4)                                                 \
  X(gSetting5,             0x826FC968, 4)                                                 \
  X(gSetting6,             0x826FE29C, 4)                                                 \
  X(gSetting7,             0x826FE2A4, 4)                                                 \
  X(gSetting8,             0x826FDA8C, 4)                                                 \
  X(gSetting9,             0x826FE290, 4)                                                 \
  X(gSetting10,            0x826FDA74, 4)                                                 \
  X(gSetting11,            0x826FDA90, 4)                                                 \
  X(gSetting12,            0x826FE27C, 4)                                                 \
  X(gSetting13,            0x83200100, 4)                                                 \
  X(gSetting14,            0x826FCA60, 4)                                                 \
  X(gSettingsArray32,      0x826FE2C0, 128)                                               \
  /* controller */                                                                        \
  X(gActivePad,            0x83200110, 4)                                                 \
  X(gPadHeld,              0x83200120, 16)                                                \
  X(gPadPressed,           0x83200130, 16)                                                \
  X(gPadHeldAll,           0x827FEB20, 4)                                                 \
  X(gPadPressedAll,        0x827FEB58, 4)                                                 \
  /* gPadRepeatMasks: the steady and the accelerating repeat mask */                      \
  X(gPadRepeatSteady,      0x827FE9E0, 4)                                                 \
  X(gPadRepeatAccel,       0x827FE890, 4)                                                 \
  X(gPadHoldFrames,        0x83200140, 128)                                               \
  X(gPadSteadyCount,       0x832001C0, 128)                                               \
  X(gPadFastCount,         0x83200240, 128)                                               \
  X(gPadFullCount,         0x832002C0, 128)                                               \
  /* notifications and per-frame system rules */                                          \
  X(gNotifyListener,       0x83200340, 4)                                                 \
  X(gSystemUiShown,        0x83200344, 4)                                                 \
  X(gStorageChanged,       0x83200348, 4)                                                 \
  X(gTitleHasMusicControl, 0x8320034C, 4)                                                 \
  X(gTextMode,             0x826FCA54, 4)                                                 \
  X(gMsgAdvanceRequest,    0x83200350, 4)                                                 \
  X(gMsgSkipFrame,         0x826FDA84, 4)                                                 \
  X(gSkipActive,           0x83200358, 4)                                                 \
  X(gMsgTextSpeed,         0x8320035C, 4)                                                 \
  X(gMsgAdvanceMode,       0x83200360, 4)                                                 \
  /* status icons */                                                                      \
  X(gStatusIconTimer,      0x83200370, 4)                                                 \
  X(gStatusIconState,      0x83200380, 32)                                                \
  /* title data, laid in the image (image_data.cpp, save_image_data.cpp) */               \
  X(gFrameTimerConstants,  0x83210000, 8)    /* time unit, start time (floats) */         \
  X(gInitConstant32Value,  0x83210010, 32)   /* start-up's fill of gInitConstant32 */     \
  X(gSettingDefaults,      0x83210030, 64)   /* settings 0..14, then the array's */       \
  X(gSlotSealConstants,    0x83210070, 8)    /* addend, mask */                           \
  X(gAchievementIds,       0x83210080, 136)  /* by achievement number */                  \
  X(gPresenceValues,       0x83210110, 32)   /* by presence number */                     \
  X(gMsgBoxButtons,        0x83210130, 4)    /* the boxes' one-button list */             \
  X(gMsgBoxTexts,          0x83210200, 0x300)                                             \
  X(gSaveNames,            0x83210500, 380)  /* SaveNames: the package's names */         \
  /* save memory */                                                                       \
  X(gSaveSlots,              0x82702FC0, 100 * 6144)                                      \
  X(gSnapshot,               0x82798FC0, 6144)                                            \
  X(gSnapshotScratch,        0x8279A7C0, 6144)                                            \
  X(gRollingSlotCount,       0x83300000, 4)                                               \
  X(gHistorySnapshots,       0x83300004, 4)    /* pointer: 400 records */                 \
  X(gHistorySnapshotIndex,   0x83300008, 4)                                               \
  X(gSlotThumbnails,         0x8330000C, 4)    /* pointer: 101 thumbnails */              \
  X(gSaveFileBuffer,         0x83300010, 4)    /* pointer: the save file image */         \
  X(gSaveThumbnail,          0x83300014, 4)    /* pointer: the package thumbnail */       \
  X(gSaveReservedA,          0x83300018, 4)                                               \
  X(gSaveReservedB,          0x8330001C, 4)                                               \
  X(gClock,                  0x83300020, 24)   /* year, month, day, hour, minute, second */ \
  /* save file */                                                                         \
  X(gSaveContentCount,       0x83300038, 4)                                               \
  X(gSaveFileHandle,         0x8330003C, 4)                                               \
  X(gSaveContentList,        0x83300040, 10 * 308)                                        \
  X(gSystemBlock,            0x83301000, 15100)                                           \
  /* profile, sign-in, storage device, achievements */                                    \
  X(gProfileChanged,         0x826D5438, 4)                                               \
  X(gSigninEvent,            0x827A06E8, 4)                                               \
  X(gProfileEvent,           0x827A0720, 4)                                               \
  X(gProfileSignedIn,        0x827A0724, 4)                                               \
  X(gDeviceSelectOverlapped, 0x827A0740, 28)                                              \
  X(gSaveDevice,             0x827A075C, 4)                                               \
  X(gProfileXuid,            0x83305000, 8)                                               \
  X(gMsgBoxOverlapped,       0x83305008, 28)                                              \
  X(gAchievementRecord,      0x83305028, 8)    /* controller index, achievement id */     \
  X(gMsgBoxResult,           0x83305030, 12)   /* the button the player chose */          \
  X(gCompletionTable,        0x83306000, 192 * 4)  /* title data: pointers to entry lists */ \
  X(gCompletionLists,        0x83306300, 150 * 20)
// clang-format on

QUARN_SHELL_GLOBALS(QUARN_DECLARE_GLOBAL)

// The save slots and the two snapshots lie back to back.
static_assert(gSaveSlots.addr + gSaveSlots.size == gSnapshot.addr);
static_assert(gSnapshot.addr + gSnapshot.size == gSnapshotScratch.addr);

constexpr int kGameFlagCount = 3200;
constexpr uint32_t kGameFlagBytes = 400;
constexpr int kScriptVarCount = 3200;
constexpr uint32_t kScriptVarBytes = 12800;
constexpr int kScriptFileSlots = 9;
constexpr uint32_t kScriptFileBytes = 204800;
constexpr uint32_t kSeenTableBytes = 1200;
constexpr uint32_t kMsgReadBitsBytes = 10000;
constexpr uint32_t kCollectionBytes = 1024;
constexpr uint32_t kPackedLoadBufferBytes = 0x34000;
constexpr int kSettingCount = 15;
constexpr int kSettingsArrayWords = 32;
// The settings words in settings-byte order.
constexpr uint32_t kSettingWords[kSettingCount] = {gSetting0,  gSetting1,  gSetting2,  gSetting3,  gSetting4,
                                                   gSetting5,  gSetting6,  gSetting7,  gSetting8,  gSetting9,
                                                   gSetting10, gSetting11, gSetting12, gSetting13, gSetting14};

// The frame timer record at gFrameTimer.
struct GameFrameTimer {
  rex::be<uint64_t> last_counter;
  rex::be<uint64_t> tick_total;
  rex::be<float> total_time;
  rex::be<float> frame_time;
  rex::be<float> scale;
};
static_assert(sizeof(GameFrameTimer) == 32);  // 28 bytes of fields, padded to the 64-bit alignment
static_assert(offsetof(GameFrameTimer, total_time) == 16 && offsetof(GameFrameTimer, scale) == 24);

// What the status-icon drawer keeps from frame to frame, at gStatusIconState.
struct GameStatusIconState {
  rex::be<uint32_t> mode_timer;
  rex::be<uint32_t> mode_frame;  // 0..7
  rex::be<uint32_t> last_mode;
  rex::be<uint32_t> mode_countdown;
  rex::be<uint32_t> mode_alpha;  // 0..256
  rex::be<uint32_t> icon_timer;
  rex::be<uint32_t> icon_frame;  // 0..3
  rex::be<uint32_t> icon_alpha;  // 0..256
};
static_assert(sizeof(GameStatusIconState) == 32);
