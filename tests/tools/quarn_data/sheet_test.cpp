// The glyph sheet: every glyph inside its cell, the widths the title image carries are the
// renderer's, and the command's file reads back as the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "title/text/glyph_map.h"
#include "title/text/image_data.h"
#include "title/text/windows.h"
#include "tools/quarn_data/glyph_sheet.h"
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

  TempDir dir;
  std::string out = (dir / "window.img").string();
  ASSERT_EQ(std::system((std::string(QUARN_DATA_EXE) + " sheet window " + out).c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto read = tools::DecodeImageFile(file, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->rgba, p.rgba);
}

}  // namespace
}  // namespace quarn::test
