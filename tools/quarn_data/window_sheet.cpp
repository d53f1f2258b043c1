#include "tools/quarn_data/window_sheet.h"

#include <cstdlib>

#include "title/text/windows.h"

namespace quarn::tools {

namespace {

void Ink(Picture& p, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
  px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
}

// The status icons' frames over their panels. A mode icon is a sign (automatic advance a
// triangle, skipping two, the mode switched off a square) with a light going round it, one step
// further in each of the eight frames; the save icon a disc and four dots lit one more a frame, in
// the order the shell shows the frames (0, 3, 2, 1).
void DrawStatusIcons(Picture& p) {
  static constexpr int kRing[8][2] = {{0, -11}, {8, -8}, {11, 0}, {8, 8}, {0, 11}, {-8, 8}, {-11, 0}, {-8, -8}};
  const uint32_t rows[3] = {120, 152, 184};
  for (uint32_t sign = 0; sign < 3; ++sign) {
    for (uint32_t f = 0; f < 8; ++f) {
      int cx = int(32 * f) + 16, cy = int(rows[sign]) + 15;
      for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -9; dx <= 9; ++dx) {
          bool on = false;
          if (sign == 0) on = dx >= -6 && dx <= 6 && 2 * std::abs(dy) <= 6 - dx;
          if (sign == 1) {
            int left = dx <= 0 ? dx + 9 : dx - 1;  // two triangles of 8 side by side
            on = left >= 0 && left <= 8 && 4 * std::abs(dy) <= 3 * (8 - left);
          }
          if (sign == 2) on = std::abs(dx) <= 5 && std::abs(dy) <= 5;
          if (on) Ink(p, uint32_t(cx + dx), uint32_t(cy + dy), 255, 255, 255);
        }
      }
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
          Ink(p, uint32_t(cx + kRing[f][0] + dx), uint32_t(cy + kRing[f][1] + dy), 255, 214, 64);
      }
    }
  }
  for (uint32_t f = 0; f < 4; ++f) {
    uint32_t u = 257, v = 193 - 24 * f, lit = (4 - f) % 4 + 1;
    for (uint32_t y = v + 4; y < v + 18; ++y) {
      for (uint32_t x = u + 6; x < u + 20; ++x) {
        bool label = y >= v + 11 && y < v + 16 && x >= u + 9 && x < u + 17;
        bool shutter = y < v + 8 && x >= u + 10 && x < u + 16;
        if (!label && !shutter) Ink(p, x, y, 255, 255, 255);
      }
    }
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t c = k < lit ? 255 : 110;
      for (uint32_t y = v + 9; y < v + 13; ++y) {
        for (uint32_t x = u + 32 + 14 * k; x < u + 36 + 14 * k; ++x) Ink(p, x, y, c, c, k < lit ? 96 : c);
      }
    }
  }
}

}  // namespace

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
  DrawStatusIcons(p);
  return p;
}

}  // namespace quarn::tools
