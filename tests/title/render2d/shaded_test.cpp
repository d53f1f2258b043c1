// The shaded draws: the level constant, the pair's named samplers, and the vertex streams of the
// one- and two-texture quads.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/render2d/image_data.h"

namespace quarn::test {
namespace {

// Drives the shaded slot draws through guest calls and checks what they leave in the draw log: the
// constant sent, the textures bound, the shader pair and the vertices. Only the wipe test also
// reads drawn pixels. SetUp makes slot 1 and slot 18, whose textures are larger than the pictures,
// and the divisors 1024 x 512 and 2048 x 1024 in the expected coordinates come from those texture
// sizes. The log keeps growing, so a test clears it before the draws it counts.
class ShadedTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(DrawSlotCreate, 1u, 640u, 360u, 32u);    // 1024 x 512
    env.Call(DrawSlotCreate, 18u, 1280u, 720u, 32u);  // 2048 x 1024
  }
  uint32_t Texture(uint32_t s) { return Slot(s).texture; }
  float F(uint32_t addr) { return rex::GuestReadF32(base, addr); }
};

// Units are 255 minus the clamped level: 100 gives 155, -5 is raised to 0 and gives 255, and 1000
// is cut to 271 and gives -16, the same as 271 itself.
TEST_F(ShadedTest, LevelIsClampedToZeroTo271AndSentAsUnitsBelow255) {
  struct Case {
    int32_t level;
    float units;
  };
  for (const Case& c : {Case{-5, 255}, Case{0, 255}, Case{100, 155}, Case{255, 0}, Case{271, -16}, Case{1000, -16}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawSlotRectShaded, 1u, 18u, 0u, 0u, 64, 32, 100, 50, 0xFFFFFFu, 255, 0, c.level);
    env.Call(DrawSlotRectShadedC, 1u, 0u, 0u, 64, 32, 100, 50, 0xFFFFFFu, 255, 0, c.level);
    env.Call(DrawSlotRectShadedE, 1u, 18u, 1, c.level);
    // Each of the three calls sends one constant, and the log keeps call order, so entries 0, 1
    // and 2 belong to DrawSlotRectShaded, C and E.
    auto set = Calls("D3DXConstantTable_SetFloat");
    ASSERT_EQ(set.size(), 3u) << c.level;
    for (const auto* e : set) EXPECT_EQ(e->floats.at(0), c.units * render2d::kShadeLevelUnit) << c.level;
    EXPECT_EQ(set[0]->args[0], env.Read32(gDrawPixelConstTables + 4 * 2)) << "pair 2";
    EXPECT_EQ(set[1]->args[0], env.Read32(gDrawPixelConstTables + 4 * 6)) << "pair 6";
    // The E call passes mode 1, which moves the two-texture draw from pair 2 to pair 3.
    EXPECT_EQ(set[2]->args[0], env.Read32(gDrawPixelConstTables + 4 * 3)) << "pair 3";
  }
}

TEST_F(ShadedTest, TwoTextureDrawsBindBothNamedSamplersAndSampleBAtTheScreenPosition) {
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRectShaded, 1u, 18u, 32u, 16u, 64, 32, 100, 50, 0x102030u, 300, 0, 10);
  auto textures = Calls("D3DDevice_SetTexture");
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0]->args[1], 0u);
  EXPECT_EQ(textures[0]->args[2], Texture(1));
  EXPECT_EQ(textures[0]->args[3], 0x80000000u);
  EXPECT_EQ(textures[1]->args[1], 1u);
  EXPECT_EQ(textures[1]->args[2], Texture(18));
  // The last argument is 0x80000000 shifted right by the sampler number, so sampler 1 gives
  // 0x40000000.
  EXPECT_EQ(textures[1]->args[3], 0x40000000u);
  auto draws = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = *draws[0];
  EXPECT_EQ(d.primitive, 6u);
  EXPECT_EQ(d.state.fvf, kDrawFvfVertex);
  EXPECT_EQ(d.state.pixel_shader, env.Read32(gDrawPixelShaders + 4 * 2));
  EXPECT_EQ(d.state.textures[0], Texture(1));
  EXPECT_EQ(d.state.textures[1], Texture(18));
  ASSERT_EQ(d.vertices.size(), 4u);
  // The offset is taken from guest memory and applies to positions only; the second texture's
  // coordinates below are worked out from the unshifted screen position.
  const float off = F(gDrawPixelOffset);
  // Left-top, left-bottom, right-top, right-bottom.
  const float xs[4] = {100, 100, 164, 164}, ys[4] = {50, 82, 50, 82};
  const float us[4] = {32, 32, 96, 96}, vs[4] = {16, 48, 16, 48};
  for (int k = 0; k < 4; ++k) {
    const auto& v = d.vertices[k];
    EXPECT_EQ(v.x, xs[k] - off) << k;
    EXPECT_EQ(v.y, ys[k] - off) << k;
    EXPECT_EQ(v.diffuse, 0xFF102030u) << "alpha 300 draws as 255";
    // Texture A follows the source rectangle: the right edge is (32 + 64) / 1024.
    EXPECT_EQ(v.tex[0][0], us[k] / 1024) << k;
    EXPECT_EQ(v.tex[0][1], vs[k] / 512) << k;
    // Texture B ignores the source rectangle: the right edge at screen x 164 samples 164 / 2048.
    EXPECT_EQ(v.tex[1][0], xs[k] / 2048) << k;
    EXPECT_EQ(v.tex[1][1], ys[k] / 1024) << k;
  }

  // Stretched over the screen, B is still sampled over its first 1280 x 720 texels.
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRectShadedB, 1u, 18u, 0u, 0u, 640, 360, 0, 0, 1280, 720, 0xFFFFFFu, 128, 7, 0);
  draws = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4 * 9)) << "mode 7: pair 9";
  // Vertex 3 is the right-bottom corner, so it alone shows both far edges of the stretched quad.
  const auto& r = draws[0]->vertices[3];
  EXPECT_EQ(r.x, 1280 - off);
  EXPECT_EQ(r.y, 720 - off);
  EXPECT_EQ(r.diffuse, 0x80FFFFFFu);
  EXPECT_EQ(r.tex[0][0], 640.0f / 1024);
  EXPECT_EQ(r.tex[0][1], 360.0f / 512);
  EXPECT_EQ(r.tex[1][0], 1280.0f / 2048);
  EXPECT_EQ(r.tex[1][1], 720.0f / 1024);
}

TEST_F(ShadedTest, OneTextureDrawsBindOnlyTheFirstSampler) {
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRectShadedC, 1u, 0u, 0u, 64, 32, 10, 20, 0xABCDEFu, -1, 1, 200);
  // The D form's 30 and 40 are the right and bottom edges, not a size: the checks below expect x
  // 30 and y 40, where a size would give 40 and 60.
  env.Call(DrawSlotRectShadedD, 1u, 0u, 0u, 64, 32, 10, 20, 30, 40, 0xABCDEFu, 255, 0, 200);
  auto textures = Calls("D3DDevice_SetTexture");
  ASSERT_EQ(textures.size(), 2u) << "one a draw";
  for (const auto* t : textures) {
    EXPECT_EQ(t->args[1], 0u);
    EXPECT_EQ(t->args[2], Texture(1));
  }
  auto draws = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4 * 7)) << "mode 1: pair 7";
  EXPECT_EQ(draws[1]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4 * 6));
  const float off = F(gDrawPixelOffset);
  EXPECT_EQ(draws[0]->vertices[3].x, 74 - off);
  EXPECT_EQ(draws[0]->vertices[3].y, 52 - off);
  EXPECT_EQ(draws[0]->vertices[0].diffuse, 0xFFABCDEFu) << "alpha -1: the low byte of the shift";
  EXPECT_EQ(draws[1]->vertices[1].x, 10 - off);
  EXPECT_EQ(draws[1]->vertices[1].y, 40 - off);
  EXPECT_EQ(draws[1]->vertices[2].x, 30 - off);
  // The quad is 20 pixels wide on screen but still spans all 64 source texels.
  EXPECT_EQ(draws[1]->vertices[2].tex[0][0], 64.0f / 1024);
}

TEST_F(ShadedTest, StateOnlyFormLeavesItsBindingsForTheCallersStrip) {
  gfx->draw_log()->Clear();
  env.Call(DrawSlotRectShadedE, 1u, 18u, 0, 271);
  EXPECT_EQ(Calls("D3DDevice_DrawVerticesUP").size(), 0u);
  // The caller's strip draws with A on the first sampler, B on the second and pair 2.
  uint32_t v = env.heap().Alloc(4 * 36, true);
  // The strip is given slot 18, yet sampler 0 must still hold slot 1's texture: the binding left
  // by the E call has to survive into this draw.
  env.Call(DrawStripSlotCoords, 18u, v, 2u);
  auto draws = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->state.textures[0], Texture(1));
  EXPECT_EQ(draws[0]->state.textures[1], Texture(18));
  EXPECT_EQ(draws[0]->state.fvf, kDrawFvfVertex);
  EXPECT_EQ(draws[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4 * 2));
}

TEST_F(ShadedTest, TheWipeShowsAllOfThePictureAtTheTopLevelAndNoneAtZero) {
  Fill(1, 0, 0, 0, 0, 0xFFC86432u);
  struct Case {
    int32_t level;
    uint32_t rgb;
  };
  for (const Case& c : {Case{271, 0xC86432}, Case{0, 0x000000}}) {
    env.Call(DrawFrameBegin, 1u);
    env.Call(DrawSlotRectShadedC, 1u, 0u, 0u, 64, 64, 300, 200, 0xFFFFFFu, 255, 0, c.level);
    // The quad covers x 300 to 363 and y 200 to 263, so (330, 230) is well inside it and (299,
    // 230) is the first pixel to its left, which must stay black at both levels.
    EXPECT_EQ(Rgb(330, 230), c.rgb) << c.level;
    EXPECT_EQ(Rgb(299, 230), 0u);
    env.Call(DrawFrameEnd);
  }
  // Slots outside the table are refused before anything is bound.
  LogCapture log("render2d");
  gfx->draw_log()->Clear();
  // Slot 200 is the first number past the table, and 0xFFFFFFFF is reported as -1. The log must
  // stay wholly empty, so a refused call may not leave even a state change behind.
  env.Call(DrawSlotRectShaded, 1u, 200u, 0u, 0u, 8, 8, 0, 0, 0u, 255, 0, 0);
  env.Call(DrawSlotRectShadedE, 0xFFFFFFFFu, 18u, 0, 0);
  EXPECT_EQ(gfx->draw_log()->entries().size(), 0u);
  EXPECT_TRUE(log.Contains("DrawSlotRectShaded: slot 200 is outside 0-199"));
  EXPECT_TRUE(log.Contains("DrawSlotRectShadedE: slot -1 is outside 0-199"));
}

}  // namespace
}  // namespace quarn::test
