// The collection's tables and the thumbnail grid's start word in the title image. The values are
// ours: every entry id appears once in the main grid, the items from 12 refer to entries spread
// over it, and the alternative grid holds a few entries with the five copied specials.
#include "rex/core/guest.h"
#include "title/screens/globals.h"
#include "title/screens/image_data.h"

namespace quarn::screens {

namespace {

constexpr uint32_t kRows = 233, kCols = 14, kAltRows = 42, kAltCols = 10;
constexpr uint32_t kFirstId = 2600, kLastId = 3017;
constexpr uint32_t kBlank = 13;
constexpr uint32_t kRowNames = 79;  // bank 2 entries 0..78 name the rows

// Rows come in groups of three sharing a bracket, then one by itself.
uint8_t Shape(uint32_t r) {
  static constexpr uint8_t kPattern[4] = {1, 2, 3, 0};
  return kPattern[r % 4];
}

void RowInfo(uint8_t* base, uint32_t addr, uint32_t r) {
  // The label: the row number in up to three digit glyphs, the rest blank.
  uint8_t label[6] = {uint8_t(r / 100 % 10), uint8_t(r / 10 % 10), uint8_t(r % 10), kBlank, kBlank, kBlank};
  if (r < 100) label[0] = kBlank;
  for (uint32_t j = 0; j < 6; ++j) rex::GuestWrite8(base, addr + 8 * r + j, label[j]);
  rex::GuestWrite8(base, addr + 8 * r + 6, Shape(r));
  rex::GuestWrite8(base, addr + 8 * r + 7, uint8_t(r % kRowNames));
}

}  // namespace

void LayScreenPagesData(uint8_t* base) {
  // Main grid: column 0 of row r holds id 2600 + r (2600..2832); the rest (2833..3017) fill
  // columns 4..13, one a row, walking the columns.
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kCols; ++c) rex::GuestWrite16(base, gCollectionTable.addr + 2 * (kCols * r + c), 0);
    rex::GuestWrite16(base, gCollectionTable.addr + 2 * kCols * r, uint16_t(kFirstId + r));
    uint32_t id = kFirstId + kRows + r;
    if (id <= kLastId) rex::GuestWrite16(base, gCollectionTable.addr + 2 * (kCols * r + 4 + r % 10), uint16_t(id));
    RowInfo(base, gCollectionRowInfo.addr, r);
  }
  // Items 12..85: item n refers to id 2700 + 4 (n - 20), from 2668 to 2960.
  for (uint32_t k = 0; k < gItemCollectionIds.size / 2; ++k) {
    rex::GuestWrite16(base, gItemCollectionIds.addr + 2 * k, uint16_t(2700 + 4 * int32_t(k + 12 - 20)));
  }
  // Alternative grid: row r holds id 2600 + 5r in column 0; rows 0..4 also one of the copies
  // 3090..3094 in column 5 + r.
  for (uint32_t r = 0; r < kAltRows; ++r) {
    for (uint32_t c = 0; c < kAltCols; ++c) {
      uint16_t id = c == 0 ? uint16_t(kFirstId + 5 * r) : c == 5 + r ? uint16_t(3090 + r) : 0;
      rex::GuestWrite16(base, gCollectionAltTable.addr + 2 * (kAltCols * r + c), id);
    }
    RowInfo(base, gCollectionAltRowInfo.addr, r);
  }
  rex::GuestWrite32(base, gThumbStartIndex.addr, 0xFFFF);
}

}  // namespace quarn::screens
