// The message text's data in the title image.
#include "title/text/image_data.h"

#include <cstring>
#include <iterator>

#include "rex/core/guest.h"
#include "title/text/globals.h"
#include "title/text/glyph_map.h"

namespace quarn::text {

// Writes the text's constant tables into guest memory, where the title's code reads them by
// address. TextLayImageData copies the byte tables whole and expands the short colour and ratio
// lists into full-size guest tables; static checks tie the sizes together.
const uint8_t kMsgGlyphWidthTable[351] = {
#include "title/text/glyph_widths.inc"
};

void TextLayImageData(uint8_t* base) {
  static_assert(sizeof kMsgCharListAText == gMsgCharListA.size && sizeof kMsgCharListBText == gMsgCharListB.size);
  std::memcpy(rex::GuestHost(base, gMsgCharListA), kMsgCharListAText, sizeof kMsgCharListAText);
  std::memcpy(rex::GuestHost(base, gMsgCharListB), kMsgCharListBText, sizeof kMsgCharListBText);
  std::memcpy(rex::GuestHost(base, gMsgNumberFormat), "%10d", 5);
  std::memcpy(rex::GuestHost(base, gMsgVarFormat), "%d", 3);
  std::memcpy(rex::GuestHost(base, gMsgGlyphWidths), kMsgGlyphWidthTable, sizeof kMsgGlyphWidthTable);
  for (uint32_t a = 0; a < kMsgAttrCount; ++a) {
    // Attributes missing from the colour table keep these defaults.
    uint32_t colour = 0xFFFFFF, shadow = 0xFFFFFFFF;
    for (const MsgAttrColour& c : kMsgAttrColourTable) {
      if (c.attribute == a) colour = c.colour, shadow = c.shadow;
    }
    rex::GuestWrite32(base, gMsgAttrColours.addr + 8 * a, colour);
    rex::GuestWrite32(base, gMsgAttrColours.addr + 8 * a + 4, shadow);
  }
  for (uint32_t b = 0; b < 8; ++b) rex::GuestWrite8(base, gMsgReadMasks.addr + b, uint8_t(0x80 >> b));
  // Every script file number gets the same share of the bitmap.
  for (uint32_t e = 0; e < kMsgReadEntryCount; ++e) {
    rex::GuestWrite32(base, gMsgReadEntries.addr + 8 * e, kMsgReadLinesPerEntry);
    // Entry 362 begins at bit 156 * 362 = 56,472; the 512 shares together take 79,872 bits.
    rex::GuestWrite32(base, gMsgReadEntries.addr + 8 * e + 4, kMsgReadLinesPerEntry * e);
  }
  static_assert(kMsgReadLinesPerEntry * kMsgReadEntryCount <= kMsgReadBitCount);
  // Strictly less, so at least one 0xFFFF is left to end the list: three entries fill words 0-2
  // and word 3 ends it.
  static_assert(std::size(kMsgRatioEntries) < kMsgRatioListWords);
  for (uint32_t k = 0; k < kMsgRatioListWords; ++k) {
    rex::GuestWrite32(base, gMsgRatioList.addr + 4 * k, k < std::size(kMsgRatioEntries) ? kMsgRatioEntries[k] : 0xFFFF);
  }
}

}  // namespace quarn::text
