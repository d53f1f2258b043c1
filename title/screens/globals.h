#pragma once
// Title globals of the screens and menus: guest address and size of each.
#include "rex/core/guest.h"
#define QUARN_SCREENS_FIXED_GLOBALS(X) \
  X(gScreenBackdropAltPieces1, 0x820056EC, 9 * 4) /* image: alternative piece table, variant 1 */ \
  X(gScreenBackdropAltPieces0, 0x82005710, 9 * 4) /* image: alternative piece table, variant 0 */ \
  X(gScreenBackdropPieces, 0x82005734, 30 * 4)    /* image: piece table T0..T29 */ \
  X(gSoundListSecondsFormat, 0x820057AC, 4)       /* image format string of the seconds; 4 bytes of room */ \
  X(gSoundListClockFormat, 0x820057B0, 8)         /* image format string of hours and minutes */ \
  X(gGalleryKindCurrent, 0x824A0690, 2)           /* image: GalleryPicture current.kind */ \
  X(gGalleryKindIncoming, 0x824A0694, 2)          /* image: GalleryPicture incoming.kind */ \
  X(gGalleryZoomCurrent, 0x824A06A4, 4)           /* image: GalleryPicture current.zoom */ \
  X(gGalleryCentreXCurrent, 0x824A06A8, 4)        /* image: GalleryPicture current.centre_x */ \
  X(gGalleryCentreYCurrent, 0x824A06AC, 4)        /* image: GalleryPicture current.centre_y */ \
  X(gGalleryZoomIncoming, 0x824A06B0, 4)          /* image: GalleryPicture incoming.zoom */ \
  X(gGalleryCentreXIncoming, 0x824A06B4, 4)       /* image: GalleryPicture incoming.centre_x */ \
  X(gGalleryCentreYIncoming, 0x824A06B8, 4)       /* image: GalleryPicture incoming.centre_y */ \
  X(gCollectionTable, 0x824A4188, 233 * 28)       /* image: 233 rows of 14 16-bit ids */ \
  X(gThumbStartIndex, 0x824A5B04, 4)              /* image word: record to start the upper page on, 0xFFFF = newest */ \
  X(gCollectionRowInfo, 0x824A5B08, 233 * 8)      /* image */ \
  X(gItemCollectionIds, 0x824A6250, 74 * 2)       /* image: ids of items 12..85 */ \
  X(gSoundListTimed, 0x824A62E4, 4)               /* image word */ \
  X(gCollectionAltTable, 0x824A62E8, 42 * 20)     /* image: 42 rows of 10 16-bit ids */ \
  X(gCollectionAltRowInfo, 0x824A6630, 42 * 8)    /* image */ \
  X(gSoundListPlaying, 0x824A6780, 4)             /* image word */ \
  X(gSoundListIds, 0x824A6784, 37)                /* image */ \
  X(gSoundListLengths, 0x824A67B0, 37 * 4)        /* image */ \
  X(gSoundListPicCells, 0x824A6848, 65)           /* image: 5 rows of 13 */ \
  X(gSoundListPicWidths, 0x824A688C, 13 * 4)      /* image */ \
  X(gSoundListPicHeights, 0x824A68C0, 5 * 4)      /* image */ \
  X(gGalleryTop, 0x826D5048, 4)                   /* gGalleryState: first grid row in view */ \
  X(gGalleryCursor, 0x826D5050, 4)                /* gGalleryState: cell under the cursor */ \
  X(gGalleryVariant, 0x826D5058, 4)               /* gGalleryState: seen picture of the cell that is open */ \
  X(gGalleryFlip, 0x826D505C, 2)                  /* gGalleryState: 16-bit texture set of the current picture */ \
  X(gGalleryMode, 0x826D5060, 4)                  /* gGalleryState: gallery phase */ \
  X(gGalleryFade, 0x826D5064, 4)                  /* gGalleryState: cross-fade level */ \
  X(gMenuBlinkCounter, 0x826D53FC, 4)             /* blink phase of the menu strip, 0..63 */ \
  X(gOptionsRow, 0x826D5400, 4)                   /* selected options row */ \
  X(gOptionsSwitch, 0x826D5404, 4)                /* switch cursor of row 4 */ \
  X(gOptionsPulse, 0x826D5408, 4)                 /* options pulse counter, 0..63 */ \
  X(gSoundListCursor, 0x826D5410, 4) \
  X(gSoundListTop, 0x826D5414, 4) \
  X(gSoundListLightTick, 0x826D5418, 4) \
  X(gSoundListMode, 0x826D541C, 4) \
  X(gSoundListFrames, 0x826D5420, 4) \
  X(gSoundListWord5424, 0x826D5424, 4) /* unnamed; cleared with the sound list words by the reset */ \
  X(gSoundListActive, 0x826D5428, 4) \
  X(gThumbTop, 0x827A0760, 4) \
  X(gOptionsConfirmedRow1, 0x827A0764, 4) \
  X(gCollectionRowCount, 0x827A0768, 4) \
  X(gCollectionColumn, 0x827A076C, 4) \
  X(gOptionsConfirmedRow5, 0x827A0770, 4) \
  X(gSoundListPicWidth, 0x827A0780, 3 * 4) /* SoundListPicture width, slot k at +4k */ \
  X(gSoundListAvail, 0x827A07A0, 37) \
  X(gDialogOptionWidths, 0x827A07E0, 6 * 4) \
  X(gDialogOptionCount, 0x827A07F8, 4) \
  X(gOptionsConfirmedRow8, 0x827A07FC, 4) \
  X(gOptionsConfirmedRow2, 0x827A0800, 4) \
  X(gDialogCancelValue, 0x827A0804, 4) \
  X(gSoundListPicHeight, 0x827A0810, 3 * 4) /* SoundListPicture height */ \
  X(gThumbPageSelector, 0x827A081C, 4) \
  X(gDialogLineWidths, 0x827A0820, 6 * 4) \
  X(gCollectionRow, 0x827A0838, 4) \
  X(gOptionsBackupSettingCA60, 0x827A083C, 4) /* gOptionsBackup: settings word 0x826FCA60 */ \
  X(gSoundListPicNumber, 0x827A0840, 3 * 4)   /* SoundListPicture picture, 99 = none */ \
  X(gDialogOptionTexts, 0x827A0860, 6 * 4) \
  X(gSoundListPicTimer, 0x827A0880, 3 * 4)    /* SoundListPicture timer */ \
  X(gOptionsBackupSettingE28C, 0x827A088C, 4) /* gOptionsBackup: settings word 0x826FE28C */ \
  X(gDialogStyle, 0x827A0890, 4) \
  X(gDialogWidth, 0x827A0894, 4) \
  X(gSoundListPicY, 0x827A08A0, 3 * 4) /* SoundListPicture screen y */ \
  X(gCollectionView, 0x827A08C0, 512) \
  X(gOptionsBackupSettingE27C, 0x827A0AC0, 4) /* gOptionsBackup: settings word 0x826FE27C */ \
  X(gSoundListLights, 0x827A0AE0, 16 * 4) \
  X(gThumbPageLength, 0x827A0B20, 4) \
  X(gItemPopupCount, 0x827A0B24, 4) \
  X(gCollectionTop, 0x827A0B28, 4) \
  X(gSoundListPicOpacity, 0x827A0B30, 3 * 4) /* SoundListPicture opacity */ \
  X(gOptionsConfirmedRow3, 0x827A0B3C, 4) \
  X(gThumbPageStart, 0x827A0B40, 4) \
  X(gSoundListPicSrcY, 0x827A0B50, 3 * 4)       /* SoundListPicture source y */ \
  X(gOptionsBackupSwitches, 0x827A0B60, 32 * 4) /* gOptionsBackup: the 32 words of gSettingsArray32 */ \
  X(gSoundListPicX, 0x827A0BE0, 3 * 4)          /* SoundListPicture screen x */ \
  X(gDialogLineTexts, 0x827A0C00, 6 * 4) \
  X(gThumbCursor, 0x827A0C18, 4) \
  X(gOptionsConfirmedRow0, 0x827A0C1C, 4) \
  X(gOptionsBackupAutoSkipMode, 0x827A0C20, 4) /* gOptionsBackup: gAutoSkipMode */ \
  X(gMenuMainCursor, 0x827A0C24, 4) \
  X(gOptionsConfirmedRow6, 0x827A0C28, 4) \
  X(gItemPopupList, 0x827A0C40, 20 * 12) /* room for 20 ItemPopupEntry records */ \
  X(gDialogCursor, 0x827A0D30, 4) \
  X(gSoundListPicSrcX, 0x827A0D40, 3 * 4) /* SoundListPicture source x */ \
  X(gOptionsConfirmedRow9, 0x827A0D4C, 4) \
  X(gMenuListCursors, 0x827A0D60, 5 * 4) \
  X(gOptionsConfirmedRow10, 0x827A0D74, 4) \
  X(gCollectionKind, 0x827A0D78, 4) \
  X(gOptionsConfirmedRow7, 0x827A0D7C, 4) \
  X(gCollectionColumns, 0x827A0D80, 4) \
  X(gMenuPreviousCursor, 0x827A0D84, 4) \
  X(gDialogLineCount, 0x827A0D88, 4) \
  X(gGalleryTotals, 0x82806020, 192 * 2) \
  X(gGallerySeen, 0x82806200, 192 * 2) \
  X(gGalleryHeightCurrent, 0x828063E0, 2) /* GalleryPicture current.height */ \
  X(gGalleryFrames, 0x82806400, 192 * 2) \
  X(gGalleryHeightIncoming, 0x828065E0, 2)   /* GalleryPicture incoming.height */ \
  X(gGalleryWidthCurrent, 0x828065E2, 2)     /* GalleryPicture current.width */ \
  X(gGalleryPartMaskIncoming, 0x828065E4, 2) /* GalleryPicture incoming.partMask */ \
  X(gGalleryPoseIncoming, 0x828065E6, 2)     /* GalleryPicture incoming.pose */ \
  X(gGalleryBlink, 0x828065E8, 4)            /* gallery cursor blink counter, 0..63 */ \
  X(gGalleryPoseCurrent, 0x828065EE, 2)      /* GalleryPicture current.pose */ \
  X(gGalleryPartMaskCurrent, 0x828065F0, 2)  /* GalleryPicture current.partMask */ \
  X(gGalleryWidthIncoming, 0x828065F2, 2)    /* GalleryPicture incoming.width */

// Globals without a given address, one list a part of the subsystem, each in its own piece of
// the subsystem's statics share.

// Backdrop, menu overlay, dialog box, cursor menu, screen state: from 0x83D00000.
#define QUARN_SCREENS_MENUS_STATICS(X)

// Collection, item pop-up, statistics, options, thumbnail grid: from 0x83D40000.
#define QUARN_SCREENS_PAGES_STATICS(X)

// Gallery drawing and the sound list: from 0x83D80000.
#define QUARN_SCREENS_GALLERY_STATICS(X)

#define QUARN_SCREENS_GLOBALS(X) \
  QUARN_SCREENS_FIXED_GLOBALS(X) \
  QUARN_SCREENS_MENUS_STATICS(X) QUARN_SCREENS_PAGES_STATICS(X) QUARN_SCREENS_GALLERY_STATICS(X)

QUARN_SCREENS_GLOBALS(QUARN_DECLARE_GLOBAL)

// Tables laid out back to back: a wrong record size or count shows here.
static_assert(gScreenBackdropAltPieces1.end() == gScreenBackdropAltPieces0.addr);
static_assert(gScreenBackdropAltPieces0.end() == gScreenBackdropPieces.addr);
static_assert(gScreenBackdropPieces.end() == gSoundListSecondsFormat.addr);
static_assert(gCollectionTable.end() == gThumbStartIndex.addr);
static_assert(gCollectionRowInfo.end() == gItemCollectionIds.addr);
static_assert(gItemCollectionIds.end() == gSoundListTimed.addr);
static_assert(gCollectionAltTable.end() == gCollectionAltRowInfo.addr);
static_assert(gCollectionAltRowInfo.end() == gSoundListPlaying.addr);
static_assert(gSoundListPicWidths.end() == gSoundListPicHeights.addr);
static_assert(gCollectionView.end() == gOptionsBackupSettingE27C.addr);
static_assert(gSoundListLights.end() == gThumbPageLength.addr);
static_assert(gItemPopupList.end() == gDialogCursor.addr);
static_assert(gMenuListCursors.end() == gOptionsConfirmedRow10.addr);
static_assert(gDialogOptionWidths.end() == gDialogOptionCount.addr);
static_assert(gDialogLineWidths.end() == gCollectionRow.addr);
static_assert(gDialogLineTexts.end() == gThumbCursor.addr);
