// The encoding's parse into the work area: entries by mode, metrics, spans, inserted numbers,
// the capacities and the bounded reading of texts from outside data.
#include "rex/core/guest.h"
#include "tests/title/text/text_fixture.h"
#include "title/script/opcodes.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"

namespace quarn::test {
namespace {

using CodeList = std::vector<uint16_t>;

TEST_F(TextTest, ParseKeepsAndDropsCodesByMode) {
  const uint16_t A = G('A'), B = G('B'), Cg = G('C'), D = G('D');
  // The reveal count covers the text's own glyphs and, in mode 0, the operand of {steps}: "A{steps
  // 3}B" gives 1 + 3 + 1 = 5, but 2 in mode 2, which drops the code. A name's characters do not
  // count, nor do the glyphs the parse adds itself: 151 and a space before a name, a space and 152
  // after it, and in mode 3 the quotes 139 and 140, which even an empty text gets.
  struct Case {
    const char* msg;
    uint32_t mode;
    CodeList codes;
    uint32_t reveal;
  } cases[] = {
      {"{name}AB{/name}C", 0, {C(1), 151, 0, A, B, 0, 152, C(2), Cg}, 1},  // the worked example
      {"", 0, {}, 0},
      {"", 3, {139, 140}, 0},
      {"AB", 3, {139, A, B, 140}, 2},
      {"A{steps 3}B", 0, {A, C(7), B}, 5},
      {"A{steps 3}B", 2, {A, B}, 2},
      {"A{down 5}{space 7}B", 0, {A, C(17), C(18), B}, 2},
      {"A{down 5}{space 7}B", 1, {A, B}, 2},
      {"{attr 3}{size 500}{centre}{/centre}A", 0, {A}, 1},
      {"{ruby}AB{rt}C{/ruby}D", 0, {C(9), A, B, C(10), Cg, C(11), D}, 3},
      {"{br}{wait}{go}{c6}{page}{c13}{c14}", 4, {C(0), C(3), C(5), C(6), C(8), C(13), C(14)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.msg) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(Parse(c.msg, c.mode), c.reveal);
    EXPECT_EQ(env.Read32(gMsgRevealCount), c.reveal);
    EXPECT_EQ(Codes(), c.codes);
  }
}

TEST_F(TextTest, ParseMetricsSizesAndAttributes) {
  auto nominal = [&](uint16_t g) { return uint32_t(rex::GuestRead8(base, gMsgGlyphWidths.addr + g)); };
  const uint16_t A = G('A');
  // Makes four entries, since {size} leaves none of its own. A size is in thousandths, so 500
  // halves the 32 texels to 16, and it holds for all the glyphs that follow.
  Parse("A{size 500}A{glyph 350}{glyph 351}");
  EXPECT_EQ(Metrics(0).scaled_width, nominal(A));
  EXPECT_EQ(Metrics(0).scaled_height, 32u);
  EXPECT_EQ(Metrics(1).nominal_width, nominal(A));
  EXPECT_EQ(Metrics(1).scaled_width, nominal(A) / 2);
  EXPECT_EQ(Metrics(1).scaled_height, 16u);
  EXPECT_EQ(Metrics(2).nominal_width, nominal(350));
  // Glyph 350 still takes its width from the table; from 351 on the full 32 texels are expected.
  EXPECT_EQ(Metrics(3).nominal_width, 32u);
  EXPECT_EQ(Metrics(3).scaled_width, 16u);
  Parse("A{size 500}A", 1);  // no sizes in the history's plain mode
  EXPECT_EQ(Metrics(1).scaled_height, 32u);

  // These codes keep their operand as the nominal width. Only {space} also gets a scaled width, as
  // it alone takes up room in the line.
  Parse("{steps 4}{down 300}{space 40}", 0);
  EXPECT_EQ(Metrics(0).nominal_width, 4u);
  EXPECT_EQ(Metrics(1).nominal_width, 300u);
  EXPECT_EQ(Metrics(2).nominal_width, 40u);
  EXPECT_EQ(Metrics(0).scaled_width + Metrics(1).scaled_width + Metrics(1).scaled_height, 0u);
  EXPECT_EQ(Metrics(2).scaled_width, 40u);

  // Modes 1 and 3 ignore {attr}, so both glyphs keep the starting attribute 5.
  for (auto [mode, attribute] : {std::pair{0u, 24u}, {1u, 5u}, {2u, 24u}, {3u, 5u}, {4u, 24u}}) {
    Parse("A{attr 24}B", mode, 5);
    // Mode 3 puts its opening quote at entry 0, which moves the text's first glyph to entry 1.
    uint32_t first = mode == 3 ? 1 : 0;
    EXPECT_EQ(Work().attributes[first], 5u) << mode;
    EXPECT_EQ(Work().attributes[first + 1], attribute) << mode;
  }
}

TEST_F(TextTest, ParseSetsCentringByModeAndCodes) {
  for (auto [mode, centred] : {std::pair{0u, 0u}, {1u, 0u}, {2u, 1u}, {3u, 1u}, {4u, 0u}, {5u, 1u}}) {
    // 7 is neither expected value, so a mode that failed to store its setting would show.
    env.Write32(gMsgCentreLines, 7);
    Parse("A", mode);
    EXPECT_EQ(env.Read32(gMsgCentreLines), centred) << mode;
  }
  // The codes override the mode both ways: mode 0 starts uncentred and mode 2 centred.
  Parse("{centre}A", 0);
  EXPECT_EQ(env.Read32(gMsgCentreLines), 1u);
  Parse("A{/centre}", 2);
  EXPECT_EQ(env.Read32(gMsgCentreLines), 0u);
}

TEST_F(TextTest, NameSpanIsSeenAndNeverCleared) {
  // The parse only ever sets this flag, so it has to be cleared by hand before it can tell
  // anything about a text.
  env.Write32(gMsgNameSpanSeen, 0);
  Parse("A");
  EXPECT_EQ(env.Read32(gMsgNameSpanSeen), 0u);
  Parse("{name}A{/name}");
  EXPECT_EQ(env.Read32(gMsgNameSpanSeen), 1u);
  Parse("A");
  EXPECT_EQ(env.Read32(gMsgNameSpanSeen), 1u);
}

TEST_F(TextTest, InsertedNumbersAreGlyphsOfTheirListAndAlwaysCount) {
  SetVar(100, 42);
  SetVar(101, uint32_t(-7));
  // Digits are the list's zero plus the digit: 42 is 53 + 4 = 57 and 53 + 2 = 55 in list A, 71 and
  // 69 in list B. Inserted digits count for the reveal even inside a name, where plain characters
  // do not. Variable 3199 is the last one and, never set here, gives a single '0'.
  struct Case {
    const char* msg;
    CodeList codes;
    uint32_t reveal;
  } cases[] = {
      {"{num 100}", {57, 55}, 2},   // list A: '0' at 53
      {"{numb 100}", {71, 69}, 2},  // list B: digits at 67
      {"{num 101}", {64, 60}, 2},   // '-' at 64
      {"{name}{num 100}{/name}", {C(1), 151, 0, 57, 55, 0, 152, C(2)}, 2},
      {"{num 3199}", {53}, 1},
      {"A{num 3200}", {G('A')}, 1},  // no such variable: nothing inserted
  };
  LogCapture log("text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(Parse(c.msg), c.reveal);
    EXPECT_EQ(Codes(), c.codes);
  }
  EXPECT_TRUE(log.Contains("variable 3200"));
}

TEST_F(TextTest, BytesOutsideTheEncodingAreSkipped) {
  // 22 is the first value past the control codes and 0x80 the first that starts a character; the
  // three bytes between the glyphs fall in that gap and add nothing.
  EXPECT_EQ(env.Call(MsgParseText, Bytes({0x80, 77, 22, 40, 127, 0x80, 78, 255}), 0u, 0u).u32(), 2u);
  EXPECT_EQ(Codes(), (CodeList{77, 78}));
}

TEST_F(TextTest, ATextStopsAtSixHundredEntries) {
  LogCapture log("text");
  std::string many(700, 'A');
  Parse(many, 0);
  EXPECT_EQ(Count(), 600u);
  EXPECT_TRUE(log.Contains("more than 600 entries"));

  // One entry is held back for the closing quote: the opening quote at 0, 598 letters at 1 to 598
  // and the closing quote at 599.
  Parse(many, 3);  // the closing quote keeps its place
  ASSERT_EQ(Count(), 600u);
  EXPECT_EQ(Work().codes[0], 139u);
  EXPECT_EQ(Work().codes[598], G('A'));
  EXPECT_EQ(Work().codes[599], 140u);

  // The name's start needs its code, 151 and a space, and 598 + 3 passes 600. None of the three is
  // stored, and the parse ends there: the B is left out although two entries are free.
  Parse(std::string(598, 'A') + "{name}B", 0);  // the name's three entries do not fit
  EXPECT_EQ(Count(), 598u);
  EXPECT_EQ(Work().codes[597], G('A'));
}

// Texts in a script buffer, where the script interpreter reads its expressions.
class ScriptTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    env.Call(ScriptInitThreads);  // takes the buffers the interpreter checks reads against
    buffer = env.Read32(gScriptFiles);
  }
  // The text laid so that it ends `tail` bytes before the end of buffer 0 (0: at its start).
  uint32_t InBuffer(const std::vector<uint8_t>& bytes, uint32_t tail = 0) {
    // A tail of 0 means the start of the buffer, so a text that must end exactly at the buffer's
    // end has its address worked out by the test itself.
    uint32_t at = tail ? buffer + script::kScriptBufferBytes - tail - uint32_t(bytes.size()) : buffer;
    std::memcpy(rex::GuestHost(base, at), bytes.data(), bytes.size());
    return at;
  }
  uint32_t buffer = 0;
};

TEST_F(ScriptTextTest, ExpressionsAreKeptInEveryModeAndRecordedInTheMainWindow) {
  uint32_t at = InBuffer(Encode("A{expr var[1] + 2}B{expr 5}"));
  env.Call(MsgParseText, at, 0u, 0u);
  EXPECT_EQ(Codes(), (CodeList{G('A'), C(21), G('B'), C(21)}));
  ASSERT_EQ(env.Read32(gMsgExprCount), 2u);
  // The list holds the address of the expression's first byte: two bytes for the A and one for
  // code 21 put it at `at` + 3. The second lies the same three bytes (B and its code 21) behind
  // the end of the first.
  EXPECT_EQ(env.Read32(gMsgExprList), at + 3);
  EXPECT_EQ(env.Read32(gMsgExprList.addr + 4), env.Call(ScriptSkipExpression, at + 3).u32() + 3);

  env.Call(MsgParseText, at, 1u, 0u);
  EXPECT_EQ(Codes(), (CodeList{G('A'), C(21), G('B'), C(21)}));
  EXPECT_EQ(env.Read32(gMsgExprCount), 2u);  // only a main-window parse starts the list again
}

TEST_F(ScriptTextTest, ATwentyThirdExpressionIsNotRecorded) {
  std::string msg;
  for (int i = 0; i < 23; ++i) msg += "{expr 1}";
  LogCapture log("text");
  env.Call(MsgParseText, InBuffer(Encode(msg)), 0u, 0u);
  // The entry is kept all the same; only the list of addresses is full at 22.
  EXPECT_EQ(Count(), 23u);
  EXPECT_EQ(env.Read32(gMsgExprCount), 22u);
  EXPECT_TRUE(log.Contains("more than 22 expressions"));
  EXPECT_EQ(env.Read32(gMsgExprList.addr + 4 * 22), 0u);  // the times that follow are untouched
}

TEST_F(ScriptTextTest, ReadsStopAtTheEndOfTheBufferHoldingTheText) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t entries;
  } cases[] = {
      {"a character cut", {0x80, 77, 0x80}, 1},
      {"an operand cut", {0x80, 77, 12, 1}, 1},
      {"no end byte", {0x80, 77, 0x80, 78}, 2},
      {"an expression cut", {0x80, 77, 21, 0x85}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The next buffer starts right behind: whatever it holds is never read.
    std::memset(rex::GuestHost(base, buffer + script::kScriptBufferBytes), 0x80, 64);
    LogCapture log("text");
    // Flush with the buffer's end, so the next byte belongs to the next buffer. An item cut short
    // there adds no entry.
    uint32_t at = buffer + script::kScriptBufferBytes - uint32_t(c.bytes.size());
    std::memcpy(rex::GuestHost(base, at), c.bytes.data(), c.bytes.size());
    env.Call(MsgParseText, at, 0u, 0u);
    EXPECT_EQ(Count(), c.entries);
    EXPECT_GE(log.Lines(), 1u);
  }
}

// A text of a file shorter than its slot ends at the file's end: the old bytes behind it are not
// read as its characters.
TEST_F(ScriptTextTest, ReadsStopAtTheEndOfTheFileHoldingTheText) {
  const uint32_t length = 100;
  // Buffer 0 now counts as holding a file of 100 bytes, so the limit falls there and not at the
  // end of the buffer.
  script::SetFileLength(0, length);
  std::memset(rex::GuestHost(base, buffer + length), 0x80, 64);  // a longer file's bytes
  const std::vector<uint8_t> cut = {0x80, 77, 0x80, 78};
  uint32_t at = buffer + length - uint32_t(cut.size());
  std::memcpy(rex::GuestHost(base, at), cut.data(), cut.size());
  LogCapture log("text");
  env.Call(MsgParseText, at, 0u, 0u);
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(log.Contains("runs past the end of its data")) << ::testing::PrintToString(log.lines());
  // Gives buffer 0 its full length back. The checks above do not stop the test on failure, so this
  // line is reached either way.
  script::SetFileLength(0, script::kScriptBufferBytes);
}

TEST_F(TextTest, ATextOutsideTheScriptBuffersRunsAtMostFourKilobytes) {
  std::vector<uint8_t> junk(8192, 40);  // bytes the encoding skips, and no end byte
  // A character just past the first 4096 bytes: a count of 0 shows that reading stopped before it.
  junk[4096] = 0x80;
  junk[4097] = 77;
  LogCapture log("text");
  env.Call(MsgParseText, Bytes(junk), 0u, 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(log.Contains("runs past the end"));
}

TEST_F(TextTest, BreakListsLoadTwoByteCharactersUpToTheirCapacity) {
  // 5 and 6 start no character and are dropped. 0x81, 0x02 gives 0x102, as the first byte less its
  // top bit is the high part.
  env.Call(MsgSetBreakCharLists, Bytes({0x80, 129, 5, 6, 0x81, 0x02, 255}), Bytes({255}));
  EXPECT_EQ(env.Read32(gMsgNoBreakBeforeCount), 2u);
  EXPECT_EQ(rex::GuestRead16(base, gMsgNoBreakBefore.addr), 129u);
  EXPECT_EQ(rex::GuestRead16(base, gMsgNoBreakBefore.addr + 2), 0x102u);
  EXPECT_EQ(env.Read32(gMsgNoBreakAfterCount), 0u);

  std::vector<uint8_t> many;
  // The low byte wraps after 255. At i = 255 it equals the end byte, but as the second half of a
  // character it must not end the list, or the count would stop at 255.
  for (int i = 0; i < 300; ++i) many.insert(many.end(), {0x80, uint8_t(i)});
  many.push_back(255);
  LogCapture log("text");
  env.Call(MsgSetBreakCharLists, Bytes({255}), Bytes(many));
  // Each call replaces both lists, so the two entries loaded before are gone.
  EXPECT_EQ(env.Read32(gMsgNoBreakBeforeCount), 0u);
  EXPECT_EQ(env.Read32(gMsgNoBreakAfterCount), 256u);
  EXPECT_EQ(rex::GuestRead16(base, gMsgNoBreakBefore.addr + 2 * 256), 0u);  // the list after it is untouched
  EXPECT_TRUE(log.Contains("more than 256"));
}

TEST_F(TextTest, LayoutRecordsLoadLittleEndianFieldsAndRefuseOtherNumbers) {
  // A record is 22 fields of two bytes, low byte first: 0x34, 0x12 reads as 0x1234, and bytes 42
  // and 43 make the last field.
  std::vector<uint8_t> ops(44, 0);
  ops[0] = 0x34, ops[1] = 0x12, ops[42] = 0xFF, ops[43] = 0x7F;
  env.Call(MsgLayoutLoad, 9u, Bytes(ops));
  EXPECT_EQ(env.Call(MsgLayoutGetFirstWord, 9u, 0u).u32(), 0x1234u);
  EXPECT_EQ(env.Call(MsgLayoutGetFirstWord, 9u, 1u).u32(), 0u);
  EXPECT_EQ(rex::GuestRead16(base, gMsgLayouts.addr + 44 * 9 + 42), 0x7FFFu);
  LogCapture log("text");
  // 9 is the last record. For 10 both the load and the read are refused, each with a log line, and
  // the read gives 0.
  env.Call(MsgLayoutLoad, 10u, Bytes(ops));
  EXPECT_EQ(env.Call(MsgLayoutGetFirstWord, 10u, 0u).u32(), 0u);
  EXPECT_EQ(log.Lines(), 2u);
}

}  // namespace
}  // namespace quarn::test
