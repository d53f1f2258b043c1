#pragma once
// Cells the menus draw from their sheets, in texels, with what each shows: the menu overlay's
// sheet (texture slot 9) and the dialog box's and the cursor menu's part of the interface sheet
// (slot 30, beside the message windows' cells). The drawing code names the same rectangles; these
// tables are for the sheets' writer and its tests.
#include <cstdint>
#include <vector>

namespace quarn::screens {

struct LabelledCell {
  const char* name;
  uint16_t u, v, w, h;
  const char* label;  // nullptr: a plain panel
};

// Labels of the menu overlay's buttons by their texel row: the main list (the title menu), list 3
// (Extras), lists 0 and 4 (Records: list 4 is list 0 without its middle button, Data, which shows
// while the device holds the game's data) and list 1 (Data).
struct ButtonLabel {
  uint16_t row;
  const char* label;
};
inline constexpr ButtonLabel kMenuButtons[] = {
    {1, "New game"}, {51, "Continue"},    {101, "Extras"},     {151, "Options"}, {201, "Collection"},
    {251, "Data"},   {301, "Statistics"}, {351, "Erase data"}, {401, "Back"},    {451, "Gallery"},
    {501, "Sounds"}, {551, "Records"},    {601, "Theatre"},
};

inline std::vector<LabelledCell> MenuSheetCells() {
  std::vector<LabelledCell> cells = {
      {"panel 1", 1, 1, 420, 308, nullptr},
      {"panel 2", 1, 311, 420, 308, "The Dark Light"},
      {"small strip", 1, 651, 138, 19, "quarn sample"},
      {"blinking strip", 1, 672, 268, 30, "Press START"},
  };
  for (const ButtonLabel& b : kMenuButtons) {
    cells.push_back({"button", 423, b.row, 218, 48, b.label});
    cells.push_back({"button, highlighted", 643, b.row, 218, 48, b.label});
  }
  return cells;
}

// The cursor menu's entries by their texel row (modes 0 to 2 pick rows of this list; 225 is
// entry 1 while the entry picture flag is set).
inline constexpr ButtonLabel kCursorMenuEntries[] = {
    {1, "Save"},   {29, "Load"},   {57, "History"}, {85, "Options"}, {113, "Title"},
    {141, "Auto"}, {169, "Close"}, {197, "Quit"},   {225, "Load"},
};

inline std::vector<LabelledCell> InterfaceSheetCells() {
  // The dialog box's frame in its two styles: left end, middle (repeated) and right end cut from
  // one strip of 368 x 212 texels.
  std::vector<LabelledCell> cells = {
      {"dialog frame, style 1", 1, 606, 368, 212, nullptr},
      {"dialog frame, style 0", 371, 606, 368, 212, nullptr},
      {"cursor menu panel", 1767, 448, 281, 379, nullptr},
      {"cursor menu cap, mode 1", 1767, 829, 281, 19, nullptr},
      {"cursor menu cap, mode 2", 1767, 892, 281, 19, nullptr},
      {"cursor highlight, style 1", 101, 45, 126, 42, nullptr},
  };
  for (const ButtonLabel& e : kCursorMenuEntries) {
    cells.push_back({"cursor menu entry", 585, e.row, 254, 26, e.label});
    cells.push_back({"cursor menu entry, chosen", 841, e.row, 254, 26, e.label});
    cells.push_back({"cursor menu entry, disabled", 1097, e.row, 254, 26, e.label});
  }
  // The information panel's headings: the place, the text read, the play time.
  const char* headings[3] = {"Place", "Text read", "Play time"};
  for (uint16_t i = 0; i < 3; ++i)
    cells.push_back({"information heading", 1353, uint16_t(1 + 48 * i), 218, 48, headings[i]});
  return cells;
}

// The common sheet (slot 33) as the thumbnail grid of saves draws from it, with the backdrop's
// frame and title strip that every full-screen screen draws first. The sheet is the screen's
// own: another screen's cells on slot 33 lie over these, so each screen's sheet is loaded as it
// opens. Frames marked hollow are drawn over a picture and leave their inside clear.
inline std::vector<LabelledCell> SaveGridSheetCells() {
  std::vector<LabelledCell> cells = {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},
      {"title strip", 1149, 943, 898, 80, "Saves"},
      {"scroll track", 1281, 1, 44, 596, nullptr},
      {"scroll thumb", 1281, 600, 32, 32, nullptr},
      {"cell frame", 1, 721, 508, 128, nullptr},
      {"cell frame, highlighted", 1, 852, 508, 128, nullptr},
      {"kind icon", 1, 981, 37, 37, nullptr},
      {"kind icon, kind 1", 40, 981, 37, 37, nullptr},
      {"kind icon, kind 3", 79, 981, 37, 37, nullptr},
      {"no picture", 511, 721, 178, 108, "No picture"},
      {"picture frame, hollow", 691, 721, 178, 108, nullptr},
      {"picture frame, kind 1, hollow", 871, 721, 178, 108, nullptr},
  };
  static const char* const kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  struct Digits {
    uint16_t u;
    const char* name;
  };
  for (Digits g : {Digits{117, "digit"}, Digits{287, "digit, kind 1"}, Digits{457, "digit, kind 3"}}) {
    for (uint16_t d = 0; d < 10; ++d) cells.push_back({g.name, uint16_t(g.u + 17 * d), 981, 15, 22, kDigits[d]});
  }
  return cells;
}

// The options screen's sheet (slot 33, loaded as the screen opens): the backdrop's frame with the
// rows' names and the sliders' tracks on it (the screen draws no labels), the switches in both
// states, the switch cursor, the markers (confirmed plain, the value being edited lit) and the
// selected row's strips, ten 42 texels apart (row 3's strip, never selected, is row 4's).
inline constexpr const char* kOptionsRowNames[11] = {
    "Voice volume",       "Music volume", "Effects volume", nullptr,           "Voices by speaker", "Text speed",
    "Auto-advance speed", "Voice",        "Skip",           "Save at choices", "Vibration",
};
inline std::vector<LabelledCell> OptionsSheetCells() {
  std::vector<LabelledCell> cells = {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},           {"title strip", 1149, 943, 898, 80, "Options"},
      {"switch cursor, hollow", 1281, 317, 100, 55, nullptr}, {"slider marker", 1383, 352, 33, 33, nullptr},
      {"slider marker, chosen", 1383, 317, 33, 33, nullptr},  {"value marker", 1418, 352, 36, 30, nullptr},
      {"value marker, chosen", 1418, 317, 36, 30, nullptr},
  };
  static const char* const kNumbers[15] = {"1", "2",  "3",  "4",  "5",  "6",  "7", "8",
                                           "9", "10", "11", "12", "13", "14", "15"};
  for (uint16_t s = 0; s < 15; ++s) {
    uint16_t u = uint16_t(1281 + 95 * (s % 5)), v = uint16_t(1 + 52 * (s / 5));
    cells.push_back({"switch on, chosen", u, v, 93, 50, kNumbers[s]});
    cells.push_back({"switch off", u, uint16_t(v + 158), 93, 50, kNumbers[s]});
  }
  for (uint16_t r = 0; r <= 10; ++r) {
    if (r == 3) continue;
    uint16_t v = uint16_t(r <= 3 ? 42 * r + 385 : 42 * r + 343);
    cells.push_back({"row strip, highlighted", 1281, v, 516, 40, kOptionsRowNames[r]});
  }
  return cells;
}

// The rows' names on the options screen's frame, where the selected row's strip covers them.
inline std::vector<LabelledCell> OptionsFrameLabels() {
  std::vector<LabelledCell> cells;
  for (uint16_t r = 0; r <= 10; ++r) {
    if (r == 3) continue;
    uint16_t x = r <= 4 ? 136 : 729;
    int o = r <= 3 ? 95 * r + 100 : r == 4 ? 385 : r <= 9 ? 85 * r - 325 : 560;
    cells.push_back({"row name", x, uint16_t(o - 3), 516, 40, kOptionsRowNames[r]});
  }
  return cells;
}

// The backdrop sheet (slot 34) of the line-scan style: the full-screen picture and its two
// ornaments.
inline std::vector<LabelledCell> BackdropSheetCells() {
  return {
      {"backdrop picture", 0, 0, 1280, 720, nullptr},
      {"ornament, lower right", 1281, 1, 358, 218, nullptr},
      {"ornament, upper left", 1641, 1, 318, 218, nullptr},
  };
}

// The backdrop sheet (slot 34) of the panel style: the full-screen panels (638 x 358 each, drawn
// at twice their size one over another), the bands laid over the top and the foot, and the
// ornament's bar, wing (drawn twice) and stem (its last 40 rows are also the foot).
inline std::vector<LabelledCell> PanelBackdropCells() {
  return {
      {"panel", 1, 1, 638, 358, nullptr},
      {"panel, over", 641, 361, 638, 358, nullptr},
      {"panel, over", 1, 361, 638, 358, nullptr},
      {"panel, over", 641, 1, 638, 358, nullptr},
      {"band, top", 1281, 401, 638, 75, nullptr},
      {"band, foot", 1281, 478, 638, 75, nullptr},
      {"ornament bar", 1281, 1, 320, 40, nullptr},
      {"ornament wing", 1603, 1, 160, 80, nullptr},
      {"ornament stem", 1765, 1, 150, 200, nullptr},
  };
}

// The backdrop sheet (slot 34) of the gradient style, which the gallery takes: the panel that
// slides up on the left, the one that wipes down over it (its last 24 rows the wipe's soft edge)
// and the ornament the two swinging pieces cut from it (the left one turned over).
inline std::vector<LabelledCell> GradientBackdropCells() {
  return {
      {"gradient panel", 0, 0, 483, 464, nullptr},
      {"gradient panel, wiping", 0, 464, 483, 488, nullptr},
      {"gradient ornament", 485, 1, 280, 300, nullptr},
  };
}

// The collection's own sheet (slot 33): the backdrop's frame and strip, the scroll bar, the row
// brackets (a lone row takes the first piece's top and the last piece's foot), the row label
// glyphs, the column headers (highlighted a row above), the cells by what the view holds, the
// cursor frame and the information box.
inline std::vector<LabelledCell> CollectionSheetCells() {
  std::vector<LabelledCell> cells = {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},
      {"title strip", 1149, 943, 898, 80, "Collection"},
      {"scroll track", 1281, 121, 44, 490, nullptr},
      {"scroll thumb", 1108, 721, 32, 32, nullptr},
      {"cursor frame, hollow", 1281, 721, 79, 54, nullptr},
      {"information box", 1, 943, 300, 50, nullptr},
      {"header, columns 0 to 3", 1, 831, 260, 110, "Places"},
      {"header, columns 0 to 3, highlighted", 1, 721, 260, 110, "Places"},
  };
  for (uint16_t u : {uint16_t(1281), uint16_t(1393)}) {
    const char* piece[3] = {"bracket, first row", "bracket, middle row", "bracket, last row"};
    const char* lit[3] = {"bracket, first row, highlighted", "bracket, middle row, highlighted",
                          "bracket, last row, highlighted"};
    for (uint16_t k = 0; k < 3; ++k)
      cells.push_back({u == 1281 ? piece[k] : lit[k], u, uint16_t(1 + 40 * k), 110, 40, nullptr});
  }
  static const char* const kGlyphs[13] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c"};
  for (uint16_t b = 0; b < 13; ++b)
    cells.push_back({"row label glyph", uint16_t(1505 + 18 * b), 1, 16, 40, kGlyphs[b]});
  // Columns 4 to 13: the special item's header by its texel column; 1041 stands for one not had.
  static const char* const kHeaders[13] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "6+", "8+", "-"};
  for (uint16_t k = 0; k < 13; ++k) {
    cells.push_back({"header", uint16_t(261 + 65 * k), 831, 65, 110, kHeaders[k]});
    cells.push_back({"header, highlighted", uint16_t(261 + 65 * k), 721, 65, 110, kHeaders[k]});
  }
  struct CellKind {
    uint16_t v;
    const char* label;  // none for an empty cell
  };
  for (CellKind k : {CellKind{721, nullptr}, CellKind{762, "?"}, CellKind{803, "+"}, CellKind{844, "*"}}) {
    cells.push_back({"cell", 1142, k.v, 65, 40, k.label});
    cells.push_back({"cell, highlighted", 1208, k.v, 65, 40, k.label});
  }
  return cells;
}

// The statistics screen's sheet (slot 33): the frame and strip and the nine emblems, lit a row
// above their dark form.
inline std::vector<LabelledCell> StatsSheetCells() {
  std::vector<LabelledCell> cells = {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},
      {"title strip", 1149, 943, 898, 80, "Statistics"},
  };
  static const char* const kEmblems[9] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
  for (uint16_t i = 0; i < 9; ++i) {
    uint16_t u = uint16_t(1281 + 139 * (i % 5)), row = i < 5 ? 0 : 89;
    cells.push_back({"emblem, highlighted", u, uint16_t(1 + row), 126, 78, kEmblems[i]});
    cells.push_back({"emblem, disabled", u, uint16_t(169 + row), 126, 78, kEmblems[i]});
  }
  return cells;
}

// The sound list's entries: each plays one of the sample's two music pieces, in turn.
inline constexpr uint32_t kSoundListEntries = 37;

// The sound list's sheet (slot 33): the frame and strip, the scroll bar, the level lights' four
// rows, each entry's title strip, the strip of an entry not yet available and the play modes'
// signs (0 once, 1 on to the last, 2 again, 3 round the list).
inline std::vector<LabelledCell> SoundListSheetCells() {
  std::vector<LabelledCell> cells = {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},          {"title strip", 1149, 943, 898, 80, "Sounds"},
      {"scroll track", 1281, 1, 44, 453, nullptr},           {"scroll thumb", 1281, 456, 32, 32, nullptr},
      {"level light, row 0", 1281, 490, 14, 13, nullptr},    {"level light, row 1", 1281, 505, 13, 13, nullptr},
      {"level light, row 2", 1281, 519, 14, 13, nullptr},    {"level light, row 3", 1281, 533, 14, 13, nullptr},
      {"entry, not available", 1687, 721, 358, 20, "- - -"},
  };
  static const char* const kTitles[kSoundListEntries] = {
      "1 The shore",  "2 The light",  "3 The shore",  "4 The light",  "5 The shore",  "6 The light",  "7 The shore",
      "8 The light",  "9 The shore",  "10 The light", "11 The shore", "12 The light", "13 The shore", "14 The light",
      "15 The shore", "16 The light", "17 The shore", "18 The light", "19 The shore", "20 The light", "21 The shore",
      "22 The light", "23 The shore", "24 The light", "25 The shore", "26 The light", "27 The shore", "28 The light",
      "29 The shore", "30 The light", "31 The shore", "32 The light", "33 The shore", "34 The light", "35 The shore",
      "36 The light", "37 The shore",
  };
  for (uint16_t e = 0; e < kSoundListEntries; ++e) {
    uint16_t u = e < 19 ? 1327 : 1687, v = uint16_t(40 * (e < 19 ? e : e - 19) + 1);
    cells.push_back({"entry title", u, v, 358, 20, kTitles[e]});
  }
  static const char* const kModes[4] = {"Once", "All", "Again", "Round"};
  for (uint16_t m = 0; m < 4; ++m) cells.push_back({"play mode", 1, uint16_t(721 + 24 * m), 94, 22, kModes[m]});
  return cells;
}

// The sound list's picture atlas (slot 8): 13 columns by 5 rows of cells of these sizes; the
// title image's tables name the same sizes and which cells hold a picture (every seventh not).
inline constexpr uint32_t kSoundListAtlasWidths[13] = {96, 96, 128, 96, 64, 96, 128, 96, 64, 96, 96, 128, 96};
inline constexpr uint32_t kSoundListAtlasHeights[5] = {96, 128, 96, 64, 96};
inline constexpr bool SoundListAtlasCellEmpty(uint32_t cell) { return cell % 7 == 6; }

inline std::vector<LabelledCell> SoundListAtlasCells() {
  static const char* const kNumbers[65] = {
      "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16", "17",
      "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34",
      "35", "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51",
      "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63", "64", "65"};
  std::vector<LabelledCell> cells;
  uint32_t picture = 0, y = 0;
  for (uint32_t r = 0; r < 5; ++r) {
    uint32_t x = 0;
    for (uint32_t c = 0; c < 13; ++c) {
      if (!SoundListAtlasCellEmpty(13 * r + c)) {
        cells.push_back({"picture", uint16_t(x), uint16_t(y), uint16_t(kSoundListAtlasWidths[c]),
                         uint16_t(kSoundListAtlasHeights[r]), kNumbers[picture++]});
      }
      x += kSoundListAtlasWidths[c];
    }
    y += kSoundListAtlasHeights[r];
  }
  return cells;
}

// The picture gallery's sheet (slot 33): the frame and strip, the cells' three frames, the
// locked cell's picture, the cursor (drawn whole or as four quarters) and the scroll bar.
inline std::vector<LabelledCell> GallerySheetCells() {
  return {
      {"backdrop frame", 0, 0, 1280, 720, nullptr},
      {"title strip", 1149, 943, 898, 80, "Gallery"},
      {"cell frame 0", 1, 721, 258, 154, nullptr},
      {"cell frame 1, kind 1", 261, 721, 258, 154, nullptr},
      {"cell frame 2, kind 3", 521, 721, 258, 154, nullptr},
      {"locked cell", 781, 721, 258, 154, "Locked"},
      {"cursor, hollow, highlighted", 1041, 721, 258, 154, nullptr},
      {"scroll track", 1641, 1, 44, 597, nullptr},
      {"scroll thumb", 1641, 601, 32, 32, nullptr},
  };
}

// The gallery's first thumbnail sheet (slot 6): grid rows 0 to 13, four thumbnails of 240 x 135
// a row in two columns of seven strips; a thumbnail is numbered by its cell. The sheet's writer
// puts the picture of cell 0 (bank 0 picture 0) into its thumbnail.
inline std::vector<LabelledCell> GalleryThumbCells() {
  static const char* const kCells[56] = {
      "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
      "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "38",
      "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51", "52", "53", "54", "55", "56"};
  std::vector<LabelledCell> cells;
  for (uint16_t j = 0; j < 14; ++j) {
    uint16_t x0 = j < 7 ? 1 : 969, y0 = uint16_t(1 + 137 * (j % 7));
    for (uint16_t c = 0; c < 4; ++c)
      cells.push_back({"thumbnail", uint16_t(x0 + 242 * c), y0, 240, 135, kCells[4 * j + c]});
  }
  return cells;
}

}  // namespace quarn::screens
