#pragma once
// Globals of the save memory, the save file and the profile watch. Records with a fixed address
// in the title image keep it; the rest live in the save code's part of the statics region
// (0x83300000-0x833FFFFF).
#include <cstdint>

#include "rex/core/guest.h"

// clang-format off
#define QUARN_SHELL_SAVE_GLOBALS(X)                                                          \
  /* save memory */                                                                          \
  X(gSaveSlots,              0x82702FC0, 100 * 6144)                                         \
  X(gSnapshot,               0x82798FC0, 6144)                                               \
  X(gSnapshotScratch,        0x8279A7C0, 6144)                                               \
  X(gRollingSlotCount,       0x83300000, 4)                                                  \
  X(gHistorySnapshots,       0x83300004, 4)    /* pointer: 400 records */                    \
  X(gHistorySnapshotIndex,   0x83300008, 4)                                                  \
  X(gSlotThumbnails,         0x8330000C, 4)    /* pointer: 101 thumbnails */                 \
  X(gSaveFileBuffer,         0x83300010, 4)    /* pointer: the save file image */            \
  X(gSaveThumbnail,          0x83300014, 4)    /* pointer: the package thumbnail */          \
  X(gSaveReservedA,          0x83300018, 4)                                                  \
  X(gSaveReservedB,          0x8330001C, 4)                                                  \
  X(gClock,                  0x83300020, 24)   /* year, month, day, hour, minute, second */  \
  /* save file */                                                                            \
  X(gSaveContentCount,       0x83300038, 4)                                                  \
  X(gSaveFileHandle,         0x8330003C, 4)                                                  \
  X(gSaveContentList,        0x83300040, 10 * 308)                                           \
  X(gSystemBlock,            0x83301000, 15100)                                              \
  /* profile, sign-in, storage device, achievements */                                       \
  X(gProfileChanged,         0x826D5438, 4)                                                  \
  X(gSigninEvent,            0x827A06E8, 4)                                                  \
  X(gProfileEvent,           0x827A0720, 4)                                                  \
  X(gProfileSignedIn,        0x827A0724, 4)                                                  \
  X(gDeviceSelectOverlapped, 0x827A0740, 28)                                                 \
  X(gSaveDevice,             0x827A075C, 4)                                                  \
  X(gProfileXuid,            0x83305000, 8)                                                  \
  X(gMsgBoxOverlapped,       0x83305008, 28)                                                 \
  X(gAchievementRecord,      0x83305028, 8)    /* controller index, achievement id */        \
  X(gMsgBoxResult,           0x83305030, 12)   /* the button the player chose */             \
  X(gCompletionTable,        0x83306000, 192 * 4)  /* title data: pointers to entry lists */ \
  X(gCompletionLists,        0x83306300, 150 * 20)
// clang-format on

QUARN_SHELL_SAVE_GLOBALS(QUARN_DECLARE_GLOBAL)
