// The assembler's text encoder: characters by the glyph map, one escape a control code, and
// texts in script files that the title parses back.
#include "tests/title/text/text_fixture.h"

namespace quarn::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A character takes two bytes, 0x80 plus the high part of its glyph code and then the low byte; an
// escape is its code below 22 and any operands, and 255 ends the text. Two-byte operands go high
// byte first: 3199 is 12 * 256 + 127, hence 12, 127.
TEST(TextEncodeTest, CharactersAndEscapes) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"", {255}},
      {"Ab 0", {0x80, 77, 0x80, 104, 0x80, 0, 0x80, 67, 255}},
      {"“x”", {0x80, 139, 0x80, 126, 0x80, 140, 255}},
      {"{br}{name}{/name}{wait}{go}{c6}{page}{ruby}{rt}{/ruby}{c13}{c14}{centre}{/centre}",
       {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 255}},
      {"{attr 24}{steps 3}", {4, 24, 7, 3, 255}},
      {"{size 0x1234}{down 5}{space 300}{num 3199}{numb 1}",
       {12, 0x12, 0x34, 17, 0, 5, 18, 1, 44, 19, 12, 127, 20, 0, 1, 255}},
      {"{glyph 0x1C3}", {0x81, 0xC3, 255}},
      {"{expr 5}", {21, 0x85, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    auto r = script_asm::EncodeText(c.text);
    ASSERT_TRUE(r.errors.empty()) << c.text << ": " << r.errors[0];
    EXPECT_EQ(r.file, c.bytes) << c.text;
  }
  // The escaped quote passes, so the one error comes from the escaped backslash.
  EXPECT_EQ(script_asm::EncodeText("a\\\"b\\\\").errors.size(), 1u);  // no backslash glyph
  EXPECT_EQ(script_asm::EncodeText("\\\"").file, (Bytes{0x80, 143, 255}));
}

// Each text holds exactly one mistake. 256 and 65536 are the first values too large for a one-byte
// and a two-byte operand, and the last text is a three-byte sequence cut after two.
TEST(TextEncodeTest, ErrorsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{bold}", "unknown text escape {bold}"},
      {"{br 1}", "{br} takes no operand"},
      {"{attr}", "{attr} takes one operand"},
      {"{attr 256}", "{attr} operand 256 is out of range"},
      {"{size 65536}", "{size} operand 65536 is out of range"},
      {"{name", "text escape without its '}'"},
      {"~", "the glyph sheet has no character U+007E"},
      {"\xE2\x82", "text is not UTF-8"},
  };
  for (const Case& c : cases) {
    auto r = script_asm::EncodeText(c.text);
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    EXPECT_EQ(r.errors[0], std::string("line 1: ") + c.error);
  }
}

TEST(TextEncodeTest, ScriptFilesCarryMessageTexts) {
  // The '#' inside the quotes is a character (glyph 149), while the one behind them starts a
  // comment.
  auto r = script_asm::Assemble("start:\n  end\n.msg \"Hi # there{expr label(start)}\"  # a comment\n");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  std::string text = script_asm::Disassemble(r.file);
  EXPECT_NE(text.find(".text 128, 84, 128, 111, 128, 0, 128, 149"), std::string::npos) << text;
  // The disassembly must assemble to the same bytes, the expression with its label included.
  EXPECT_EQ(script_asm::Assemble(text).file, r.file);
  EXPECT_FALSE(script_asm::Assemble("start:\n.msg Hi\n").errors.empty());
}

// Every character the map gives a glyph parses back to that glyph, with its width.
TEST_F(TextTest, EveryMappedCharacterParsesToItsGlyph) {
  for (uint16_t code = 67; code < text::kGlyphMapEnd; ++code) {
    char32_t ch = text::GlyphMapLookup(code)->ch;
    // '{' would open an escape, and the encoder refuses a backslash.
    if (ch == U'{' || ch == U'\\') continue;
    std::string utf8;
    if (ch < 0x80) {
      utf8 = (ch == U'"' ? "\\\"" : std::string(1, char(ch)));
    } else {
      // The three-byte form, right for U+0800 to U+FFFF: U+201C becomes E2 80 9C.
      utf8 = {char(0xE0 | ch >> 12), char(0x80 | (ch >> 6 & 0x3F)), char(0x80 | (ch & 0x3F))};
    }
    Parse(utf8);
    ASSERT_EQ(Count(), 1u) << code;
    EXPECT_EQ(Work().codes[0], code);
    EXPECT_GT(Width(0), 0u) << code;
  }
}

}  // namespace
}  // namespace quarn::test
