// Sprite objects, the flash and flare layer and the scroll layers on the offscreen GL: the
// rectangles, texels and colour words each draws, from the draw log.
#include <array>

#include "tests/support/log_capture.h"
#include "tests/title/scene/fields/fields_draw_fixture.h"

namespace quarn::test {
namespace {

using rex::gpu::LoggedVertex;

// Sets a layer's script variables, draws it offscreen and compares the logged draws with expected
// rectangles, texels and colours. Sprite objects are compared with a second, direct draw, since a
// rotated quad can't be read back as a rectangle; the flash, flares and scroll pieces are compared
// as quads. The log gathers draws until it is cleared, so a test clears it before the draw it
// measures and copies what it needs before clearing again.
constexpr uint32_t kSheet = 32;

class LayersDrawTest : public FieldsDrawTest {
 protected:
  void SetUp() override {
    FieldsDrawTest::SetUp();
    env.Call(DrawSlotCreate, kSheet, 512u, 256u, 32u);
  }
  // Joins the vertices of the logged draws in drawing order, as copies, so the result outlives the
  // next Clear.
  std::vector<LoggedVertex> Vertices() {
    std::vector<LoggedVertex> out;
    for (auto* d : Calls("D3DDevice_DrawVerticesUP")) out.insert(out.end(), d->vertices.begin(), d->vertices.end());
    return out;
  }
};

// Each object draws what DrawSlotRotatedD draws with the arguments its variables make.
TEST_F(LayersDrawTest, SpriteObjectsAreRotatedCellsOfTheSheet) {
  struct Case {
    const char* name;
    int32_t x, y, angle, wf, hf, opacity, cell;
    // The expected arguments. The 512-texel sheet has 8 cells to a row, so cell 19 is column 3,
    // row 2, at (192, 128). Size factors are in thousandths and turn into 256ths, rounded towards
    // zero: 250 gives 64, -500 gives -128 and 1 gives 0. Of the angle just the low 16 bits stay,
    // so 65536 + 16384 is drawn as 16384.
    int32_t u, v, angle_drawn, sx, sy;
  };
  const Case cases[] = {
      {"own size", 300, 200, 0, 0, 0, 255, 0, 0, 0, 0, 256, 256},
      {"1000 is the own size too", 300, 200, 0, 1000, 1000, 255, 1, 64, 0, 0, 256, 256},
      {"a factor of 1 collapses", 300, 200, 0, 1, 2000, 255, 7, 448, 0, 0, 0, 512},
      {"a negative factor mirrors", 300, 200, 0, -500, 1000, 128, 8, 0, 64, 0, -128, 256},
      {"the angle's low half", -10, 700, 65536 + 16384, 500, 250, 300, 19, 192, 128, 16384, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t j = 3, v = 2900 + 10 * j;
    const int32_t words[] = {c.x, c.y, c.angle, c.wf, c.hf, c.opacity, c.cell};
    for (uint32_t k = 0; k < 7; ++k) SetVar(v + k, words[k]);
    Clear();
    // The argument is the offset of the object's first variable from 2900, not its index: object 3
    // is passed as 30.
    env.Call(SceneDrawSpriteObject, 10 * j);
    auto got = Vertices();
    Clear();
    // The position variables give the cell's centre, so half of its 64 texels is taken off for the
    // corner. The opacity goes through unchanged, even at 300.
    env.Call(DrawSlotRotatedD, kSheet, c.u, c.v, 64u, 64u, c.x - 32, c.y - 32, 0xFFFFFFu, c.opacity, 1u, c.angle_drawn,
             c.sx, c.sy);
    auto want = Vertices();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, want[i].x) << i;
      EXPECT_EQ(got[i].y, want[i].y) << i;
      EXPECT_EQ(got[i].tex[0], want[i].tex[0]) << i;
      EXPECT_EQ(got[i].diffuse, want[i].diffuse) << i;
    }
  }
  // Opacity 0 draws nothing; an offset past the eighth object is refused.
  SetVar(2905, 0);
  Clear();
  env.Call(SceneDrawSpriteObject, 0u);
  env.Call(SceneDrawSpriteObject, 300u);
  EXPECT_TRUE(Calls("D3DDevice_DrawVerticesUP").empty());
}

TEST_F(LayersDrawTest, FlashAndFlare) {
  // Writes the layer's eight variables from 3010: the light point, the second point, the flash
  // strength k, the flare colour, the alpha and a last word of 5. The second point defaults to
  // (900, 500).
  auto set = [&](int32_t a, int32_t k, int32_t x2 = 900, int32_t y2 = 500) {
    const int32_t words[] = {300, 200, x2, y2, k, 0x112233, a, 5};
    for (uint32_t i = 0; i < 8; ++i) SetVar(3010 + i, words[i]);
    Clear();
    env.Call(SceneDrawScreenFade);
  };
  set(200, 1000);
  auto fills = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(fills.size(), 9u);
  // The untextured vertex is 20 bytes against 36 for a textured one. Quads keeps the 36-byte draws
  // alone, which is why it returns eight of the nine.
  EXPECT_EQ(fills[0]->args[4], 20u);  // the untextured flash first
  EXPECT_EQ(fills[0]->vertices[0].diffuse, Argb(200, 0xFFFFFF));
  const uint32_t t = Texture(kSheet), c = 0x112233;
  // Ghosts are centred on the line from the light to the second point: at 15 % that is 300 + 90 =
  // 390 and 200 + 45 = 245, the middle of the fourth quad. They take half the layer's alpha, and
  // the last flare is centred on the second point itself.
  const LoggedQuad want[] = {
      {true, -100, -200, 700, 600, 64, 192, 64, 64, t, Argb(256, 0xFFFFFF)},  // p = 200,000: glow 256
      {true, 210, 110, 400, 300, 64, 192, 64, 64, t, Argb(200, 0xFFFFFF)},    // the core, 190 wide
      {true, 200, 100, 400, 300, 128, 192, 64, 64, t, Argb(200, 0xFFFFFF)},
      {true, 350, 205, 430, 285, 192, 192, 64, 64, t, Argb(100, c)},  // ghosts at 15, 35, 70, 92 %
      {true, 480, 275, 540, 335, 192, 192, 64, 64, t, Argb(100, c)},
      {true, 685, 375, 755, 445, 192, 192, 64, 64, t, Argb(100, c)},
      {true, 792, 416, 912, 536, 192, 192, 64, 64, t, Argb(100, c)},
      {true, 810, 410, 990, 590, 128, 192, 64, 64, t, Argb(200, c)},
  };
  auto quads = Quads(kSheet);
  ASSERT_EQ(quads.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(quads[i], want[i]) << i;

  struct Alphas {
    int32_t a, k;
    uint32_t flash, glow;
  };
  // With p = a * k, the flash is p / 1000 and the glow p / 700, capped at 256. For 255 x 700, p is
  // 178,500, giving 178 and 255; for 100 x 100 it is 10,000, giving 10 and 14. A strength of 0
  // still makes all nine draws, the first two with alpha 0.
  for (Alphas x : {Alphas{255, 700, 178, 255}, Alphas{100, 100, 10, 14}, Alphas{255, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << x.a << " x " << x.k);
    set(x.a, x.k);
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draws.size(), 9u);
    EXPECT_EQ(draws[0]->vertices[0].diffuse >> 24, x.flash);
    EXPECT_EQ(draws[1]->vertices[0].diffuse >> 24, x.glow);
    EXPECT_EQ(draws[2]->vertices[0].diffuse >> 24, uint32_t(x.a));  // the core keeps the layer's alpha
  }
  // Both points in one place: the ghosts sit on the light point.
  set(200, 1000, 300, 200);
  auto q = Quads(kSheet);
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ((q[i].left + q[i].right) / 2, 300) << i;
  set(0, 1000);
  // Unlike a strength of 0, a layer alpha of 0 skips the draws altogether.
  EXPECT_TRUE(Calls("D3DDevice_DrawVerticesUP").empty());
}

// Scroll layers: the visible pieces of the picture, each plain or stretched.
class ScrollDrawTest : public FieldsDrawTest {
 protected:
  // kLeft, kRight and kSmall are reached through variables 1800 to 1802, the first kind's picture
  // list. The second kind looks up its entries elsewhere, and the decoy's different texture would
  // show if it read the wrong variable.
  static constexpr uint32_t kLeft = 40, kRight = 41, kSmall = 42, kEntry1 = 43, kDecoy = 44;
  void SetUp() override {
    FieldsDrawTest::SetUp();
    env.Call(DrawSlotCreate, kLeft, 1280u, 720u, 32u);
    env.Call(DrawSlotCreate, kRight, 1280u, 720u, 32u);
    env.Call(DrawSlotCreate, kSmall, 300u, 200u, 32u);
    env.Call(DrawSlotCreate, kEntry1, 64u, 64u, 32u);
    env.Call(DrawSlotCreate, kDecoy, 64u, 64u, 32u);
    SetVar(1800, kLeft);
    SetVar(1801, kRight);
    SetVar(1802, kSmall);
    SetVar(1851, kEntry1);
    SetVar(1853, kDecoy);
  }
  // Layer record: mode, t1, t2, source, destination, alpha, picture height (kind B).
  void Layer(uint32_t vars, uint32_t mode, uint32_t t1, uint32_t t2, std::array<int32_t, 4> src,
             std::array<int32_t, 4> dst, int32_t alpha = 200, int32_t height = 0) {
    // Mode 2 with textures 0 and 1, for example, packs to 0xAA020001.
    SetVar(vars, int32_t(0xAA000000u | mode << 16 | t1 << 8 | t2));  // the top byte is not read
    for (uint32_t i = 0; i < 4; ++i) {
      // Source and destination are each x, y, width and height, in words 1 to 4 and 5 to 8.
      SetVar(vars + 1 + i, src[i]);
      SetVar(vars + 5 + i, dst[i]);
    }
    SetVar(vars + 9, alpha);
    SetVar(vars + 11, height);
  }
  std::vector<LoggedQuad> DrawA(uint32_t k, uint32_t slot) {
    Clear();
    env.Call(SceneDrawScrollLayerA, k);
    // The slot serves only to turn texture coordinates into texels. Each quad keeps the texture it
    // was really drawn with, so pieces from kRight can be read through kLeft, which has the same
    // size.
    return Quads(slot);
  }
};

TEST_F(ScrollDrawTest, FirstKindCutsItsPictureIntoVisiblePieces) {
  const uint32_t l = Texture(kLeft), r = Texture(kRight), white = Argb(200, 0xFFFFFF);
  struct Case {
    const char* name;
    uint32_t mode, t1, t2;
    std::array<int32_t, 4> src, dst;
    std::vector<LoggedQuad> want;  // texels counted in kLeft's 2048 x 1024
  };
  // A cut in the source is carried to the destination at the layer's scale. Source -100 with width
  // 400 drawn 800 wide doubles, so the 100 missing texels leave 200 pixels empty and 300 texels
  // fill 200 to 800. At a seam, source 1000 to 1560 gives 280 texels up to 1280 and 280 more from
  // texel 0 of the other texture. A piece is plain when its two sizes agree.
  const Case cases[] = {
      {"one whole texture",
       1,
       0,
       1,
       {0, 0, 1280, 720},
       {0, 0, 1280, 720},
       {{false, 0, 0, 1280, 720, 0, 0, 1280, 720, l, white}}},
      {"a source left of the picture moves its part right",
       1,
       0,
       1,
       {-100, 0, 400, 200},
       {0, 0, 800, 400},
       {{true, 200, 0, 800, 400, 0, 0, 300, 200, l, white}}},
      {"across the seam of two side by side",
       2,
       0,
       1,
       {1000, 0, 560, 720},
       {0, 0, 560, 720},
       {{false, 0, 0, 280, 720, 1000, 0, 280, 720, l, white}, {false, 280, 0, 560, 720, 0, 0, 280, 720, r, white}}},
      {"wholly in the right texture",
       2,
       0,
       1,
       {1300, 10, 100, 100},
       {5, 5, 200, 100},
       {{true, 5, 5, 205, 105, 20, 10, 100, 100, r, white}}},
      {"across the seam of two one above the other",
       3,
       0,
       1,
       {0, 600, 100, 240},
       {0, 0, 100, 240},
       {{false, 0, 0, 100, 120, 0, 600, 100, 120, l, white}, {false, 0, 120, 100, 240, 0, 0, 100, 120, r, white}}},
      {"shortened past the picture's end",
       1,
       0,
       1,
       {1200, 0, 160, 100},
       {0, 0, 320, 200},
       {{true, 0, 0, 160, 200, 1200, 0, 80, 100, l, white}}},
      {"mode 4", 4, 0, 1, {0, 0, 100, 100}, {0, 0, 100, 100}, {}},
      {"a source of no width", 1, 0, 1, {0, 0, 0, 100}, {0, 0, 100, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer(3050, c.mode, c.t1, c.t2, c.src, c.dst);
    auto got = DrawA(1, kLeft);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.want[i]) << i;
  }
  // The destination is tested against the picture's size, not the screen's: t1's 300 x 200.
  Layer(3030, 1, 2, 0, {0, 0, 100, 100}, {300, 0, 100, 100});
  EXPECT_TRUE(DrawA(0, kSmall).empty());
  Layer(3030, 1, 2, 0, {0, 0, 100, 100}, {299, 0, 100, 100});
  EXPECT_EQ(DrawA(0, kSmall).size(), 1u);
  Layer(3030, 1, 2, 0, {0, 0, 100, 100}, {0, 0, 100, 100}, 0);
  EXPECT_TRUE(DrawA(0, kSmall).empty());
  Layer(3030, 1, 2, 0, {0, 0, 100, 100}, {0, 0, 100, 100});
  // Layer 1 reads the record at 3050, which still holds the last case's source of no width, so it
  // draws nothing although layer 0 is now drawable.
  EXPECT_TRUE(DrawA(1, kSmall).empty()) << "k = 1 is the other layer";
}

// The picture counts as 1280 wide whatever the entry's texture measures: with a 64-texel texture,
// source 1200 to 1360 is still cut at 1280 into two 80-texel pieces. The height comes from the
// record, and zero or less draws nothing.
TEST_F(ScrollDrawTest, SecondKindIsAFixedWidthPictureOfPictureEntries) {
  // t1 = 1 is picture entry 1, whose slot is in variable 1851 (1853 is another variable).
  Layer(3090, 2, 1, 1, {1200, 0, 160, 64}, {0, 0, 160, 64}, 255, 64);
  Clear();
  // An index of 7 still draws the second record, at 3090; index 0 takes the one at 3070.
  env.Call(SceneDrawScrollLayerB, 7u);
  const uint32_t t = Texture(kEntry1), white = Argb(255, 0xFFFFFF);
  auto got = Quads(kEntry1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (LoggedQuad{false, 0, 0, 80, 64, 1200, 0, 80, 64, t, white}));
  EXPECT_EQ(got[1], (LoggedQuad{false, 80, 0, 160, 64, 0, 0, 80, 64, t, white}));
  for (int32_t h : {0, -5}) {
    Layer(3070, 1, 1, 0, {0, 0, 64, 64}, {0, 0, 64, 64}, 255, h);
    Clear();
    env.Call(SceneDrawScrollLayerB, 0u);
    EXPECT_TRUE(Calls("D3DDevice_DrawVerticesUP").empty()) << h;
  }
}

TEST_F(ScrollDrawTest, PiecesDrawPlainOnlyAtTheirOwnSize) {
  const uint32_t t = Texture(kRight);
  Clear();
  env.Call(SceneDrawScrollPieceA, 1, 8, 4, 64, 32, 10, 20, 64, 32, 300);
  // One pixel more in height than the source is enough to switch to the stretched draw. The alpha
  // of 300 is capped at 255 in both.
  env.Call(SceneDrawScrollPieceA, 1, 8, 4, 64, 32, 10, 20, 64, 33, 300);
  auto got = Quads(kRight);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (LoggedQuad{false, 10, 20, 74, 52, 8, 4, 64, 32, t, Argb(255, 0xFFFFFF)}));
  EXPECT_EQ(got[1], (LoggedQuad{true, 10, 20, 74, 53, 8, 4, 64, 32, t, Argb(255, 0xFFFFFF)}));
  Clear();
  // Both sizes are 0 and so agree, which selects the plain draw. A layer differs here: it drops a
  // source of no width before drawing a piece.
  env.Call(SceneDrawScrollPieceB, 1, 0, 0, 0, 0, 10, 20, 0, 0, 100);
  auto empty = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(empty.size(), 1u) << "a piece of no size still makes its plain draw";
  EXPECT_EQ(empty[0]->state.textures[0], Texture(kEntry1));
  EXPECT_EQ(empty[0]->vertices[1].x, empty[0]->vertices[0].x);
}

// Indices and slots come from script variables: one that names nothing draws nothing.
TEST_F(ScrollDrawTest, IndicesAndSlotsOutOfRange) {
  LogCapture log("scene");
  Clear();
  // The indices 8 and -1 lie just outside the two lists, one past the end and one before the
  // start, and both must be refused before a variable is read as a slot.
  env.Call(SceneDrawScrollPieceB, 8, 0, 0, 64, 64, 0, 0, 64, 64, 100);
  env.Call(SceneDrawScrollPieceA, -1, 0, 0, 64, 64, 0, 0, 64, 64, 100);
  Layer(3030, 1, 9, 0, {0, 0, 64, 64}, {0, 0, 64, 64});
  env.Call(SceneDrawScrollLayerA, 0u);
  // Here the picture index is valid but the slot stored under it is not, so the slot needs its own
  // check after the index has passed.
  SetVar(1800, 500);
  Layer(3030, 1, 0, 0, {0, 0, 64, 64}, {0, 0, 64, 64});
  env.Call(SceneDrawScrollLayerA, 0u);
  EXPECT_TRUE(Calls("D3DDevice_DrawVerticesUP").empty());
  EXPECT_TRUE(log.Contains("names no picture"));
  EXPECT_TRUE(log.Contains("texture slot 500 does not exist"));
}

}  // namespace
}  // namespace quarn::test
