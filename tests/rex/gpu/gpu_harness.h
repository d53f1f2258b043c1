#pragma once
// A guest environment with the graphics family installed on an offscreen SDL window, a device
// created through Direct3D_CreateDevice, and helpers that make the calls the title's rendering
// layer makes. Used by the graphics tests and the quad benchmark.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/d3dx.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "rex/ui/window.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

// The textured vertex of the rendering layer: x, y, z, w, ARGB colour, two coordinate pairs.
struct GuestDrawVertex {
  be<float> x, y, z, w;
  be<uint32_t> colour;
  be<float> u0, v0, u1, v1;
};
static_assert(sizeof(GuestDrawVertex) == 36);
constexpr uint32_t kFvfDrawVertex = 0x4242;
constexpr uint32_t kFvfColourVertex = 0x4042;

// A pass-through vertex shader and pixel shaders of the style the title uses.
inline const char* kPassVs = R"(
struct VsIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VsOut VsMain(VsIn i) { VsOut o; o.pos = i.pos; o.col = i.col; o.uv = i.uv; return o; }
)";
inline const char* kTexturedPs = R"(
sampler2D tex;
float4 PsMain(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(tex, uv) * col; }
)";

class GpuHarness {
 public:
  explicit GpuHarness(const std::string& plugin = "gl", bool draw_log = true, int window_w = 1280, int window_h = 720) {
    if (plugin != "null") {  // the null plug-in needs no window (nor SDL)
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
      rex::gpu::SetGlWindowAttributes();
      window = SDL_CreateWindow("quarn test", 0, 0, window_w, window_h, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
      helper = rex::ui::CreateHelperWindow();
    }
    rex::gpu::GraphicsOptions o;
    o.plugin = plugin;
    o.window = [w = window] { return w; };
    o.helper_window = [w = helper] { return w; };
    o.pace_presents = false;
    o.draw_log = draw_log;
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
    uint32_t params = Alloc(sizeof(rex::gpu::D3DPresentParameters));
    auto& pp = rex::GuestRef<rex::gpu::D3DPresentParameters>(base(), params);
    pp.back_buffer_width = 1280u;
    pp.back_buffer_height = 720u;
    pp.back_buffer_format = rex::gpu::kFormatBackBuffer;
    pp.back_buffer_count = 1u;
    pp.swap_effect = 1u;
    pp.enable_auto_depth_stencil = 1u;
    pp.auto_depth_stencil_format = rex::gpu::kFormatDepthStencil;
    pp.presentation_interval = 1u;
    uint32_t out = Alloc(4);
    hr_create = env.Call(Direct3D_CreateDevice, 0u, 1u, 0u, 0u, params, out);
    device = env.Read32(out);
  }
  ~GpuHarness() {
    gfx.reset();
    if (helper) SDL_DestroyWindow(helper);
    if (window) SDL_DestroyWindow(window);
  }

  uint8_t* base() { return env.base(); }
  uint32_t Alloc(uint32_t size) { return env.heap().Alloc(size, true, 16); }
  uint32_t String(const std::string& s) {
    uint32_t a = Alloc(uint32_t(s.size() + 1));
    std::memcpy(rex::GuestHost(base(), a), s.c_str(), s.size() + 1);
    return a;
  }

  // D3DXCompileShader; returns its HRESULT and the out words (code buffer, constant table, errors).
  struct Compiled {
    uint32_t hr = 0, code = 0, table = 0, errors = 0;
  };
  Compiled Compile(const std::string& source, const char* entry, const char* profile, bool want_errors = false) {
    uint32_t src = String(source);
    uint32_t outs = Alloc(12);
    Compiled c;
    c.hr = env.Call(D3DXCompileShader, src, uint32_t(source.size()), 0u, 0u, String(entry), String(profile), 0u, outs,
                    want_errors ? outs + 8 : 0u, outs + 4);
    c.code = env.Read32(outs);
    c.table = env.Read32(outs + 4);
    c.errors = env.Read32(outs + 8);
    return c;
  }
  uint32_t BufferPointer(uint32_t buffer) {
    return rex::CallIndirect(env.ctx(), base(),
                             rex::gpu::D3DXMethodAddress(base(), buffer, rex::gpu::d3dx_buffer_slot::kGetBufferPointer),
                             buffer);
  }
  uint32_t VertexShader(const std::string& source, const char* entry = "VsMain") {
    return env.Call(D3DDevice_CreateVertexShader, BufferPointer(Compile(source, entry, "vs_3_0").code));
  }
  // The pixel shader and, through `table`, its constant table.
  uint32_t PixelShader(const std::string& source, uint32_t* table = nullptr, const char* entry = "PsMain") {
    Compiled c = Compile(source, entry, "ps_3_0");
    if (table) *table = c.table;
    return env.Call(D3DDevice_CreatePixelShader, BufferPointer(c.code));
  }
  uint32_t ConstantByName(uint32_t table, const std::string& name) {
    using namespace rex::gpu;
    return rex::CallIndirect(env.ctx(), base(),
                             D3DXMethodAddress(base(), table, d3dx_constant_table_slot::kGetConstantByName), table, 0u,
                             String(name));
  }
  uint32_t SetFloat(uint32_t table, uint32_t handle, float value) {
    using namespace rex::gpu;
    return rex::CallIndirect(env.ctx(), base(), D3DXMethodAddress(base(), table, d3dx_constant_table_slot::kSetFloat),
                             table, device, handle, value);
  }

  void UseShaders(uint32_t vs, uint32_t ps) {
    env.Call(D3DDevice_SetVertexShader, device, vs);
    env.Call(D3DDevice_SetPixelShader, device, ps);
  }
  // The state that every frame of the rendering layer starts with.
  void FrameState(uint32_t blend = 0x01000706) {
    env.Call(D3DDevice_SetRenderState_AlphaBlendEnable, device, 1u);
    env.Call(D3DDevice_SetRenderState_CullMode, device, 0u);
    env.Call(D3DDevice_SetRenderState_ViewportEnable, device, 0u);
    env.Call(D3DDevice_SetRenderState_SeparateAlphaBlendEnable, device, 1u);
    env.Call(D3DDevice_SetBlendState, device, 0u, blend);
  }
  void Clear(uint32_t argb) { env.Call(D3DDevice_Clear, device, 0u, 0u, 15u, argb, 0.0f, 0u); }
  void Present() { env.Call(D3DDevice_Present, device); }

  uint32_t Texture(uint32_t w, uint32_t h, uint32_t format) {
    return env.Call(D3DDevice_CreateTexture, w, h, 1u, 1u, 0u, format, 0u, 3u);
  }
  struct Lock {
    uint32_t pitch = 0, bits = 0;
  };
  Lock LockTexture(uint32_t texture) {
    uint32_t out = Alloc(8);
    env.Call(D3DTexture_LockRect, texture, 0u, out, 0u, 0u);
    return {env.Read32(out), env.Read32(out + 4)};
  }
  void Unlock(uint32_t texture) { env.Call(D3DTexture_UnlockRect, texture, 0u); }
  // Fills a 32-bit texture: texel bytes A, R, G, B of argb(x, y).
  template <typename F>
  void Fill32(uint32_t texture, uint32_t w, uint32_t h, F argb) {
    Lock l = LockTexture(texture);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) env.Write32(l.bits + y * l.pitch + 4 * x, argb(x, y));
    }
    Unlock(texture);
  }
  void BindTexture(uint32_t sampler, uint32_t texture) {
    env.Call(D3DDevice_SetTexture, device, sampler, texture, uint64_t(0x80000000u) >> sampler);
  }

  // One quad as the sprite draws build it: corners at pixel edges (x - 0.5), strip order LT,
  // LB, RT, RB, with texture coordinates u0..u1, v0..v1.
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour,
            float offset = 0.5f) {
    uint32_t v = Alloc(4 * sizeof(GuestDrawVertex));
    auto put = [&](int i, float x, float y, float u, float t) {
      rex::GuestRef<GuestDrawVertex>(base(), v + 36 * i) =
          GuestDrawVertex{x - offset, y - offset, 0.0f, 1.0f, colour, u, t, 0.0f, 0.0f};
    };
    put(0, x0, y0, u0, v0);
    put(1, x0, y1, u0, v1);
    put(2, x1, y0, u1, v0);
    put(3, x1, y1, u1, v1);
    env.Call(D3DDevice_SetFVF, device, kFvfDrawVertex);
    env.Call(D3DDevice_DrawVerticesUP, device, rex::gpu::kTriangleStrip, 4u, v, 36u);
    env.heap().Free(v);
  }

  // The back buffer, RGBA, top row first.
  struct Image {
    std::vector<uint8_t> rgba;
    int width = 1280;
    // 0xRRGGBBAA of pixel (x, y).
    uint32_t at(int x, int y) const {
      const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
  };
  Image ReadBack() { return Image{gfx->device()->ReadBackBuffer()}; }

  GuestEnv env;
  SDL_Window* window = nullptr;
  SDL_Window* helper = nullptr;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  uint32_t device = 0;
  uint32_t hr_create = 0;
};

}  // namespace quarn::test
