// The warp grid and its batch, and the rotated sprites: piece counts, strips, positions,
// texture steps and colour words in the draw log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "rex/gpu/d3d.h"
#include "rex/gpu/vector_math.h"
#include "tests/support/log_capture.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"

namespace quarn::test {
namespace {

using rex::gpu::LoggedVertex;

// Fixture that reads the warp's tables straight from guest memory and collects the vertices of the
// logged strips, so the tests can recompute positions and compare them with what was drawn.
class RotatedTest : public DrawTest {
 protected:
  float F(uint32_t addr) { return rex::GuestReadF32(base, addr); }
  // The grid is stored by column: 37 points of 4 bytes make 148 bytes for each i. i runs from 0 to
  // 64 across and j from 0 to 36 down.
  float GridX(uint32_t i, uint32_t j) { return F(gDrawWarpGridX + 148 * i + 4 * j); }
  float GridY(uint32_t i, uint32_t j) { return F(gDrawWarpGridY + 148 * i + 4 * j); }
  int32_t Curve(uint32_t k) { return int32_t(env.Read32(gDrawWarpCurve + 4 * k)); }
  // The keys are stored the other way round, by row, with 33 to a row. They cover only one
  // quadrant of the grid.
  int32_t Key(uint32_t i, uint32_t j) { return int32_t(env.Read32(gDrawWarpKeys + 4 * (33 * j + i))); }
  // Copies the vertices of every logged draw, in draw order, and checks on the way that each one
  // is a triangle strip.
  std::vector<std::vector<LoggedVertex>> Strips() {
    std::vector<std::vector<LoggedVertex>> out;
    for (auto* d : Calls("D3DDevice_DrawVerticesUP")) {
      EXPECT_EQ(d->primitive, rex::gpu::kTriangleStrip);
      out.push_back(d->vertices);
    }
    return out;
  }
};

TEST_F(RotatedTest, CurveValueLooksUpTheNearestHundredthOfTheKey) {
  struct Case {
    int32_t a, b, c;
    int32_t entry;  // -1: the result is 0 without the table
  };
  // The entry is (64 * a + b / 2) / b, cut towards zero. Key 149 of 6400 gives 12736 / 6400, entry
  // 1; key 150 gives 12800 / 6400, entry 2. A key that reaches the range gives 0 without a lookup,
  // and -149 still rounds to entry 0.
  for (const Case& k : {Case{0, 6400, 3600, 0}, Case{0, 6400, -7200, 0}, Case{6399, 6400, 3600, 64},
                        Case{6400, 6400, 3600, -1}, Case{7000, 6400, 3600, -1}, Case{149, 6400, 1800, 1},
                        Case{150, 6400, 1800, 2}, Case{3249, 6400, 100000, 32}, Case{-149, 6400, 3600, 0}}) {
    // The curve value is a fraction of 3600 applied to c, and the division again cuts towards
    // zero.
    int32_t expected = k.entry < 0 ? 0 : k.c * Curve(uint32_t(k.entry)) / 3600;
    EXPECT_EQ(env.Call(DrawCurveValue, k.a, k.b, k.c).s32(), expected) << k.a << " / " << k.b;
  }
  // Keys that fall before the table, and a range of 0, are logged and never read outside it.
  LogCapture log("render2d");
  // One below the last accepted key: -9600 + 3200 = -6400, which gives entry -1.
  EXPECT_EQ(env.Call(DrawCurveValue, -150, 6400, 3600).s32(), 0);
  // 64 times this key is -2147483648, and dividing that by -1 does not fit in 32 bits.
  EXPECT_EQ(env.Call(DrawCurveValue, -(1 << 25), -1, 3600).s32(), 0) << "the most negative sum over -1";
  EXPECT_TRUE(log.Contains("falls outside the curve"));
  // A range of 0 falls back to entry 0, so with c = 3600 the result is that entry itself.
  EXPECT_EQ(env.Call(DrawCurveValue, -5, 0, 3600).s32(), Curve(0));
  EXPECT_TRUE(log.Contains("division by zero"));
}

TEST_F(RotatedTest, WarpGridWithoutAmountIsTheScreenInCellsOfTwentyPixels) {
  env.Call(DrawRotateQuadCorners, 0);
  // 1280 / 20 and 720 / 20 cells give 65 x 37 points, because both outer edges have points of
  // their own.
  for (uint32_t i = 0; i < 65; ++i) {
    for (uint32_t j = 0; j < 37; ++j) {
      EXPECT_EQ(GridX(i, j), 20.0f * i) << i << "," << j;
      EXPECT_NEAR(GridY(i, j), 20.0f * j, 1e-3) << i << "," << j;
    }
  }
}

TEST_F(RotatedTest, WarpGridMirrorsOneTurnedQuadrantThroughTheCentre) {
  // Every point starts as NaN. A point the warp leaves out then fails its comparison below, since
  // NaN is not near any number.
  for (uint32_t at = 0; at < gDrawWarpGridX.size; at += 4) {
    rex::GuestWriteF32(base, gDrawWarpGridX + at, std::numeric_limits<float>::quiet_NaN());
    rex::GuestWriteF32(base, gDrawWarpGridY + at, std::numeric_limits<float>::quiet_NaN());
  }
  const int32_t amount = 9000;
  env.Call(DrawRotateQuadCorners, amount);
  const double start = F(gDrawWarpStart), sx = F(gDrawWarpStepX), sy = F(gDrawWarpStepY);
  const double scale_y = F(gDrawWarpScaleY), off_x = F(gDrawWarpOffsetX), off_y = F(gDrawWarpOffsetY);
  double centre_turn = 0, corner_turn = 0;
  // The quadrant includes both centre lines: at i = 32 and j = 18 a point and its mirror are the
  // same grid entry.
  for (uint32_t j = 0; j < 19; ++j) {
    for (uint32_t i = 0; i < 33; ++i) {
      // Each point of the quadrant and its three mirrors are turned by the quadrant point's angle.
      uint32_t angle = uint32_t(amount * Curve(uint32_t((64 * Key(i, j) + 3200) / 6400)) / 3600) & 0xFFFF;
      double t = angle * double(F(gDrawAngleScale)), c = std::cos(t), s = std::sin(t);
      double x = start + sx * i, y = start + sy * j;
      // A mirror changes the sign of the point before the turn and keeps the angle. All four
      // points therefore turn in the same direction, where mirroring the turned point would
      // reverse it for two of them.
      for (auto [mi, mj, px, py] :
           {std::tuple{i, j, x, y}, {64 - i, j, -x, y}, {i, 36 - j, x, -y}, {64 - i, 36 - j, -x, -y}}) {
        EXPECT_NEAR(GridX(mi, mj), px * c - py * s + off_x, 2e-3) << mi << "," << mj;
        // The vertical scale is applied after the turn and the offset last. Scaling before the
        // turn would give other positions for any angle but 0.
        EXPECT_NEAR(GridY(mi, mj), (px * s + py * c) * scale_y + off_y, 2e-3) << mi << "," << mj;
      }
      if (i == 32 && j == 18) centre_turn = t;
      if (i == 0 && j == 0) corner_turn = t;
    }
  }
  // This holds only if the curve gives its full 3600 at the centre's key.
  EXPECT_EQ(centre_turn, amount * double(F(gDrawAngleScale))) << "the centre turns by the whole amount";
  EXPECT_EQ(corner_turn, 0.0) << "the corners stay";
  // The last matrix built is the centre point's; a curve result of -1 turns by 65535 units.
  env.Call(DrawRotateQuadCorners, -1);
  EXPECT_EQ(env.Call(DrawCurveValue, Key(32, 18), 6400, -1).s32(), -1);
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(F(gDrawMatrices + 4 * k), rex::gpu::MatRotationZ(65535.0f * F(gDrawAngleScale))[k]) << k;
  }
}

TEST_F(RotatedTest, BatchDrawsEveryCellFromTheSceneBufferWithItsOwnPieceOfThePicture) {
  // The batch builds its vertices in a scene buffer, so the scene has to be started before the
  // first batch.
  env.Call(SceneInit);
  uint32_t buffer = env.Read32(gSceneBuffers);
  ASSERT_NE(buffer, 0u) << "the scene's start-up allocates the work buffer";
  env.Call(DrawSlotCreate, 5u, 1280u, 720u, 32u);
  // Red on the left half and blue on the right, so one pixel from each side shows that the picture
  // is neither mirrored nor shifted by half.
  Fill(5, 0, 0, 640, 720, 0xFFFF0000u);
  Fill(5, 640, 0, 640, 720, 0xFF0000FFu);
  env.Call(DrawFrameBegin, 1u);
  gfx->draw_log()->Clear();
  env.Call(DrawRotatedQuadBatch, 5u, 255u, 0u);
  // Undistorted: the picture lies on the screen as it lies in the slot.
  EXPECT_EQ(Rgb(100, 360), 0xFF0000u);
  EXPECT_EQ(Rgb(1200, 700), 0x0000FFu);
  auto strips = Strips();
  // 64 x 36 cells, each drawn as a strip of its own.
  ASSERT_EQ(strips.size(), 2304u);
  const auto* last = Calls("D3DDevice_DrawVerticesUP").back();
  EXPECT_EQ(last->state.pixel_shader, env.Read32(gDrawPixelShaders + 4)) << "pair 1";
  EXPECT_EQ(last->state.textures[0], uint32_t(Slot(5).texture));
  EXPECT_EQ(last->state.fvf, kDrawFvfVertex);

  struct Alpha {
    uint32_t alpha, colour;
  };
  // Alpha is limited to 255 before it goes into the top byte: 300 and 0xFFFFFFFF both become 0xFF.
  // The rest of the colour stays white.
  for (const Alpha& c :
       {Alpha{300, 0xFFFFFFFF}, Alpha{0xFFFFFFFF, 0xFFFFFFFF}, Alpha{0, 0x00FFFFFF}, Alpha{128, 0x80FFFFFF}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawRotatedQuadBatch, 5u, c.alpha, 7000u);
    strips = Strips();
    ASSERT_EQ(strips.size(), 2304u);
    // Cells column by column; positions on the turned grid, texture on the even one.
    const float su = 20.0f / 2048, sv = 20.0f / 1024;
    for (uint32_t j = 0; j < 36; ++j) {
      for (uint32_t i = 0; i < 64; ++i) {
        // All 64 cells of row j come before row j + 1, so the cell at i = 1, j = 1 is strip 65.
        uint32_t cell = 64 * j + i;
        const auto& v = strips[cell];
        ASSERT_EQ(v.size(), 4u);
        // The strip's corners are left-top, left-bottom, right-top, right-bottom.
        const uint32_t ci[4] = {i, i, i + 1, i + 1}, cj[4] = {j, j + 1, j, j + 1};
        for (uint32_t k = 0; k < 4; ++k) {
          // Positions are compared exactly: the batch takes the grid points as they are and
          // subtracts no pixel offset.
          ASSERT_EQ(v[k].x, GridX(ci[k], cj[k])) << cell << " " << k;
          ASSERT_EQ(v[k].y, GridY(ci[k], cj[k])) << cell << " " << k;
          ASSERT_EQ(v[k].diffuse, c.colour);
          ASSERT_NEAR(v[k].tex[0][0], su * ci[k], 1e-5) << cell << " " << k;
          ASSERT_NEAR(v[k].tex[0][1], sv * cj[k], 1e-5) << cell << " " << k;
        }
      }
    }
    // Each cell has its own 144 bytes, four vertices of 36, so the work buffer must hold 2304 *
    // 144 = 331776 bytes.
    EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP")[2303]->args[3], buffer + 144 * 2303);
  }

  // Without the buffer the batch refuses, with a line, and draws nothing.
  env.Write32(gSceneBuffers, 0);
  gfx->draw_log()->Clear();
  LogCapture log("render2d");
  env.Call(DrawRotatedQuadBatch, 5u, 255u, 7000u);
  EXPECT_TRUE(log.Contains("work buffer"));
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").size(), 0u);
  env.Call(DrawFrameEnd);
}

TEST_F(RotatedTest, PieceCountsAndStrips) {
  env.Call(DrawSlotCreate, 3u, 2048u, 2048u, 32u);
  struct Case {
    int32_t w, h;
    uint32_t nx, ny;  // 0: refused
  };
  LogCapture log("render2d");
  // A side below 64 is one piece; from 64 on it is side / 16 cut down, so 216 gives 13 and 100
  // gives 6. The sides are counted separately. 2079 and 1055 are the largest accepted, with 129
  // and 65 pieces. Zero and negative sides still give one piece.
  for (const Case& c : {Case{63, 63, 1, 1}, Case{64, 64, 4, 4}, Case{216, 224, 13, 14}, Case{63, 100, 1, 6},
                        Case{2079, 1055, 129, 65}, Case{2080, 10, 0, 0}, Case{10, 1056, 0, 0}, Case{-8, 0, 1, 1}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawSlotRotated, 3u, 0u, 0u, c.w, c.h, 100, 100, 0xFFFFFFu, 255, 1u, 1234, 256);
    auto strips = Strips();
    ASSERT_EQ(strips.size(), c.ny) << c.w << " x " << c.h;
    // One strip is drawn per band. Its nx pieces have nx + 1 edges with two vertices each, so 13
    // pieces make 28 vertices.
    for (const auto& s : strips) EXPECT_EQ(s.size(), 2 * c.nx + 2) << c.w << " x " << c.h;
  }
  EXPECT_TRUE(log.Contains("DrawSlotRotated: a sprite of 2080 x 10 is larger than 2079 x 1055"));
  // Band j's bottom edge is band j + 1's top edge.
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRotated, 3u, 0u, 0u, 216, 224, 100, 100, 0xFFFFFFu, 255, 1u, 5000, 300);
  auto strips = Strips();
  ASSERT_EQ(strips.size(), 14u);
  for (size_t j = 0; j + 1 < strips.size(); ++j) {
    // Even vertices lie on a band's top edge and odd ones on its bottom edge. Exact equality
    // matters here: the slightest difference could open a seam between two bands.
    for (size_t i = 0; i < 14; ++i) {
      EXPECT_EQ(strips[j][2 * i + 1].x, strips[j + 1][2 * i].x);
      EXPECT_EQ(strips[j][2 * i + 1].y, strips[j + 1][2 * i].y);
    }
  }
}

TEST_F(RotatedTest, UnturnedUnscaledSpritesCoverTheirRectangle) {
  env.Call(DrawSlotCreate, 3u, 256u, 256u, 32u);
  const float off = F(gDrawPixelOffset);
  struct Case {
    PPCFunc* draw;
    int32_t w, h, scale;
    float offset;
  };
  // The scale for full size differs by form: 256 for DrawSlotRotated, 65536 for DrawSlotRotatedB.
  // The sizes include sides of one piece and of several.
  for (const Case& c : {Case{DrawSlotRotated, 64, 64, 256, off}, Case{DrawSlotRotated, 63, 17, 256, off},
                        Case{DrawSlotRotatedB, 64, 96, 65536, off}, Case{DrawSlotRotatedB, 33, 65, 65536, off}}) {
    gfx->draw_log()->Clear();
    env.Call(c.draw, 3u, 8u, 4u, c.w, c.h, 200, 300, 0x102030u, 255, 1u, 0, c.scale);
    auto strips = Strips();
    ASSERT_FALSE(strips.empty());
    const auto& first = strips.front();
    const auto& last = strips.back();
    EXPECT_EQ(first[0].x, 200 - c.offset);
    EXPECT_EQ(first[0].y, 300 - c.offset);
    // The last vertex of the last band is the bottom-right corner. It must land on the full width
    // and height even where the side does not divide by 16, such as 33 or 65.
    EXPECT_EQ(last.back().x, 200 + c.w - c.offset) << c.w;
    EXPECT_EQ(last.back().y, 300 + c.h - c.offset) << c.h;
    EXPECT_EQ(first[0].tex[0][0], 8.0f / 256);
    EXPECT_EQ(first[0].tex[0][1], 4.0f / 256);
    EXPECT_NEAR(last.back().tex[0][0], (8.0f + c.w) / 256, 1e-6);
    EXPECT_NEAR(last.back().tex[0][1], (4.0f + c.h) / 256, 1e-6);
  }
  // The stretching form has no pixel offset.
  gfx->draw_log()->Clear();
  // This form takes two scales, across and down, where 256 is full size.
  env.Call(DrawSlotRotatedD, 3u, 0u, 0u, 64, 64, 200, 300, 0u, 255, 1u, 0, 256, 256);
  auto strips = Strips();
  EXPECT_EQ(strips.front()[0].x, 200.0f);
  EXPECT_EQ(strips.back().back().y, 364.0f);
}

TEST_F(RotatedTest, PivotFormPlacesItsPivotAndMatchesTheCentredForm) {
  env.Call(DrawSlotCreate, 3u, 256u, 256u, 32u);
  const int32_t x = 40, y = 60, w = 96, h = 80;
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRotatedB, 3u, 16u, 8u, w, h, x, y, 0x405060u, 200, 1u, 7777, 70000);
  auto centred = Strips();
  gfx->draw_log()->Clear();
  // After the size come the pivot inside the sprite and the screen point it is placed on. With
  // half the size as pivot, both forms turn about the same point, so positions and texture steps
  // must agree exactly.
  env.Call(DrawSlotRotatedC, 3u, 16u, 8u, w, h, w / 2, h / 2, x + w / 2, y + h / 2, 0x405060u, 200, 1u, 7777, 70000);
  auto pivoted = Strips();
  ASSERT_EQ(centred.size(), pivoted.size());
  for (size_t j = 0; j < centred.size(); ++j) {
    ASSERT_EQ(centred[j].size(), pivoted[j].size());
    for (size_t k = 0; k < centred[j].size(); ++k) {
      EXPECT_EQ(centred[j][k].x, pivoted[j][k].x);
      EXPECT_EQ(centred[j][k].y, pivoted[j][k].y);
      EXPECT_EQ(centred[j][k].tex, pivoted[j][k].tex);
      // Alpha 200 is 0xC8 and goes above the colour.
      EXPECT_EQ(centred[j][k].diffuse, 0xC8405060u);
    }
  }
  // A corner pivot: the rectangle's top-left corner lands on the screen point and turns about it.
  gfx->draw_log()->Clear();
  // 16384 of 65536 units is a quarter turn, and a scale of 65536 keeps the size.
  env.Call(DrawSlotRotatedC, 3u, 0u, 0u, 64, 64, 0, 0, 500, 400, 0u, 255, 1u, 16384, 65536);
  auto turned = Strips();
  const float off = F(gDrawPixelOffset);
  EXPECT_EQ(turned.front()[0].x, 500 - off);
  EXPECT_EQ(turned.front()[0].y, 400 - off);
  EXPECT_NEAR(turned.back().back().x, 500 - 64 - off, 1e-3) << "a quarter turn takes (64, 64) to (-64, 64)";
  EXPECT_NEAR(turned.back().back().y, 400 + 64 - off, 1e-3);
}

TEST_F(RotatedTest, StretchingFormScalesAlongTheSpritesOwnAxesBeforeTurning) {
  env.Call(DrawSlotCreate, 3u, 256u, 256u, 32u);
  gfx->draw_log()->Clear();
  // 64 wide, 32 high, twice as wide, then a quarter turn: 32 across and 128 down on screen.
  env.Call(DrawSlotRotatedD, 3u, 0u, 0u, 64, 32, 100, 100, 0u, 255, 1u, 16384, 512, 256);
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const auto& s : Strips()) {
    for (const auto& v : s) {
      min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
      min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
    }
  }
  EXPECT_NEAR(max_x - min_x, 32, 1e-3);
  EXPECT_NEAR(max_y - min_y, 128, 1e-3);
  // The centre of the unturned rectangle is (100 + 64 / 2, 100 + 32 / 2), or (132, 116), and
  // neither the stretch nor the turn moves it.
  EXPECT_NEAR((min_x + max_x) / 2, 132, 1e-3) << "about the centre";
  EXPECT_NEAR((min_y + max_y) / 2, 116, 1e-3);
}

TEST_F(RotatedTest, ColourWordAndTextureStepsAreTheSameInEveryBand) {
  env.Call(DrawSlotCreate, 3u, 512u, 256u, 32u);
  struct Case {
    int32_t alpha;
    uint32_t colour;
  };
  // Alpha above 255 is limited to 255, and -1 becomes 255 as well, not 0.
  for (const Case& c : {Case{300, 0xFF123456}, Case{-1, 0xFF123456}, Case{128, 0x80123456}, Case{0, 0x00123456}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawSlotRotated, 3u, 10u, 20u, 216, 100, 50, 50, 0x123456u, c.alpha, 1u, 3000, 256);
    auto strips = Strips();
    // 100 / 16 cut down gives 6 bands.
    ASSERT_EQ(strips.size(), 6u);
    for (size_t j = 0; j < strips.size(); ++j) {
      for (size_t k = 0; k < strips[j].size(); ++k) {
        EXPECT_EQ(strips[j][k].diffuse, c.colour);
        EXPECT_EQ(strips[j][k].tex[0][0], strips[0][k].tex[0][0]) << "tu whatever the band";
      }
      // Texture coordinates are divided by the allocated size, which equals the requested 512 x
      // 256 here: column 10 and row 20 start at 10 / 512 and 20 / 256.
      EXPECT_EQ(strips[j][0].tex[0][0], 10.0f / 512);
      EXPECT_EQ(strips[j][1].tex[0][1], strips[j][3].tex[0][1]) << "one tv per band edge";
      if (j) {
        // A band starts at the texture row where the one before it ended, so no row is skipped or
        // repeated between bands.
        EXPECT_EQ(strips[j][0].tex[0][1], strips[j - 1][1].tex[0][1]);
      }
    }
    EXPECT_EQ(strips[0][0].tex[0][1], 20.0f / 256);
  }
  auto draws = Calls("D3DDevice_DrawVerticesUP");
  EXPECT_EQ(draws[0]->state.textures[0], uint32_t(Slot(3).texture)) << "always sampler 0";
  EXPECT_EQ(draws[0]->state.fvf, kDrawFvfVertex);
  // The pair argument selects the shader.
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRotated, 3u, 0u, 0u, 32, 32, 50, 50, 0u, 255, 4u, 0, 256);
  // Pair 4 is at byte 16 of the table, four bytes per pair.
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP")[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 16));
  // A slot outside the table is refused.
  LogCapture log("render2d");
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRotated, 200u, 0u, 0u, 32, 32, 50, 50, 0u, 255, 1u, 0, 256);
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").size(), 0u);
  EXPECT_TRUE(log.Contains("DrawSlotRotated: slot 200 is outside 0-199"));
}

}  // namespace
}  // namespace quarn::test
