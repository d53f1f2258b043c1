/*
 * Paints the texture sheets of the screens as RGBA pictures from tables of named, labelled cells.
 * DrawCells is the common route: it opens the font, checks that a cell lies in the sheet, picks
 * colours from the cell's name, and draws the panel and then its label. The Render functions
 * prepare a picture, run the cells through it and in some cases paint gradients, tracks or a given
 * picture on top, so the order of these passes decides what stays visible. A failure gives an
 * empty optional with the reason in `error`.
 */
#include "tools/quarn_data/screen_sheets.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <utility>
#include <vector>

#include "title/screens/sheets.h"
#include "title/text/windows.h"
#include "tools/quarn_data/window_sheet.h"

namespace quarn::tools {

namespace {

// Closes the face before the library that owns it. Either may be null when opening failed half
// way.
struct Font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Font() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

struct Colour {
  uint8_t r, g, b, a;
};

// Replaces the texel, alpha included, with no blending and no range check: callers must keep x and
// y inside the picture.
void Put(Picture& p, uint32_t x, uint32_t y, Colour c) {
  uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
  px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = c.a;
}

// A panel: a two-texel light frame around a translucent inside.
void Panel(Picture& p, const screens::LabelledCell& c, Colour inside, Colour edge) {
  for (uint32_t y = c.v; y < uint32_t(c.v + c.h); ++y) {
    for (uint32_t x = c.u; x < uint32_t(c.u + c.w); ++x) {
      // The right and bottom tests add 2 on the left side instead of subtracting on the right, so
      // a cell narrower than two texels cannot wrap below zero. A cell at u = 10 with w = 20 has
      // its frame in columns 10, 11, 28 and 29.
      bool onEdge = x < c.u + 2u || y < c.v + 2u || x + 2 >= uint32_t(c.u + c.w) || y + 2 >= uint32_t(c.v + c.h);
      Put(p, x, y, onEdge ? edge : inside);
    }
  }
}

// The label centred in its cell, blended over the panel in `ink`.
bool Label(Picture& p, Font& font, const screens::LabelledCell& c, Colour ink, std::string* error) {
  // The text height is 7/10 of the cell's, at most 28 and at most the cell's width: a cell 30 high
  // gets 21, one 60 high would get 42 and is held to 28.
  uint32_t size = std::min<uint32_t>({28, uint32_t(c.h * 7 / 10), c.w});
  FT_Set_Pixel_Sizes(font.face, 0, size);
  std::string s = c.label;
  // A first pass only measures, because centring needs the whole width before the first glyph is
  // drawn.
  int width = 0;
  for (char ch : s) {
    if (FT_Load_Char(font.face, FT_ULong(uint8_t(ch)), FT_LOAD_DEFAULT) != 0) {
      *error = std::string(c.name) + ": the font has no '" + ch + "'";
      return false;
    }
    // Advances are in 1/64 pixel and are rounded to the nearest pixel: 740 becomes 12. The drawing
    // pass rounds the same way, or the text would drift from the measured width.
    width += int((font.face->glyph->advance.x + 32) >> 6);
  }
  // FreeType gives the descender as a negative number; the sign is turned so both heights can be
  // subtracted.
  int ascent = int(font.face->size->metrics.ascender >> 6), descent = int(-font.face->size->metrics.descender >> 6);
  // A label wider than its cell starts left of it, and the frame test below then reports it. For
  // the baseline, a cell 40 high with ascent 20 and descent 6 has 14 spare, so the baseline lies 7
  // + 20 = 27 below the cell's top.
  int x = c.u + (int(c.w) - width) / 2, baseline = c.v + (int(c.h) - ascent - descent) / 2 + ascent;
  for (char ch : s) {
    FT_Load_Char(font.face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER);
    FT_GlyphSlot g = font.face->glyph;
    for (uint32_t row = 0; row < g->bitmap.rows; ++row) {
      for (uint32_t col = 0; col < g->bitmap.width; ++col) {
        uint8_t cover = g->bitmap.buffer[row * uint32_t(g->bitmap.pitch) + col];
        // Blank texels are passed over before the frame test, so only visible ink can make a label
        // fail to fit.
        if (!cover) continue;
        int px = x + g->bitmap_left + int(col), py = baseline - g->bitmap_top + int(row);
        // Inside the frame, or the label does not fit its cell.
        if (px < c.u + 2 || py < c.v + 2 || px + 2 >= c.u + c.w || py + 2 >= c.v + c.h) {
          *error = std::string(c.name) + ": the label \"" + s + "\" does not fit its cell";
          return false;
        }
        uint8_t* d = &p.rgba[(size_t(py) * p.width + uint32_t(px)) * 4];
        // Weighs the two colours by the glyph's coverage: 255 gives pure ink, and smaller values
        // leave more of the panel, which smooths the edges.
        auto mix = [&](uint8_t under, uint8_t over) { return uint8_t((under * (255 - cover) + over * cover) / 255); };
        d[0] = mix(d[0], ink.r), d[1] = mix(d[1], ink.g), d[2] = mix(d[2], ink.b);
        // Alpha is only ever raised, so full ink is opaque even on a translucent or hollow panel
        // while the panel's own alpha is not lowered.
        d[3] = std::max(d[3], cover);
      }
    }
    x += int((g->advance.x + 32) >> 6);
  }
  return true;
}

// Leaves whatever was opened in `font`, also on failure; the caller's Font frees it.
bool OpenFont(const std::string& fontDir, Font* font, std::string* error) {
  std::string path = fontDir + "/DejaVuSans-Bold.ttf";
  if (FT_Init_FreeType(&font->lib) != 0 || FT_New_Face(font->lib, path.c_str(), 0, &font->face) != 0) {
    *error = path + ": cannot be read as a font";
    return false;
  }
  return true;
}

// Highlighted and chosen cells are lit, disabled ones grey; the others dark blue.
bool DrawCells(Picture& p, const std::vector<screens::LabelledCell>& cells, const std::string& fontDir,
               std::string* error) {
  Font font;
  if (!OpenFont(fontDir, &font, error)) return false;
  for (const auto& c : cells) {
    // Panel and Put do not check their range, so this test must come before the first texel of the
    // cell is written.
    if (c.u + c.w > p.width || c.v + c.h > p.height) {
      *error = std::string(c.name) + ": the cell lies outside the sheet";
      return false;
    }
    std::string name = c.name;
    // The look follows from words in the cell's name, so renaming a cell can change its colours. A
    // name with both a lit word and "disabled" gets the lit panel but the grey ink.
    bool lit = name.find("highlight") != std::string::npos || name.find("chosen") != std::string::npos;
    bool grey = name.find("disabled") != std::string::npos;
    Colour inside = lit ? Colour{196, 150, 48, 230} : grey ? Colour{70, 70, 78, 200} : Colour{24, 36, 72, 200};
    Colour edge = lit ? Colour{255, 232, 160, 255} : grey ? Colour{140, 140, 140, 255} : Colour{200, 214, 240, 255};
    // The save kinds' own colours (as the grid's digits and descriptions are green or red).
    if (name.find("kind 1") != std::string::npos) inside = Colour{40, 110, 60, 220}, edge = Colour{170, 255, 170, 255};
    if (name.find("kind 3") != std::string::npos) inside = Colour{110, 40, 40, 220}, edge = Colour{255, 170, 170, 255};
    if (name.rfind("dialog", 0) == 0) inside.a = 240;  // the box stands out over a menu
    if (name == "backdrop frame") inside.a = 150;      // dims what lies under the screen
    // Comes last so that it wins over the alpha set for dialogs and the backdrop frame: a hollow
    // cell keeps just its frame and label.
    if (name.find("hollow") != std::string::npos) inside.a = 0;
    Panel(p, c, inside, edge);
    Colour ink = grey ? Colour{150, 150, 150, 255} : lit ? Colour{32, 20, 0, 255} : Colour{255, 255, 255, 255};
    // A cell with a null label is a bare panel.
    if (c.label && !Label(p, font, c, ink, error)) return false;
  }
  return true;
}

}  // namespace

// Draws the cells one by one in table order, since a cell that overlaps earlier ones has to be
// drawn over them.
std::optional<Picture> RenderMenuSheet(const std::string& fontDir, std::string* error) {
  Picture p;
  p.width = kMenuSheetWidth;
  p.height = kMenuSheetHeight;
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  auto cells = screens::MenuSheetCells();
  // Panel 2 lies over panel 1: only its label and frame are drawn, so panel 1 shows through.
  for (auto& c : cells) {
    if (std::string(c.name) == "panel 2") {
      // Works on a copy, which replaces the sheet only once the panel is finished.
      Picture over = p;
      if (!DrawCells(over, {c}, fontDir, error)) return std::nullopt;
      for (uint32_t y = c.v; y < uint32_t(c.v + c.h); ++y) {
        for (uint32_t x = c.u; x < uint32_t(c.u + c.w); ++x) {
          uint8_t* d = &over.rgba[(size_t(y) * p.width + x) * 4];
          bool edge = x < c.u + 2u || y < c.v + 2u || x + 2 >= uint32_t(c.u + c.w) || y + 2 >= uint32_t(c.v + c.h);
          // Clears the texels that still have the plain panel fill, leaving label ink and its
          // blended edges. The three numbers are DrawCells' default inside colour and must change
          // with it, or nothing would be cleared.
          if (!edge && d[0] == 24 && d[1] == 36 && d[2] == 72) d[3] = 0;
        }
      }
      p = std::move(over);
    } else if (!DrawCells(p, {c}, fontDir, error)) {
      return std::nullopt;
    }
  }
  return p;
}

std::optional<Picture> RenderInterfaceSheet(const std::string& fontDir, std::string* error) {
  Picture p = RenderWindowSheet();
  // A box frame's nine cells make one framed box: its edge lines run along the block's outside.
  for (auto [u0, v0] : {std::pair<uint32_t, uint32_t>{text::kChoiceFrameU, text::kChoiceFrameV},
                        std::pair<uint32_t, uint32_t>{text::kAuxFrameU, text::kAuxFrameV}}) {
    // Nine cells of 16 texels make a block 48 on a side. The two-texel edge is columns and rows 0,
    // 1, 46 and 47 of the block, with no lines between the inner cells.
    for (uint32_t y = v0; y < v0 + 48; ++y) {
      for (uint32_t x = u0; x < u0 + 48; ++x) {
        bool edge = x < u0 + 2 || y < v0 + 2 || x >= u0 + 46 || y >= v0 + 46;
        uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
        px[0] = edge ? 230 : 28, px[1] = edge ? 236 : 40, px[2] = edge ? 250 : 76, px[3] = edge ? 255 : 210;
      }
    }
  }
  // Drawn last, so the labelled cells lie over the window art and frames wherever they overlap.
  if (!DrawCells(p, screens::InterfaceSheetCells(), fontDir, error)) return std::nullopt;
  return p;
}

namespace {

// Starts from a fully transparent sheet of the common size, so whatever no cell covers stays
// clear.
std::optional<Picture> CommonSheet(const std::vector<screens::LabelledCell>& cells, const std::string& fontDir,
                                   std::string* error) {
  Picture p;
  p.width = kCommonSheetWidth;
  p.height = kCommonSheetHeight;
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  if (!DrawCells(p, cells, fontDir, error)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<Picture> RenderSaveGridSheet(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::SaveGridSheetCells(), fontDir, error);
}

std::optional<Picture> RenderCollectionSheet(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::CollectionSheetCells(), fontDir, error);
}

std::optional<Picture> RenderStatsSheet(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::StatsSheetCells(), fontDir, error);
}

std::optional<Picture> RenderSoundListSheet(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::SoundListSheetCells(), fontDir, error);
}

// Has a size of its own and so cannot go through CommonSheet, though the steps are the same.
std::optional<Picture> RenderSoundListAtlas(const std::string& fontDir, std::string* error) {
  Picture p;
  p.width = kSoundListAtlasWidth;
  p.height = kSoundListAtlasHeight;
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  if (!DrawCells(p, screens::SoundListAtlasCells(), fontDir, error)) return std::nullopt;
  return p;
}

std::optional<Picture> RenderGallerySheet(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::GallerySheetCells(), fontDir, error);
}

std::optional<Picture> RenderGradientBackdrop(const std::string& fontDir, std::string* error) {
  return CommonSheet(screens::GradientBackdropCells(), fontDir, error);
}

std::optional<Picture> RenderPanelBackdrop(const std::string& fontDir, std::string* error) {
  const auto cells = screens::PanelBackdropCells();
  auto sheet = CommonSheet(cells, fontDir, error);
  if (!sheet) return std::nullopt;
  // Each panel fills the screen: the first a pale gradient from the evening sky down to the sand,
  // under which the screens' dark words stay legible; the ones laid over it stripes of light,
  // each at a slant of its own, the first showing between them. The bands dim the top and the
  // foot; the ornament is a light glass the words are drawn over.
  uint32_t slant = 0;
  // Repaints the inside of each cell, which also removes the label and fill CommonSheet drew
  // there. The two-texel frames stay.
  for (const auto& c : cells) {
    std::string name = c.name;
    bool over = name == "panel, over", panel = name == "panel", band = name.rfind("band", 0) == 0;
    // Adds 1 for an overlaid panel and 0 for other cells, so the first overlay leans by 1 texel a
    // row, the second by 2.
    slant += over;
    for (uint32_t y = c.v + 2u; y + 2 < uint32_t(c.v + c.h); ++y) {
      for (uint32_t x = c.u + 2u; x + 2 < uint32_t(c.u + c.w); ++x) {
        uint32_t dy = y - c.v, dx = x - c.u;
        if (panel) {
          // Runs from 0 at the top towards 255 at the foot. Half way down a panel 720 high, dy =
          // 360 gives k = 127 and the colour 187, 180, 181.
          uint32_t k = dy * 255 / c.h;
          Put(*sheet, x, y,
              Colour{uint8_t(150 + 75 * k / 255), uint8_t(172 + 18 * k / 255), uint8_t(210 - 60 * k / 255), 255});
        } else if (over) {
          // Stripes are 20 texels wide and repeat every 100. With slant 1, the stripe that covers
          // columns 100 to 119 in row 0 covers 90 to 109 in row 10.
          bool stripe = (dx + slant * dy) / 20 % 5 == 0;
          // Between the stripes the texels are fully transparent, which lets the panel beneath be
          // seen.
          Put(*sheet, x, y, stripe ? Colour{255, 250, 235, 48} : Colour{0, 0, 0, 0});
        } else if (band) {
          Put(*sheet, x, y, Colour{24, 36, 72, 120});
        } else {
          Put(*sheet, x, y, Colour{240, 232, 210, 96});
        }
      }
    }
  }
  return sheet;
}

std::optional<Picture> RenderGalleryThumbs(const Picture& first, const std::string& fontDir, std::string* error) {
  auto p = CommonSheet(screens::GalleryThumbCells(), fontDir, error);
  if (!p) return std::nullopt;
  // Cell 0's thumbnail: the picture scaled to 240 x 135 (nearest texel).
  const screens::LabelledCell c = screens::GalleryThumbCells()[0];
  // Covers the whole of cell 0, its frame and label included. Multiplying before dividing keeps
  // the scale exact: in a picture 720 high, row 134 of 135 reads row 134 * 720 / 135 = 714. Alpha
  // is set to opaque whatever the source has.
  for (uint32_t y = 0; y < c.h; ++y) {
    for (uint32_t x = 0; x < c.w; ++x) {
      const uint8_t* s = &first.rgba[(size_t(y * first.height / c.h) * first.width + x * first.width / c.w) * 4];
      uint8_t* d = &p->rgba[(size_t(c.v + y) * p->width + c.u + x) * 4];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
  }
  return p;
}

std::optional<Picture> RenderOptionsSheet(const std::string& fontDir, std::string* error) {
  auto sheet = CommonSheet(screens::OptionsSheetCells(), fontDir, error);
  // The frame labels are a second pass over the finished cells of the same sheet, so they are
  // drawn on top.
  if (!sheet || !DrawCells(*sheet, screens::OptionsFrameLabels(), fontDir, error)) return std::nullopt;
  Picture& p = *sheet;
  // The sliders' tracks, through the markers' middles from value 0 to value 128.
  for (uint32_t row : {142u, 237u, 332u}) {
    // A track is five texels high, centred on row + 16: for 142 it fills rows 156 to 160. It runs
    // from column 225 to 590, both included, and is painted over the cells.
    for (uint32_t y = row + 14; y < row + 19; ++y) {
      for (uint32_t x = 209 + 16; x <= 574 + 16; ++x) Put(p, x, y, Colour{200, 214, 240, 255});
    }
  }
  return sheet;
}

// The exact size is required because the copy below uses 1280 and 720 as fixed row length and
// height.
std::optional<Picture> RenderBackdropSheet(const Picture& picture, const std::string& fontDir, std::string* error) {
  if (picture.width != 1280 || picture.height != 720) {
    *error = "the backdrop picture must be 1280 x 720";
    return std::nullopt;
  }
  Picture p;
  p.width = kCommonSheetWidth;
  p.height = kCommonSheetHeight;
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  auto cells = screens::BackdropSheetCells();
  // The table's first cell is left out of the drawing. The picture is copied in afterwards, so it
  // covers anything these cells put in the sheet's top left 1280 x 720 texels.
  if (!DrawCells(p, {cells.begin() + 1, cells.end()}, fontDir, error)) return std::nullopt;
  for (uint32_t y = 0; y < 720; ++y) {
    // Goes row by row because the sheet's rows may be longer than the picture's; alpha is copied
    // with the colours.
    std::copy_n(&picture.rgba[size_t(y) * 1280 * 4], 1280 * 4, &p.rgba[size_t(y) * p.width * 4]);
  }
  return p;
}

// Sets the picture into a taller base at row kMenuBaseRow. No text is drawn, so no font is needed.
// The source is read at the same x as the target, so kMenuBaseWidth must not exceed 1280.
std::optional<Picture> RenderMenuBase(const Picture& picture, std::string* error) {
  if (picture.width != 1280 || picture.height != 720) {
    *error = "the base picture must be 1280 x 720";
    return std::nullopt;
  }
  Picture p;
  p.width = kMenuBaseWidth;
  p.height = kMenuBaseHeight;
  // Fills alpha with 255 once; the loop writes only the three colours, so the whole base stays
  // opaque.
  p.rgba.assign(size_t(p.width) * p.height * 4, 255);
  const uint8_t* top = &picture.rgba[0];
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      uint8_t* d = &p.rgba[(size_t(y) * p.width + x) * 4];
      if (y >= kMenuBaseRow && y < kMenuBaseRow + 720) {
        const uint8_t* s = &picture.rgba[(size_t(y - kMenuBaseRow) * 1280 + x) * 4];
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      } else {
        // Above: the picture's top row fading to black upwards; below: black.
        uint32_t k = y < kMenuBaseRow ? y : 0;
        const uint8_t* s = top + size_t(x) * 4;
        // The share k / kMenuBaseRow is 0 in the top row and nears 1 just above the picture, so
        // the fade meets it without a visible step. Half way up, a value of 200 becomes 100. Below
        // the picture k is 0, which gives black by the same sum.
        d[0] = uint8_t(s[0] * k / kMenuBaseRow), d[1] = uint8_t(s[1] * k / kMenuBaseRow),
        d[2] = uint8_t(s[2] * k / kMenuBaseRow);
      }
    }
  }
  return p;
}

}  // namespace quarn::tools
