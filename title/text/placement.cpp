// Reveal timing and line placement over the work area.
#include <algorithm>

#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

// Gives the glyphs in the work area their reveal times and positions. MsgRevealTiming shares a
// total out over the glyphs. MsgPlaceMainText and MsgPlaceText both drive Placement::Run, which
// measures entries until a line is complete and hands it to MsgPlaceLine, the step that writes
// positions. The text must be parsed and broken into lines first. MsgPlaceLine rescales the stored
// metrics in place, so placing the same parse again would shrink names and ruby a second time.
constexpr uint32_t kNone = 0xFFFFFFFF;

// The first entry from `from` on with control code c, or the entry count when there is none.
uint32_t NextControl(const Work& w, uint32_t from, uint8_t c) {
  uint32_t n = w.count();
  while (from < n && !w.control(from, c)) ++from;
  return from;
}

// What Run has gathered for the line so far. `first` stays kNone until there is something to
// place, and ruby glyphs do not add to width or height.
struct Line {
  uint32_t width = 0, height = 0, first = kNone, ruby_flag = 0, ruby_height = 0;
  bool ruby_text = false;
};

struct Placement {
  PPCContext& ctx;
  uint8_t* base;
  Work& w;
  uint32_t record;
  const MsgLayout& l;
  int32_t pen_x = 0, pen_y = 0;

  // Places entries first to last with MsgPlaceLine, which may move pen y down for ruby.
  void Place(const Line& line, uint32_t last) {
    // MsgPlaceLine takes pen y by guest address and may change it, so the value passes through a
    // word on the guest stack.
    rex::GuestStackFrame frame(ctx, 16);
    rex::GuestWrite32(base, frame.addr(), uint32_t(pen_y));
    // An empty line passes just its closing entry.
    uint32_t first = line.first == kNone ? last : line.first;
    rex::Call(ctx, base, MsgPlaceLine, record, uint32_t(pen_x), frame.addr(), first, last, line.ruby_flag, line.width,
              line.height, line.ruby_height);
    pen_y = int32_t(rex::GuestRead32(base, frame.addr()));
  }
  Line Fresh() const {
    Line line;
    // The full ruby height is the default, so a layout that reserves a ruby row on plain lines has
    // a height to use.
    line.ruby_height = l.u(17);
    return line;
  }
  // main: the main window's pen and end marks; else a box at (0, 0). Returns the height of
  // the last line.
  uint32_t Run(MsgSlot* slot) {
    bool main = slot != nullptr;
    int32_t startX = pen_x;
    Line line = Fresh();
    uint32_t n = w.count();
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t code = w.code(i);
      if (!(code & kControlBit)) {
        if (!line.ruby_text) {
          line.width += w.metrics[i].scaled_width;
          line.height = std::max<uint32_t>(line.height, w.metrics[i].scaled_height);
          if (line.first == kNone) line.first = i;
        }
      } else {
        switch (code & 0xFF) {
          case 1:
            // The line has to start at the code itself, or MsgPlaceLine would not see it and would
            // place the name as plain text.
            if (line.first == kNone) line.first = i;
            break;
          case 2:
            // With field 4 at 1 the name is part of the line. Otherwise it is placed on its own
            // now: at 0 it has a fixed spot and the pen goes back to where it was, and at other
            // values it takes a line and the text starts below it.
            if (l.u(4) != 1) {
              int32_t before = pen_y;
              Place(line, i);
              pen_x = main ? l.s(2) : startX;
              if (l.u(4) != 0) {
                pen_y += int32_t(l.u(18) + line.height);
              } else {
                pen_y = before;
              }
              line = Fresh();
              continue;
            }
            break;
          case 3:
            // Codes 3, 5 and 8 overwrite each other, so the last one in the text sets the mark.
            if (main) slot->end_mark = 1;
            break;
          case 5:
            if (main) slot->end_mark = 0;
            break;
          case 8:
            if (main) slot->end_mark = 2;
            break;
          case 9: {
            if (line.first == kNone) line.first = i;
            line.ruby_flag = 1;
            uint32_t open = NextControl(w, i, 10);
            uint32_t close = NextControl(w, open, 11);
            // The last entry before code 11 gives the height: 32 with field 17 at 16 gives 16. If
            // code 10 or 11 is absent, `close` equals n and the default stays.
            if (close < n && close > open + 1) line.ruby_height = w.metrics[close - 1].scaled_height * l.u(17) >> 5;
            break;
          }
          case 10: line.ruby_text = true; break;
          case 11: line.ruby_text = false; break;
          case 17:
            if (main) pen_y += int32_t(w.metrics[i].nominal_width);
            break;
          case 18:
            line.width += w.metrics[i].nominal_width;
            if (main && line.first == kNone) line.first = i;
            break;
          default: break;
        }
      }
      // The entry that carries the line end still belongs to the line it closes.
      if (w.classes[i] == kClassLineEnd) {
        Place(line, i);
        pen_y += int32_t(l.u(18) + line.height);
        pen_x = main ? l.s(2) : startX;
        line = Fresh();
      }
    }
    // Places a last line that has no line end. The pen stays at its top, so the callers add the
    // returned height; after a line end the pen has already moved and the height is 0.
    if (line.first != kNone) Place(line, n - 1);
    return line.height;
  }
};

}  // namespace

PPC_FUNC(MsgRevealTiming) {
  rex::Args a(ctx, base);
  uint32_t total = a.u32(1);
  Work w(base);
  uint32_t steps = Word(base, gMsgRevealCount);
  // Also keeps the division below from dividing by 0.
  if (!w.ready() || steps == 0) return;
  uint32_t step = total / steps, t = 0;
  enum { kNoRuby, kBase, kText } ruby = kNoRuby;
  bool name = false;
  uint32_t rt = 0, rs = 0, exprs = 0;
  uint32_t n = w.count();
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t code = w.code(i);
    if (!(code & kControlBit)) {
      // Name glyphs keep the time 0 that the parse gave them.
      if (name) continue;
      if (ruby == kText) {
        w.words[i] = rt;
        rt += rs;
      } else {
        w.words[i] = t;
        t += step;
      }
      continue;
    }
    switch (code & 0xFF) {
      case 1: name = true; break;
      case 2: name = false; break;
      case 9:
        ruby = kBase;
        rt = t;
        break;
      case 10: {
        if (ruby != kBase) rt = t;  // no base before it: the ruby starts now
        ruby = kText;
        uint32_t g = 0, close = NextControl(w, i + 1, 11);
        for (uint32_t k = i + 1; k < close; ++k) g += w.glyph(k);
        // Spreads the ruby over the time of its base. Two base glyphs at step 1536 take 3072, so
        // three ruby glyphs follow 1024 apart from the start of the base. The main clock t does
        // not move meanwhile.
        rs = g ? (t - rt) / g : 0;
        break;
      }
      case 11: ruby = kNoRuby; break;
      case 21:
        // An expression gets the time of the next ordinary glyph. Its index matches the order in
        // which the parse filled gMsgExprList.
        if (exprs < kMsgExprCapacity) SetWord(base, gMsgExprTimes, t, exprs++);
        break;
      default: break;
    }
  }
}

PPC_FUNC(MsgPlaceLine) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  int32_t pen_x = a.s32(2);
  uint32_t penYAt = a.u32(3);
  uint32_t first = a.u32(4);
  uint32_t last = a.u32(5);
  uint32_t ruby_flag = a.u32(6);
  uint32_t lineWidth = a.u32(7);
  uint32_t lineHeight = a.u32(8);
  uint32_t ruby_height = a.u32(9);
  Work w(base);
  const MsgLayout* lp = Layout(base, record, "MsgPlaceLine");
  if (!lp || !w.ready()) return;
  const MsgLayout& l = *lp;
  int32_t pen_y = int32_t(rex::checked::Read32(base, penYAt));
  uint32_t box = l.u(10);
  int32_t x0 = pen_x;
  // A line of 400 in a box of 600 starts 100 further right. A line too wide for the box is
  // squeezed instead.
  if (Word(base, gMsgCentreLines) && lineWidth <= box) x0 = pen_x + int32_t((box - lineWidth) / 2);
  uint32_t ratio = 65536;
  if (lineWidth > box) {
    // A 16.16 factor: a line of 800 in a box of 600 gives 49152, and a glyph 32 wide becomes 24.
    ratio = uint32_t(uint64_t(box) * 65536 / lineWidth);
    SetWord(base, gMsgPlacedWidth, box);
    SetWord(base, gMsgEndX, uint32_t(pen_x + int32_t(box)));
  } else {
    // Keeps the widest line of the text; the placing functions set it to 0 beforehand.
    if (lineWidth > Word(base, gMsgPlacedWidth)) SetWord(base, gMsgPlacedWidth, lineWidth);
    SetWord(base, gMsgEndX, uint32_t(pen_x + int32_t(lineWidth)));
  }
  // Field 20 at 0 makes a ruby row only on lines with ruby, and at 1 on all lines. With pen y 500,
  // field 19 at 2 and a ruby height of 16, the text moves to 518 and the ruby stands on 516.
  // Writing it back keeps the next line clear.
  if ((ruby_flag == 1 && l.u(20) == 0) || l.u(20) == 1) {
    pen_y += int32_t(l.u(19) + ruby_height);
    rex::checked::Write32(base, penYAt, uint32_t(pen_y));
  }
  SetWord(base, gMsgEndY, uint32_t(pen_y + int32_t(lineHeight)));
  int32_t yr = pen_y - int32_t(l.u(19));

  uint32_t n = w.count();
  if (last >= n) last = n == 0 ? 0 : n - 1;
  enum { kNormal, kName, kRuby } mode = kNormal;
  int32_t lx = x0, bx = x0, nx = 0, ny = 0, rx = 0, s = 0;
  uint64_t nameWidth = 0;  // natural width of the name, 1/128 texel
  for (uint32_t i = first; i <= last && i < n; ++i) {
    uint16_t code = w.code(i);
    MsgCharMetrics& m = w.metrics[i];
    MsgCharPosition& pos = w.positions[i];
    if (!(code & kControlBit)) {
      uint32_t sw = m.scaled_width, sh = m.scaled_height;
      switch (mode) {
        case kNormal:
          if (ratio != 65536) m.scaled_width = sw = uint32_t(uint64_t(sw) * ratio >> 16);
          pos.x = lx;
          pos.y = pen_y + int32_t(lineHeight) - int32_t(sh);
          lx += int32_t(sw);
          break;
        case kName: {
          // Field 8 is in 1/32, and the factor 4 brings the width to 1/128 texel. With field 8 at
          // 24, a glyph of 32 gives 3072, or 24 texels. Ten of them are 240 wide; a field 5 of 200
          // brings each down to 20.
          uint64_t natural = uint64_t(sw) * l.u(8) * 4;
          uint64_t limit = uint64_t(l.u(5)) * 128;
          m.scaled_width = sw = nameWidth > limit ? uint32_t(natural * l.u(5) / nameWidth) : uint32_t(natural / 128);
          m.scaled_height = sh = sh * l.u(9) >> 5;
          pos.x = nx;
          pos.y = ny;
          nx += int32_t(sw);
          break;
        }
        case kRuby:
          m.scaled_width = sw = sw * l.u(16) >> 5;
          m.scaled_height = sh = sh * l.u(17) >> 5;
          pos.x = rx;
          pos.y = yr - int32_t(sh);
          rx += int32_t(sw) + s;
          break;
      }
      continue;
    }
    switch (code & 0xFF) {
      case 1:
        if (l.u(4) == 1) break;
        mode = kName;
        nameWidth = 0;
        // The name is summed up before its first glyph is placed, because placing replaces the
        // widths this sum needs.
        for (uint32_t k = i + 1, close = NextControl(w, i + 1, 2); k < close; ++k) {
          if (w.glyph(k)) nameWidth += uint64_t(w.metrics[k].scaled_width) * l.u(8) * 4;
        }
        if (l.u(4) == 0) {
          nx = l.s(2) + l.s(6);
          ny = l.s(3) + l.s(7);
        } else {
          nx = x0;
          ny = pen_y;
        }
        break;
      case 2: mode = kNormal; break;
      case 9: bx = lx; break;
      case 10: {
        mode = kRuby;
        uint64_t t = 0;
        uint32_t g = 0;
        for (uint32_t k = i + 1, close = NextControl(w, i + 1, 11); k < close; ++k) {
          if (!w.glyph(k)) continue;
          t += uint64_t(w.metrics[k].scaled_width) * l.u(16) * 4;
          ++g;
        }
        int64_t b = int64_t(lx - bx) * 128;
        if (b < int64_t(t)) {
          s = 0;
          // Ruby wider than its base hangs over evenly on both sides: 60 over 40 starts 10 to the
          // left.
          rx = bx - int32_t((int64_t(t) - b) / 256);
        } else {
          // Narrower ruby is spaced out: three glyphs of 16 over a base of 64 leave 16, so the gap
          // is 5 and the first one starts 2 in.
          s = g ? int32_t(((b - int64_t(t)) / 128) / g) : 0;
          rx = bx + s / 2;
        }
        break;
      }
      case 11: mode = kNormal; break;
      // The gap shrinks by the same factor as the glyphs, so a squeezed line still fits the box.
      case 18: lx += int32_t(uint64_t(m.nominal_width) * ratio >> 16); break;
      default: break;
    }
  }
}

PPC_FUNC(MsgPlaceMainText) {
  rex::Args a(ctx, base);
  uint32_t slotNumber = a.u32(1);
  uint32_t record = a.u32(2);
  Work w(base);
  MsgSlot* slot = Slot(base, slotNumber, "MsgPlaceMainText");
  const MsgLayout* l = Layout(base, record, "MsgPlaceMainText");
  if (!slot || !l || !w.ready()) return;
  SetWord(base, gMsgPlacedWidth, 0);
  // Reset before Run, which changes it only if the text has code 3, 5 or 8.
  slot->end_mark = 0;
  Placement p{ctx, base, w, record, *l};
  p.pen_x = l->s(2) + slot->pen_x;
  p.pen_y = l->s(3) + slot->pen_y;
  uint32_t height = p.Run(slot);
  slot->pen_x = 0;
  // Where a following text in this slot starts, relative to field 3. With field 3 at 500, a last
  // line at 536 and 32 high, field 18 at 4 and field 21 at 8, the result is 80.
  slot->pen_y = p.pen_y + int32_t(l->u(18) + height + l->u(21)) - l->s(3);
}

PPC_FUNC(MsgPlaceText) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  Work w(base);
  const MsgLayout* l = Layout(base, record, "MsgPlaceText");
  if (!l || !w.ready()) return;
  SetWord(base, gMsgPlacedWidth, 0);
  Placement p{ctx, base, w, record, *l};
  // Without a slot, Run starts at (0, 0), sets no end mark and ignores code 17.
  uint32_t height = p.Run(nullptr);
  SetWord(base, gMsgPlacedHeight, uint32_t(p.pen_y + int32_t(height)));
}

// The brackets are marked too, as the parse puts them between the two codes. A name that is not
// closed runs to the end of the text.
PPC_FUNC(MsgMarkSpan) {
  rex::Args a(ctx, base);
  uint8_t attribute = uint8_t(a.u32(1));
  Work w(base);
  if (!w.ready()) return;
  bool inside = false;
  for (uint32_t i = 0, n = w.count(); i < n; ++i) {
    if (w.control(i, 1)) inside = true;
    else if (w.control(i, 2)) inside = false;
    else if (inside && w.glyph(i)) w.attributes[i] = attribute;
  }
}
