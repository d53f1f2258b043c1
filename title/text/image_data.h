#pragma once
// The message text's data in the title image: glyph widths, character lists, number formats
// and the attribute colours.
#include <cstdint>

namespace quarn::text {

// Nominal width of glyphs 0-350, as the sheet's renderer measured them (glyph_widths.inc).
extern const uint8_t kMsgGlyphWidthTable[351];

// Glyph and shadow colour of the attributes the texts use; the others are white without shadow.
struct MsgAttrColour {
  uint32_t attribute, colour, shadow;
};
inline constexpr MsgAttrColour kMsgAttrColourTable[] = {
    {0, 0xFFFFFF, 0x202020},     // plain text
    {24, 0xFFE080, 0x202020},    // speaker names
    {29, 0x80C0FF, 0xFFFFFFFF},  // highlighted words, no shadow
};

// The text entries (script file numbers) whose lines the read ratio counts: the sample game's.
inline constexpr uint32_t kMsgRatioEntries[] = {362, 363, 364};

void TextLayImageData(uint8_t* base);

}  // namespace quarn::text
