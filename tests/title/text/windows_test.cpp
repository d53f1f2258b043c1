// The main window's text, the choice and auxiliary windows' layout, the history, the read
// flags and the screens' text helpers, without drawing.
#include "title/text/windows.h"
#include "tests/title/text/text_fixture.h"
#include "title/sound/globals.h"
#include "title/text/image_data.h"

namespace quarn::test {
namespace {

using text::MsgAuxWindow;
using text::MsgChoice;

// Runs the guest's window code on encoded texts and checks the state it leaves in guest memory:
// slots, window records, history rings, read flags and output buffers. Main text goes to slot 0,
// choices to slot 1, auxiliary window 0 to slot 2 and the history page to slot 4. Choice and
// auxiliary windows are reset, given one layout call per option or item, and then updated, which
// settles the final positions. The history is filled by appending and must be opened before it is
// scrolled or its page laid out.
class WindowsTest : public TextTest {
 protected:
  // Record 0 serves the main window, 8 the choice and auxiliary windows, 9 the history. Tests that
  // need other values load the record again.
  void SetUp() override {
    TextTest::SetUp();
    Layout(0, {{10, 1000}});
    Layout(8, {{10, 1000}, {21, 10}});
    Layout(9, {{2, 100}, {3, 60}, {10, 1000}, {13, 600}, {21, 8}});
  }
  MsgChoice& Choice() { return text::Choice(base); }
  MsgAuxWindow& Aux(uint32_t k) { return text::AuxWindow(base, k); }
  // Glyph x positions of group g in slot n.
  std::vector<int32_t> GroupX(uint32_t n, uint32_t g) {
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < Slot(n).glyph_count; ++k) {
      if (Slot(n).group[k] == g) out.push_back(Slot(n).x[k]);
    }
    return out;
  }
  uint32_t LogWord(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  uint32_t LogArray(const rex::GuestGlobal& g, uint32_t i) { return env.Read32(env.Read32(g) + 4 * i); }
  void Append(uint32_t text, int32_t voice = -1, uint32_t snapshot = 0xFFFF) {
    env.Call(MsgLogAppend, text, uint32_t(voice), snapshot);
  }
};

TEST_F(WindowsTest, ShowTextTimesTheRevealByStepsOrByVoice) {
  // A step lasts 1,536 ticks and a unit of voice length 768. A total of 0 means that the expected
  // value comes from the step count the call returns.
  struct Case {
    const char* msg;
    uint32_t voice, total, name;
  } cases[] = {
      {"AAAAAAAAAAAAAAAAAAAA", 0, 20 * 1536, 0},    // 30,720
      {"AAAAAAAAAAAAAAAAAAAA", 120, 120 * 768, 0},  // 92,160
      {"{name}Bo{/name}AB", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    // Storing appends, so without a reset each case would add to the glyphs of the one before.
    env.Call(MsgSlotReset, 0u);
    uint32_t steps = env.Call(MsgShowText, Text(c.msg), 0u, c.voice).u32();
    EXPECT_EQ(Slot(0).total, c.total ? c.total : steps * 1536);
    EXPECT_EQ(Slot(0).status, 1);
    EXPECT_EQ(env.Read32(gMsgNameShown), c.name);
    EXPECT_GT(Slot(0).glyph_count, 0u);
    EXPECT_EQ(Slot(0).end_x, int32_t(env.Read32(gMsgEndX)));
  }
  LogCapture log("text");
  EXPECT_EQ(env.Call(MsgShowText, Text("A"), 10u, 0u).u32(), 0u);  // no record 10
  EXPECT_TRUE(log.Contains("layout record 10"));
}

TEST_F(WindowsTest, HiddenOptionsTakeARunningNumberAndTheThirtyFirstShownIsRefused) {
  env.Call(MsgChoiceReset);
  env.Call(MsgChoiceLayout, Text("A"), 1u, 362u, 4u);
  env.Call(MsgChoiceLayout, Text("B"), 0u, 362u, 5u);
  env.Call(MsgChoiceLayout, Text("C"), 1u, 362u, 6u);
  MsgChoice& c = Choice();
  EXPECT_EQ(c.shown_count, 2u);
  EXPECT_EQ(c.option_count, 3u);
  EXPECT_EQ(c.option_numbers[1], 2);
  EXPECT_EQ(c.line_numbers[1], 6);
  EXPECT_EQ(c.cursor, -1);
  EXPECT_EQ(c.items[1].x, 640 - int32_t(c.items[1].width >> 1));

  // Two are shown already, so these fill the 30 places and bring the options to 31. E is then
  // number 31 counted from 0.
  for (int i = 0; i < 28; ++i) env.Call(MsgChoiceLayout, Text("D"), 1u, 0u, 0u);
  LogCapture log("text");
  env.Call(MsgChoiceLayout, Text("E"), 1u, 0u, 0u);
  EXPECT_EQ(c.shown_count, 30u);
  EXPECT_EQ(c.option_count, 32u);  // the refused option still counts
  EXPECT_TRUE(log.Contains("option 31 is not shown"));
  env.Call(MsgChoiceLayout, Text("F"), 1u, 0u, 0u);
  EXPECT_EQ(c.option_count, 33u);
}

TEST_F(WindowsTest, ChoicePositionsByArrangement) {
  // Arrangement 0: fixed tops, the outer options shifted from the centre.
  SetVar(1032, 0);
  env.Call(MsgChoiceReset);
  for (const char* m : {"A", "BB", "C"}) env.Call(MsgChoiceLayout, Text(m), 1u, 0u, 0u);
  MsgChoice& c = Choice();
  std::vector<int32_t> centred;
  // The update shifts x in place, so the centred values must be kept first.
  for (uint32_t i = 0; i < 3; ++i) centred.push_back(c.items[i].x);
  std::vector<int32_t> before = GroupX(1, 2);
  env.Call(MsgChoiceUpdate);
  const int32_t dx[3] = {-60, 0, 60}, y[3] = {213, 344, 475};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.items[i].y, y[i]) << i;
    EXPECT_EQ(c.items[i].x, centred[i] + dx[i]) << i;
  }
  // The third shown option's glyphs are group 2 of slot 1 and must move with their item.
  EXPECT_EQ(GroupX(1, 2)[0], before[0] + 60);

  // Arrangement 1: a centred column; two options of 40 with a gap of 10.
  SetVar(1032, 1);
  env.Call(MsgChoiceReset);
  c.shown_count = 2;
  c.items[0].height = 40, c.items[1].height = 40;
  c.items[0].x = 600, c.items[1].x = 580;
  env.Call(MsgChoiceUpdate);
  // 40 + 10 + 40 = 90, centred in a height of 720: (720 - 90) / 2 = 315. The second option follows
  // at 315 + 40 + 10.
  EXPECT_EQ(c.total_height, 90);
  EXPECT_EQ(c.top_y, 315);
  EXPECT_EQ(c.items[1].y, 365);
  EXPECT_EQ(c.min_x, 580);
}

// Field 21 is unsigned: a gap of 40,000 stands 40,000 between two options, in the choice's
// column as in an auxiliary window's.
TEST_F(WindowsTest, GapsOf32768AndMoreAreUnsigned) {
  Layout(8, {{10, 1000}, {21, 40000}});
  SetVar(1032, 1);
  env.Call(MsgChoiceReset);
  MsgChoice& c = Choice();
  c.shown_count = 2;
  c.items[0].height = 40, c.items[1].height = 40;
  env.Call(MsgChoiceUpdate);
  EXPECT_EQ(c.total_height, 40080);
  // Read as signed 16 bits, 40,000 would be -25,536. The test compares the distance because
  // centring so tall a column puts its top far above the screen.
  EXPECT_EQ(c.items[1].y - c.items[0].y, 40040);

  env.Call(MsgAuxWindowReset, 0u);
  env.Call(MsgAuxWindowLayout, Text("A"), 0u);
  env.Call(MsgAuxWindowLayout, Text("B"), 0u);
  MsgAuxWindow& w = Aux(0);
  w.items[0].height = 40, w.items[1].height = 40;
  env.Call(MsgAuxWindowUpdate, 0u, 0u);
  EXPECT_EQ(w.total_height, 40080);
}

TEST_F(WindowsTest, AuxLeftCountsAlignTheFirstItemsAndAreClamped) {
  struct Case {
    int32_t left;
    int32_t stored;
    int32_t first_move;  // how far the first item's glyphs move beyond the column's y
  } cases[] = {{1, 1, -100}, {0, 0, 0}, {5, 2, -100}, {-3, 0, 0}};
  // The column's left edge is the smaller x, 340, so a left-aligned first item moves by 340 - 440
  // = -100. The second already stands at that edge and stays put, aligned or not. The count is
  // held between 0 and the number of items: 5 becomes 2 and -3 becomes 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    env.Call(MsgAuxWindowReset, 0u);
    env.Call(MsgAuxWindowLayout, Text("A"), 0u);
    env.Call(MsgAuxWindowLayout, Text("B"), 0u);
    MsgAuxWindow& w = Aux(0);
    // Widths 400 and 600, as if placed so.
    w.items[0].width = 400, w.items[0].x = 640 - 200;
    w.items[1].width = 600, w.items[1].x = 640 - 300;
    std::vector<int32_t> first = GroupX(2, 0), second = GroupX(2, 1);
    env.Call(MsgAuxWindowUpdate, 0u, uint32_t(c.left));
    EXPECT_EQ(w.left_count, c.stored);
    EXPECT_EQ(GroupX(2, 0)[0], first[0] + c.first_move);
    EXPECT_EQ(GroupX(2, 1)[0], second[0]);
    EXPECT_EQ(w.items[0].x, 440);  // the item keeps its centred x
  }
  // No items: only the height and the left count change.
  env.Call(MsgAuxWindowReset, 1u);
  // A stale height shows that updating an empty window writes 0 rather than leaving the field
  // alone.
  Aux(1).total_height = 77;
  env.Call(MsgAuxWindowUpdate, 1u, 3u);
  EXPECT_EQ(Aux(1).total_height, 0);
  EXPECT_EQ(Aux(1).left_count, 0);

  LogCapture log("text");
  env.Call(MsgAuxWindowLayout, Text("A"), 2u);
  env.Call(MsgAuxWindowReset, 253u);
  EXPECT_EQ(log.Lines(), 2u);
  EXPECT_TRUE(log.Contains("no auxiliary window 253"));
}

TEST_F(WindowsTest, TheHistoryDropsTheOldestByEntriesAndByCodes) {
  uint32_t a = Text("AB");
  for (uint32_t i = 0; i < 400; ++i) Append(a, -1, i);
  EXPECT_EQ(LogWord(gMsgLogEntryCount), 400u);
  EXPECT_EQ(LogWord(gMsgLogHead), 0u);
  // The ring holds 400 entries and the head is back at 0, so this one takes over place 0 and the
  // oldest moves to 1.
  Append(a, -1, 400);  // the 401st
  EXPECT_EQ(LogWord(gMsgLogEntryCount), 400u);
  EXPECT_EQ(LogWord(gMsgLogOldest), 1u);
  EXPECT_EQ(LogWord(gMsgLogHead), 1u);
  EXPECT_EQ(LogArray(gMsgLogEntryLength, 0), Count());
  EXPECT_EQ(LogArray(gMsgLogEntrySnapshot, 0), 400u);
  EXPECT_EQ(LogWord(gMsgLogCharTotal), 400 * Count());

  // 49,900 codes held: a 300-code text drops entries until it fits.
  env.Call(MsgLogClear);
  std::string big(300, 'A');
  uint32_t t = Text(big);
  Append(t);
  uint32_t n = Count();
  ASSERT_EQ(n, 300u);
  for (int i = 1; i < 166; ++i) Append(t);  // 166 x 300 = 49,800
  uint32_t hundred = Text(std::string(100, 'A'));
  Append(hundred);
  ASSERT_EQ(LogWord(gMsgLogCharTotal), 49900u);
  // 49,900 + 300 is more than the 50,000 codes the ring holds, so the oldest 300 go first. Writing
  // starts at 49,900 and ends at 50,200 - 50,000 = 200.
  Append(t);
  EXPECT_EQ(LogWord(gMsgLogCharTotal), 49900u);  // one of 300 out, 300 in
  EXPECT_EQ(LogWord(gMsgLogOldest), 1u);
  EXPECT_EQ(LogWord(gMsgLogEntryCount), 167u);
  EXPECT_EQ(LogWord(gMsgLogWritePos), 200u);  // wrapped past 50,000
}

TEST_F(WindowsTest, OpeningTheViewPagesFromTheNewestEntry) {
  env.Call(MsgLogEntryValue);
  EXPECT_EQ(env.Call(MsgLogEntryValue).u32(), 0xFFFFu);
  // Heights 200, 200, 700 (taller than the view of 600), 100, 100; gap 8.
  std::vector<int32_t> heights = {200, 200, 700, 100, 100};
  for (size_t i = 0; i < heights.size(); ++i) Append(Text("A"), -1, 10 + uint32_t(i));
  // Opening the view works from the stored heights, so they are replaced after appending and
  // before MsgLogOpen.
  uint32_t hb = env.Read32(gMsgLogEntryHeight);
  for (size_t i = 0; i < heights.size(); ++i) env.Write32(hb + 4 * uint32_t(i), uint32_t(heights[i]));
  env.Call(MsgLogOpen);
  std::vector<uint32_t> fit;
  for (uint32_t k = 0; k < 5; ++k) fit.push_back(LogWord(gMsgLogFit, k));
  // Each value is how many entries fit from that start. From 0, 200 + 8 + 200 = 408 fits, but 8 +
  // 700 more does not. The entry of 700 counts as one although it exceeds 600. From 3 the
  // remaining two fit, which makes 3 the last start; the place after it holds 0xFFFF.
  EXPECT_EQ(fit, (std::vector<uint32_t>{2, 1, 1, 2, 0xFFFF}));
  EXPECT_EQ(LogWord(gMsgLogLastStart), 3u);
  EXPECT_EQ(LogWord(gMsgLogCursor), 4u);
  EXPECT_EQ(LogWord(gMsgLogFirst), 3u);
  EXPECT_EQ(env.Call(MsgLogEntryValue).u32(), 14u);
}

TEST_F(WindowsTest, ScrollingByTheRepeatMasks) {
  for (uint32_t i = 0; i < 30; ++i) Append(Text("A"), i == 7 ? 55 : -1);
  uint32_t ch3 = gSoundChannels.addr + 3 * 136;  // request words: sound, mode, run, restart
  env.Write32(ch3, 0xFFFFFFFF);
  env.Call(MsgLogOpen);
  uint32_t last = LogWord(gMsgLogLastStart);
  struct Case {
    const char* name;
    uint32_t cursor_before, pressed, accel, steady;
    uint32_t cursor_after;
  } cases[] = {
      {"page up from 7", 7, 0, 0, 0x4, 0},
      {"page up from 25", 25, 0, 0, 0x4, 15},
      {"page down from 27", 27, 0, 0, 0x8, 29},
      {"up", 5, 0, 0x1, 0, 4},
      {"up from 0", 0, 0, 0x1, 0, 0},
      {"down from the newest", 29, 0, 0x2, 0, 29},
      {"up and down together", 5, 0, 0x3, 0, 5},
      {"A without voice", 6, 0x1000, 0x1, 0, 6},
      {"A with voice", 7, 0x0100, 0x2, 0, 7},
  };
  // Page up and down move ten entries and stop at the ends: 25 goes to 15, 7 to 0 and 27 to 29. Up
  // and down together cancel out. In the A cases a direction is on as well, yet the cursor stays,
  // so the press takes precedence.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.Write32(gMsgLogCursor, c.cursor_before);
    env.Write32(gMsgLogFirst, c.cursor_before);
    env.Write32(gPadPressedAll, c.pressed);
    env.Write32(gPadRepeatAccel, c.accel);
    env.Write32(gPadRepeatSteady, c.steady);
    env.Call(MsgLogScroll);
    EXPECT_EQ(LogWord(gMsgLogCursor), c.cursor_after);
    uint32_t first = LogWord(gMsgLogFirst);
    // Whatever moved the cursor, it must lie on the page: at or after its first entry and before
    // first plus the number that fit.
    EXPECT_LE(first, c.cursor_after);
    EXPECT_LT(c.cursor_after, first + LogWord(gMsgLogFit, first));
  }
  EXPECT_EQ(env.Read32(ch3), 55u);  // only the entry with a voice replays
  EXPECT_EQ(env.Read32(ch3 + 4), 0u);
  EXPECT_EQ(env.Read32(ch3 + 8), 1u);
  EXPECT_EQ(env.Read32(ch3 + 12), 1u);
  EXPECT_GT(last, 0u);
}

TEST_F(WindowsTest, APageStopsAtTheSlotsGlyphs) {
  // The view is tall enough for three entries of 250 on one page, since the fit goes by height.
  // Their 750 glyphs then exceed the slot's 600.
  Layout(9, {{2, 100}, {3, 60}, {10, 60000}, {13, 6000}, {21, 8}});
  uint32_t t = Text(std::string(250, 'A'));
  for (int i = 0; i < 3; ++i) Append(t);
  env.Call(MsgLogOpen);
  ASSERT_EQ(LogWord(gMsgLogFit, 0), 3u);
  LogCapture log("text");
  env.Call(MsgLogLayoutPage);
  EXPECT_EQ(Slot(4).glyph_count, 600u);
  EXPECT_TRUE(log.Contains("600 glyphs"));
  EXPECT_EQ(Slot(4).opacity[0], 255u);
  // A position word keeps x in its upper half, and the page adds the layout's left edge of 100.
  EXPECT_EQ(Slot(4).x[0], 100 + int16_t(env.Read32(env.Read32(gMsgLogRingPositions)) >> 16));
}

TEST_F(WindowsTest, ReadFlagsAndTheRatio) {
  struct Case {
    uint32_t e, i;
    bool marks;
    const char* log;
  } cases[] = {
      {362, 0, true, nullptr},
      {362, 155, true, nullptr},
      {362, 156, false, "past the entry's lines"},
      {512, 0, false, "outside the table"},
      {0xFFFF, 0, false, nullptr},
      {0x7FFFFFFF, 3, false, "outside the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e);
    LogCapture log("text");
    env.Call(MsgMarkRead, c.e, c.i);
    EXPECT_EQ(env.Call(MsgIsRead, c.e, c.i).u32(), c.marks ? 1u : 0u);
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log));
    }
  }
  // An entry without read flags, as the table could give one.
  env.Write32(gMsgReadEntries.addr + 8 * 5 + 4, 0xFFFFFFFF);
  env.Call(MsgMarkRead, 5u, 0u);
  EXPECT_EQ(env.Call(MsgIsRead, 5u, 0u).u32(), 0u);

  uint32_t bits = env.Read32(gMsgReadBits);
  std::vector<uint8_t> before(rex::GuestHost(base, bits), rex::GuestHost(base, bits) + 10000);
  env.Call(MsgMarkRead, 362u, 0u);  // twice: nothing changes
  EXPECT_TRUE(std::equal(before.begin(), before.end(), rex::GuestHost(base, bits)));

  uint32_t out = env.heap().Alloc(8, true);
  auto ratio = [&] { return env.Call(MsgReadRatio, out, out + 4).u32(); };
  uint32_t lines = kMsgReadLinesPerEntry * uint32_t(std::size(text::kMsgRatioEntries));
  EXPECT_EQ(ratio(), 2 * 10000 / lines);
  EXPECT_EQ(env.Read32(out + 4), lines);
  for (uint32_t e : text::kMsgRatioEntries) {
    for (uint32_t i = 0; i < kMsgReadLinesPerEntry; ++i) env.Call(MsgMarkRead, e, i);
    if (e == text::kMsgRatioEntries[0]) {
      EXPECT_EQ(ratio(), 3333u);  // one of three
    }
  }
  EXPECT_EQ(ratio(), 10000u);
  EXPECT_EQ(env.Read32(out), lines);
}

TEST_F(WindowsTest, NumbersAsDigitGlyphs) {
  struct Case {
    int32_t value;
    uint32_t columns, zero_fill;
    std::vector<uint32_t> glyphs;
  } cases[] = {
      {42, 0, 0, {71, 69}},
      {42, 5, 1, {67, 67, 67, 71, 69}},
      {42, 5, 0, {0, 0, 0, 71, 69}},
      {0, 0, 0, {67}},
      {-7, 3, 0, {0, 64, 74}},  // '-' is 45 + 19
      {INT32_MIN, 0, 0, {64, 76, 76, 76, 76, 76, 76, 76, 76, 76}},
      {1234567890, 12, 0, {68, 69, 70, 71, 72, 73, 74, 75, 76, 67}},
  };
  // A digit's glyph is its character code plus 19, so '0' is 67 and 42 gives 71, 69; blank padding
  // is glyph 0. The output is held to ten glyphs: INT32_MIN becomes a minus and nine nines, and a
  // ten-digit number gets no padding even with 12 columns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint32_t out = env.heap().Alloc(32, true);
    std::memset(rex::GuestHost(base, out), 0xAA, 32);
    env.Call(MsgNumberToText, uint32_t(c.value), out, c.columns, c.zero_fill);
    std::vector<uint32_t> got;
    uint32_t p = out;
    // Byte 255 ends the text. The bound leaves room for ten glyphs of two bytes and stops the loop
    // if the end byte is absent.
    while (rex::GuestRead8(base, p) != 255 && p < out + 22) {
      got.push_back(uint32_t(rex::GuestRead8(base, p) & 0x7F) << 8 | rex::GuestRead8(base, p + 1));
      p += 2;
    }
    EXPECT_EQ(got, c.glyphs);
    EXPECT_EQ(rex::GuestRead8(base, p + 1), 0xAA);  // nothing past the end byte
  }
}

TEST_F(WindowsTest, MeasuredWidths) {
  uint32_t w16 = 0;
  while (rex::GuestRead8(base, gMsgGlyphWidths.addr + w16) != 16) ++w16;  // a glyph of nominal width 16
  auto chars = [&](std::vector<uint32_t> codes) {
    std::vector<uint8_t> b;
    for (uint32_t c : codes) b.push_back(uint8_t(0x80 | c >> 8)), b.push_back(uint8_t(c));
    b.push_back(255);
    return Bytes(b);
  };
  struct Case {
    std::vector<uint32_t> codes;
    uint32_t limit, size, width;
  } cases[] = {
      {{w16, w16}, 0, 24, 24},
      {{400}, 0, 24, 24},
      {{}, 0, 24, 0},
      {{400, 400, 400, 400}, 2, 10, 30},  // limit 2: three characters
  };
  // Nominal widths belong to size 32, so 16 at size 24 becomes 12, and two of them 24. Glyph 400
  // lies past the width table and counts as 32, which gives 24.
  for (const Case& c : cases) EXPECT_EQ(env.Call(MsgMeasureText, chars(c.codes), c.limit, c.size).u32(), c.width);

  LogCapture log("text");
  EXPECT_EQ(env.Call(MsgTextAddress, 3u, 0u).u32(), 0u);
  EXPECT_TRUE(log.Contains("no text bank 3"));
}

}  // namespace
}  // namespace quarn::test
