#pragma once
// The records of the choice and auxiliary windows, shared with the script's window commands,
// and the cells of the window sheet (texture slot 30) that the windows draw.
#include <cstddef>
#include <cstdint>
#include <vector>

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
  rex::be<int32_t> entry_numbers[kMsgWindowItems];
  rex::be<int32_t> line_numbers[kMsgWindowItems];
  rex::be<int32_t> option_numbers[kMsgWindowItems];  // running number among all options added
  rex::be<uint32_t> texts[kMsgWindowItems];
  rex::be<uint32_t> shown_count, option_count;
  rex::be<int32_t> cursor;  // -1 none
  rex::be<uint32_t> max_width;
  rex::be<int32_t> total_height, min_x, top_y;
};
static_assert(sizeof(MsgChoice) == gMsgChoice.size);

struct MsgAuxWindow {
  MsgWindowItem items[kMsgWindowItems];
  rex::be<int32_t> shown_count;
  rex::be<int32_t> left_count;  // leading items aligned left, not selectable
  rex::be<int32_t> cursor;      // -1 none
  rex::be<uint32_t> max_width;
  rex::be<int32_t> total_height, min_x, top_y;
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

// Every cell the window sheet holds, for its writer and its test: the windows' cells above and
// the status icons the shell draws from the same sheet (eight 32 x 31 frames in three rows, and
// four 96 x 22 frames).
inline std::vector<SheetCell> WindowSheetCells() {
  std::vector<SheetCell> cells = {kCellNamePlate, kCellPanel,     kCellChoicePanel, kCellHighlight,  kCellLogTitle,
                                  kCellVoiceIcon, kCellCursorBar, kCellScrollTrack, kCellScrollThumb};
  for (uint16_t v : {kChoiceFrameV, kAuxFrameV}) {
    for (uint16_t k = 0; k < 9; ++k)
      cells.push_back({"frame", uint16_t(16 * (k % 3)), uint16_t(v + 16 * (k / 3)), 16, 16});
  }
  for (uint16_t f = 0; f < kMarkFirstFrames; ++f)
    cells.push_back({"wait mark", uint16_t(kMarkU + kMarkSize * f), kMarkFirstV, kMarkSize, kMarkSize});
  for (uint16_t f = 0; f < kMarkSecondFrames; ++f)
    cells.push_back({"wait mark, arrow", uint16_t(kMarkU + kMarkSize * f), kMarkSecondV, kMarkSize, kMarkSize});
  for (uint16_t v : {120, 152, 184}) {
    for (uint16_t f = 0; f < 8; ++f) cells.push_back({"mode icon", uint16_t(32 * f), v, 32, 31});
  }
  for (uint16_t f = 0; f < 4; ++f) cells.push_back({"save icon", 257, uint16_t(193 - 24 * f), 96, 22});
  return cells;
}

}  // namespace quarn::text
