// The message text's data in the title image.
#include "title/text/image_data.h"

#include <cstring>

#include "rex/core/guest.h"
#include "title/text/globals.h"
#include "title/text/glyph_map.h"

namespace quarn::text {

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
    uint32_t colour = 0xFFFFFF, shadow = 0xFFFFFFFF;
    for (const MsgAttrColour& c : kMsgAttrColourTable) {
      if (c.attribute == a) colour = c.colour, shadow = c.shadow;
    }
    rex::GuestWrite32(base, gMsgAttrColours.addr + 8 * a, colour);
    rex::GuestWrite32(base, gMsgAttrColours.addr + 8 * a + 4, shadow);
  }
}

}  // namespace quarn::text
