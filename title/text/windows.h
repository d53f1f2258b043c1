#pragma once
// The records of the choice and auxiliary windows, shared with the script's window commands,
// and the cells of the window sheet (texture slot 30) that the windows draw.
#include <cstddef>
#include <cstdint>

#include "rex/core/guest.h"
#include "title/text/globals.h"

namespace quarn::text {

struct MsgWindowItem {
  rex::be<uint32_t> width;  // widest line as placed
  rex::be<int32_t> height, x, y;
};
static_assert(sizeof(MsgWindowItem) == 16);

struct MsgChoice {
  MsgWindowItem items[kMsgWindowItems];
  rex::be<int32_t> entryNumbers[kMsgWindowItems];
  rex::be<int32_t> lineNumbers[kMsgWindowItems];
  rex::be<int32_t> optionNumbers[kMsgWindowItems];  // running number among all options added
  rex::be<uint32_t> texts[kMsgWindowItems];
  rex::be<uint32_t> shownCount, optionCount;
  rex::be<int32_t> cursor;  // -1 none
  rex::be<uint32_t> maxWidth;
  rex::be<int32_t> totalHeight, minX, topY;
};
static_assert(sizeof(MsgChoice) == gMsgChoice.size);

struct MsgAuxWindow {
  MsgWindowItem items[kMsgWindowItems];
  rex::be<int32_t> shownCount;
  rex::be<int32_t> leftCount;  // leading items aligned left, not selectable
  rex::be<int32_t> cursor;     // -1 none
  rex::be<uint32_t> maxWidth;
  rex::be<int32_t> totalHeight, minX, topY;
  rex::be<int32_t> cancel;  // what a cancelled or unselected run gives
};
static_assert(2 * sizeof(MsgAuxWindow) == gMsgAuxWindows.size);

inline MsgChoice& Choice(uint8_t* base) { return rex::GuestRef<MsgChoice>(base, gMsgChoice.addr); }
inline MsgAuxWindow& AuxWindow(uint8_t* base, uint32_t k) {
  return rex::GuestRef<MsgAuxWindow>(base, gMsgAuxWindows.addr + sizeof(MsgAuxWindow) * (k & 1));
}

// Window sheet cells, in texels.
struct SheetCell {
  const char* name;
  uint16_t u, v, w, h;
};
inline constexpr SheetCell kCellNamePlate{"name plate", 0, 260, 468, 61};
inline constexpr SheetCell kCellPanel{"panel", 0, 319, 1152, 215};
inline constexpr SheetCell kCellChoicePanel{"choice panel", 1, 535, 829, 69};
inline constexpr SheetCell kCellHighlight{"highlight", 112, 96, 144, 24};
inline constexpr SheetCell kCellLogTitle{"history title", 1, 871, 830, 80};
inline constexpr SheetCell kCellVoiceIcon{"voice icon", 1768, 35, 32, 32};
inline constexpr SheetCell kCellCursorBar{"cursor bar", 101, 1, 126, 42};
inline constexpr SheetCell kCellScrollTrack{"scroll track", 1733, 0, 34, 678};
inline constexpr SheetCell kCellScrollThumb{"scroll thumb", 1768, 1, 32, 32};
// Box frames: nine cells of 16 x 16 in a 48 x 48 block from these corners.
inline constexpr uint16_t kChoiceFrameU = 0, kChoiceFrameV = 0;
inline constexpr uint16_t kAuxFrameU = 0, kAuxFrameV = 48;
// Animated marks: cell f of a row of 24 x 24 cells.
inline constexpr uint16_t kMarkU = 467, kMarkSize = 24;
inline constexpr uint16_t kMarkFirstV = 260, kMarkSecondV = 284;  // the second row also holds the arrows
inline constexpr uint16_t kMarkFirstFrames = 16, kMarkSecondFrames = 10;

}  // namespace quarn::text
