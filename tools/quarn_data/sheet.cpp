// quarn-data sheet glyphs [--fonts DIR] [--png OUT.png] [--widths OUT.inc] OUT
//   (the glyph sheet as an image file, read back through the title's own header parse)
// quarn-data sheet window [--png OUT.png] OUT
//   (the window sheet, every cell the windows and the status icons draw)
// quarn-data sheet interface [--fonts DIR] [--png OUT.png] OUT
//   (the interface sheet of slot 30: the window sheet and every cell the dialog box and the
//   cursor menu draw)
// quarn-data sheet menu [--fonts DIR] [--png OUT.png] OUT
//   (the menu overlay's sheet of slot 9, its panels and labelled buttons)
// quarn-data sheet menubase [--png OUT.png] PICTURE.png OUT
//   (the menu overlay's base picture of slot 4, the picture from row 220)
// quarn-data sheet saves [--fonts DIR] [--png OUT.png] OUT
//   (the common sheet of slot 33 for the thumbnail grid of saves, with the backdrop's frame)
// quarn-data sheet collection|stats|sounds [--fonts DIR] [--png OUT.png] OUT
//   (the collection's, the statistics' and the sound list's own sheets of slot 33)
// quarn-data sheet soundpictures [--fonts DIR] [--png OUT.png] OUT
//   (the sound list's picture atlas of slot 8)
// quarn-data sheet gallery [--fonts DIR] [--png OUT.png] OUT
//   (the picture gallery's sheet of slot 33)
// quarn-data sheet gallerythumbs [--fonts DIR] [--png OUT.png] PICTURE.png OUT
//   (the gallery's thumbnail sheet of slot 6, the picture in cell 0's thumbnail)
// quarn-data sheet options [--fonts DIR] [--png OUT.png] OUT
//   (the options screen's sheet of slot 33: the frame with the rows' names, switches, markers)
// quarn-data sheet backdrop [--png OUT.png] PICTURE.png OUT
//   (the backdrop sheet of slot 34: the picture and the line-scan style's ornaments)
// quarn-data sheet gradient [--fonts DIR] [--png OUT.png] OUT
//   (the backdrop sheet of slot 34 for the gradient style: its panels and ornament)
// quarn-data sheet panel [--fonts DIR] [--png OUT.png] OUT
//   (the backdrop sheet of slot 34 for the panel style: its panels, bands and ornament)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/glyph_sheet.h"
#include "tools/quarn_data/screen_sheets.h"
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

// The cell sheets: window, interface (slot 30), menu (slot 9), menubase (slot 4), saves, options,
// collection, stats, sounds and gallery (slot 33), soundpictures (slot 8), gallerythumbs (slot 6), backdrop,
// gradient and panel (slot 34).
int CellSheetMain(int argc, char** argv) {
  using namespace quarn::tools;
  std::string kind = argv[0], fonts = kDefaultFontDir, png, out, picture;
  bool fromPicture = kind == "menubase" || kind == "backdrop" || kind == "gallerythumbs";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--png" || (a == "--fonts" && (!fromPicture || kind == "gallerythumbs") && kind != "window")) &&
        i + 1 < argc) {
      (a == "--png" ? png : fonts) = argv[++i];
    } else if (fromPicture && picture.empty() && a.rfind("--", 0) != 0) {
      picture = a;
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      out = a;
    } else {
      return Usage();
    }
  }
  if (out.empty() || (fromPicture && picture.empty())) return Usage();
  std::string error;
  std::optional<Picture> sheet;
  if (kind == "window") {
    sheet = RenderWindowSheet();
  } else if (kind == "interface") {
    sheet = RenderInterfaceSheet(fonts, &error);
  } else if (kind == "menu") {
    sheet = RenderMenuSheet(fonts, &error);
  } else if (kind == "saves") {
    sheet = RenderSaveGridSheet(fonts, &error);
  } else if (kind == "collection") {
    sheet = RenderCollectionSheet(fonts, &error);
  } else if (kind == "stats") {
    sheet = RenderStatsSheet(fonts, &error);
  } else if (kind == "sounds") {
    sheet = RenderSoundListSheet(fonts, &error);
  } else if (kind == "soundpictures") {
    sheet = RenderSoundListAtlas(fonts, &error);
  } else if (kind == "gallery") {
    sheet = RenderGallerySheet(fonts, &error);
  } else if (kind == "gradient") {
    sheet = RenderGradientBackdrop(fonts, &error);
  } else if (kind == "panel") {
    sheet = RenderPanelBackdrop(fonts, &error);
  } else if (kind == "options") {
    sheet = RenderOptionsSheet(fonts, &error);
  } else {
    auto in = ReadPng(picture, &error);
    if (!in) return Fail(picture, error);
    sheet = kind == "menubase"        ? RenderMenuBase(*in, &error)
            : kind == "gallerythumbs" ? RenderGalleryThumbs(*in, fonts, &error)
                                      : RenderBackdropSheet(*in, fonts, &error);
  }
  if (!sheet) return Fail(fromPicture ? picture : fonts, error);
  if (int r = WriteAndReadBack(*sheet, out)) return r;
  if (!png.empty() && !WritePng(png, *sheet, &error)) return Fail(png, error);
  return 0;
}

}  // namespace

int SheetMain(int argc, char** argv) {
  using namespace quarn::tools;
  if (argc >= 2) {
    std::string kind = argv[0];
    if (kind == "window" || kind == "interface" || kind == "menu" || kind == "menubase" || kind == "saves" ||
        kind == "options" || kind == "backdrop" || kind == "collection" || kind == "stats" || kind == "sounds" ||
        kind == "soundpictures" || kind == "gallery" || kind == "gallerythumbs" || kind == "gradient" ||
        kind == "panel") {
      return CellSheetMain(argc, argv);
    }
  }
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
