// quarn-data sheet glyphs [--fonts DIR] [--png OUT.png] [--widths OUT.inc] OUT
//   (the glyph sheet as an image file, read back through the title's own header parse)
// quarn-data sheet window [--png OUT.png] OUT
//   (the window sheet of slot 30, every cell the windows and the status icons draw)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/glyph_sheet.h"
#include "tools/quarn_data/window_sheet.h"

namespace quarn::data {

namespace {

int Fail(const std::string& what, const std::string& why) { return quarn::data::Fail("sheet", what, why); }

int Usage() { return kUsageError; }

// Writes the picture as an image file and reads it back; 0, or the failure's exit code.
int WriteAndReadBack(const quarn::tools::Picture& picture, const std::string& out) {
  using namespace quarn::tools;
  std::string error;
  auto file = EncodeImageFile(picture, ImageForm::k32, &error);
  if (!file) return Fail(out, error);
  {
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
    if (!f) return Fail(out, "cannot be written");
  }
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = DecodeImageFile(back, &error);
  if (!read) return Fail(out, "does not read back: " + error);
  if (read->width != picture.width || read->height != picture.height || read->rgba != picture.rgba) {
    return Fail(out, "reads back different from what was written");
  }
  return 0;
}

int WindowMain(int argc, char** argv) {
  using namespace quarn::tools;
  std::string png, out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      out = a;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  Picture sheet = RenderWindowSheet();
  if (int r = WriteAndReadBack(sheet, out)) return r;
  std::string error;
  if (!png.empty() && !WritePng(png, sheet, &error)) return Fail(png, error);
  return 0;
}

}  // namespace

int SheetMain(int argc, char** argv) {
  using namespace quarn::tools;
  if (argc >= 2 && std::string(argv[0]) == "window") return WindowMain(argc, argv);
  if (argc < 2 || std::string(argv[0]) != "glyphs") return Usage();
  std::string fonts = kDefaultFontDir, png, widths, out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--fonts" || a == "--png" || a == "--widths") && i + 1 < argc) {
      (a == "--fonts" ? fonts : a == "--png" ? png : widths) = argv[++i];
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      out = a;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  std::string error;
  auto sheet = RenderGlyphSheet(fonts, &error);
  if (!sheet) return Fail(fonts, error);
  if (int r = WriteAndReadBack(sheet->picture, out)) return r;
  if (!png.empty() && !WritePng(png, sheet->picture, &error)) return Fail(png, error);
  if (!widths.empty()) {
    std::ofstream w(widths);
    w << GlyphWidthsSource(sheet->widths);
    if (!w) return Fail(widths, "cannot be written");
  }
  return 0;
}

}  // namespace quarn::data
