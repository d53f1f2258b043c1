// The gallery frame on the gl plug-in: which layers each phase draws, the cursor's place, the
// viewer's tiles and mask, and the split of a tall picture between two textures.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/title/render2d/draw_fixture.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/screens/gallery/gallery.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {
namespace {

class GalleryDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    // The scene's work buffer, which its start-up would allocate.
    env.Write32(gSceneVertexWork, env.heap().Alloc(kSceneWorkBufferBytes, true));
    for (uint32_t s : {0u, 1u, 2u, 3u, 6u, 29u, 33u}) env.Call(DrawSlotCreate, s, 2048u, 1024u, 32u);
    env.Call(SceneMapViewReset);  // the image's cells: 0..3 filled in the first row
    gfx->draw_log()->Clear();
  }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  // The draws after the backdrop's (`backdrop_` of them, counted by Frame).
  std::vector<const rex::gpu::DrawLogEntry*> Draws() {
    auto all = Calls("D3DDevice_DrawVerticesUP");
    all.erase(all.begin(), all.begin() + std::min(backdrop_, all.size()));
    return all;
  }
  // Draws whose first vertex has this colour: white tiles and rectangles, or the black mask;
  // the captions' glyphs (from the font sheet) are not counted.
  size_t Count(uint32_t colour_rgb) {
    size_t n = 0;
    uint32_t font = uint32_t(Slot(29).texture);
    for (auto* d : Draws()) {
      n += !d->vertices.empty() && (d->vertices[0].diffuse & 0xFFFFFF) == colour_rgb && d->state.textures[0] != font;
    }
    return n;
  }
  void Frame(uint32_t v, uint32_t mode, uint32_t alpha = 255) {
    SetVar(1903, v);
    env.Write32(gGalleryMode, mode);
    backdrop_ = 0;
    gfx->draw_log()->Clear();
    env.Call(ScreenBackdrop, alpha);
    backdrop_ = Calls("D3DDevice_DrawVerticesUP").size();
    gfx->draw_log()->Clear();
    env.Call(ScreenEffectFrame, alpha);
  }
  size_t backdrop_ = 0;
  // The alpha byte of the first rectangle from sheet 33 with this texel origin, -1 when none.
  int AlphaOf(uint32_t u, uint32_t v) {
    for (auto* d : Draws()) {
      if (d->vertices.empty() || d->state.textures[0] != uint32_t(Slot(33).texture)) continue;
      if (d->vertices[0].tex[0][0] == u / 2048.0f && d->vertices[0].tex[0][1] == v / 1024.0f) {
        return int(d->vertices[0].diffuse >> 24);
      }
    }
    return -1;
  }
  void SetPicture(bool current, uint32_t kind, uint32_t w, uint32_t h) {
    rex::GuestWrite16(base, (current ? gGalleryKindCurrent : gGalleryKindIncoming).addr, uint16_t(kind));
    rex::GuestWrite16(base, (current ? gGalleryWidthCurrent : gGalleryWidthIncoming).addr, uint16_t(w));
    rex::GuestWrite16(base, (current ? gGalleryHeightCurrent : gGalleryHeightIncoming).addr, uint16_t(h));
    env.Write32((current ? gGalleryZoomCurrent : gGalleryZoomIncoming).addr, 1000);
    env.Write32((current ? gGalleryCentreXCurrent : gGalleryCentreXIncoming).addr, w / 2);
    env.Write32((current ? gGalleryCentreYCurrent : gGalleryCentreYIncoming).addr, h / 2);
  }
};

TEST_F(GalleryDrawTest, PhasesDrawTheirLayers) {
  // The image's first three rows hold nine cells, none seen: a frame and a placeholder each;
  // the cursor is four quarters, then the scroll bar's track and thumb.
  SetPicture(true, 0, 300, 100);
  SetPicture(false, 0, 300, 100);
  struct Case {
    const char* name;
    uint32_t v, mode;
    bool grid, cursor;
    size_t pictures;  // pictures rendered (2 tiles each)
  };
  const Case cases[] = {
      {"before the fade-in", 47, 0, false, false, 0},
      {"after the fade-out", 1016, 3, false, false, 0},
      {"fade-in start: the grid at opacity 0", 48, 2, false, false, 1},
      {"shown, cursor still hidden", 64, 0, true, false, 0},
      {"choosing", 80, 0, true, true, 0},
      {"opening", 80, 2, true, true, 1},
      {"viewing", 80, 3, false, false, 1},
      {"changing", 80, 4, false, false, 2},
      {"closing", 80, 5, true, true, 1},
      {"opening asked", 80, 6, true, true, 0},
      {"change asked", 80, 7, false, false, 1},
      {"no such phase", 80, 8, false, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t blink = env.Read32(gGalleryBlink);
    Frame(c.v, c.mode);
    EXPECT_EQ(env.Read32(gGalleryBlink), c.v < 48 || c.v > 1015 ? blink : (blink + 1) & 63) << c.name;
    size_t white = Count(0xFFFFFF);
    size_t want = (c.grid ? 18 : 0) + (c.cursor ? 6 : 0) + 2 * c.pictures;
    EXPECT_EQ(white, want) << c.name;
  }
}

TEST_F(GalleryDrawTest, CursorSitsOnItsCellAndPulses) {
  env.Write32(gGalleryCursor, 11);
  env.Write32(gGalleryTop, 45);
  env.Write32(gGalleryBlink, 0);
  Frame(80, 0);
  // Four quarters: the first at (931 - 2, 497 - 2), half a pixel before the pixel centres.
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 6u);  // rows 45..47 hold no cells
  EXPECT_FLOAT_EQ(draws[0]->vertices[0].x, 928.5f);
  EXPECT_FLOAT_EQ(draws[0]->vertices[0].y, 494.5f);
  EXPECT_FLOAT_EQ(draws[5]->vertices[0].y, 601.5f);  // the thumb at row 45
  env.Write32(gGalleryBlink, 15);
  Frame(80, 0);
  EXPECT_EQ(Draws().size(), 3u);  // the whole cursor, track and thumb
  // v = 72: the cursor at half the opacity.
  Frame(72, 0);
  EXPECT_EQ(Draws()[0]->vertices[0].diffuse >> 24, 127u);
  // A cursor past the 12 cells in view would sit below the grid: none is drawn, the bar is.
  for (uint32_t cursor : {12u, 15u, 0xFFFFFFFFu}) {
    for (uint32_t blink : {0u, 15u}) {
      env.Write32(gGalleryCursor, cursor);
      env.Write32(gGalleryBlink, blink);
      Frame(80, 0);
      EXPECT_EQ(Draws().size(), 2u) << cursor << " blink " << blink;
    }
  }
}

// Opacities are script values: their products wrap at 32 bits as the title's do (alpha bytes as
// the rectangle draw keeps them: 255 above 255, the low 8 bits of a negative value).
TEST_F(GalleryDrawTest, OpacityProductsWrapForLargeOpacities) {
  struct Case {
    uint32_t v, alpha;
    int grid, cursor;  // alpha bytes, -1: not drawn
  };
  const Case cases[] = {
      {72, 200, 200, 100},         // no wrap: the cursor at half
      {80, 0x00800001, 255, 1},    // 256 x a passes 2^31
      {72, 0x010000A0, 255, 80},   // 128 x a
      {56, 0x10000010, 8, -1},     // fading in: 8 x a, kept to 24 bits
      {1008, 0x10000030, 24, 48},  // fading out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " " << std::hex << c.alpha);
    env.Write32(gGalleryTop, 0);
    env.Write32(gGalleryCursor, 5);
    env.Write32(gGalleryBlink, 15);  // the whole cursor
    Frame(c.v, 0, c.alpha);
    EXPECT_EQ(AlphaOf(781, 721), c.grid) << "a locked cell";
    EXPECT_EQ(AlphaOf(1041, 721), c.cursor);
    EXPECT_EQ(AlphaOf(1641, 1), c.cursor) << "the scroll bar";
  }
}

TEST_F(GalleryDrawTest, RendererTilesMaskAndSplits) {
  // 300 x 100 centred at zoom 1000: two tiles (256 and 44 wide) and the mask bands above,
  // below, left and right and in the corners, twice (around the rectangle and the tiles).
  env.Call(ScreenEffectRender, 0u, 256u, 0u, 300u, 100u, 150, 50, 1000u, 0u, 0u);
  EXPECT_EQ(Count(0xFFFFFF), 2u);
  EXPECT_EQ(Count(0), 16u);
  auto tiles = Draws();
  uint32_t alpha = 0;
  for (auto* d : tiles) {
    if ((d->vertices[0].diffuse & 0xFFFFFF) == 0xFFFFFF) alpha = d->vertices[0].diffuse >> 24;
  }
  EXPECT_EQ(alpha, 255u);  // opacity 256 draws as 255
  gfx->draw_log()->Clear();

  // Kind 3, 1040 high: two textures, the lower read from texel row 8 for picture row 520.
  env.Call(ScreenEffectRender, 1u, 200u, 3u, 2048u, 1040u, 1024, 520, 500u, 0u, 0u);
  std::vector<float> lower_v;
  for (auto* d : Draws()) {
    if ((d->vertices[0].diffuse & 0xFFFFFF) != 0xFFFFFF) continue;
    if (d->state.textures[0] == uint32_t(Slot(3).texture)) lower_v.push_back(d->vertices[0].tex[0][1]);
  }
  ASSERT_EQ(lower_v.size(), 8u * 3u);  // 8 columns by 3 rows of 256 (520 rows)
  EXPECT_FLOAT_EQ(lower_v[0], 8.0f / 1024.0f);
  gfx->draw_log()->Clear();

  // Kind 3 no higher than 1024 uses one texture; kinds 2 and 255 draw nothing, not even the mask.
  env.Call(ScreenEffectRender, 0u, 255u, 3u, 512u, 1024u, 256, 512, 1000u, 0u, 0u);
  EXPECT_EQ(Count(0xFFFFFF), 2u * 4u);
  for (uint32_t kind : {2u, 255u}) {
    gfx->draw_log()->Clear();
    env.Call(ScreenEffectRender, 0u, 255u, kind, 300u, 100u, 150, 50, 1000u, 0u, 0u);
    EXPECT_TRUE(Draws().empty()) << kind;
  }
}

TEST_F(GalleryDrawTest, SoundListShowsTheElapsedTime) {
  env.Call(ScreenSoundListOpen);
  SetVar(1903, 80);
  env.Call(ScreenSoundListFrame, 255u);
  size_t idle = Draws().size();
  env.Write32(gSoundListActive, 1);
  env.Write32(gSoundListTimed, 2);
  env.Write32(gSoundListFrames, 60 * (3600 * 101 + 62));  // 101 h 1 min 2 s: shows 01:01:02
  gfx->draw_log()->Clear();
  env.Call(ScreenSoundListFrame, 255u);
  // The playing title and the eight characters of the time come on top.
  EXPECT_EQ(Draws().size(), idle + 1 + 8);
  gfx->draw_log()->Clear();
  env.Call(ScreenSoundListFrame, 0u);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(GalleryDrawTest, SoundListOpacityProductsWrapForLargeOpacities) {
  struct Case {
    uint32_t t, alpha;
    int content, bar;  // alpha bytes of the mode sign and the scroll bar's track
  };
  const Case cases[] = {
      {72, 200, 200, 100},
      {72, 0x010000A0, 255, 80},
      {56, 0x10000010, 8, 0},
      {1008, 0x10000030, 24, 24},
  };
  env.Call(ScreenSoundListOpen);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " " << std::hex << c.alpha);
    SetVar(1903, c.t);
    env.Call(ScreenBackdrop, c.alpha);
    backdrop_ = Calls("D3DDevice_DrawVerticesUP").size();
    env.Call(ScreenSoundListFrame, c.alpha);
    EXPECT_EQ(AlphaOf(1, 721), c.content);
    EXPECT_EQ(AlphaOf(1281, 1), c.bar);
    gfx->draw_log()->Clear();
  }
  // The elapsed time at three quarters: 3 x a wraps to 0x200.
  env.Write32(gSoundListActive, 1);
  env.Write32(gSoundListTimed, 2);
  SetVar(1903, 80);
  env.Call(ScreenSoundListFrame, 0x55555600u);
  uint32_t font = uint32_t(Slot(29).texture);
  size_t glyphs = 0;
  for (auto* d : Calls("D3DDevice_DrawVerticesUP")) {
    if (d->state.textures[0] != font) continue;
    ++glyphs;
    EXPECT_EQ(d->vertices[0].diffuse >> 24, 0x80u);
  }
  EXPECT_EQ(glyphs, 8u);
}

}  // namespace
}  // namespace quarn::test
