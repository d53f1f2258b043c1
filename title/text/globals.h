#pragma once
// Title globals of the message text: guest address and size of each. Those without a given
// address live in the text's part of the statics region (0x83800000-0x838FFFFF).
#include "rex/core/guest.h"

constexpr uint32_t kMsgSlotCount = 10;
constexpr uint32_t kMsgSlotGlyphs = 600;  // glyphs a slot holds, entries a text produces
constexpr uint32_t kMsgLayoutCount = 10;
constexpr uint32_t kMsgLayoutFields = 22;
constexpr uint32_t kMsgBreakListCapacity = 256;
constexpr uint32_t kMsgExprCapacity = 22;
constexpr uint32_t kMsgGlyphWidthCount = 351;
constexpr uint32_t kMsgAttrCount = 256;
constexpr uint32_t kMsgCharListALength = 66;  // its 0 byte is glyph 66, the mark of a missing character
constexpr uint32_t kMsgCharListBLength = 77;
constexpr uint32_t kMsgLogEntries = 400;
constexpr uint32_t kMsgLogRing = 50000;
constexpr uint32_t kMsgWindowItems = 30;
constexpr uint32_t kMsgReadEntryCount = 512;  // text entry numbers are script file numbers
constexpr uint32_t kMsgReadLinesPerEntry = 156;
constexpr uint32_t kMsgReadBitCount = 80000;
constexpr uint32_t kMsgRatioListWords = 4;

// clang-format off
#define QUARN_TEXT_GLOBALS(X) \
  X(gMsgNumberFormat, 0x82003DEC, 5) /* image format string for ten right-aligned columns: "%10d" */ \
  X(gMsgCharListA, 0x824A3B10, kMsgCharListALength + 1) /* image zero-terminated character list; position = glyph */ \
  X(gMsgCharListB, 0x83800000, kMsgCharListBLength + 1) /* image data: the second list, digits at 67-76 */ \
  X(gMsgVarFormat, 0x83800050, 4)          /* image data: "%d", the format of inserted numbers */ \
  X(gMsgGlyphWidths, 0x83800060, kMsgGlyphWidthCount) /* image data: nominal width of glyphs 0-350 */ \
  X(gMsgAttrColours, 0x83800200, 8 * kMsgAttrCount) /* image data: glyph and shadow colour by attribute */ \
  X(gMsgSlots, 0x83801000, 4)              /* the ten MsgSlot records */ \
  X(gMsgCodes, 0x83801004, 4)              /* work area: 600 16-bit codes */ \
  X(gMsgCharWords, 0x83801008, 4)          /* work area: 600 reveal ticks */ \
  X(gMsgCharMetrics, 0x8380100C, 4)        /* work area: 600 MsgCharMetrics */ \
  X(gMsgCharPositions, 0x83801010, 4)      /* work area: 600 placed (x, y) word pairs */ \
  X(gMsgCharAttributes, 0x83801014, 4)     /* work area: 600 attribute bytes */ \
  X(gMsgCharClasses, 0x83801018, 4)        /* work area: 600 line-break class bytes */ \
  X(gMsgLogEntryStart, 0x8380101C, 4)      /* history: 400 first ring positions */ \
  X(gMsgLogEntryLength, 0x83801020, 4)     /* history: 400 code counts */ \
  X(gMsgLogEntryHeight, 0x83801024, 4)     /* history: 400 placed heights */ \
  X(gMsgLogEntryVoice, 0x83801028, 4)      /* history: 400 voice numbers */ \
  X(gMsgLogEntrySnapshot, 0x8380102C, 4)   /* history: 400 snapshot numbers */ \
  X(gMsgLogRingCodes, 0x83801030, 4)       /* history ring: 50,000 codes */ \
  X(gMsgLogRingPositions, 0x83801034, 4)   /* history ring: 50,000 16-bit (x, y) */ \
  X(gMsgLogRingMetrics, 0x83801038, 4)     /* history ring: 50,000 groups of four metric bytes */ \
  X(gMsgLogRingAttributes, 0x8380103C, 4)  /* history ring: 50,000 attribute bytes */ \
  X(gMsgLogEntryCount, 0x83801040, 4) \
  X(gMsgLogOldest, 0x83801044, 4) \
  X(gMsgLogHead, 0x83801048, 4) \
  X(gMsgLogCharTotal, 0x8380104C, 4) \
  X(gMsgLogWritePos, 0x83801050, 4) \
  X(gMsgCodeCount, 0x83801054, 4)          /* entries of the work area */ \
  X(gMsgRevealCount, 0x83801058, 4)        /* reveal steps of the last parse */ \
  X(gMsgNameSpanSeen, 0x8380105C, 4)       /* 1 when the last text parsed has a name */ \
  X(gMsgEndX, 0x83801060, 4)               /* where the last placed line ends */ \
  X(gMsgEndY, 0x83801064, 4) \
  X(gMsgPlacedWidth, 0x83801068, 4)        /* widest line of the last placement */ \
  X(gMsgPlacedHeight, 0x8380106C, 4)       /* height the last box placement leaves */ \
  X(gMsgCentreLines, 0x83801070, 4)        /* 1 while lines are centred in their box */ \
  X(gMsgExprCount, 0x83801074, 4)          /* expressions recorded by the last main-window parse */ \
  X(gMsgExprList, 0x83801078, 4 * kMsgExprCapacity)  /* their addresses, in text order */ \
  X(gMsgExprTimes, 0x838010D0, 4 * kMsgExprCapacity) /* their reveal ticks */ \
  X(gMsgLayouts, 0x83801130, 2 * kMsgLayoutFields * kMsgLayoutCount) /* ten layout records of 22 fields */ \
  X(gMsgNoBreakBeforeCount, 0x83801300, 4) \
  X(gMsgNoBreakAfterCount, 0x83801304, 4) \
  X(gMsgNoBreakBefore, 0x83801400, 2 * kMsgBreakListCapacity) /* glyphs that may not begin a line */ \
  X(gMsgNoBreakAfter, 0x83801600, 2 * kMsgBreakListCapacity)  /* glyphs that may not end a line */ \
  X(gMsgNameShown, 0x83802000, 4)          /* the main window's text has a name plate */ \
  X(gMsgWaitMark, 0x83802004, 8)           /* tick and frame of the wait mark and the choice arrows */ \
  X(gMsgChoice, 0x83802010, 988)           /* the choice window's MsgChoice record */ \
  X(gMsgAuxWindows, 0x83802400, 2 * 512)   /* the two MsgAuxWindow records */ \
  X(gMsgLogCursor, 0x83802800, 4)          /* history view: ordinal of the selected entry */ \
  X(gMsgLogFirst, 0x83802804, 4)           /* ordinal of the page's first entry */ \
  X(gMsgLogLaidOutFirst, 0x83802808, 4) \
  X(gMsgLogLastStart, 0x8380280C, 4)       /* the last ordinal a page starts at */ \
  X(gMsgLogOrder, 0x83802810, 4 * kMsgLogEntries)   /* entry index of each ordinal */ \
  X(gMsgLogHeights, 0x83802E50, 4 * kMsgLogEntries) /* height of each ordinal */ \
  X(gMsgLogFit, 0x83803490, 4 * kMsgLogEntries)     /* entries on a page from each ordinal */ \
  X(gMsgReadMasks, 0x83803B00, 8)          /* image data: the bit of each of a byte's eight lines */ \
  X(gMsgReadEntries, 0x83803C00, 8 * kMsgReadEntryCount) /* image data: line count, first bit */ \
  X(gMsgRatioList, 0x83804C00, 4 * kMsgRatioListWords)  /* image data: entries of the read ratio, 0xFFFF-ended */
// clang-format on

QUARN_TEXT_GLOBALS(QUARN_DECLARE_GLOBAL)
