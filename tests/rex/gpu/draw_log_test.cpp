// The null plug-in with the draw log: every call succeeds, nothing is drawn, and the log holds
// the calls, the states and the vertices the rendering layer's tests look at.
#include <gtest/gtest.h>

#include "rex/core/service.h"
#include "tests/rex/gpu/gpu_harness.h"

namespace {
using namespace rex::gpu;
using quarn::test::GpuHarness;

// Each test gets a harness of its own, and so a log without another test's entries. log() asks
// h.gfx anew each time, because a test may put another graphics system there.
class NullPluginTest : public ::testing::Test {
 protected:
  GpuHarness h{"null"};
  DrawLog& log() { return *h.gfx->draw_log(); }
};

TEST_F(NullPluginTest, DrawsAreLoggedWithTheirVerticesAndTheStateTheyDrewWith) {
  ASSERT_EQ(h.hr_create, kOk);
  EXPECT_STREQ(h.gfx->plugin_name(), "null");
  uint32_t vs = h.VertexShader(quarn::test::kPassVs), ps = h.PixelShader(quarn::test::kTexturedPs);
  ASSERT_NE(vs, 0u);
  ASSERT_NE(ps, 0u);
  uint32_t tex = h.Texture(256, 256, kFormatLinearARGB);
  h.Clear(0x11223344);
  h.FrameState();
  h.UseShaders(vs, ps);
  // The texture goes to slot 1 and slot 0 stays as it was, so the snapshot can show that the
  // binding and the filter reached the right slot and left the other alone.
  h.BindTexture(1, tex);
  h.env.Call(D3DDevice_SetSamplerState_MagFilter, h.device, 1u, kFilterLinear);
  // The quad is 64 by 32 pixels and the texture 256 by 256, so u ends at 64 / 256 = 0.25 and v at
  // 32 / 256 = 0.125. The logged corners lie half a pixel up and left: (10, 52) is logged as (9.5,
  // 51.5).
  h.Quad(10, 20, 74, 52, 0, 0, 0.25f, 0.125f, 0x80FFFFFF);

  const DrawLogEntry* clear = log().Last("D3DDevice_Clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->args, (std::vector<uint64_t>{h.device, 0, 0, 15, 0x11223344, 0}));
  EXPECT_EQ(clear->floats, std::vector<float>{0.0f});
  const DrawLogEntry* bind = log().Last("D3DDevice_SetTexture");
  ASSERT_NE(bind, nullptr);
  EXPECT_EQ(bind->args, (std::vector<uint64_t>{h.device, 1, tex, 0x40000000}));

  const DrawLogEntry* draw = log().Last("D3DDevice_DrawVerticesUP");
  ASSERT_NE(draw, nullptr);
  // drawn tells that the draw was accepted, not that pixels changed; the picture read back at the
  // end is still 0 inside the quad.
  EXPECT_TRUE(draw->drawn);
  EXPECT_EQ(draw->primitive, kTriangleStrip);
  ASSERT_EQ(draw->vertices.size(), 4u);
  const LoggedVertex& lb = draw->vertices[1];  // left-bottom
  EXPECT_FLOAT_EQ(lb.x, 9.5f);
  EXPECT_FLOAT_EQ(lb.y, 51.5f);
  EXPECT_FLOAT_EQ(lb.w, 1.0f);
  EXPECT_EQ(lb.diffuse, 0x80FFFFFFu);
  EXPECT_FLOAT_EQ(lb.tex[0][0], 0.0f);
  EXPECT_FLOAT_EQ(lb.tex[0][1], 0.125f);
  EXPECT_FLOAT_EQ(draw->vertices[2].tex[0][0], 0.25f);

  const DrawStateSnapshot& s = draw->state;
  EXPECT_TRUE(s.render.alpha_blend_enable);
  EXPECT_TRUE(s.render.separate_alpha_blend_enable);
  EXPECT_FALSE(s.render.viewport_enable);
  EXPECT_EQ(s.render.cull_mode, kCullNone);
  EXPECT_EQ(s.render.blend_state, 0x01000706u);
  EXPECT_EQ(s.fvf, 0x4242u);
  EXPECT_EQ(s.vertex_shader, vs);
  EXPECT_EQ(s.pixel_shader, ps);
  EXPECT_EQ(s.textures[0], 0u);
  EXPECT_EQ(s.textures[1], tex);
  EXPECT_EQ(s.samplers[1].mag_filter, kFilterLinear);
  EXPECT_EQ(s.samplers[0].mag_filter, kFilterPoint);

  h.Present();
  EXPECT_EQ(log().Count("D3DDevice_Present"), 1u);
  auto img = h.ReadBack();
  EXPECT_EQ(img.rgba.size(), 1280u * 720 * 4);
  EXPECT_EQ(img.at(20, 30), 0u) << "the null plug-in draws nothing";
}

TEST_F(NullPluginTest, ColourVerticesDecodeByTheirFormat) {
  uint32_t v = h.Alloc(3 * 20);
  for (uint32_t i = 0; i < 3; ++i) {
    rex::GuestWriteF32(h.base(), v + 20 * i, float(i));
    rex::GuestWriteF32(h.base(), v + 20 * i + 4, 2.0f * float(i));
    h.env.Write32(v + 20 * i + 16, 0xFF000000u | i);
  }
  h.env.Call(D3DDevice_SetFVF, h.device, quarn::test::kFvfColourVertex);
  h.env.Call(D3DDevice_DrawVerticesUP, h.device, kTriangleList, 3u, v, 20u);
  const DrawLogEntry* draw = log().Last("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draw->vertices.size(), 3u);
  EXPECT_FLOAT_EQ(draw->vertices[2].y, 4.0f);
  EXPECT_EQ(draw->vertices[2].diffuse, 0xFF000002u);
  EXPECT_FALSE(draw->drawn) << "no shaders bound";
}

// The words are put in host order several at a time: each vertex of draws of every length up to
// a few blocks of them comes out whole, whatever its place in a block.
TEST_F(NullPluginTest, EveryWordOfEveryVertexComesOutInOrder) {
  h.env.Call(D3DDevice_SetFVF, h.device, quarn::test::kFvfColourVertex);
  // Five words a vertex make draws of 5, 10 and so on up to 35 words, which end at different
  // places in a block of four or eight and so reach the words left over after the last full block.
  for (uint32_t count = 1; count <= 7; ++count) {
    uint32_t v = h.Alloc(count * 20);
    for (uint32_t i = 0; i < count; ++i) {
      // These floats are exact in binary, so they can be compared with EXPECT_EQ. z depends on
      // count, so an entry left from the previous draw cannot pass, and the colour step changes
      // each byte without a carry: vertex 6 has 0x86172839.
      rex::GuestWriteF32(h.base(), v + 20 * i, 1.0f + float(i));
      rex::GuestWriteF32(h.base(), v + 20 * i + 4, -3.5f * float(i + 1));
      rex::GuestWriteF32(h.base(), v + 20 * i + 8, 0.25f + float(count));
      h.env.Write32(v + 20 * i + 16, 0x80112233u + 0x01010101u * i);
    }
    h.env.Call(D3DDevice_DrawVerticesUP, h.device, kPointList, count, v, 20u);
    const DrawLogEntry* draw = log().Last("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draw->vertices.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
      const LoggedVertex& got = draw->vertices[i];
      EXPECT_EQ(got.x, 1.0f + float(i)) << count << " " << i;
      EXPECT_EQ(got.y, -3.5f * float(i + 1)) << count << " " << i;
      EXPECT_EQ(got.z, 0.25f + float(count)) << count << " " << i;
      EXPECT_EQ(got.diffuse, 0x80112233u + 0x01010101u * i) << count << " " << i;
    }
  }
}

// A constant found by name is remembered by table and name address. A later graphics system
// numbers its code from 1 again: a table left in guest memory then names that system's code, and
// the look-up answers from it, not from what the earlier system found.
TEST_F(NullPluginTest, ConstantLookUpsDoNotCarryOverToTheNextGraphicsSystem) {
  // Calls through the table's method slot as guest code would, with the table itself as first
  // argument and 0 as the parent, which means a top-level constant.
  auto by_name = [&](uint32_t table, uint32_t name) {
    return rex::CallIndirect(h.env.ctx(), h.base(),
                             D3DXMethodAddress(h.base(), table, d3dx_constant_table_slot::kGetConstantByName), table,
                             0u, name)
        .u32();
  };
  // The look-ups share this one string: the name's address is part of the key, so a second copy of
  // "tex" would miss the remembered entry and prove nothing.
  const uint32_t name = h.String("tex");
  // level and gain keep tex from being the first constant here, while it is the first in the
  // second shader; that difference makes a stale answer visible.
  const uint32_t old_table = h.Compile(R"(
float level;
float gain;
sampler2D tex : register(s0);
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tex, uv) * level * gain; }
)",
                                       "PsMain", "ps_3_0")
                                 .table;
  const uint32_t old_tex = by_name(old_table, name);
  ASSERT_NE(old_tex, 0u);
  EXPECT_EQ(by_name(old_table, name), old_tex);

  // The old system has to go before the next is installed, as assigning over h.gfx alone would
  // build the new one while the old still lives. The old table stays readable through h.env.
  h.gfx.reset();
  GraphicsOptions o;
  o.plugin = "null";
  o.pace_presents = false;
  o.overlays = false;
  h.gfx = Install(std::move(o));
  const uint32_t new_table = h.Compile(R"(
sampler2D tex : register(s1);
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tex, uv) * col; }
)",
                                       "PsMain", "ps_3_0")
                                 .table;
  // The checks below rest on this: the word at offset 4 holds the code's number, and only when
  // both are equal does the old table name the new code.
  ASSERT_EQ(h.env.Read32(new_table + 4), h.env.Read32(old_table + 4)) << "both name code 1";
  const uint32_t new_tex = by_name(new_table, name);
  ASSERT_NE(new_tex, 0u);
  // The old table now names the new code, which holds "tex" as its first constant.
  EXPECT_EQ(by_name(old_table, name), h.env.Read32(old_table + 12));
  EXPECT_NE(by_name(old_table, name), old_tex);
}

TEST_F(NullPluginTest, BadDrawsAndObjectsAreRefusedWithoutHarm) {
  h.env.Call(D3DDevice_SetFVF, h.device, quarn::test::kFvfDrawVertex);
  struct Case {
    uint32_t primitive, count, vertices, stride;
  } cases[] = {
      {kTriangleStrip, 4, 0x00001000, 36},          // unmapped
      {kTriangleStrip, 4, 0x00000000, 36},          // null
      {kTriangleStrip, 3u << 20, h.Alloc(64), 36},  // far past the block
      {kTriangleStrip, 4, h.Alloc(4 * 36), 20},     // shorter than the format
      {13, 4, h.Alloc(4 * 36), 36},                 // primitive type not supported
  };
  for (auto& c : cases) {
    h.env.Call(D3DDevice_DrawVerticesUP, h.device, c.primitive, c.count, c.vertices, c.stride);
    EXPECT_FALSE(log().Last("D3DDevice_DrawVerticesUP")->drawn) << c.vertices;
  }
  // A call on something that is not the device, and a texture that is not one.
  h.env.Call(D3DDevice_SetFVF, 0x12345678u, 0x4042u);
  EXPECT_EQ(h.gfx->device()->fvf(), quarn::test::kFvfDrawVertex);
  h.BindTexture(0, 0x12345678u);
  EXPECT_EQ(h.gfx->device()->texture(0), 0u);
  EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_LockRect, 0x12345678u, 0u, h.Alloc(8), 0u, 0u)), kInvalidCall);
  EXPECT_EQ(uint32_t(h.env.Call(D3DDevice_CreateTexture, 0u, 16u, 1u, 1u, 0u, kFormatLinearARGB, 0u, 3u)), 0u);
}

TEST_F(NullPluginTest, TexturesKeepTheirTexelsPitchAndReferences) {
  // Row pitch is the width in bytes rounded up to a multiple of 256: 300 texels of 4 bytes need
  // 1200 and get 1280, and 100 of 1 byte get 256.
  struct Case {
    uint32_t width, format, pitch;
  } cases[] = {{256, kFormatLinearARGB, 1024},
               {300, kFormatLinearARGB, 1280},
               {100, kFormatLinear8, 256},
               {2048, kFormatBackBuffer, 8192}};
  for (auto& c : cases) {
    uint32_t t = h.Texture(c.width, 4, c.format);
    ASSERT_NE(t, 0u);
    auto l = h.LockTexture(t);
    EXPECT_EQ(l.pitch, c.pitch) << c.width;
    EXPECT_GE(l.bits, rex::guest_map::kPhysicalBase);
    h.env.Write32(l.bits + 3 * l.pitch, 0xCAFEF00D);
    h.Unlock(t);
    EXPECT_EQ(h.LockTexture(t).bits, l.bits);
    EXPECT_EQ(h.env.Read32(l.bits + 3 * l.pitch), 0xCAFEF00Du);
    h.Unlock(t);
    EXPECT_EQ(uint32_t(h.env.Call(D3DResource_Release, t)), 0u);
    EXPECT_FALSE(h.gfx->device()->IsTexture(t));
  }
  // Releasing a bound texture unbinds it: a new texture at the same address is not bound.
  uint32_t bound = h.Texture(64, 64, kFormatLinearARGB);
  h.BindTexture(0, bound);
  h.env.Call(D3DResource_Release, bound);
  EXPECT_EQ(h.gfx->device()->texture(0), 0u);

  // A rectangle lock points at its first texel; unlocking twice is refused.
  uint32_t t = h.Texture(64, 64, kFormatLinearARGB);
  uint32_t rect = h.Alloc(16), out = h.Alloc(8);
  rex::GuestRef<D3DRect>(h.base(), rect) = D3DRect{3, 2, 10, 9};
  EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_LockRect, t, 0u, out, rect, 0u)), kOk);
  auto whole = h.LockTexture(t);
  // The rectangle starts at column 3, row 2, so its address is two rows and three 4-byte texels
  // in: 2 * 256 + 12 = 524 bytes with a pitch of 256.
  EXPECT_EQ(h.env.Read32(out + 4), whole.bits + 2 * whole.pitch + 3 * 4);
  // Locks are counted. The rectangle lock and the whole lock above are both open, so two unlocks
  // succeed and the third has none left to close.
  EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_UnlockRect, t, 0u)), kOk);
  EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_UnlockRect, t, 0u)), kOk);
  EXPECT_EQ(uint32_t(h.env.Call(D3DTexture_UnlockRect, t, 0u)), kInvalidCall);
}

TEST(GraphicsInstallTest, UnknownPluginFallsBackToGlAndTheServiceGoesWithTheSystem) {
  rex::gpu::GraphicsOptions o;
  o.plugin = "Vulkan";
  o.overlays = false;
  auto sys = rex::gpu::Install(o);
  EXPECT_EQ(sys->options().plugin, "gl");
  EXPECT_EQ(rex::GetService<GraphicsSystem>(), sys.get());
  sys.reset();
  EXPECT_EQ(rex::GetService<GraphicsSystem>(), nullptr);
  // Plug-in names match without regard to case: "NULL" selects the null plug-in rather than
  // falling back to gl.
  o.plugin = "NULL";
  EXPECT_EQ(rex::gpu::Install(o)->options().plugin, "null");
}

TEST(LetterboxTest, TheFrameFitsTheWindowWithItsAspectKept) {
  struct Case {
    int dw, dh;
    ViewRect want;
  } cases[] = {
      {1280, 720, {0, 0, 1280, 720}},   {1920, 1080, {0, 0, 1920, 1080}},  {640, 480, {0, 60, 640, 360}},
      {2000, 720, {360, 0, 1280, 720}}, {1000, 1000, {0, 218, 1000, 563}}, {0, 720, {}},
  };
  // The smaller of the two scales wins and the rest is split into two bars: at 1000 by 1000 the
  // height is 1000 * 720 / 1280 = 562.5, rounded to 563, and the top bar is (1000 - 563) / 2 =
  // 218, rounded down. A window without width gives an empty rectangle.
  for (auto& c : cases) EXPECT_EQ(Letterbox(c.dw, c.dh, 1280, 720), c.want) << c.dw << "x" << c.dh;
}

}  // namespace
