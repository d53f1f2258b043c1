// Drawing message slots on the gl plug-in with the test data's glyph sheet loaded into slot 29: the quads
// MsgSlotDraw submits, and read-back pictures of laid-out text.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "tests/support/game_files.h"
#include "tests/title/render2d/draw_fixture.h"
#include "tests/title/text/text_fixture.h"
#include "title/sound/loader.h"
#include "tools/quarn_data/image_codec.h"

namespace quarn::test {
namespace {

// The same number names the slot that SetUp creates and loads and that DrawSlot binds and hands to
// MsgSlotDraw.
constexpr uint32_t kSheet = 29;

// A test first loads a layout record, then fills a message slot, with Show or call by call.
// DrawSlot then leaves the slot's quads in the draw log and its pixels for Screen.
class SlotDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(MsgInit);
    // The sheet from the test data's bank 0 (entry 3) through the sound manager's loader, a step
    // a frame, as the game loads it into slot 29.
    files = std::make_unique<GameFiles>(env, QUARN_TEST_DATA);
    GameFiles::AllocSoundBuffers(env);
    env.Call(SoundLoadBanks);
    env.Call(DrawSlotCreate, kSheet, 2048u, 256u, 32u);
    env.Call(DrawImageLoadStart, kSheet, 0u, 3u);
    uint32_t loaded = 0;
    // Any non-zero result ends the loop, but the assertion below accepts only 1. A load still at 0
    // after 20000 steps, some 20 seconds or more of sleeping, fails there too.
    for (int frame = 0; frame < 20000 && loaded == 0; ++frame) {  // a frame a millisecond, as the file worker takes
      if (frame) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      loaded = env.Call(DrawImageLoadUpdate);
    }
    ASSERT_EQ(loaded, 1u);
  }
  // Returns the guest address of the encoded text in a new heap block that nothing here frees.
  uint32_t Text(std::string_view msg) {
    auto r = script_asm::EncodeText(msg);
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    uint32_t a = env.heap().Alloc(uint32_t(r.file.size()), true);
    std::memcpy(rex::GuestHost(base, a), r.file.data(), r.file.size());
    return a;
  }
  void Layout(uint32_t n, const std::vector<std::pair<int, int>>& fields) { LoadMsgLayout(env, n, fields); }
  // The main window's road: parse, classify, break, time, place, store into slot 0.
  void Show(std::string_view msg, uint32_t box) {
    env.Call(MsgSlotReset, 0u);
    // The parse returns the count of reveal steps, each worth 1536 units of time: two plain glyphs
    // give 2 * 1536 = 3072. The same total goes to the timing and to the slot's parameter 2.
    uint32_t steps = env.Call(MsgParseText, Text(msg), 0u, 0u);
    env.Call(MsgClassifyChars, 1u);
    // Turns the classes just written into line ends (class 7), so it must follow MsgClassifyChars
    // and come before the glyphs are placed.
    env.Call(MsgBreakLines, box);
    env.Call(MsgRevealTiming, steps * 1536);
    env.Call(MsgPlaceMainText, 0u, 0u);
    env.Call(MsgSlotStoreGlyphs, 0u, 0u);
    env.Call(MsgSlotSetParam, 0u, 2u, steps * 1536);
  }
  void DrawSlot(uint32_t slot, uint32_t alpha) {
    env.Call(DrawFrameBegin, 1u);
    env.Call(DrawBindSlotShader, kSheet);
    // Cleared after the frame and shader calls, so the log holds only what MsgSlotDraw submits and
    // its quads can be counted exactly.
    gfx->draw_log()->Clear();
    env.Call(MsgSlotDraw, kSheet, slot, alpha);
  }
  MsgSlot& Slot(uint32_t n) { return rex::GuestRef<MsgSlot>(base, env.Read32(gMsgSlots) + sizeof(MsgSlot) * n); }

  std::unique_ptr<GameFiles> files;
};

TEST_F(SlotDrawTest, ShadowsFirstThenEveryGlyphWithItsOpacity) {
  Layout(8, {{10, 1000}});
  env.Call(MsgParseText, Text("A{attr 29}B"), 2u, 0u);  // attribute 29 has no shadow
  env.Call(MsgClassifyChars, 1u);
  env.Call(MsgPlaceText, 8u);
  env.Call(MsgSlotStoreGlyphs, 2u, 0u);
  MsgSlot& s = Slot(2);
  ASSERT_EQ(s.glyph_count, 2u);
  // Set by hand, so no reveal has to run. The alphas expected below are opacity * alpha / 256
  // rounded down: 128 * 255 / 256 gives 127 (0x7F), and 255 * 255 / 256 gives 254 (0xFE).
  s.opacity[0] = 128;
  s.opacity[1] = 255;
  int32_t x0 = s.x[0], y0 = s.y[0], x1 = s.x[1];
  DrawSlot(2, 255);
  auto quads = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(quads.size(), 4u);
  struct Want {
    float x, y;
    uint32_t argb;
    uint16_t glyph;
  } want[] = {
      {float(x0 - 1), float(y0 - 1), 0x7F202020, G('A')},
      {float(x0 + 1), float(y0 + 1), 0x7F202020, G('A')},
      {float(x0), float(y0), 0x7FFFFFFF, G('A')},
      {float(x1), float(y0), 0xFE80C0FF, G('B')},
  };
  for (size_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const auto& v = quads[q]->vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].x, want[q].x);
    EXPECT_EQ(v[0].y, want[q].y);
    EXPECT_EQ(v[3].x - v[0].x, float(q < 3 ? s.width[0] : s.width[1]));
    EXPECT_EQ(v[3].y - v[0].y, 32.0f);
    EXPECT_EQ(v[0].diffuse, want[q].argb);
    // The glyph's cell less a texel a side.
    EXPECT_EQ(v[0].tex[0][0] * 2048, float((want[q].glyph & 63) * 32 + 1));
    // A row of the sheet holds 64 cells of 32 texels. 'A' is glyph 77: column 77 & 63 = 13 and row
    // 77 >> 6 = 1, so its quad starts at texel 13 * 32 + 1 = 417 across and 33 down.
    EXPECT_EQ(v[0].tex[0][1] * 256, float((want[q].glyph >> 6) * 32 + 1));
    EXPECT_EQ(v[3].tex[0][1] * 256, float((want[q].glyph >> 6) * 32 + 31));
  }

  for (int32_t alpha : {0, -5}) {  // below 0 counts as 0
    // A draw alpha of 0 still submits all four quads; the shadows are dropped only for a glyph
    // whose own opacity is 0.
    DrawSlot(2, uint32_t(alpha));
    quads = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(quads.size(), 4u);
    for (auto* q : quads) EXPECT_EQ(q->vertices[0].diffuse >> 24, 0u) << alpha;
  }
  s.opacity[0] = 0;  // no shadow for an invisible glyph, but its quad
  DrawSlot(2, 255);
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").size(), 2u);
  DrawSlot(3, 255);
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").size(), 0u);
}

// Compares the screen with a reference picture (QUARN_UPDATE_REFERENCES=1 writes it instead).
void ExpectLikeReference(const std::vector<uint32_t>& screen, const std::string& name) {
  std::string path = std::string(QUARN_SOURCE_DIR) + "/tests/title/text/reference/" + name + ".png";
  std::string error;
  // Only the variable's presence counts, so an empty value writes the picture too.
  if (std::getenv("QUARN_UPDATE_REFERENCES")) {
    tools::Picture p{1280, 720, std::vector<uint8_t>(1280 * 720 * 4)};
    for (size_t i = 0; i < screen.size(); ++i) {
      p.rgba[4 * i] = uint8_t(screen[i] >> 16), p.rgba[4 * i + 1] = uint8_t(screen[i] >> 8);
      p.rgba[4 * i + 2] = uint8_t(screen[i]), p.rgba[4 * i + 3] = 255;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(tools::WritePng(path, p, &error)) << error;
    // Returns from this function and marks the test skipped, so a run that writes the picture does
    // not pass as a comparison.
    GTEST_SKIP() << "wrote " << path;
  }
  auto ref = tools::ReadPng(path, &error);
  ASSERT_TRUE(ref) << error;
  ASSERT_EQ(ref->width * ref->height, screen.size());
  size_t off = 0, lit = 0;
  for (size_t i = 0; i < screen.size(); ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      int a = int(screen[i] >> (16 - 8 * c) & 0xFF), b = ref->rgba[4 * i + c];
      worst = std::max(worst, std::abs(a - b));
    }
    // A pixel is off when its worst channel differs by more than 32. Every pixel is compared, so
    // ink where the reference is black counts as well.
    off += worst > 32;
    lit += ref->rgba[4 * i] + ref->rgba[4 * i + 1] + ref->rgba[4 * i + 2] > 0;
  }
  // Without this a black screen would match a black reference, with 0 pixels off and 0 allowed.
  EXPECT_GT(lit, 1000u) << "the reference shows text";
  EXPECT_LE(off, lit / 100) << off << " of " << lit << " lit pixels differ";
}

TEST_F(SlotDrawTest, LinesWithANameRubyAndASqueezeLookAsTheyShould) {
  Layout(0, {{2, 100},
             {3, 500},
             {4, 0},
             {5, 120},
             {6, 0},
             {7, -44},
             {8, 32},
             {9, 32},
             {10, 400},
             {16, 16},
             {17, 16},
             {18, 8},
             {19, 2},
             {20, 0}});
  // The first list holds what may not begin a line, the second what may not end one. Show
  // classifies the characters, so both must be set before it.
  env.Call(MsgSetBreakCharLists, Text("!,.”"), Text("“"));  // the '!' hangs on its word's line
  Show(
      "{name}Alice Liddell{/name}“Look up at {ruby}the sky{rt}up there{/ruby}!”{br}"
      "{attr 29}Supercalifragilisticexpialidocious!",
      400);
  env.Call(MsgSlotSetGroupVisible, 0u, 256u, 255u);
  DrawSlot(0, 255);
  ExpectLikeReference(Screen(), "main_window");
}

TEST_F(SlotDrawTest, ATimedRevealShowsGlyphsLeftToRightFrameByFrame) {
  Layout(0, {{2, 100}, {3, 300}, {10, 1000}, {17, 32}});
  Show("Hello there", 1000);
  MsgSlot& s = Slot(0);
  uint32_t n = s.glyph_count;
  ASSERT_EQ(n, 11u);
  // Ink of glyph k: the brightest pixel of its rectangle.
  auto ink = [&](const std::vector<uint32_t>& screen, uint32_t k) {
    uint32_t best = 0;
    for (int y = s.y[k]; y < s.y[k] + s.height[k]; ++y) {
      for (int x = s.x[k]; x < s.x[k] + s.width[k]; ++x) best = std::max(best, screen[size_t(y) * 1280 + x] & 0xFF);
    }
    return best;
  };
  env.Call(MsgSlotSetParam, 0u, 6u, 0u);
  uint32_t shownBefore = 0;
  for (uint32_t frame = 0; frame < n + 20; ++frame) {
    env.Call(MsgSlotRevealStep, 0u);
    DrawSlot(0, 255);
    auto screen = Screen();
    uint32_t shown = 0;
    while (shown < n && (ink(screen, shown) > 0 || s.glyph_column[shown] == 0)) ++shown;  // the space has none
    // Glyph `shown` is the first one found dark, so the check starts behind it: no later glyph may
    // light up before its turn.
    for (uint32_t k = shown + 1; k < n; ++k) {
      if (s.glyph_column[k] != 0) {
        EXPECT_EQ(ink(screen, k), 0u) << "frame " << frame << " glyph " << k;
      }
    }
    EXPECT_GE(shown, shownBefore) << frame;
    // At frame 4 the five glyphs of "Hello" may be lit, and the space, which has no ink to wait
    // for, counts at once: 6, just the limit of 4 + 2.
    EXPECT_LE(shown, frame + 2) << frame;  // one glyph a frame (and the space after a word)
    shownBefore = shown;
    // One step's worth of time, the 1536 that Show gave each step, and only after the frame is
    // drawn and measured.
    env.Call(MsgSlotAdvanceShown, 0u, 1536u);
  }
  EXPECT_EQ(shownBefore, n);
  EXPECT_EQ(env.Call(MsgSlotGetParam, 0u, 5u).u32(), 2u);
}

}  // namespace
}  // namespace quarn::test
