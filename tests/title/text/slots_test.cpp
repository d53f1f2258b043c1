// Message slots: start-up, reset, the store, the header, the reveal styles and groups.
#include "tests/title/text/text_fixture.h"

namespace quarn::test {
namespace {

// Fills slot 1 with placed text, changes its header by selector, runs reveal steps and group
// calls, and checks the slot's arrays directly in guest memory. Store parses, loads the layout,
// classifies, places and only then stores, because the store takes its glyphs from the work area
// the earlier calls filled. Storing appends, so glyphs pile up over several calls until a reset.
// Of the selectors, 1 is the elapsed time, 2 the total, 5 the status and 6 the reveal style, which
// together steer a reveal step.
class SlotTest : public TextTest {
 protected:
  // Stores the parsed text into slot 1 with group g after a plain placement.
  void Store(std::string_view msg, uint32_t group = 0) {
    Parse(msg, 2);
    Layout(8, {{10, 1000}});
    env.Call(MsgClassifyChars, 1u);
    env.Call(MsgPlaceText, 8u);
    env.Call(MsgSlotStoreGlyphs, 1u, group);
  }
  uint32_t Get(uint32_t selector) { return env.Call(MsgSlotGetParam, 1u, selector).u32(); }
  void Set(uint32_t selector, uint32_t v) { env.Call(MsgSlotSetParam, 1u, selector, v); }
  std::vector<uint32_t> Opacities() {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < Slot(1).glyph_count; ++k) out.push_back(Slot(1).opacity[k]);
    return out;
  }
};

TEST_F(SlotTest, StartUpResetsEverySlotAndEmptiesTheHistory) {
  for (uint32_t s = 0; s < kMsgSlotCount; ++s) {
    MsgSlot& slot = Slot(s);
    EXPECT_EQ(slot.glyph_count, 0u);
    EXPECT_EQ(slot.status, 0);
    EXPECT_EQ(slot.reveal_style, 0u);
    for (uint32_t k = 0; k < kMsgSlotGlyphs; ++k) ASSERT_EQ(slot.group[k], 255u) << s << " " << k;
  }
  for (const auto* g : {&gMsgLogEntryCount, &gMsgLogHead, &gMsgLogOldest, &gMsgLogCharTotal, &gMsgLogWritePos,
                        &gMsgCodeCount, &gMsgRevealCount}) {
    EXPECT_EQ(env.Read32(*g), 0u) << g->name;
  }
  // Fifteen blocks besides the slots, all of them zero.
  uint32_t ring = env.Read32(gMsgLogRingPositions);
  ASSERT_NE(ring, 0u);
  for (uint32_t i = 0; i < 200000; i += 4) ASSERT_EQ(env.Read32(ring + i), 0u);
  EXPECT_NE(env.Read32(gMsgLogRingAttributes), 0u);
}

TEST_F(SlotTest, AFailedAllocationStopsStartUpNamingTheBlock) {
  // The fixture's own start-up has already succeeded, so the failure needs a second, smaller guest
  // with its own copy of the image.
  GuestEnv small(true, 400 << 10);  // room for the slots, not for the rings
  LoadBuiltImage(small);
  LogCapture log("text");
  EXPECT_THROW(small.Call(MsgInit), rex::GuestThreadAbort);
  EXPECT_TRUE(log.Contains("ring")) << (log.lines().empty() ? "" : log.lines()[0]);
}

TEST_F(SlotTest, AResetKeepsTheEndMarkAndTheGlyphsOutsideItsArrays) {
  Store("AB");
  MsgSlot& s = Slot(1);
  s.end_mark = 2;
  // The last of 600 places, far past the two stored glyphs, shows that the reset clears this whole
  // array and not just the part in use.
  s.glyph_column[599] = 9;
  env.Call(MsgSlotReset, 1u);
  EXPECT_EQ(s.end_mark, 2);
  EXPECT_EQ(s.glyph_count, 0u);
  EXPECT_EQ(s.glyph_column[599], 0u);
  EXPECT_EQ(s.group[0], 255u);
  EXPECT_EQ(s.colour[0], 0xFFFFFFu);  // left as it was
}

TEST_F(SlotTest, TheStoreTakesGlyphsWithWidthAndAppends) {
  Store("{attr 24}AB{br}{glyph 200}{glyph 0x1C3}", 3);  // glyph 200 has no width
  MsgSlot& s = Slot(1);
  ASSERT_EQ(s.glyph_count, 3u);
  EXPECT_EQ(s.glyph_column[0], G('A') & 63);
  EXPECT_EQ(s.glyph_row[0], G('A') >> 6);
  // A row holds 64 glyphs: 0x1C3 is 451 = 7 x 64 + 3, so column 3, row 7.
  EXPECT_EQ(s.glyph_column[2], 0x1C3u & 63);
  EXPECT_EQ(s.glyph_row[2], 0x1C3u >> 6);
  EXPECT_EQ(s.glyph_width[2], 32u);
  EXPECT_EQ(s.glyph_height[2], 32u);
  EXPECT_EQ(s.colour[0], 0xFFE080u);  // attribute 24
  EXPECT_EQ(s.shadow_colour[0], 0x202020u);
  EXPECT_EQ(s.x[1] - s.x[0], int32_t(Width(0)));
  EXPECT_EQ(s.y[2], 32);  // the second line
  EXPECT_EQ(s.group[2], 3u);
  Store("{br}{wait}");  // only codes: nothing
  EXPECT_EQ(s.glyph_count, 3u);
  Store("C", 4);
  EXPECT_EQ(s.glyph_count, 4u);
  EXPECT_EQ(s.group[3], 4u);

  LogCapture log("text");
  // Four glyphs are held already, so the first 590 fit, making 594, and the second text adds only
  // 6.
  for (int i = 0; i < 2; ++i) Store(std::string(590, 'A'));  // never past 600
  EXPECT_EQ(s.glyph_count, 600u);
  EXPECT_TRUE(log.Contains("holds 600 glyphs"));
  env.Call(MsgSlotStoreGlyphs, 10u, 0u);
  EXPECT_TRUE(log.Contains("slot 10"));
}

TEST_F(SlotTest, HeaderParametersBySelector) {
  for (uint32_t sel = 1; sel <= 5; ++sel) {
    Set(sel, 100 + sel);
    EXPECT_EQ(Get(sel), 100 + sel);
  }
  // Selector 6 keeps just the low byte. Selectors 7 and 0 name no parameter: they read 0, and the
  // write to 7 is dropped.
  Set(6, 0x1234);
  EXPECT_EQ(Get(6), 0x34u);
  Set(7, 5);
  EXPECT_EQ(Get(7), 0u);
  EXPECT_EQ(Get(0), 0u);
}

TEST_F(SlotTest, TheRevealClockStopsAtTheTotalOrStaysHeld) {
  struct Case {
    uint32_t elapsed, total, ticks, after;
  } cases[] = {{90, 100, 20, 100}, {0, 100, 20, 20}, {0xFFFFFFFF, 100, 20, 0xFFFFFFFF}, {0, 0, 5, 0}};
  // The clock moves to the smaller of elapsed plus ticks and the total: 90 + 20 stops at 100. An
  // elapsed time of 0xFFFFFFFF means held and must be tested first, since adding 20 would wrap it
  // to 19.
  for (const Case& c : cases) {
    Set(1, c.elapsed);
    Set(2, c.total);
    env.Call(MsgSlotAdvanceShown, 1u, c.ticks);
    EXPECT_EQ(Get(1), c.after) << c.elapsed;
  }
}

TEST_F(SlotTest, TimedRevealFadesGlyphsInFromTheirTicks) {
  Store("AB");
  MsgSlot& s = Slot(1);
  s.reveal_time[0] = 0;
  s.reveal_time[1] = 32;
  Set(6, 0);
  std::vector<std::vector<uint32_t>> seen;
  std::vector<uint32_t> status;
  // A glyph gains 16 per step once elapsed reaches its tick, held at 255. The first has 16 x
  // (frame + 1); the second starts at frame 2, so it has 16 x (frame - 1), which is 208 at frame
  // 14. The status turns to 2 only when both glyphs were at 240 or more before the step.
  for (uint32_t frame = 0; frame < 20; ++frame) {
    Set(1, frame * 16);  // elapsed
    env.Call(MsgSlotRevealStep, 1u);
    seen.push_back(Opacities());
    status.push_back(Get(5));
  }
  EXPECT_EQ(seen[0], (std::vector<uint32_t>{16, 0}));
  EXPECT_EQ(seen[1], (std::vector<uint32_t>{32, 0}));
  EXPECT_EQ(seen[2], (std::vector<uint32_t>{48, 16}));  // the second's tick equals elapsed: it starts
  EXPECT_EQ(seen[14], (std::vector<uint32_t>{240, 208}));
  EXPECT_EQ(seen[15], (std::vector<uint32_t>{255, 224}));
  EXPECT_EQ(seen[17], (std::vector<uint32_t>{255, 255}));
  EXPECT_EQ(status[16], 1u);  // the second was below 240 before the step
  EXPECT_EQ(status[17], 2u);
}

TEST_F(SlotTest, EachRevealStyleStepByStep) {
  Store("AB");
  Set(6, 2);
  // Group 256 cannot be a stored byte and stands for all groups. From 255, fifteen steps of 16
  // leave 15; the sixteenth would go below zero and is held at 0.
  env.Call(MsgSlotSetGroupVisible, 1u, 256u, 255u);
  std::vector<uint32_t> first;
  for (int step = 0; step < 16; ++step) {
    env.Call(MsgSlotRevealStep, 1u);
    first.push_back(Opacities()[0]);
    EXPECT_EQ(Get(5), step < 15 ? 3u : 4u) << step;  // the last step starts from 15
  }
  EXPECT_EQ(first.front(), 239u);
  EXPECT_EQ(first[14], 15u);
  EXPECT_EQ(first[15], 0u);

  struct Case {
    uint32_t style, before, after, status;
  } cases[] = {{0, 0, 0, 1}, {1, 0, 16, 1}, {1, 240, 255, 2}, {3, 7, 255, 2}, {4, 200, 0, 4}, {5, 77, 77, 9}};
  // The glyphs' times lie far ahead: only style 0 waits for them.
  Set(1, 0);
  Slot(1).reveal_time[0] = Slot(1).reveal_time[1] = 0xFFFFFF;
  for (const Case& c : cases) {
    // The known styles give 1, 2 or 4 here, so a 9 that remains shows the status was not written,
    // as with the unknown style 5.
    Set(5, 9);
    Set(6, c.style);
    env.Call(MsgSlotSetGroupVisible, 1u, 256u, c.before);
    env.Call(MsgSlotRevealStep, 1u);
    EXPECT_EQ(Opacities(), (std::vector<uint32_t>{c.after, c.after})) << c.style << " " << c.before;
    EXPECT_EQ(Get(5), c.status) << c.style;
  }
  env.Call(MsgSlotReset, 1u);
  Set(5, 9);
  env.Call(MsgSlotRevealStep, 1u);
  EXPECT_EQ(Get(5), 9u);  // an empty slot keeps its status
}

TEST_F(SlotTest, GroupsAreShownAndMovedAlone) {
  Store("AB", 3);
  Store("C", 5);
  MsgSlot& s = Slot(1);
  // Opacity is a byte, so 0x1C8 is cut to 0xC8.
  env.Call(MsgSlotSetGroupVisible, 1u, 3u, 0x1C8u);
  EXPECT_EQ(Opacities(), (std::vector<uint32_t>{0xC8, 0xC8, 0}));
  env.Call(MsgSlotSetGroupVisible, 1u, 256u, 7u);
  EXPECT_EQ(Opacities(), (std::vector<uint32_t>{7, 7, 7}));
  int16_t x0 = s.x[0], y2 = s.y[2];
  // Group 5 must stay where it is. In group 3, y goes from 0 to 40,000, which wraps to -25,536 in
  // 16 bits.
  env.Call(MsgSlotMoveGroup, 1u, 3u, uint32_t(-5), 40000u);
  EXPECT_EQ(s.x[0], int16_t(x0 - 5));
  EXPECT_EQ(s.y[0], int16_t(40000));  // 16-bit arithmetic
  EXPECT_EQ(s.y[2], y2);
  s.reveal_time[0] = 99;
  env.Call(MsgSlotClearRevealTimes, 1u);
  EXPECT_EQ(s.reveal_time[0], 0u);
}

}  // namespace
}  // namespace quarn::test
