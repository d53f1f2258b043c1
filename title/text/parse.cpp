// The text encoding and its parse into the work area.
#include "rex/crt/crt.h"
#include "title/script/script.h"
#include "title/shell/globals.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

namespace quarn::text {

namespace {

// Turns a message's bytes into parallel arrays in the work area, with one entry for a glyph or a
// kept control code. ParseText walks the bytes and picks what each code does by parse mode, while
// Parse holds the running size, attribute and spans and appends the entries. The totals go out
// through gMsgCodeCount and gMsgRevealCount, which timing and placement rely on, so this has to
// run before them.
constexpr uint32_t kScriptVarCount = 3200;

// A rule that is off drops only the effect of its code: the operands are still stepped over, so
// the bytes behind them are read correctly. Centring is just the starting value, as codes 15 and
// 16 change it in any mode.
struct ModeRules {
  bool attributes, sizes, keep_extras, centre, quotes;
};
// By parse mode 0-5: codes 4 and 12 applied, codes 7/17/18 kept and 21 recorded, centred at
// the start, the text between quote glyphs.
constexpr ModeRules kModes[6] = {
    {true, true, true, false, false}, {false, false, false, false, false}, {true, true, false, true, false},
    {false, true, false, true, true}, {true, true, false, false, false},   {true, true, false, true, false},
};

// The count is also the index of the next entry. Glyph and Control do not check it themselves, so
// a caller asks Room first for all the entries it is about to add.
struct Parse {
  Work& w;
  uint8_t* base;
  uint32_t count = 0;
  uint32_t cap = kMsgSlotGlyphs;
  uint32_t reveal = 0;
  uint32_t size = kDefaultSize;
  uint8_t attribute = 0;
  bool name_span = false, ruby_span = false;
  uint32_t widths = gMsgGlyphWidths.addr;

  bool Room(uint32_t n) const { return count + n <= cap; }
  // Sizes are in thousandths of a pixel, and 32000 draws a glyph at its nominal width. At 48000 a
  // glyph 20 wide becomes 30 wide and 48 high. Codes past the width table count as 32 wide. A
  // glyph that is not counted adds no reveal step.
  void Glyph(uint16_t code, bool counted) {
    uint32_t nominal = code < kMsgGlyphWidthCount ? rex::GuestRead8(base, widths + code) : 32;
    MsgCharMetrics& m = w.metrics[count];
    m.nominal_width = nominal;
    m.nominal_height = 32;
    m.scaled_width = nominal * size / 32000;
    m.scaled_height = size / 1000;
    w.codes[count] = code;
    w.attributes[count] = attribute;
    w.words[count] = 0;
    ++count;
    if (counted) ++reveal;
  }
  // An operand travels in nominal_width, where placement finds it for codes 17 and 18. Without an
  // operand that field keeps its old content and means nothing.
  void Control(uint8_t c, uint32_t operand, bool withOperand, uint32_t scaled_width = 0) {
    MsgCharMetrics& m = w.metrics[count];
    m.scaled_width = scaled_width;
    m.scaled_height = 0;
    if (withOperand) m.nominal_width = operand;
    w.codes[count] = kControlBit | c;
    w.words[count] = 0;
    ++count;
  }
};

// Bytes the control codes take after their own, but for code 21's expression.
constexpr uint8_t kOperandBytes[22] = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 2, 2, 0};

// The number in script variable n as glyphs of a character list; false when they do not fit.
bool InsertNumber(PPCContext& ctx, uint8_t* base, Parse& p, uint32_t n, const rex::GuestGlobal& list) {
  // Returning true matters here: false would be taken for a full work area and end the parse.
  if (n >= kScriptVarCount) {
    Log()->warn("MsgParseText: script variable {} is outside 0..3199; no number inserted", n);
    return true;
  }
  uint32_t vars = Word(base, gScriptVars);
  int32_t value = vars != 0 ? int32_t(rex::GuestRead32(base, vars + 4 * n)) : 0;
  // sprintf_s runs as a guest call, so its buffer must have a guest address.
  rex::GuestStackFrame frame(ctx, 32);
  int32_t len = rex::Call(ctx, base, sprintf_s, frame.addr(), 32u, gMsgVarFormat.addr, value);
  if (len < 0) len = 0;
  // The room is checked for the whole number, so it goes in complete or not at all.
  if (!p.Room(uint32_t(len))) return false;
  const uint8_t* chars = rex::GuestHost(base, list.addr);
  uint32_t listLength = 0;  // a character not in the list takes the place of its 0 byte
  while (listLength + 1 < list.size && chars[listLength] != 0) ++listLength;
  for (int32_t k = 0; k < len; ++k) {
    uint8_t ch = rex::GuestRead8(base, frame.addr() + k);
    uint16_t glyph = uint16_t(listLength);
    for (uint32_t j = 0; j < listLength; ++j) {
      if (chars[j] == ch) {
        // The glyph code is the character's position in the list: the third character gives glyph
        // 2.
        glyph = uint16_t(j);
        break;
      }
    }
    p.Glyph(glyph, true);
  }
  return true;
}

uint32_t ParseText(PPCContext& ctx, uint8_t* base, Work& w, uint32_t text, uint32_t mode, uint8_t attribute) {
  if (mode > 5) {
    Log()->warn("MsgParseText: parse mode {} is outside 0..5; read as mode 2", mode);
    mode = 2;
  }
  const ModeRules& rules = kModes[mode];
  Parse p{w, base};
  p.attribute = attribute;
  SetWord(base, gMsgCentreLines, rules.centre ? 1 : 0);
  // Other modes leave the expression list alone, so the one from the last mode 0 parse stays
  // usable.
  if (mode == 0) SetWord(base, gMsgExprCount, 0);
  if (rules.quotes) {
    p.cap = kMsgSlotGlyphs - 1;  // the closing quote always has its place
    p.Glyph(kGlyphQuoteOpen, false);
  }
  TextReader r(base, text, "MsgParseText");
  uint32_t at = text;
  bool full = false, stop = false;
  uint8_t b = 0;
  while (!full && !stop && r.Byte(at, &b) && b != kTextEnd) {
    if (b >= 128) {
      uint8_t lo = 0;
      if (!r.Byte(at + 1, &lo)) break;
      // 0x81 0x02 gives glyph 258. Name and ruby glyphs add no reveal step, because
      // MsgRevealTiming does not advance its clock for them.
      if (!(full = !p.Room(1))) p.Glyph(uint16_t((b & 0x7F) << 8 | lo), !p.name_span && !p.ruby_span);
      at += 2;
      continue;
    }
    if (b >= 22) {  // not part of the encoding
      ++at;
      continue;
    }
    uint8_t op[2] = {0, 0};
    bool cut = false;
    // All operands are read before anything is stored, so a code cut off by the end of the text
    // leaves no entry.
    for (uint32_t k = 0; k < kOperandBytes[b] && !cut; ++k) cut = !r.Byte(at + 1 + k, &op[k]);
    if (cut) break;
    // High byte first: 0x03 0xE8 is 1000. Codes with a single operand byte use op[0] instead.
    uint32_t v = uint32_t(op[0]) << 8 | op[1];
    uint32_t next = at + 1 + kOperandBytes[b];
    switch (b) {
      case 1:
        // The control, the opening glyph and the blank after it go in together or not at all.
        if ((full = !p.Room(3))) break;
        p.Control(1, 0, false);
        p.name_span = true;
        p.Glyph(kGlyphNameOpen, false);
        p.Glyph(0, false);
        SetWord(base, gMsgNameSpanSeen, 1);
        break;
      case 2:
        if ((full = !p.Room(3))) break;
        // The closing glyphs come before the control, so they still lie inside the name span. If
        // no name was open they count as ordinary text.
        p.Glyph(0, !p.name_span && !p.ruby_span);
        p.Glyph(kGlyphNameClose, !p.name_span && !p.ruby_span);
        p.Control(2, 0, false);
        p.name_span = false;
        break;
      case 4:
        if (rules.attributes) p.attribute = op[0];
        break;
      case 7:
        if (!rules.keep_extras) break;
        if ((full = !p.Room(1))) break;
        p.Control(7, op[0], true);
        // An operand of 5 adds five reveal steps with a single entry.
        p.reveal += op[0];
        break;
      case 12:
        // The operand is in thousandths of the 32-pixel height: 1000 gives 32000.
        if (rules.sizes) p.size = v * 32;
        break;
      // One setting serves the whole text, so the last code 15 or 16 decides for all its lines.
      case 15: SetWord(base, gMsgCentreLines, 1); break;
      case 16: SetWord(base, gMsgCentreLines, 0); break;
      case 17:
      case 18:
        if (!rules.keep_extras) break;
        if ((full = !p.Room(1))) break;
        p.Control(b, v, true, b == 18 ? v : 0);
        break;
      case 19:
      case 20: full = !InsertNumber(ctx, base, p, v, b == 19 ? gMsgCharListA : gMsgCharListB); break;
      case 21: {
        if ((full = !p.Room(1))) break;
        uint32_t behind = rex::Call(ctx, base, ScriptSkipExpression, at + 1);
        // The subtraction is unsigned, so an address before the text wraps to a huge number and is
        // refused like one past the limit.
        if (behind == 0 || behind - text > r.limit() - text) {
          r.Cut(at + 1, "has an expression that is cut or cannot be read");
          stop = true;
          break;
        }
        p.Control(21, 0, false);
        if (mode == 0) {
          // The index n pairs this address with the time that MsgRevealTiming writes to
          // gMsgExprTimes. Past the capacity the control entry stays but has no address.
          uint32_t n = Word(base, gMsgExprCount);
          if (n < kMsgExprCapacity) {
            SetWord(base, gMsgExprList, at + 1, n);
            SetWord(base, gMsgExprCount, n + 1);
          } else {
            Log()->warn("MsgParseText: the text at {:#x} has more than {} expressions; the one at {:#x} is not run",
                        text, kMsgExprCapacity, at + 1);
          }
        }
        next = behind;
        break;
      }
      default:  // 0, 3, 5, 6, 8, 9, 10, 11, 13, 14: kept as they stand
        if ((full = !p.Room(1))) break;
        p.Control(b, 0, false);
        if (b == 10) p.ruby_span = true;
        if (b == 11) p.ruby_span = false;
        break;
    }
    // A control code that did not fit or could not be read keeps its address in `at`.
    if (!full && !stop) at = next;
  }
  if (full) {
    Log()->warn("MsgParseText: the text at {:#x} has more than {} entries; it ends at {:#x}", text, p.cap, at);
  }
  // Needs no room check, as the cap was lowered by one at the start.
  if (rules.quotes) p.Glyph(kGlyphQuoteClose, false);
  SetWord(base, gMsgCodeCount, p.count);
  SetWord(base, gMsgRevealCount, p.reveal);
  return p.reveal;
}

}  // namespace

}  // namespace quarn::text

using namespace quarn::text;

PPC_FUNC(MsgParseText) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1);
  uint32_t mode = a.u32(2);
  uint8_t attribute = uint8_t(a.u32(3));
  Work w(base);
  if (!w.ready()) {
    Log()->warn("MsgParseText before MsgInit; nothing parsed");
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, ParseText(ctx, base, w, text, mode, attribute));
}
