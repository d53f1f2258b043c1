// Part-list files: writing one, and its text form.
#include "tools/quarn_data/part_list.h"

#include <fmt/format.h>

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace quarn::data {

namespace {

// Stores the low byte first and overwrites in place: both bytes must already exist in `out`.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

// Takes decimal or 0x hex and accepts the text only when all of it was used. "0x1F" gives 31;
// "12a", "-1", a bare "0x" and values past 32 bits are refused.
bool Number(std::string_view s, uint32_t& v) {
  int radix = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    radix = 16;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, radix);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

std::vector<uint8_t> EncodePartList(const PartListSpec& plan) {
  size_t n = plan.parts.size();
  // The header and all records are reserved first, zeroed, and cells are appended behind them. Two
  // parts take 16 + 32 = 48 bytes, so the first part's cells start at byte 48; if it has 6 cells,
  // the second part's start at 60.
  std::vector<uint8_t> out(16 + 16 * n, 0);
  Put16(out, 0, uint32_t(n));
  Put16(out, 8, plan.pivot_x);
  Put16(out, 10, plan.pivot_y);
  for (size_t i = 0; i < n; ++i) {
    const PartSpec& p = plan.parts[i];
    if (p.cells.size() != size_t(p.columns) * p.rows)
      throw std::invalid_argument(fmt::format("part {}: {} cells for {} by {}", i, p.cells.size(), p.columns, p.rows));
    size_t at = 16 + 16 * i;
    Put32(out, at, p.tag);
    // The present end of the file is where this part's cells will begin, so it must be read before
    // they are appended.
    Put32(out, at + 4, uint32_t(out.size()));
    Put16(out, at + 8, p.column);
    Put16(out, at + 10, p.row);
    Put16(out, at + 12, p.columns);
    Put16(out, at + 14, p.rows);
    for (const auto& c : p.cells) out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// `out` is cleared first and filled as lines are read, so after a failure it holds the parts read
// so far. `why` may be null.
bool ParsePartListText(std::string_view text, PartListSpec& out, std::string* why) {
  out = {};
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& reason) {
    if (why) *why = fmt::format("line {}: {}", number, reason);
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Cuts from the # onwards, so a comment may also follow words on the same line.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "pivot") {
      uint32_t x, y;
      if (w.size() != 3 || !Number(w[1], x) || !Number(w[2], y) || x > 0xFFFF || y > 0xFFFF)
        return fail("pivot X Y, each 0 to 65535");
      out.pivot_x = uint16_t(x);
      out.pivot_y = uint16_t(y);
    } else if (w[0] == "part") {
      uint32_t v[5];
      if (w.size() != 6) return fail("part TAG COLUMN ROW COLUMNS ROWS");
      // Only the tag, at index 0, may use all 32 bits; the other four have to fit the file's
      // 16-bit fields.
      for (int i = 0; i < 5; ++i) {
        if (!Number(w[1 + i], v[i]) || (i > 0 && v[i] > 0xFFFF)) return fail(fmt::format("bad number {}", w[1 + i]));
      }
      out.parts.push_back({v[0], uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]), uint16_t(v[4]), {}});
    } else if (w[0] == "cells") {
      // Cells go to the latest part, and several `cells` lines may fill it one after another.
      if (out.parts.empty()) return fail("cells before any part");
      for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "-") {
          // The pair 255,255 typed as numbers gives the same empty cell.
          out.parts.back().cells.push_back({255, 255});
          continue;
        }
        auto comma = w[i].find(',');
        uint32_t c, r;
        if (comma == std::string::npos || !Number(w[i].substr(0, comma), c) || !Number(w[i].substr(comma + 1), r) ||
            c > 255 || r > 255)
          return fail(fmt::format("cell {}: COLUMN,ROW each 0 to 255, or -", w[i]));
        out.parts.back().cells.push_back({uint8_t(c), uint8_t(r)});
      }
    } else {
      return fail(fmt::format("unknown word {}", w[0]));
    }
  }
  // Counted only after the last line, because a part's cells may be spread over many lines. The
  // line number reported here is therefore that of the text's last line. Widening to size_t keeps
  // 65535 x 65535 from overflowing int.
  for (size_t i = 0; i < out.parts.size(); ++i) {
    const PartSpec& p = out.parts[i];
    if (p.cells.size() != size_t(p.columns) * p.rows)
      return fail(fmt::format("part {} has {} cells, {} by {} wants {}", i, p.cells.size(), p.columns, p.rows,
                              size_t(p.columns) * p.rows));
  }
  return true;
}

}  // namespace quarn::data
