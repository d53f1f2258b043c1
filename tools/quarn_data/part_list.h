#pragma once
// Part-list files of the multi-part textures: the table that cuts a sheet of cells into parts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::data {

struct PartSpec {
  uint32_t tag = 1;
  uint16_t column = 0, row = 0, columns = 0, rows = 0;
  std::vector<std::array<uint8_t, 2>> cells;  // rows x columns (sheet column, row); 255, 255 empty
};
struct PartListSpec {
  uint16_t pivot_x = 0, pivot_y = 0;
  std::vector<PartSpec> parts;
};

// The file: the 16-byte header, a 16-byte record a part, then each part's cell pairs in part order.
// Throws std::invalid_argument when a part's cells are not rows x columns.
std::vector<uint8_t> EncodePartList(const PartListSpec& plan);

// The text form, a line each (# starts a comment):
//   pivot X Y
//   part TAG COLUMN ROW COLUMNS ROWS     TAG in decimal or 0x hex
//   cells C,R C,R - ...                  the part's cells row after row; - is an empty cell
// False, with the line and reason in `why`, for text that does not read.
bool ParsePartListText(std::string_view text, PartListSpec& out, std::string* why);

}  // namespace quarn::data
