// Text form: one command a line, "name:" defines the next label (the first is label 0), "= e" is
// an expression statement, ".text b b ..." a text of raw bytes, '.msg "..."' an encoded message
// text, "#" starts a comment (outside quotes).
#include "tools/script_asm/script_asm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "title/script/opcodes.h"
#include "title/text/glyph_map.h"

namespace quarn::script_asm {
namespace {

using script::kScriptOpcodes;

// Being a runtime_error and not a logic_error, it passes through the handlers that turn the
// failures of stoull and stoi into messages.
struct AsmError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Expression tree. Operators with an operator code carry their operands as children.
struct Node {
  int code = 0;  // 0: literal
  int32_t value = 0;
  // The operands in the order Emit writes them; for a binary operator, left and then right.
  std::vector<std::unique_ptr<Node>> kids;
};
using NodeP = std::unique_ptr<Node>;

NodeP Literal(int32_t v) {
  auto n = std::make_unique<Node>();
  n->value = v;
  return n;
}
NodeP Op(int code, std::vector<NodeP> kids) {
  auto n = std::make_unique<Node>();
  n->code = code;
  n->kids = std::move(kids);
  return n;
}

struct Binary {
  const char* text;
  int code;
  // Higher binds tighter, from 10 for * down to 3 for |. BinaryRest started at 0 therefore accepts
  // the whole table.
  int precedence;
};
// Longest spellings first, so "<=" is not read as "<".
constexpr Binary kBinary[] = {{"<<", 6, 8}, {">>", 7, 8}, {"<=", 14, 7}, {">=", 15, 7}, {"==", 12, 6}, {"!=", 13, 6},
                              {"*", 1, 10}, {"/", 2, 10}, {"%", 5, 10},  {"+", 3, 9},   {"-", 4, 9},   {"<", 16, 7},
                              {">", 17, 7}, {"&", 8, 5},  {"^", 9, 4},   {"|", 10, 3}};
// ++ and -- stand among the assignments because they need a target as well; they take no right
// side.
struct Assign {
  const char* text;
  int code;
};
constexpr Assign kAssign[] = {{"<<=", 26}, {">>=", 27}, {"++", 32}, {"--", 33}, {"*=", 21}, {"/=", 22}, {"+=", 23},
                              {"-=", 24},  {"%=", 25},  {"&=", 28}, {"|=", 29}, {"^=", 30}, {"=", 20}};

// Turns one expression into bytes in two steps: Unary and BinaryRest build a tree by precedence,
// then Emit walks it and tags the operators with their nesting level. The raw {...} form skips the
// tree. The position moves through one text, so a new text needs a new Parser.
class Parser {
 public:
  // The text is copied, but the label map is not and has to outlive the parser.
  Parser(std::string_view s, const std::map<std::string, int>* labels) : s_(s), labels_(labels) {}

  // The whole expression as bytes, terminating 0 included.
  std::vector<uint8_t> Expression() {
    std::vector<uint8_t> out;
    Skip();
    if (Peek() == '{') {
      Raw(out);
    } else {
      // What stands first may be the target of an assignment or the left operand of a longer
      // expression, and that shows only behind it. It is read alone, and BinaryRest goes on from
      // it when no assignment sign follows.
      NodeP target = Unary();
      Skip();
      std::optional<int> assign;
      // The test for "==" keeps var[1] == 2 a comparison.
      for (const auto& a : kAssign) {
        if (At(a.text) && !(std::string_view(a.text) == "=" && At("=="))) {
          assign = a.code;
          pos_ += std::strlen(a.text);
          break;
        }
      }
      if (assign) {
        if (target->code != 40 && target->code != 41 && target->code != 42 && target->code != 45 &&
            target->code != 46) {
          throw AsmError("an assignment needs var[], flag[], le[], word[] or mem[] on its left");
        }
        // Target and assignment operator go out at level 0, below the level 1 of index and value.
        // var[3] = 5 becomes 40 0, 0x83 0, 20 0, 0x85 0 and the closing 0.
        out.push_back(uint8_t(target->code));
        out.push_back(0);
        for (auto& k : target->kids) Emit(*k, 1, out);
        out.push_back(uint8_t(*assign));
        out.push_back(0);
        if (*assign == 32 || *assign == 33) {
          // With no right side to read, a literal 0 fills the value's place.
          Emit(*Literal(0), 1, out);
        } else {
          Emit(*BinaryRest(Unary(), 0), 1, out);
        }
      } else {
        Emit(*BinaryRest(std::move(target), 0), 1, out);
      }
    }
    Skip();
    out.push_back(0);
    return out;
  }
  // Expression stops where the grammar does and does not complain of what follows; a caller that
  // allows no rest asks here.
  bool AtEnd() {
    Skip();
    return pos_ >= s_.size();
  }
  size_t pos() const { return pos_; }

 private:
  char Peek() { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Clamping the position keeps substr from throwing at the end of the text, where the comparison
  // then simply fails.
  bool At(std::string_view t) { return std::string_view(s_).substr(std::min(pos_, s_.size()), t.size()) == t; }
  void Skip() {
    while (pos_ < s_.size() && std::isspace(uint8_t(s_[pos_]))) ++pos_;
  }
  void Expect(char c) {
    Skip();
    if (Peek() != c) throw AsmError(std::string("expected '") + c + "'");
    ++pos_;
  }
  // An empty result means that no letter, digit or underscore stands next.
  std::string Word() {
    Skip();
    size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(uint8_t(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return s_.substr(b, pos_ - b);
  }

  // Precedence climbing: takes operators of at least minPrec and folds them into left. In 1 + 2 *
  // 3 it reads +, then 2 as the right side, sees that * binds tighter (10 over 9) and first lets a
  // nested call turn the right side into 2 * 3.
  NodeP BinaryRest(NodeP left, int minPrec) {
    for (;;) {
      Skip();
      const Binary* op = nullptr;
      for (const auto& b : kBinary) {
        if (At(b.text)) {
          op = &b;
          break;
        }
      }
      // "a = b" inside an expression and compound assignments are not binary operators.
      if (!op || op->precedence < minPrec) return left;
      size_t len = std::strlen(op->text);
      // Comparisons that end in = are exempt, as their own spelling holds it. Another operator
      // with = behind it is a compound assignment, which stays unread for the caller.
      if (pos_ + len < s_.size() && s_[pos_ + len] == '=' && op->code != 12 && op->code != 13 && op->code != 14 &&
          op->code != 15) {
        return left;
      }
      pos_ += len;
      NodeP right = Unary();
      for (;;) {
        Skip();
        const Binary* next = nullptr;
        for (const auto& b : kBinary) {
          if (At(b.text)) {
            next = &b;
            break;
          }
        }
        // Equal precedence stops here, which groups to the left: 8 - 4 - 2 becomes (8 - 4) - 2.
        if (!next || next->precedence <= op->precedence) break;
        // One round may not take the entire right side: in 1 | 2 * 3 + 4 the first gathers 2 * 3
        // and the second adds the 4.
        right = BinaryRest(std::move(right), next->precedence);
      }
      std::vector<NodeP> kids;
      kids.push_back(std::move(left));
      kids.push_back(std::move(right));
      left = Op(op->code, std::move(kids));
    }
  }

  // Reads one operand: a bracketed expression, ~ or - with its operand, a number, or a name.
  // Brackets leave no node of their own; the grouping lives on in the shape of the tree.
  NodeP Unary() {
    Skip();
    char c = Peek();
    if (c == '(') {
      ++pos_;
      NodeP e = BinaryRest(Unary(), 0);
      Expect(')');
      return e;
    }
    if (c == '~') {
      ++pos_;
      std::vector<NodeP> k;
      k.push_back(Unary());
      return Op(11, std::move(k));
    }
    if (c == '-') {
      ++pos_;
      NodeP e = Unary();
      // A minus before a number is folded into the literal, so -5 is a single value that Constant
      // and the raw form can take. The unsigned subtraction keeps the lowest 32-bit value from
      // overflowing.
      if (e->code == 0) {
        e->value = int32_t(0u - uint32_t(e->value));
        return e;
      }
      // Negating something other than a literal is written as 0 minus the operand.
      std::vector<NodeP> k;
      k.push_back(Literal(0));
      k.push_back(std::move(e));
      return Op(4, std::move(k));
    }
    if (std::isdigit(uint8_t(c))) {
      // Letters are taken along, so 12ab is one bad number and not a number with a name behind it.
      // Base 0 reads 0x10 as 16 and 010 as 8. Values up to 0xFFFFFFFF are kept as their 32 bits,
      // which makes 0xFFFFFFFF the same as -1.
      size_t b = pos_;
      while (pos_ < s_.size() && std::isalnum(uint8_t(s_[pos_]))) ++pos_;
      std::string num = s_.substr(b, pos_ - b);
      try {
        size_t used = 0;
        unsigned long long v = std::stoull(num, &used, 0);
        if (used != num.size() || v > 0xFFFFFFFFull) throw AsmError("bad number '" + num + "'");
        return Literal(int32_t(uint32_t(v)));
      } catch (const std::logic_error&) {
        throw AsmError("bad number '" + num + "'");
      }
    }
    std::string w = Word();
    if (w.empty()) throw AsmError(std::string("unexpected '") + (c ? std::string(1, c) : "end of line") + "'");
    if (w == "pressed") return Op(47, {});
    if (w == "held") return Op(48, {});
    if (w == "kept") return Op(49, {});
    // Names that take one index, then names that take two.
    static const std::map<std::string, int> kOne = {{"var", 40}, {"flag", 41}, {"word", 45}};
    static const std::map<std::string, int> kTwo = {{"le", 42}, {"mem", 46}};
    if (auto it = kOne.find(w); it != kOne.end()) return Indexed(it->second, 1, '[', ']');
    if (auto it = kTwo.find(w); it != kTwo.end()) return Indexed(it->second, 2, '[', ']');
    if (w == "rand") return Indexed(51, 1, '(', ')');
    if (w == "label") {
      Expect('(');
      // Two forms share this opening: label(name) and label(expression, name). A word with ')'
      // behind it is the first; otherwise the position goes back and the word is read again as the
      // start of an expression, as with var in label(var[0], here).
      size_t save = pos_;
      std::string name = Word();
      Skip();
      if (!name.empty() && Peek() == ')') {
        ++pos_;
        std::vector<NodeP> k;
        k.push_back(Literal(LabelNumber(name)));
        return Op(43, std::move(k));
      }
      pos_ = save;
      std::vector<NodeP> k;
      k.push_back(BinaryRest(Unary(), 0));
      Expect(',');
      name = Word();
      k.push_back(Literal(LabelNumber(name)));
      Expect(')');
      return Op(44, std::move(k));
    }
    throw AsmError("unknown name '" + w + "'");
  }

  NodeP Indexed(int code, int count, char open, char close) {
    Expect(open);
    std::vector<NodeP> k;
    for (int i = 0; i < count; ++i) {
      if (i) Expect(',');
      // An index is a full expression, so var[var[2] + 1] nests.
      k.push_back(BinaryRest(Unary(), 0));
    }
    Expect(close);
    return Op(code, std::move(k));
  }

  int LabelNumber(const std::string& name) {
    // Without a label map, as for a lone expression or a constant, a name gives 0 unchecked.
    if (!labels_) return 0;
    auto it = labels_->find(name);
    if (it == labels_->end()) throw AsmError("no label '" + name + "'");
    return it->second;
  }

  // Operators of a node come before their operands (prefix) or between them (binary); a node's
  // operators bind after all of its operands', so its level is below theirs.
  static void Emit(const Node& n, int level, std::vector<uint8_t>& out) {
    // The level is stored in the single byte behind the operator code.
    if (level > 255) throw AsmError("expression nested too deep");
    if (n.code == 0) {
      EmitValue(n.value, out);
    } else if (n.kids.size() == 2 && n.code != 42 && n.code != 44 && n.code != 46) {
      // 1 + 2 * 3 at level 1 gives 0x81 0, 3 1, 0x82 0, 1 2, 0x83 0: the multiplication sits one
      // level deeper than the addition. Codes 42, 44 and 46 have two operands too, but are written
      // in front of them like the one-operand forms.
      Emit(*n.kids[0], level + 1, out);
      out.push_back(uint8_t(n.code));
      out.push_back(uint8_t(level));
      Emit(*n.kids[1], level + 1, out);
    } else {
      out.push_back(uint8_t(n.code));
      // Codes 47 to 49 take no operands and carry level 0 wherever they stand.
      out.push_back(uint8_t(n.code >= 47 && n.code <= 49 ? 0 : level));
      for (const auto& k : n.kids) Emit(*k, level + 1, out);
    }
  }

  // Reads the form that Disassemble writes, a list of values and @code:level pairs, and emits it
  // in the order given, with no tree and no levels worked out. {1 @3:1 2} gives the bytes of 1 +
  // 2. Text that ends before the '}' fails in Unary.
  void Raw(std::vector<uint8_t>& out) {
    ++pos_;
    for (;;) {
      Skip();
      if (Peek() == '}') {
        ++pos_;
        return;
      }
      if (Peek() == '@') {
        ++pos_;
        std::string code = Word();
        Expect(':');
        std::string level = Word();
        try {
          int c = std::stoi(code), l = std::stoi(level);
          // 0 would end the expression, and a byte from 128 up would read as a value, so neither
          // can be an operator code.
          if (c < 1 || c > 127 || l < 0 || l > 255) throw AsmError("bad raw operator");
          out.push_back(uint8_t(c));
          out.push_back(uint8_t(l));
        } catch (const std::logic_error&) {
          throw AsmError("bad raw operator");
        }
      } else {
        NodeP v = Unary();
        // Negative numbers pass, since Unary has folded their sign into the literal.
        if (v->code != 0) throw AsmError("raw expressions hold numbers and @code:level operators");
        EmitValue(v->value, out);
      }
    }
  }

  std::string s_;
  size_t pos_ = 0;
  // Null when no labels are known.
  const std::map<std::string, int>* labels_;

 public:
  static void EmitValue(int32_t v, std::vector<uint8_t>& out) {
    // Takes the shortest of four forms, told apart by bits 5 and 6 of the first byte, whose low
    // five bits hold the top of the value in the three short ones; a 0 byte closes the form. 5
    // gives 0x85 0, 300 gives 0xA1 0x2C 0, and 70000 (0x11170) gives 0xC1 0x70 0x11 0. Beyond 21
    // signed bits the full 32 follow 0xE0, low byte first. Constant and CodeReader::Value undo
    // this and have to change with it.
    uint32_t u = uint32_t(v);
    if (v >= -16 && v <= 15) {
      out.push_back(uint8_t(0x80 | (u & 0x1F)));
      out.push_back(0);
    } else if (v >= -4096 && v <= 4095) {
      out.push_back(uint8_t(0xA0 | ((u >> 8) & 0x1F)));
      out.push_back(uint8_t(u));
      out.push_back(0);
    } else if (v >= -1048576 && v <= 1048575) {
      out.push_back(uint8_t(0xC0 | ((u >> 16) & 0x1F)));
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
      out.push_back(0);
    } else {
      out.push_back(0xE0);
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
      out.push_back(0);
    }
  }
};

// Low byte first; the four bytes have to exist already.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
// The caller makes sure that four bytes are left.
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(uint8_t(s[b]))) ++b;
  while (e > b && std::isspace(uint8_t(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool IsName(const std::string& s) {
  // A leading digit is refused, because PutOperand tells a label's number from its name by it.
  if (s.empty() || std::isdigit(uint8_t(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(uint8_t(c)) && c != '_') return false;
  }
  return true;
}

const script::ScriptOpcodeInfo* Find(std::string_view name) {
  for (const auto& op : kScriptOpcodes) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

// Splits operands at top-level commas.
std::vector<std::string> Operands(const std::string& s) {
  std::vector<std::string> out;
  // The three kinds of brackets share one depth, so the comma in le[1, 2], 3 that lies inside the
  // brackets does not split and the result is two operands.
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Nothing at all gives no operands, but a comma at the end leaves an empty last one, which then
  // fails as a number instead of being dropped.
  if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
  return out;
}

// Runs the operand through the expression parser, so numbers are spelled the same everywhere. The
// result is a signed 32-bit value in a wider type: 4294967295 comes back as -1.
int64_t Constant(const std::string& s) {
  Parser p(s, nullptr);
  std::vector<uint8_t> bytes = p.Expression();
  // A constant operand is one literal: decode it back.
  if (bytes.size() < 3 || bytes[0] < 0x80) throw AsmError("'" + s + "' is not a number");
  uint8_t b = bytes[0];
  switch (b & 0x60) {
    // Bit 4 of the first byte is the sign in the three short forms, and the mask fills the bits
    // above it. 300, stored as 0xA1 0x2C, is read in the second form as 1 << 8 | 0x2C.
    case 0x00: return int32_t(b & 0x1F) | (b & 0x10 ? ~0x1F : 0);
    case 0x20: return int32_t((b & 0x1F) << 8 | bytes[1]) | (b & 0x10 ? ~0x1FFF : 0);
    case 0x40: return int32_t((b & 0x1F) << 16 | bytes[2] << 8 | bytes[1]) | (b & 0x10 ? ~0x1FFFFF : 0);
    default: return int32_t(Get32(bytes, 1));
  }
}

// "#" outside double quotes starts a comment.
std::string StripComment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Inside quotes a backslash takes the next character with it, so \" does not close the text.
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

// The escapes of a message text, one a control code: {name} or {name N}.
struct TextEscape {
  const char* name;
  uint8_t code;
  int operand_bytes;  // 0, 1, 2 (high byte first), or -1 for an expression
};
// The codes run from 0 to 21, below 0x80, which sets them apart from the first byte of a glyph.
constexpr TextEscape kTextEscapes[] = {
    {"br", 0, 0},     {"name", 1, 0},  {"/name", 2, 0}, {"wait", 3, 0},    {"attr", 4, 1},     {"go", 5, 0},
    {"c6", 6, 0},     {"steps", 7, 1}, {"page", 8, 0},  {"ruby", 9, 0},    {"rt", 10, 0},      {"/ruby", 11, 0},
    {"size", 12, 2},  {"c13", 13, 0},  {"c14", 14, 0},  {"centre", 15, 0}, {"/centre", 16, 0}, {"down", 17, 2},
    {"space", 18, 2}, {"num", 19, 2},  {"numb", 20, 2}, {"expr", 21, -1},
};

void PutGlyph(std::vector<uint8_t>& out, uint32_t code) {
  // High byte first with the top bit set: glyph 0x123 becomes 0x81 0x23.
  out.push_back(uint8_t(0x80 | code >> 8));
  out.push_back(uint8_t(code));
}

// One UTF-8 character at s[i], advancing i.
char32_t NextChar(std::string_view s, size_t& i) {
  uint8_t b = uint8_t(s[i++]);
  if (b < 0x80) return b;
  // The lead byte tells how many bytes follow; a continuation byte in its place is refused.
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) throw AsmError("text is not UTF-8");
  // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three bytes to
  // come. 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) throw AsmError("text is not UTF-8");
    c = c << 6 | (uint8_t(s[i++]) & 0x3F);
  }
  return c;
}

// Goes through the text once and emits, for what it meets, a control code with its operand or a
// two-byte glyph. A character that the glyph sheet lacks is an error, not a blank.
std::vector<uint8_t> EncodeMessage(std::string_view s, const std::map<std::string, int>* labels) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size();) {
    // Drops the backslash and lets the next character fall through to the glyph lookup, so \{
    // gives a brace and not an escape.
    if (s[i] == '\\') {
      if (i + 1 >= s.size()) throw AsmError("text ends in a lone backslash");
      i += 1;
    } else if (s[i] == '{') {
      // Braces are counted, since {expr {1 @3:1 2}} holds a raw expression with braces of its own.
      int depth = 0;
      size_t end = i;
      for (; end < s.size(); ++end) {
        if (s[end] == '{') ++depth;
        if (s[end] == '}' && --depth == 0) break;
      }
      if (end >= s.size()) throw AsmError("text escape without its '}'");
      std::string body = Trim(s.substr(i + 1, end - i - 1));
      i = end + 1;
      size_t sp = body.find_first_of(" \t");
      std::string name = body.substr(0, sp), arg = sp == std::string::npos ? "" : Trim(body.substr(sp));
      if (name == "glyph") {
        int64_t g = Constant(arg);
        // 0x7EFF is stored as 0xFE 0xFF. A higher number would give a first byte of 255, which is
        // the text's end mark.
        if (g < 0 || g > 0x7EFF) throw AsmError("glyph " + arg + " is not 0 to 0x7EFF");
        PutGlyph(out, uint32_t(g));
        continue;
      }
      const TextEscape* e = nullptr;
      for (const TextEscape& t : kTextEscapes) {
        if (name == t.name) e = &t;
      }
      if (!e) throw AsmError("unknown text escape {" + name + "}");
      if ((e->operand_bytes == 0) != arg.empty()) {
        throw AsmError("{" + name + "} takes " + (e->operand_bytes == 0 ? "no operand" : "one operand"));
      }
      out.push_back(e->code);
      if (e->operand_bytes == -1) {
        Parser p(arg, labels);
        // The expression keeps its terminating 0, which marks where the text goes on.
        std::vector<uint8_t> x = p.Expression();
        if (!p.AtEnd()) throw AsmError("text after the expression in {expr}");
        out.insert(out.end(), x.begin(), x.end());
      } else if (e->operand_bytes > 0) {
        int64_t v = Constant(arg);
        int64_t max = e->operand_bytes == 1 ? 0xFF : 0xFFFF;
        if (v < 0 || v > max) throw AsmError("{" + name + "} operand " + arg + " is out of range");
        // High byte first, unlike the operands of commands: {size 300} gives 12, 1, 44.
        if (e->operand_bytes == 2) out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
      }
      continue;
    }
    char32_t c = NextChar(s, i);
    auto g = text::GlyphForChar(c);
    if (!g)
      throw AsmError("the glyph sheet has no character U+" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
        return std::string(buf);
      }());
    PutGlyph(out, *g);
  }
  out.push_back(255);
  return out;
}

// The body of a quoted text operand.
std::string_view Quoted(const std::string& rest) {
  // The length test keeps a lone quote from serving as both ends. The result points into rest and
  // is good only as long as that string.
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') throw AsmError(".msg takes one quoted text");
  std::string_view body(rest);
  body = body.substr(1, body.size() - 2);
  // A bare quote inside means two texts or stray words between them. The backslash step lets \"
  // through.
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\') {
      ++i;
    } else if (body[i] == '"') {
      throw AsmError(".msg takes one quoted text");
    }
  }
  return body;
}

}  // namespace

AsmResult EncodeText(std::string_view text) {
  AsmResult r;
  try {
    // With no label map, a label named in an {expr} encodes as 0.
    r.file = EncodeMessage(text, nullptr);
  } catch (const AsmError& e) {
    r.file.clear();
    r.errors.push_back(std::string("line 1: ") + e.what());
  }
  return r;
}

AsmResult AssembleExpression(std::string_view text) {
  AsmResult r;
  try {
    Parser p(text, nullptr);
    // A rest behind the expression is found after the bytes are in r.file, so the handler clears
    // them again.
    r.file = p.Expression();
    if (!p.AtEnd()) throw AsmError("text after the expression");
  } catch (const AsmError& e) {
    r.file.clear();
    r.errors.push_back(std::string("line 1: ") + e.what());
  }
  return r;
}

namespace {

struct SourceLine {
  // Counted from 1, with blank and comment lines included.
  int number;
  std::string text;
};

// The label a line defines ("name:"), or the empty string.
std::string LabelOf(const std::string& line) {
  // The line must not be empty, which ReadLines sees to. A colon behind something that is no name
  // gives the empty string, and the line is then treated as a command.
  if (line.back() != ':') return {};
  std::string name = Trim(line.substr(0, line.size() - 1));
  return IsName(name) ? name : std::string();
}

// The first pass: the lines that hold something, the labels numbered in order and how many
// texts the file has (a text operand is checked against it before the texts are laid).
struct FirstPass {
  std::vector<SourceLine> lines;
  std::map<std::string, int> labels;
  size_t text_count = 0;
  int last_line = 0;
};

// Labels get their numbers before code is made, so a command can name one that is defined further
// down. Errors are gathered and reading goes on, which lets one run report several.
FirstPass ReadLines(std::string_view text, std::vector<std::string>& errors) {
  FirstPass pass;
  int number = 0;
  // The bound includes the end of the text, so what follows the last newline counts as a line even
  // when empty. Stepping past that newline, or past the end, is what stops the loop.
  for (size_t b = 0; b <= text.size();) {
    size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    std::string line(text.substr(b, e - b));
    b = e + 1;
    ++number;
    line = Trim(StripComment(line));
    if (line.empty()) continue;
    if (std::string name = LabelOf(line); !name.empty()) {
      if (pass.labels.count(name)) {
        errors.push_back("line " + std::to_string(number) + ": label '" + name + "' defined twice");
      } else if (pass.labels.size() == 0xFFFF) {
        errors.push_back("line " + std::to_string(number) + ": too many labels");
      } else {
        // The number is the count of labels before this one, so numbers follow the order of
        // definition. ListCode depends on that order.
        int id = int(pass.labels.size());
        pass.labels[name] = id;
      }
    }
    // The count has to match what AssembleLine adds to the texts, as text operands are checked
    // against it.
    if (line.rfind(".text", 0) == 0 || line.rfind(".msg", 0) == 0) ++pass.text_count;
    pass.lines.push_back({number, line});
  }
  pass.last_line = number;
  if (pass.labels.empty()) errors.push_back("line 1: no label (the first label is where a script starts)");
  return pass;
}

// The kind of each operand a command written with `ops` takes. A selecting operand is a byte,
// and the operands its value names follow it. Text entries (own-file text numbers) are marked
// 't': the LE16 values that the text-taking selectors name, and both operands of breakchars.
std::string OperandKinds(const script::ScriptOpcodeInfo& op, const std::string& name,
                         const std::vector<std::string>& ops) {
  std::string kinds;
  // The table marks both operands of this command as plain 16-bit values, so the name decides.
  const bool textPair = name == "breakchars";
  for (size_t k = 0; k < op.operands.size(); ++k) {
    char kind = op.operands[k];
    if (!script::ScriptOperandSelects(kind)) {
      kinds += kind == 'w' && textPair ? 't' : kind;
      continue;
    }
    // One kind stands for one written operand, so the length so far is also the position of the
    // selecting operand in ops.
    size_t at = kinds.size();
    kinds += 'b';
    if (at < ops.size()) {
      int64_t n = Constant(ops[at]);
      // A selecting operand that is missing or out of range adds no tail. The caller's count check
      // or the byte's range check in PutOperand then reports it.
      if (n >= 0 && n <= 255) {
        // For these selectors a 16-bit value in the tail is a text number, and 't' has PutOperand
        // check it against the file.
        const bool texty = kind == 'g' || kind == 'x' || kind == 'p' || kind == 'c' || kind == 'k';
        for (char t : script::ScriptOperandTail(kind, uint32_t(n))) kinds += t == 'w' && texty ? 't' : t;
      }
    }
  }
  return kinds;
}

std::vector<uint8_t> WholeExpression(const std::string& s, const std::map<std::string, int>& labels) {
  Parser p(s, &labels);
  std::vector<uint8_t> e = p.Expression();
  // Without this test a stray word behind an operand would be dropped unnoticed.
  if (!p.AtEnd()) throw AsmError("text after the expression");
  return e;
}

// Appends one operand in the form its kind asks for. The number kinds share the end of the
// function; expressions and labels have their own branches.
void PutOperand(std::vector<uint8_t>& code, char kind, const std::string& operand, const FirstPass& pass) {
  if (kind == 'e') {
    std::vector<uint8_t> e = WholeExpression(operand, pass.labels);
    code.insert(code.end(), e.begin(), e.end());
    return;
  }
  if (kind == 'l') {
    // A number is a label of whatever file the command reaches into (another slot's).
    auto it = pass.labels.find(operand);
    // A name is looked up first. It cannot start with a digit, so the two readings do not clash.
    bool number = !operand.empty() && std::isdigit(static_cast<unsigned char>(operand[0]));
    if (it == pass.labels.end() && !number) throw AsmError("no label '" + operand + "'");
    int64_t n = it != pass.labels.end() ? int64_t(it->second) : Constant(operand);
    if (n < 0 || n > 65535) throw AsmError("label number '" + operand + "' out of range");
    code.push_back(uint8_t(n));
    code.push_back(uint8_t(n >> 8));
    return;
  }
  int64_t v = Constant(operand);
  if (kind == 't') {
    // A file with three texts takes 0 to 2.
    if (v < 0 || uint64_t(v) >= pass.text_count) {
      throw AsmError("text " + operand + " past the file's texts (it has " + std::to_string(pass.text_count) + ")");
    }
    kind = 'w';
  }
  int bytes = kind == 'b' ? 1 : kind == 'w' ? 2 : 4;
  int64_t lo = bytes == 4 ? INT32_MIN : 0, hi = bytes == 1 ? 255 : bytes == 2 ? 65535 : UINT32_MAX;
  // Constant has folded values from 0x80000000 up into negatives; this brings them back, so -1 and
  // 4294967295 both write four bytes of 0xFF.
  if (bytes == 4 && v < 0) v = int64_t(uint32_t(int32_t(v)));
  if (v < lo || v > hi) throw AsmError("operand '" + operand + "' out of range");
  for (int i = 0; i < bytes; ++i) code.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

// What the second pass builds: the code, where each label lands in it, and the texts.
struct Assembly {
  std::vector<uint8_t> code;
  // Offsets from the start of the code. LayOutFile adds where the code lies in the file.
  std::vector<uint32_t> label_at;
  std::vector<std::vector<uint8_t>> texts;
};

// One line of the second pass; throws AsmError.
void AssembleLine(const std::string& s, const FirstPass& pass, Assembly& out) {
  std::vector<uint8_t>& code = out.code;
  if (std::string label = LabelOf(s); !label.empty()) {
    // The label may be absent when the first pass refused it as one too many; the error is on
    // record already.
    auto it = pass.labels.find(label);
    if (it != pass.labels.end()) out.label_at[size_t(it->second)] = uint32_t(code.size());
    return;
  }
  // The character test is good because lines without content were dropped in the first pass.
  if (s[0] == '=') {
    std::vector<uint8_t> e = WholeExpression(s.substr(1), pass.labels);
    code.push_back(script::kScriptExprStatement);
    code.insert(code.end(), e.begin(), e.end());
    return;
  }
  size_t sp = s.find_first_of(" \t");
  std::string name = s.substr(0, sp);
  std::string rest = sp == std::string::npos ? "" : Trim(s.substr(sp));
  if (name == ".text") {
    std::vector<uint8_t> bytes;
    for (const std::string& v : Operands(rest)) {
      int64_t x = Constant(v);
      if (x < 0 || x > 255) throw AsmError("text byte '" + v + "' is not 0 to 255");
      bytes.push_back(uint8_t(x));
    }
    // The bytes go in as given, with no end mark added as .msg does. An empty .text still counts
    // as a text and takes a number.
    out.texts.push_back(std::move(bytes));
    return;
  }
  if (name == ".msg") {
    out.texts.push_back(EncodeMessage(Quoted(rest), &pass.labels));
    return;
  }
  if (name == ".le16") {  // data in the code, for a command that takes a label of fields
    for (const std::string& v : Operands(rest)) {
      int64_t x = Constant(v);
      // Signed and unsigned spellings are both taken: -1 and 65535 write the same two bytes.
      if (x < -32768 || x > 65535) throw AsmError("value '" + v + "' does not fit 16 bits");
      code.push_back(uint8_t(x));
      code.push_back(uint8_t(uint64_t(x) >> 8));
    }
    return;
  }
  const script::ScriptOpcodeInfo* op = Find(name);
  if (!op) throw AsmError("unknown command '" + name + "'");
  std::vector<std::string> ops = Operands(rest);
  std::string kinds = OperandKinds(*op, name, ops);
  // After this test ops and kinds run in step. A bad operand further on leaves part of a command
  // in the code, which does no harm as Assemble lays out no file once there is an error.
  if (ops.size() != kinds.size()) {
    throw AsmError(name + " takes " + std::to_string(kinds.size()) + " operand(s)");
  }
  code.push_back(op->opcode);
  code.push_back(op->index);
  for (size_t k = 0; k < ops.size(); ++k) PutOperand(code, kinds[k], ops[k], pass);
}

// The file: header, label table, text table, code, texts.
std::vector<uint8_t> LayOutFile(const Assembly& a, size_t labelCount) {
  // Both tables have four bytes an entry. Two labels and one text put the text table 8 bytes
  // behind the header and the code 12 bytes behind it.
  uint32_t textTable = script::kScriptHeaderBytes + 4 * uint32_t(labelCount);
  uint32_t code_at = textTable + 4 * uint32_t(a.texts.size());
  std::vector<uint8_t> f(code_at, 0);
  f.insert(f.end(), a.code.begin(), a.code.end());
  // The magic fills the low 24 bits and the version the top byte.
  Put32(f, 0, script::kScriptMagic | script::kScriptFormatVersion << 24);
  Put32(f, 4, textTable);
  // Two 16-bit counts share the word, labels in the low half, which is why ReadLines stops at
  // 0xFFFF labels.
  Put32(f, 8, uint32_t(labelCount) | uint32_t(a.texts.size()) << 16);
  for (size_t i = 0; i < a.label_at.size(); ++i) Put32(f, script::kScriptHeaderBytes + 4 * i, code_at + a.label_at[i]);
  for (size_t i = 0; i < a.texts.size(); ++i) {
    // The file's size at this moment is where the text is about to start, so the table entry comes
    // before the insert.
    Put32(f, textTable + 4 * i, uint32_t(f.size()));
    f.insert(f.end(), a.texts[i].begin(), a.texts[i].end());
  }
  return f;
}

}  // namespace

AsmResult Assemble(std::string_view text) {
  AsmResult r;
  // Two passes over the same lines: the first fixes label numbers and the text count, the second
  // makes the code with them. A line that fails is recorded and the next one is tried.
  const FirstPass pass = ReadLines(text, r.errors);
  Assembly a;
  // AssembleLine stores by label number, so the slots have to exist beforehand.
  a.label_at.assign(pass.labels.size(), 0);
  for (const SourceLine& l : pass.lines) {
    try {
      AssembleLine(l.text, pass, a);
    } catch (const AsmError& e) {
      r.errors.push_back("line " + std::to_string(l.number) + ": " + e.what());
    }
  }
  if (!r.errors.empty()) return r;
  r.file = LayOutFile(a, pass.labels.size());
  // A file too big for the script buffer is dropped whole and reported at the last line, since no
  // single line is to blame.
  if (r.file.size() > script::kScriptBufferBytes) {
    r.errors.push_back("line " + std::to_string(pass.last_line) + ": the file is over 204,800 bytes");
    r.file.clear();
  }
  return r;
}

namespace {

// A script file's tables, checked against its size.
struct FileTables {
  uint32_t labels = 0, texts = 0;
  // Offsets in the file. The code ends where the lowest text starts, or at the end of the file
  // when there are no texts.
  uint32_t code_at = 0, code_end = 0;
  std::vector<uint32_t> text_at;
  // Several labels can mark one place. Equal keys keep the order they were inserted in, so they
  // come out by number.
  std::multimap<uint32_t, uint32_t> label_at;  // code offset -> label number
};

// False with the reason when the header or a table does not fit the file.
bool ReadTables(const std::vector<uint8_t>& f, FileTables& t, std::string& why) {
  // The comma sets the reason and then yields false.
  if (f.size() < script::kScriptHeaderBytes) return why = "shorter than a header", false;
  uint32_t magic = Get32(f, 0);
  if ((magic & 0xFFFFFF) != script::kScriptMagic || magic >> 24 != script::kScriptFormatVersion) {
    return why = "not a script file of this format", false;
  }
  uint32_t textTable = Get32(f, 4), counts = Get32(f, 8);
  t.labels = counts & 0xFFFF;
  t.texts = counts >> 16;
  // The sums are made in 64 bits, so a huge table offset cannot wrap round and pass.
  if (uint64_t(script::kScriptHeaderBytes) + 4 * t.labels > textTable || uint64_t(textTable) + 4 * t.texts > f.size()) {
    return why = "tables past the end of the file", false;
  }
  t.code_at = textTable + 4 * t.texts;
  t.code_end = uint32_t(f.size());
  t.text_at.resize(t.texts);
  for (uint32_t i = 0; i < t.texts; ++i) {
    t.text_at[i] = Get32(f, textTable + 4 * i);
    // A start right at the file's end is allowed: that is an empty last text.
    if (t.text_at[i] < t.code_at || t.text_at[i] > f.size()) {
      return why = "text " + std::to_string(i) + " outside the file", false;
    }
    t.code_end = std::min(t.code_end, t.text_at[i]);
  }
  for (uint32_t i = 0; i < t.labels; ++i) {
    uint32_t at = Get32(f, script::kScriptHeaderBytes + 4 * i);
    // This needs the final code_end, so the texts are read first. A label may sit at code_end
    // itself, as one on the last line of a script does.
    if (at < t.code_at || at > t.code_end) return why = "label " + std::to_string(i) + " outside the code", false;
    t.label_at.emplace(at, i);
  }
  return true;
}

std::string LabelName(uint32_t i) { return "L" + std::to_string(i); }

// No thread runs into the bytes behind a command that never goes on to the next one.
bool EndsFlow(const script::ScriptOpcodeInfo* info) {
  // Null stands for an expression statement, which goes on to the next command.
  if (!info) return false;
  const std::string_view n = info->name;
  return n == "end" || n == "goto" || n == "gototable" || n == "gotoslot" || n == "gotoslotx" || n == "return";
}

// Reads the code's commands back to text; each read stops at the end of the code.
class CodeReader {
 public:
  // Keeps references, so the bytes and the tables have to outlive the reader.
  CodeReader(const std::vector<uint8_t>& f, const FileTables& t) : f_(f), t_(t) {}

  // One command at p into `line`; false with the reason when the bytes there are none. The
  // command read, for EndsFlow, is last() after a success.
  bool Command(uint32_t& p, std::string& line, std::string& why) {
    // The caller makes sure that p lies before the end of the code. On failure p may be left
    // inside the command, so a caller that tries a read passes a copy.
    uint8_t op = f_[p];
    // Cleared first, so an expression statement or a failed read leaves no earlier command behind
    // for EndsFlow.
    last_ = nullptr;
    if (op == script::kScriptExprStatement) {
      ++p;
      auto e = Expression(p);
      if (!e) return why = "expression runs past the code", false;
      line = "  = " + *e;
      return true;
    }
    if (p + 2 > t_.code_end) return why = "command runs past the code", false;
    const script::ScriptOpcodeInfo* info = nullptr;
    for (const auto& c : kScriptOpcodes) {
      if (c.opcode == op && c.index == f_[p + 1]) info = &c;
    }
    if (!info) return why = "unknown command at offset " + std::to_string(p), false;
    p += 2;
    line = "  " + std::string(info->name);
    bool first = true;
    for (size_t k = 0; k < info->operands.size(); ++k) {
      char kind = info->operands[k];
      line += first ? " " : ", ";
      first = false;
      // A plain operand is its own tail of one. A selecting one is read as a byte here, and the
      // tail it names takes its place; an empty tail leaves just the number.
      std::string_view tail(&info->operands[k], 1);
      if (script::ScriptOperandSelects(kind)) {
        if (p >= t_.code_end) return why = "operand runs past the code", false;
        uint8_t n = f_[p++];
        line += std::to_string(n);
        tail = script::ScriptOperandTail(kind, n);
        if (tail.empty()) continue;
        line += ", ";
      }
      // Each operand the tail names, in order.
      for (size_t t = 0; t < tail.size(); ++t) {
        if (t > 0) line += ", ";
        if (!Operand(p, tail[t], line)) return why = "operand runs past the code", false;
      }
    }
    last_ = info;
    return true;
  }
  const script::ScriptOpcodeInfo* last() const { return last_; }

 private:
  bool Operand(uint32_t& p, char kind, std::string& line) {
    if (kind == 'e') {
      auto e = Expression(p);
      if (!e) return false;
      line += *e;
      return true;
    }
    // Labels and 16-bit values take two bytes.
    uint32_t bytes = kind == 'b' ? 1 : kind == 'd' ? 4 : 2;
    if (p + bytes > t_.code_end) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(f_[p + i]) << (8 * i);
    p += bytes;
    if (kind == 'l') {
      // A number beyond this file's labels stays a number, and PutOperand accepts it in that form.
      line += v < t_.labels ? LabelName(v) : std::to_string(v);  // a label of another file
    } else {
      line += std::to_string(v);
    }
    return true;
  }

  std::optional<int32_t> Value(uint32_t& p) const {
    if (p >= t_.code_end) return std::nullopt;
    uint8_t b = f_[p];
    // Whole lengths of the four value forms, with the first byte and the closing 0 counted, as
    // EmitValue writes them.
    static constexpr uint32_t kLen[4] = {2, 3, 4, 6};
    uint32_t len = kLen[(b & 0x60) >> 5];
    if (p + len > t_.code_end) return std::nullopt;
    int32_t v;
    switch (b & 0x60) {
      case 0x00: v = int32_t(b & 0x1F) | (b & 0x10 ? ~0x1F : 0); break;
      case 0x20: v = int32_t((b & 0x1F) << 8 | f_[p + 1]) | (b & 0x10 ? ~0x1FFF : 0); break;
      case 0x40: v = int32_t((b & 0x1F) << 16 | f_[p + 2] << 8 | f_[p + 1]) | (b & 0x10 ? ~0x1FFFFF : 0); break;
      default: v = int32_t(Get32(f_, p + 1)); break;
    }
    p += len;
    return v;
  }

  // Writes the raw form instead of rebuilding infix text, so operators and levels are kept as they
  // stand. 0x81 0, 3 1, 0x82 0, 0 becomes {1 @3:1 2}. Running out of code before the closing 0
  // gives nothing.
  std::optional<std::string> Expression(uint32_t& p) const {
    std::string s = "{";
    for (;;) {
      if (p >= t_.code_end) return std::nullopt;
      uint8_t b = f_[p];
      if (b == 0) {
        ++p;
        return s + "}";
      }
      if (s.size() > 1) s += ' ';
      // The top bit tells values from operators, and an operator has its level in the byte behind
      // it.
      if (b < 0x80) {
        if (p + 2 > t_.code_end) return std::nullopt;
        s += "@" + std::to_string(b) + ":" + std::to_string(f_[p + 1]);
        p += 2;
      } else {
        auto v = Value(p);
        if (!v) return std::nullopt;
        s += std::to_string(*v);
      }
    }
  }

  const std::vector<uint8_t>& f_;
  const FileTables& t_;
  const script::ScriptOpcodeInfo* last_ = nullptr;
};

// Behind a command that ends the flow, up to the next label (region_end): commands when the
// bytes read as commands to its very start, else the data the assembler laid there (.le16).
// Behind a label the flow may run on into (at_label), the bytes are data only when not even
// their first command reads inside the region (the assembler never lays a command across a
// label). False, with the text in `out`, when it is data; true when the caller reads on as
// commands.
bool ReadUnreached(const std::vector<uint8_t>& f, CodeReader& reader, uint32_t p, uint32_t region_end, bool at_label,
                   std::string& out, std::string& why) {
  // A command that fails to read may have moved its cursor: only whole commands count.
  uint32_t q = p;
  std::string line, ignored;
  if (!at_label) {
    // Reads whole commands up to the region's end. A failed read leaves q short of it and a
    // command across the label carries q past it; both make the region data.
    for (uint32_t r = q; q < region_end && reader.Command(r, line, ignored);) q = r;
  } else if (uint32_t r = q; reader.Command(r, line, ignored) && r <= region_end) {
    q = region_end;
  }
  if (q == region_end) return true;
  // .le16 writes two bytes a value, so it could not give back an odd number of them.
  if ((region_end - p) % 2 != 0) return why = "odd data bytes at offset " + std::to_string(p), false;
  std::string data = "  .le16";
  for (uint32_t i = p; i < region_end; i += 2) {
    // The bytes 5 0 255 255 are listed as .le16 5, 65535.
    data += (i == p ? " " : ", ") + std::to_string(uint32_t(f[i]) | uint32_t(f[i + 1]) << 8);
  }
  out += data + "\n";
  return false;
}

// The code as text, label lines included; nextLabel ends as the number of labels written. Labels are defined in number
// order, so a label out of code order is written ahead of the code it marks only when numbering allows; otherwise the
// file is not one of ours.
bool ListCode(const std::vector<uint8_t>& f, const FileTables& t, std::string& out, std::string& why,
              uint32_t& nextLabel) {
  CodeReader reader(f, t);
  // True behind a command that ends the flow, until a label makes the place reachable again.
  bool unreached = false;
  // The second half of the condition gives labels at the very end of the code their turn.
  for (uint32_t p = t.code_at; p < t.code_end || t.label_at.count(p);) {
    const bool atLabel = t.label_at.count(p) != 0;
    for (auto [it, end] = t.label_at.equal_range(p); it != end; ++it) {
      // The assembler numbers labels as it meets them, so a listing with another order would
      // number them differently when assembled again.
      if (it->second != nextLabel) return why = "labels out of order (not made by this assembler)", false;
      out += LabelName(nextLabel++) + ":\n";
      unreached = false;
    }
    if (p >= t.code_end) break;
    if (unreached || atLabel) {
      auto next = t.label_at.upper_bound(p);
      const uint32_t regionEnd = next == t.label_at.end() ? t.code_end : std::min(next->first, t.code_end);
      if (!ReadUnreached(f, reader, p, regionEnd, !unreached, out, why)) {
        // A false result means data or failure; the reason, empty until something goes wrong,
        // tells which.
        if (!why.empty()) return false;
        p = regionEnd;
        continue;
      }
    }
    std::string line;
    if (!reader.Command(p, line, why)) return false;
    // Set anew after a command that was read, so the region test is made again only behind a jump
    // or an end, or at a label.
    unreached = EndsFlow(reader.last());
    out += line + "\n";
  }
  return true;
}

bool ListTexts(const std::vector<uint8_t>& f, const FileTables& t, std::string& out, std::string& why) {
  for (uint32_t i = 0; i < t.texts; ++i) {
    // A text has no stored length: it runs to the start of the next one, the last to the end of
    // the file. That needs the starts in rising order.
    uint32_t end = i + 1 < t.texts ? t.text_at[i + 1] : uint32_t(f.size());
    if (end < t.text_at[i]) return why = "texts out of order (not made by this assembler)", false;
    std::string line = ".text";
    // Messages come back as raw bytes too. An empty text gives a bare .text, which assembles to an
    // empty text again.
    for (uint32_t p = t.text_at[i]; p < end; ++p) line += (p == t.text_at[i] ? " " : ", ") + std::to_string(f[p]);
    out += line + "\n";
  }
  return true;
}

}  // namespace

std::string Disassemble(const std::vector<uint8_t>& f, std::string* error) {
  FileTables tables;
  std::string out, why;
  uint32_t labelsWritten = 0;
  // The steps run in this order and stop at the first that fails. The count at the end catches a
  // label that falls inside a command: reading steps over its place and it is not written.
  if (ReadTables(f, tables, why) && ListCode(f, tables, out, why, labelsWritten) && ListTexts(f, tables, out, why) &&
      labelsWritten != tables.labels) {
    why = "labels not in code order (not made by this assembler)";
  }
  if (!why.empty()) {
    // The listing made so far is dropped, so a failure gives an empty string, and the reason goes
    // to callers that passed a place for it.
    if (error) *error = why;
    return std::string();
  }
  return out;
}

std::string OpcodeTable() {
  std::string out = "| opcode | index | name | operands |\n|---|---|---|---|\n";
  // What the table shows for an operand kind. The lookup below uses at, which throws for a kind
  // without an entry, so a new kind in the opcode list needs one here.
  static const std::map<char, std::string> kKinds = {
      {'b', "u8"},
      {'w', "LE16"},
      {'l', "label (LE16)"},
      {'d', "LE32"},
      {'e', "expression"},
      {'o', "u8 n, expression when n >= 2"},
      {'t', "u8 operation, 2 to 4 expressions by operation"},
      {'a', "u8 operation, expression for operation 1"},
      {'g', "u8 operation, expression for 2, LE16 text for 3 and 4"},
      {'x',
       "u8 options, expression for bit 0, expression, "
       "expression for bit 1, LE16 text"},
      {'p',
       "u8 operation, LE16 text for 2, LE16 text and three "
       "expressions for 3"},
      {'c',
       "u8 mode, expression for 0, LE16 text and expression "
       "for 2, LE16 text for the others"},
      {'r', "u8 mode, expression for 2"},
      {'k', "u8 window, LE16 text for 2 and up"},
      {'q',
       "u8 operation (low four bits) and window, two "
       "expressions for 0, one for 2 and 3"},
      {'u',
       "u8 operation, expression and label (LE16) for 1, "
       "one expression for 2, two for 4, seven for 5"},
      {'n', "u8 operation, five expressions for 1 and 3, six for 4 and 5"},
      {'i', "u8 operation, two expressions for 0 and 2"},
      {'m', "u8 operation, three expressions for 0, none for 2, seven for the others"},
      {'h', "u8 operation, u8 for 0"}};
  for (const auto& op : kScriptOpcodes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", op.opcode);
    std::string operands;
    for (char c : op.operands) operands += (operands.empty() ? "" : ", ") + kKinds.at(c);
    out += std::string("| ") + hex + " | " + std::to_string(op.index) + " | `" + std::string(op.name) + "` | " +
           (operands.empty() ? "none" : operands) + " |\n";
  }
  return out;
}

}  // namespace quarn::script_asm
