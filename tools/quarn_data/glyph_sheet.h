#pragma once
// The glyph sheet: the glyphs of the glyph map rendered with FreeType into a 2048 x 256 picture
// of 32 x 32 cells (code c at column c & 63, row c >> 6), white with coverage in alpha, and the
// nominal width of glyphs 0-350.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/quarn_data/image_codec.h"

namespace quarn::tools {

inline constexpr uint32_t kSheetWidth = 2048, kSheetHeight = 256, kSheetCell = 32;
inline constexpr const char* kDefaultFontDir = "/usr/share/fonts/truetype/dejavu";

struct GlyphSheet {
  Picture picture;
  std::array<uint8_t, 351> widths{};
};

// Nothing and the reason when a font cannot be read or a glyph would leave its cell.
std::optional<GlyphSheet> RenderGlyphSheet(const std::string& fontDir, std::string* error);

// The widths as the source title/text/image_data.cpp includes.
std::string GlyphWidthsSource(const std::array<uint8_t, 351>& widths);

}  // namespace quarn::tools
