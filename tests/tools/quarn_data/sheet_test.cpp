// The glyph sheet: every glyph inside its cell, the widths the title image carries are the
// renderer's, and the command's file reads back as the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "title/screens/sheets.h"
#include "title/text/glyph_map.h"
#include "title/text/image_data.h"
#include "title/text/windows.h"
#include "tools/quarn_data/glyph_sheet.h"
#include "tools/quarn_data/screen_sheets.h"
#include "tools/quarn_data/window_sheet.h"

namespace quarn::test {
namespace {

const tools::GlyphSheet& Sheet() {
  static const tools::GlyphSheet sheet = [] {
    std::string error;
    auto s = tools::RenderGlyphSheet(tools::kDefaultFontDir, &error);
    if (!s) ADD_FAILURE() << error;
    return s ? *s : tools::GlyphSheet{};
  }();
  return sheet;
}

TEST(GlyphSheetTest, EveryGlyphStaysInsideItsCellOnOneBaseline) {
  const auto& p = Sheet().picture;
  ASSERT_EQ(p.width, 2048u);
  ASSERT_EQ(p.height, 256u);
  for (uint32_t code = 0; code < 512; ++code) {
    auto entry = text::GlyphMapLookup(uint16_t(code));
    uint32_t w = code < 351 ? Sheet().widths[code] : 0;
    uint32_t cx = (code & 63) * 32, cy = (code >> 6) * 32;
    int bottom = -1;
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        uint8_t a = p.rgba[((cy + y) * 2048 + cx + x) * 4 + 3];
        if (a == 0) continue;
        ASSERT_TRUE(entry) << "ink in the empty cell " << code;
        ASSERT_TRUE(x >= 1 && x + 2 <= w && y >= 1 && y <= 30) << "glyph " << code << " at " << x << "," << y;
        if (entry->ch == U'x' || entry->ch == U'H') bottom = std::max(bottom, int(y));
      }
    }
    if (bottom >= 0) {
      EXPECT_EQ(bottom, 22) << code;  // letters without descender end on the baseline
    }
    if (entry && entry->face == text::GlyphFace::kMono && code != 0) {
      EXPECT_EQ(w, 16u) << code;
    }
  }
  for (size_t i = 0; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i] & p.rgba[i + 1] & p.rgba[i + 2], 255) << i;
}

TEST(GlyphSheetTest, TheImageCarriesTheRenderersWidths) {
  // After a change of the fonts or the map: quarn-data sheet glyphs --widths title/text/glyph_widths.inc OUT
  for (uint32_t code = 0; code < 351; ++code) {
    EXPECT_EQ(text::kMsgGlyphWidthTable[code], Sheet().widths[code]) << code;
  }
  for (uint32_t code = 1; code < text::kGlyphMapEnd; ++code) EXPECT_GT(Sheet().widths[code], 0u) << code;
}

TEST(GlyphSheetTest, TheCommandWritesAnImageFileOfTheSheet) {
  TempDir dir;
  std::string out = (dir.path() / "glyphs.img").string(), widths = (dir.path() / "w.inc").string();
  std::string cmd = std::string(QUARN_DATA_EXE) + " sheet glyphs --widths " + widths + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto back = tools::DecodeImageFile(file, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(back->rgba == Sheet().picture.rgba);
  std::ifstream w(widths);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>()),
            tools::GlyphWidthsSource(Sheet().widths));
  EXPECT_NE(std::system((std::string(QUARN_DATA_EXE) + " sheet glyphs --fonts /nonexistent " + out).c_str()), 0);
}

TEST(GlyphSheetTest, TheTestDataBankCarriesTheSheet) {
  // As the title's loader reads bank 0: entry 3 is the sheet, compressed.
  std::string cmd = std::string(QUARN_DATA_EXE) + " bank list --bank 0 " + QUARN_TEST_DATA + "/bank/bank0.lnk";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  size_t line = out.find("\n    3 ");
  ASSERT_NE(line, std::string::npos) << out;
  std::string entry = out.substr(line + 1, out.find('\n', line + 1) - line - 1);
  EXPECT_NE(entry.find("lzx " + std::to_string(8 + 2048 * 256 * 4) + " bytes"), std::string::npos) << entry;
}

// The cells overlap in places (the name plate and the panel, the plate and the first wait mark),
// so each is checked where it lies, not apart from the others.
TEST(WindowSheetTest, EveryCellIsDrawnWhereTheWindowsTakeIt) {
  tools::Picture p = tools::RenderWindowSheet();
  ASSERT_EQ(p.width, 2048u);
  ASSERT_EQ(p.height, 1024u);
  auto alpha = [&](uint32_t x, uint32_t y) { return p.rgba[(size_t(y) * p.width + x) * 4 + 3]; };
  auto cells = text::WindowSheetCells();
  EXPECT_EQ(cells.size(), 9u + 18 + 16 + 10 + 24 + 4);
  for (const auto& c : cells) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.u + c.w, p.width);
    ASSERT_LE(c.v + c.h, p.height);
    EXPECT_NE(alpha(c.u + c.w / 2, c.v + c.h / 2), 0) << c.u << "," << c.v;
    EXPECT_NE(alpha(c.u + c.w - 1, c.v + c.h - 1), 0) << c.u << "," << c.v;
  }
  EXPECT_EQ(alpha(2047, 1023), 0);  // outside every cell
  EXPECT_EQ(alpha(1500, 900), 0);
}

// The status icons animate: within each of the three mode icons' rows and the save icon's
// frames no two frames are the same picture, the three signs differ, and each frame holds ink of
// its own beside its panel's colour.
TEST(WindowSheetTest, EveryStatusIconFrameIsAPictureOfItsOwn) {
  tools::Picture p = tools::RenderWindowSheet();
  auto frame = [&](uint32_t u, uint32_t v, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    for (uint32_t y = v; y < v + h; ++y) {
      const uint8_t* row = &p.rgba[(size_t(y) * p.width + u) * 4];
      out.insert(out.end(), row, row + 4 * w);
    }
    return out;
  };
  auto white = [](const std::vector<uint8_t>& f) {
    int n = 0;
    for (size_t i = 0; i < f.size(); i += 4) n += f[i] == 255 && f[i + 1] == 255 && f[i + 2] == 255;
    return n;
  };
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int> edge;  // the white texels of the panel's frame line alone
  for (uint32_t v : {120u, 152u, 184u}) {
    for (uint32_t f = 0; f < 8; ++f) {
      frames.push_back(frame(32 * f, v, 32, 31));
      edge.push_back(2 * (32 + 31) - 4);
    }
  }
  for (uint32_t f = 0; f < 4; ++f) {
    frames.push_back(frame(257, 193 - 24 * f, 96, 22));
    edge.push_back(2 * (96 + 22) - 4);
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_GT(white(frames[i]), edge[i] + 60) << "frame " << i << " has no sign";
    for (size_t j = i + 1; j < frames.size(); ++j) {
      if (frames[i].size() == frames[j].size()) {
        EXPECT_NE(frames[i], frames[j]) << i << " " << j;
      }
    }
  }
}

// Reads the image file a `quarn-data sheet` command writes.
std::optional<tools::Picture> Command(const std::string& args, const std::string& out) {
  if (std::system((std::string(QUARN_DATA_EXE) + " sheet " + args + " " + out).c_str()) != 0) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto read = tools::DecodeImageFile(file, &error);
  EXPECT_TRUE(read) << error;
  return read;
}

// The menus' cells on their sheets: each inside the sheet and drawn to its corners, no two of
// one sheet overlapping (the window sheet's own cells included), every label legible: white or
// dark ink inside the frame (the renderer refuses a label that leaves it), and the texel under
// the label's middle differs from the panel's colour. The commands write what the renderers draw.
TEST(ScreenSheetTest, TheMenusCellsAreDrawnApartWithTheirLabels) {
  std::string error;
  auto menu = tools::RenderMenuSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(menu) << error;
  auto iface = tools::RenderInterfaceSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(iface) << error;
  auto saves = tools::RenderSaveGridSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(saves) << error;
  auto collection = tools::RenderCollectionSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(collection) << error;
  auto stats = tools::RenderStatsSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(stats) << error;
  auto sounds = tools::RenderSoundListSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(sounds) << error;
  auto atlas = tools::RenderSoundListAtlas(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(atlas) << error;
  auto gallery = tools::RenderGallerySheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(gallery) << error;
  auto options = tools::RenderOptionsSheet(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(options) << error;
  auto gradient = tools::RenderGradientBackdrop(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(gradient) << error;
  auto panel = tools::RenderPanelBackdrop(tools::kDefaultFontDir, &error);
  ASSERT_TRUE(panel) << error;
  struct Sheet {
    const tools::Picture& p;
    std::vector<screens::LabelledCell> cells;
  };
  std::vector<screens::LabelledCell> windowCells;
  for (const auto& c : text::WindowSheetCells()) windowCells.push_back({c.name, c.u, c.v, c.w, c.h, nullptr});
  for (const Sheet& s :
       {Sheet{*menu, screens::MenuSheetCells()}, Sheet{*iface, screens::InterfaceSheetCells()},
        Sheet{*saves, screens::SaveGridSheetCells()}, Sheet{*collection, screens::CollectionSheetCells()},
        Sheet{*stats, screens::StatsSheetCells()}, Sheet{*sounds, screens::SoundListSheetCells()},
        Sheet{*atlas, screens::SoundListAtlasCells()}, Sheet{*gallery, screens::GallerySheetCells()},
        Sheet{*options, screens::OptionsSheetCells()}, Sheet{*options, screens::OptionsFrameLabels()},
        Sheet{*gradient, screens::GradientBackdropCells()}, Sheet{*panel, screens::PanelBackdropCells()}}) {
    auto alpha = [&](uint32_t x, uint32_t y) { return s.p.rgba[(size_t(y) * s.p.width + x) * 4 + 3]; };
    for (size_t i = 0; i < s.cells.size(); ++i) {
      const auto& c = s.cells[i];
      SCOPED_TRACE(std::string(c.name) + (c.label ? std::string(" ") + c.label : ""));
      ASSERT_LE(c.u + c.w, s.p.width);
      ASSERT_LE(c.v + c.h, s.p.height);
      EXPECT_NE(alpha(c.u, c.v), 0);
      EXPECT_NE(alpha(c.u + c.w - 1, c.v + c.h - 1), 0);
      auto overlaps = [&](const screens::LabelledCell& o) {
        return c.u < o.u + o.w && o.u < c.u + c.w && c.v < o.v + o.h && o.v < c.v + c.h;
      };
      for (size_t j = i + 1; j < s.cells.size(); ++j) EXPECT_FALSE(overlaps(s.cells[j])) << s.cells[j].name;
      if (&s.p == &*iface) {
        for (const auto& o : windowCells) EXPECT_FALSE(overlaps(o)) << o.name;
      }
      if (c.label) {
        int inked = 0;
        const uint8_t* panel = &s.p.rgba[(size_t(c.v + 3) * s.p.width + c.u + 3) * 4];
        for (uint32_t x = c.u + 3; x + 3 < uint32_t(c.u + c.w); ++x) {
          const uint8_t* px = &s.p.rgba[(size_t(c.v + c.h / 2) * s.p.width + x) * 4];
          inked += std::abs(px[0] - panel[0]) + std::abs(px[1] - panel[1]) > 96;
        }
        EXPECT_GT(inked, 1);
      }
      if (std::string(c.name).find("hollow") != std::string::npos) {
        EXPECT_EQ(alpha(c.u + c.w / 2, c.v + c.h / 2), 0);  // a picture shows through
      }
    }
  }
  EXPECT_EQ(menu->rgba[(size_t(1000) * menu->width + 1000) * 4 + 3], 0);  // outside every cell

  // The window sheet's own cells stay as they were (the box frames become one box each).
  tools::Picture windows = tools::RenderWindowSheet();
  for (const auto& c : windowCells) {
    if (std::string(c.name) == "frame") continue;  // drawn as one box on the interface sheet
    for (uint32_t y = c.v; y < uint32_t(c.v + c.h); y += 7) {
      ASSERT_EQ(0, std::memcmp(&windows.rgba[(size_t(y) * 2048 + c.u) * 4], &iface->rgba[(size_t(y) * 2048 + c.u) * 4],
                               size_t(c.w) * 4))
          << c.name;
    }
  }

  TempDir dir;
  auto read = Command("interface", (dir / "interface.img").string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rgba, iface->rgba);
  read = Command("window", (dir / "window.img").string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rgba, windows.rgba);
  read = Command("menu", (dir / "menu.img").string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rgba, menu->rgba);
  read = Command("saves", (dir / "saves.img").string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rgba, saves->rgba);
  struct Written {
    const char* kind;
    const tools::Picture& p;
  };
  for (Written w : {Written{"collection", *collection}, Written{"stats", *stats}, Written{"sounds", *sounds},
                    Written{"soundpictures", *atlas}, Written{"gallery", *gallery}, Written{"options", *options},
                    Written{"gradient", *gradient}, Written{"panel", *panel}}) {
    read = Command(w.kind, (dir / (std::string(w.kind) + ".img")).string());
    ASSERT_TRUE(read) << w.kind;
    EXPECT_EQ(read->rgba, w.p.rgba) << w.kind;
  }
  EXPECT_FALSE(Command("menu --fonts /nonexistent", (dir / "bad.img").string()));
}

// The base picture: the picture from row 220, darkness above it; the backdrop sheet.
TEST(ScreenSheetTest, TheMenuBaseAndTheBackdropHoldTheirPicture) {
  tools::Picture in;
  in.width = 1280;
  in.height = 720;
  in.rgba.assign(size_t(1280) * 720 * 4, 255);
  for (size_t i = 0; i < in.rgba.size(); i += 4) in.rgba[i] = uint8_t(i / 4 / 1280);  // red follows the row
  std::string error;
  auto base = tools::RenderMenuBase(in, &error);
  ASSERT_TRUE(base) << error;
  ASSERT_EQ(base->width, 1280u);
  ASSERT_EQ(base->height, 1024u);
  auto px = [&](uint32_t x, uint32_t y) { return &base->rgba[(size_t(y) * 1280 + x) * 4]; };
  EXPECT_EQ(px(5, 220)[0], 0);
  EXPECT_EQ(px(5, 220 + 200)[0], 200);
  EXPECT_EQ(px(5, 220 + 719)[1], 255);
  EXPECT_EQ(px(5, 0)[1], 0);  // the sky's top is black
  EXPECT_EQ(px(5, 1000)[1], 0);

  // The backdrop sheet: the picture from the top left, the ornaments beside it.
  auto backdrop = tools::RenderBackdropSheet(in, tools::kDefaultFontDir, &error);
  ASSERT_TRUE(backdrop) << error;
  ASSERT_EQ(backdrop->width, 2048u);
  auto bpx = [&](uint32_t x, uint32_t y) { return &backdrop->rgba[(size_t(y) * 2048 + x) * 4]; };
  EXPECT_EQ(bpx(7, 300)[0], 44);  // 300 & 255
  EXPECT_EQ(bpx(1279, 719)[3], 255);
  for (const auto& c : screens::BackdropSheetCells()) EXPECT_NE(bpx(c.u + c.w / 2, c.v + c.h / 2)[3], 0) << c.name;
  EXPECT_EQ(bpx(2000, 900)[3], 0);

  // The gallery's thumbnail sheet: the picture scaled into the first cell's thumbnail, the other
  // thumbnails numbered panels, none over another, all where the grid takes grid rows 0 to 13.
  auto thumbs = tools::RenderGalleryThumbs(in, tools::kDefaultFontDir, &error);
  ASSERT_TRUE(thumbs) << error;
  auto cells = screens::GalleryThumbCells();
  ASSERT_EQ(cells.size(), 56u);
  auto tpx = [&](uint32_t x, uint32_t y) { return &thumbs->rgba[(size_t(y) * thumbs->width + x) * 4]; };
  EXPECT_EQ(tpx(cells[0].u + 10, cells[0].v + 100)[0], uint8_t(100 * 720 / 135));
  EXPECT_EQ(cells[27].u, 1 + 242 * 3);  // grid row 6: the left column's last strip
  EXPECT_EQ(cells[27].v, 1 + 137 * 6);
  EXPECT_EQ(cells[28].u, 969);  // grid row 7 starts the right column
  EXPECT_EQ(cells[28].v, 1);
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    ASSERT_LE(c.u + c.w, thumbs->width);
    ASSERT_LE(c.v + c.h, thumbs->height);
    EXPECT_NE(tpx(c.u + c.w - 1, c.v + c.h - 1)[3], 0) << i;
    for (size_t j = i + 1; j < cells.size(); ++j) {
      const auto& o = cells[j];
      EXPECT_FALSE(c.u < o.u + o.w && o.u < c.u + c.w && c.v < o.v + o.h && o.v < c.v + c.h) << i << " " << j;
    }
  }

  in.height = 700;
  EXPECT_FALSE(tools::RenderMenuBase(in, &error));
  EXPECT_FALSE(tools::RenderBackdropSheet(in, tools::kDefaultFontDir, &error));
}

}  // namespace
}  // namespace quarn::test
