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

// Labels of the menu overlay's buttons by their texel row: the main list, then lists 0, 1 and 3.
struct ButtonLabel {
  uint16_t row;
  const char* label;
};
inline constexpr ButtonLabel kMenuButtons[] = {
    {1, "New game"}, {51, "Continue"}, {101, "Extras"},   {151, "Options"}, {201, "Gallery"},
    {251, "Sounds"}, {301, "Records"}, {351, "Load"},     {401, "Back"},    {451, "Text"},
    {501, "Sound"},  {551, "Screen"},  {601, "Controls"},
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

}  // namespace quarn::screens
