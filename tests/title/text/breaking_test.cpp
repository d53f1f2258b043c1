// Character classes and line breaking: line ends are the entries of class 7.
#include "tests/title/text/text_fixture.h"

namespace quarn::test {
namespace {

constexpr uint16_t kG = kWide;   // breaks anywhere
constexpr uint16_t kW = 80;      // a glyph of the range 67-128: words
constexpr uint16_t kNb = 0x201;  // may not begin a line
constexpr uint16_t kNa = 0x202;  // may not end a line

class BreakTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    env.Call(MsgSetBreakCharLists, Bytes({0x82, 0x01, 255}), Bytes({0x82, 0x02, 255}));
  }
  // Entries of 32 texels from a string: G, W, B (no break before), A (no break after), and the
  // control codes n (1), e (2), 0 (0).
  std::vector<uint8_t> Break(const std::string& entries, uint32_t box, uint32_t flag = 1) {
    std::vector<std::pair<uint16_t, uint32_t>> e;
    for (char c : entries) {
      switch (c) {
        case 'G': e.push_back({kG, 32}); break;
        case 'W': e.push_back({kW, 32}); break;
        case 'B': e.push_back({kNb, 32}); break;
        case 'A': e.push_back({kNa, 32}); break;
        case 'n': e.push_back({C(1), 0}); break;
        case 'e': e.push_back({C(2), 0}); break;
        case '0': e.push_back({C(0), 0}); break;
      }
    }
    Entries(e);
    env.Call(MsgClassifyChars, flag);
    env.Call(MsgBreakLines, box);
    return Classes();
  }
  // The entries after which a line ends.
  std::vector<uint32_t> Ends(const std::string& entries, uint32_t box, uint32_t flag = 1) {
    std::vector<uint32_t> out;
    auto cls = Break(entries, box, flag);
    for (uint32_t i = 0; i < cls.size(); ++i) {
      if (cls[i] == 7) out.push_back(i);
    }
    return out;
  }
};

using EndList = std::vector<uint32_t>;

TEST_F(BreakTest, ClassesOfGlyphsAndCodes) {
  EXPECT_EQ(Break("GWWWGBA", 10000), (std::vector<uint8_t>{0, 10, 11, 9, 0, 1, 2}));
  EXPECT_EQ(Break("nWWe0", 10000, 1), (std::vector<uint8_t>{2, 11, 11, 7, 7}));
  EXPECT_EQ(Break("nWWeG", 10000, 0), (std::vector<uint8_t>{2, 11, 11, 1, 0}));
  Entries({{C(9), 0}, {kW, 32}, {C(10), 0}, {kG, 32}, {C(11), 0}, {C(18), 10}, {C(3), 0}});
  env.Call(MsgClassifyChars, 1u);
  EXPECT_EQ(Classes(), (std::vector<uint8_t>{2, 11, 11, 11, 1, 2, 0}));
}

TEST_F(BreakTest, LinesBreakAtTheFirstPermittedPlace) {
  struct Case {
    const char* what;
    const char* entries;
    uint32_t box;
    EndList ends;
  } cases[] = {
      {"the fourth glyph overflows", "GGGG", 100, {2}},
      {"every line as full as it goes", "GGGGGGGGG", 100, {2, 5}},
      {"a glyph that may not begin a line takes the one before along", "GGGB", 100, {1}},
      {"a glyph that may not end a line goes down with the next", "GGAG", 100, {1}},
      {"a word wider than the box stays whole and the line breaks after it", "WWWWWWGG", 100, {5}},
      {"a word hangs over the box when its end is near", "WWWWG", 100, {3}},
      {"the back-off finds the start of a word", "GGGWWWWG", 200, {2}},
      {"the back-off gives up after 160 texels", "GGGWWWWWWWWWWG", 300, {12}},
      {"no place near: the line breaks where it overflows", "BBBBB", 100, {2}},
      {"an explicit line end", "GG0GG", 1000, {2}},
      {"a text ending with a line end keeps it", "GG0", 1000, {2}},
      {"a text ending with the name's end does not", "nGe", 1000, {}},
      {"with the break flag the name ends its line", "nGeGG", 1000, {2}},
      {"a name inline does not", "nGeGG", 1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t flag = std::string(c.what).find("inline") != std::string::npos ? 0 : 1;
    EXPECT_EQ(Ends(c.entries, c.box, flag), c.ends);
  }
}

TEST_F(BreakTest, ABoxNarrowerThanAGlyphStillEnds) {
  struct Case {
    const char* entries;
    EndList ends;
  } cases[] = {
      {"GGGG", {0, 1, 2}},                     // one glyph a line
      {"WWWW", {}},                            // one word: no place to break at all
      {"BBBB", {0, 1, 2}},                     // forced before each
      {"GWWG", {0, 2}},    {"nGGeG", {0, 3}},  // the name cannot stay whole: a break is forced after its code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    EXPECT_EQ(Ends(c.entries, 10), c.ends);
  }
  EXPECT_EQ(Ends("GGGG", 0), (EndList{0, 1, 2}));
}

TEST_F(BreakTest, AnEmptyTextLeavesTheClassesAsTheyWere) {
  Break("GG0G", 1000);
  env.Write32(gMsgCodeCount, 0);
  env.Call(MsgClassifyChars, 1u);
  env.Call(MsgBreakLines, 10u);
  env.Write32(gMsgCodeCount, 4);
  EXPECT_EQ(Classes(), (std::vector<uint8_t>{0, 0, 7, 0}));
}

TEST_F(BreakTest, ParsedWordsBreakBetweenWords) {
  // "Hello there you": the words' glyphs are one range, the spaces break.
  Parse("Hello there you");
  env.Call(MsgClassifyChars, 1u);
  uint32_t hello = 0;
  for (uint32_t i = 0; i < 6; ++i) hello += Width(i);  // "Hello "
  uint32_t there = 0;
  for (uint32_t i = 6; i < 11; ++i) there += Width(i);
  env.Call(MsgBreakLines, hello + there - 1);
  auto cls = Classes();
  for (uint32_t i = 0; i < cls.size(); ++i) EXPECT_EQ(cls[i] == 7, i == 5) << i;  // the space before "there"
}

}  // namespace
}  // namespace quarn::test
