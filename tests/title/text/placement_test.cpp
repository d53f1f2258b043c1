// Reveal timing and placement: squeeze, centring, bottom alignment, names, ruby, pens.
#include "tests/title/text/text_fixture.h"

namespace quarn::test {
namespace {

using E = std::vector<std::pair<uint16_t, uint32_t>>;

// Puts a message into the shared work area, through the parser or entry by entry with Entries,
// runs the guest's placement or reveal timing over it, and reads positions, widths and ticks back
// by entry index. Codes take up indices as glyphs do. Classification needs the entries, and
// placement needs both the classes and the layout record, so Box runs after the text is in place.
// Entries sets the classes to 0, which suits tests of plain lines that skip Box.
class PlaceTest : public TextTest {
 protected:
  // Fields not listed are loaded as 0, so nothing carries over from an earlier Box.
  void Box(const std::vector<std::pair<int, int>>& fields, uint32_t flag = 1) {
    Layout(8, fields);
    env.Call(MsgClassifyChars, flag);
    env.Call(MsgPlaceText, 8u);
  }
  uint32_t Word(uint32_t i) { return Work().words[i]; }
};

TEST_F(PlaceTest, AWideLineIsSqueezedIntoTheBox) {
  E e(15, {kWide, 32});
  // A code's width counts towards the line: without these 120 the glyphs' 480 would fit into 500
  // and nothing would be squeezed.
  e.push_back({C(18), 120});  // 600 texels in all
  Entries(e);
  Layout(8, {{10, 500}});
  env.Call(MsgPlaceText, 8u);  // every class 0: one line
  for (uint32_t i = 0; i < 15; ++i) {
    EXPECT_EQ(Width(i), 26u) << i;  // 32 x (500 x 65536 / 600) >> 16
    EXPECT_EQ(X(i), int32_t(26 * i)) << i;
  }
  // The truncated widths add up to only 15 x 26 + 99 = 489, so the placed width is the box's, not
  // their sum.
  EXPECT_EQ(env.Read32(gMsgPlacedWidth), 500u);
  EXPECT_EQ(env.Read32(gMsgEndX), 500u);
}

TEST_F(PlaceTest, CentredLinesStartHalfTheSpareWidthIn) {
  for (auto [glyphs, firstX] : {std::pair{10u, 100}, {20u, 0}}) {  // 300 and 600 texels in a box of 500
    Entries(E(glyphs, {kWide, 30}));
    env.Write32(gMsgCentreLines, 1);
    Layout(8, {{10, 500}});
    env.Call(MsgPlaceText, 8u);
    EXPECT_EQ(X(0), firstX) << glyphs;
    EXPECT_EQ(env.Read32(gMsgPlacedWidth), std::min(glyphs * 30, 500u));
  }
}

TEST_F(PlaceTest, GlyphsOfALineShareTheirBottomEdge) {
  Parse("A{size 500}A");
  Box({{10, 1000}});
  EXPECT_EQ(Y(0), 0);
  EXPECT_EQ(Y(1), 16);
  EXPECT_EQ(env.Read32(gMsgPlacedHeight), 32u);
}

TEST_F(PlaceTest, RubySpreadsOverItsBaseOrCentresWhenWider) {
  struct Case {
    uint32_t ruby0, ruby1, field_scale;
    int32_t x0, x1;
    uint32_t w0;
  } cases[] = {
      {20, 20, 32, 15, 65, 20},   // natural 40 over 100: spacing 30, half of it before
      {80, 60, 32, -20, 60, 80},  // 140 over 100: 20 to the left, touching
      {40, 40, 16, 15, 65, 20},   // half-width ruby: natural 40 again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ruby0);
    // Codes 9, 10 and 11 open the base, start the ruby and close it, so entries 1 and 2 are the
    // base of 100, and 4 and 5 the ruby. Narrow ruby gets (100 - 40) / 2 = 30 per glyph: x is 15,
    // then 15 + 20 + 30 = 65. Wider ruby is centred: (100 - 140) / 2 = -20.
    Entries({{C(9), 0}, {kWide, 50}, {kWide, 50}, {C(10), 0}, {kWide, c.ruby0}, {kWide, c.ruby1}, {C(11), 0}});
    Box({{10, 1000}, {16, int(c.field_scale)}, {17, 32}, {19, 4}, {20, 2}});
    EXPECT_EQ(X(4), c.x0);
    EXPECT_EQ(X(5), c.x1);
    EXPECT_EQ(Width(4), c.w0);
    EXPECT_EQ(Y(4), -4 - 32);  // above the line by the gap, bottom on the ruby line
    EXPECT_EQ(X(1), 0);
    EXPECT_EQ(X(2), 50);
  }
  Entries({{C(9), 0}, {kWide, 50}, {C(10), 0}, {C(11), 0}, {kWide, 20}});  // no ruby glyphs: spacing 0
  Box({{10, 1000}, {16, 32}, {17, 32}, {20, 2}});
  EXPECT_EQ(X(4), 50);
  Entries({{kWide, 50}, {C(10), 0}, {kWide, 20}, {C(11), 0}});  // no base code: the base starts with the line
  Box({{10, 1000}, {16, 32}, {17, 32}, {20, 2}});
  EXPECT_EQ(X(2), 15);
}

TEST_F(PlaceTest, NamesFillAtMostTheWidestNameAndGoWhereTheModeSays) {
  // The names measure 300 together. A limit of 200 scales them by 2/3, cut to 66 and 133; a limit
  // of 400 leaves them alone.
  for (auto [widest, w0, w1] : {std::tuple{200, 66u, 133u}, {400, 100u, 200u}}) {
    Entries({{C(1), 0}, {kWide, 100}, {kWide, 200}, {C(2), 0}, {kWide, 32}});
    Box({{2, 10}, {3, 20}, {4, 0}, {5, widest}, {6, 5}, {7, -30}, {8, 32}, {9, 32}, {10, 1000}});
    EXPECT_EQ(Width(1), w0);
    EXPECT_EQ(Width(2), w1);
    EXPECT_EQ(X(1), 15);
    EXPECT_EQ(Y(1), -10);
    EXPECT_EQ(X(2), int32_t(15 + w0));
    EXPECT_EQ(Y(4), 0);  // mode 0: the text's first line starts at the pen
  }
  Entries({{C(1), 0}, {kWide, 100}, {C(2), 0}, {kWide, 32}});
  Box({{4, 2}, {5, 400}, {8, 32}, {9, 16}, {10, 1000}, {18, 8}});
  EXPECT_EQ(X(1), 0);
  EXPECT_EQ(Y(1), 0);
  EXPECT_EQ(Metrics(1).scaled_height, 16u);
  EXPECT_EQ(X(3), 0);
  EXPECT_EQ(Y(3), 40);  // mode 2: one line gap below the name's line
}

TEST_F(PlaceTest, RubyRoomGoesToLinesWithRubyOrToEveryLine) {
  // Ruby room is 16 + 4 = 20 and a line step 32 + 8 = 40. Setting 0 adds the room to the second
  // line, which has ruby: 60. Setting 1 adds it to both: 20, then 20 + 40 + 20 = 80. Setting 2
  // adds none.
  for (auto [space, y0, y1] : {std::tuple{0, 0, 60}, {1, 20, 80}, {2, 0, 40}}) {
    Entries({{kWide, 32}, {C(0), 0}, {C(9), 0}, {kWide, 32}, {C(10), 0}, {kWide, 32}, {C(11), 0}});
    Box({{10, 1000}, {16, 32}, {17, 16}, {18, 8}, {19, 4}, {20, space}});
    EXPECT_EQ(Y(0), y0) << space;
    EXPECT_EQ(Y(3), y1) << space;
  }
}

TEST_F(PlaceTest, RevealTicksFollowTheCountedSteps) {
  struct Case {
    const char* msg;
    uint32_t total;
    std::vector<uint32_t> ticks;  // of the glyph entries, in order
  } cases[] = {
      {"AB", 3072, {0, 1536}},
      {"A{name}N{/name}B", 3072, {0, 0, 0, 0, 0, 0, 1536}},  // 151, 0, N, 0, 152 keep 0
      {"{ruby}AB{rt}xy{/ruby}C", 3 * 1536, {0, 1536, 0, 1536, 3072}},
      {"AB{rt}xy{/ruby}C", 3 * 1536, {0, 1536, 3072, 3072, 3072}},  // no base: the ruby starts now
      {"{ruby}A{rt}{/ruby}B", 3072, {0, 1536}},
      {"A{steps 2}B", 4 * 1536, {0, 1536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    Parse(c.msg);
    // Ticks left from the previous case must not pass for this one's; an entry the timing does not
    // write is read as 0 below.
    for (uint32_t i = 0; i < Count(); ++i) Work().words[i] = 0xDEAD;
    env.Call(MsgRevealTiming, c.total);
    std::vector<uint32_t> ticks;
    for (uint32_t i = 0; i < Count(); ++i) {
      if (Work().glyph(i)) ticks.push_back(Word(i) == 0xDEAD ? 0 : Word(i));
    }
    EXPECT_EQ(ticks, c.ticks);
  }
  Entries({{kWide, 32}, {C(21), 0}, {kWide, 32}, {C(21), 0}});
  // Entries bypasses the parser, so the step count is set by hand. The code after the first of two
  // steps gets 100 / 2 = 50.
  env.Write32(gMsgRevealCount, 2);
  env.Call(MsgRevealTiming, 100u);
  EXPECT_EQ(env.Read32(gMsgExprTimes), 50u);
  EXPECT_EQ(env.Read32(gMsgExprTimes.addr + 4), 100u);
}

TEST_F(PlaceTest, MainTextsFollowEachOtherInTheSlot) {
  Layout(0, {{2, 100}, {3, 50}, {10, 1000}, {17, 32}, {18, 8}, {21, 20}});
  MsgSlot& slot = Slot(0);
  Parse("AB");
  env.Call(MsgClassifyChars, 1u);
  env.Call(MsgPlaceMainText, 0u, 0u);
  EXPECT_EQ(X(0), 100);
  EXPECT_EQ(Y(0), 50);
  // The pen is relative to the layout's y of 50 and stays in the slot, so the next text starts at
  // 50 + 60.
  EXPECT_EQ(slot.pen_y, 8 + 32 + 20);
  Parse("A{br}{down 10}B{page}");
  env.Call(MsgClassifyChars, 1u);
  env.Call(MsgPlaceMainText, 0u, 0u);
  EXPECT_EQ(Y(0), 50 + 60);  // one line gap and the gap after a text below the first's last line
  EXPECT_EQ(Y(3), 110 + 32 + 8 + 10);
  EXPECT_EQ(slot.end_mark, 2);
  Parse("A{wait}");
  env.Call(MsgClassifyChars, 1u);
  env.Call(MsgPlaceMainText, 0u, 0u);
  EXPECT_EQ(slot.end_mark, 1);

  LogCapture log("text");
  env.Call(MsgPlaceMainText, 10u, 0u);
  env.Call(MsgPlaceMainText, 0u, 10u);
  env.Call(MsgPlaceText, 0xFFFFFFFFu);
  EXPECT_EQ(log.Lines(), 3u);
}

TEST_F(PlaceTest, MarkSpanColoursTheWholeName) {
  Parse("{name}N{/name}A");
  env.Call(MsgMarkSpan, 24u);
  std::vector<uint8_t> attrs;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (Work().glyph(i)) attrs.push_back(Work().attributes[i]);
  }
  // The span covers the N and two glyph entries on each side of it; the A keeps the attribute it
  // was parsed with.
  EXPECT_EQ(attrs, (std::vector<uint8_t>{24, 24, 24, 24, 24, 0}));
}

}  // namespace
}  // namespace quarn::test
