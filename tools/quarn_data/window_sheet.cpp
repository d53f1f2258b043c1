#include "tools/quarn_data/window_sheet.h"

#include "title/text/windows.h"

namespace quarn::tools {

Picture RenderWindowSheet() {
  Picture p;
  p.width = kWindowSheetWidth;
  p.height = kWindowSheetHeight;
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  auto cells = text::WindowSheetCells();
  for (size_t i = 0; i < cells.size(); ++i) {
    const text::SheetCell& c = cells[i];
    // A colour of its own for each cell, a light frame around a translucent inside.
    uint8_t r = uint8_t(64 + (i * 53) % 160), g = uint8_t(64 + (i * 97) % 160), b = uint8_t(64 + (i * 31) % 160);
    for (uint32_t y = c.v; y < uint32_t(c.v + c.h) && y < p.height; ++y) {
      for (uint32_t x = c.u; x < uint32_t(c.u + c.w) && x < p.width; ++x) {
        bool edge = x == c.u || y == c.v || x + 1 == uint32_t(c.u + c.w) || y + 1 == uint32_t(c.v + c.h);
        uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
        px[0] = edge ? 255 : r;
        px[1] = edge ? 255 : g;
        px[2] = edge ? 255 : b;
        px[3] = edge ? 255 : 192;
      }
    }
  }
  return p;
}

}  // namespace quarn::tools
