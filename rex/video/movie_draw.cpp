/*
 * Shows a movie frame as a textured quad drawn through the title's graphics device. Draw has
 * Prepare make whatever is missing (shaders, vertex memory, a texture of the frame's size), has
 * Upload copy the pixels when the serial is new, then writes four vertices and draws them between
 * a save and a restore of the device state. The resources are kept as 32-bit handles, zero meaning
 * not made, and belong to the device whose address is in device_. A failed Prepare sets failed_,
 * which ends drawing for this object's life.
 */
#include "rex/video/movie_draw.h"

#include <cstring>

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/gpu/device.h"
#include "rex/gpu/graphics_system.h"
#include "rex/gpu/shader_compiler.h"
#include "rex/video/xmv.h"
#include "rex/xapi/heap.h"

namespace rex::video {

namespace {
auto Log() { return rex::log::Get("video"); }

// The rendering layer's own vertex: x, y, z, w, ARGB colour, two coordinate pairs.
constexpr uint32_t kFvf = rex::gpu::kFvfXyzw | rex::gpu::kFvfDiffuse | (2u << rex::gpu::kFvfTexCountShift);
// Four position floats (16 bytes), the colour (4) and two coordinate pairs (8 each) make 36. The
// offsets written in Draw and the layout in kFvf must agree with it.
constexpr uint32_t kStride = 36;

constexpr const char* kVertexShader = R"(
struct VsIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VsOut main(VsIn i) { VsOut o; o.pos = i.pos; o.col = i.col; o.uv = i.uv; return o; }
)";
constexpr const char* kPixelShader = R"(
sampler2D frame : register(s0);
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(frame, uv); }
)";

// Gives the current device only if it is the one at that address, so handles made on one device
// are not passed to another that has taken its place.
rex::gpu::Device* DeviceAt(uint32_t device) {
  auto* gfx = rex::GetService<rex::gpu::GraphicsSystem>();
  return gfx && gfx->device() && gfx->device()->guest_address() == device ? gfx->device() : nullptr;
}
}  // namespace

BackBufferDrawer::~BackBufferDrawer() { ReleaseAll(); }

// The handles go back only if their device is still the current one; otherwise they are just
// forgotten. Everything is zeroed afterwards, so Prepare can start afresh and a second call finds
// nothing to free.
void BackBufferDrawer::ReleaseAll() {
  if (rex::gpu::Device* dev = DeviceAt(device_)) {
    for (uint32_t r : {texture_, vertex_shader_, pixel_shader_}) {
      if (r) dev->Release(r);
    }
  }
  if (vertices_) {
    if (auto* heap = rex::GetService<rex::xapi::Heap>()) heap->Free(vertices_);
  }
  texture_ = vertex_shader_ = pixel_shader_ = vertices_ = 0;
  width_ = height_ = 0;
  uploaded_ = ~uint64_t(0);
}

bool BackBufferDrawer::Prepare(rex::gpu::Device& dev, uint32_t width, uint32_t height) {
  if (device_ != dev.guest_address()) {
    ReleaseAll();
    device_ = dev.guest_address();
  }
  if (!vertex_shader_) {
    auto vs = rex::gpu::CompileHlsl(kVertexShader, "main", "vs_3_0");
    auto ps = rex::gpu::CompileHlsl(kPixelShader, "main", "ps_3_0");
    if (!vs.shader || !ps.shader) {
      Log()->error("movie shaders do not compile: {}{}", vs.errors, ps.errors);
      return false;
    }
    vertex_shader_ = dev.CreateShader(rex::gpu::ShaderStage::kVertex, vs.shader);
    pixel_shader_ = dev.CreateShader(rex::gpu::ShaderStage::kPixel, ps.shader);
  }
  if (!vertices_) {
    auto* heap = rex::GetService<rex::xapi::Heap>();
    vertices_ = heap ? heap->Alloc(4 * kStride, true) : 0;
  }
  if (!texture_ || width != width_ || height != height_) {
    if (texture_) dev.Release(texture_);
    texture_ = dev.CreateTexture(width, height, 1, rex::gpu::kFormatLinearARGB);
    width_ = width;
    height_ = height;
    // A new texture holds no picture yet. Resetting the serial makes Draw upload even when the
    // frame is the one it uploaded last.
    uploaded_ = ~uint64_t(0);
  }
  return vertex_shader_ && pixel_shader_ && vertices_ && texture_;
}

void BackBufferDrawer::Upload(rex::gpu::Device& dev, const MovieFrame& frame) {
  uint8_t* base = base_;
  uint32_t pitch = 0, bits = 0;
  if (dev.LockRect(texture_, 0, nullptr, &pitch, &bits) != rex::gpu::kOk) return;
  // The decoder made the texels already: rows are copied as they are.
  const size_t row = size_t(frame.width) * 4;
  if (frame.argb.size() >= row * frame.height) {
    if (pitch == row) {
      std::memcpy(GuestHost(base, bits), frame.argb.data(), row * frame.height);
    } else {
      // The texture's rows may be further apart than the frame's. With a width of 100 a row is 400
      // bytes; if the pitch is 512, row 2 is read from offset 800 and written at offset 1024.
      for (uint32_t y = 0; y < frame.height; ++y) {
        std::memcpy(GuestHost(base, bits + y * pitch), frame.argb.data() + y * row, row);
      }
    }
  }
  dev.UnlockRect(texture_, 0);
}

void BackBufferDrawer::Draw(uint32_t device, const MovieFrame& frame, uint64_t serial, const Rect& rect) {
  rex::gpu::Device* dev = DeviceAt(device);
  uint8_t* base = base_;
  if (!dev || failed_ || frame.width == 0 || frame.height == 0) {
    if (!dev) Log()->warn("movie frame not drawn: 0x{:08X} is not the graphics device", device);
    return;
  }
  if (!Prepare(*dev, frame.width, frame.height)) {
    failed_ = true;  // said once; the movie goes on undrawn
    Log()->error("movie frames cannot be drawn on this device");
    return;
  }
  if (serial != uploaded_) {
    Upload(*dev, frame);
    uploaded_ = serial;
  }
  // Corners on pixel edges, strip order LT, LB, RT, RB.
  auto put = [&](int i, float x, float y, float u, float v) {
    uint32_t a = vertices_ + kStride * uint32_t(i);
    // Pixel centres lie at whole coordinates, so the half pixel puts the corners on edges: a
    // rectangle from 0 to 640 becomes -0.5 to 639.5 and covers the centres 0 to 639.
    const float words[4] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f};
    for (int k = 0; k < 4; ++k) GuestWriteF32(base, a + 4 * k, words[k]);
    GuestWrite32(base, a + 16, 0xFFFFFFFF);
    GuestWriteF32(base, a + 20, u);
    GuestWriteF32(base, a + 24, v);
    GuestWriteF32(base, a + 28, 0.0f);
    GuestWriteF32(base, a + 32, 0.0f);
  };
  const float l = float(rect.left), t = float(rect.top), r = float(rect.right), b = float(rect.bottom);
  // Coordinates from the first to the last texel centre: filtering never reaches round to the
  // opposite edge of the frame.
  const float u0 = 0.5f / float(frame.width), u1 = 1.0f - u0;
  // For a height of 4, v0 is 0.125 and v1 is 0.875, the centres of the first and the fourth row.
  const float v0 = 0.5f / float(frame.height), v1 = 1.0f - v0;
  put(0, l, t, u0, v0);
  put(1, l, b, u0, v1);
  put(2, r, t, u1, v0);
  put(3, r, b, u1, v1);

  // The title's state is its own: keep it and put it back.
  const rex::gpu::RenderState state = dev->render_state();
  // Taken by value, since the setters below change the device's own copy. Of the sampler only the
  // two filters are changed, so only they are put back.
  const rex::gpu::SamplerState sampler = dev->samplers()[0];
  const uint32_t texture = dev->texture(0), fvf = dev->fvf();
  const uint32_t vs = dev->vertex_shader(), ps = dev->pixel_shader();
  using Field = rex::gpu::Device::SamplerField;
  dev->SetAlphaBlendEnable(false);
  dev->SetCullMode(rex::gpu::kCullNone);
  // The vertex shader passes positions through unchanged and they are already in pixels, so the
  // viewport transform must not be applied to them.
  dev->SetViewportEnable(false);
  dev->SetSamplerState(0, Field::kMagFilter, rex::gpu::kFilterLinear);
  dev->SetSamplerState(0, Field::kMinFilter, rex::gpu::kFilterLinear);
  dev->SetTexture(0, texture_);
  dev->SetFVF(kFvf);
  dev->SetVertexShader(vertex_shader_);
  dev->SetPixelShader(pixel_shader_);
  dev->DrawVerticesUP(rex::gpu::kTriangleStrip, 4, vertices_, kStride, nullptr);
  // Each setting changed above has its line here. A new Set call before the draw needs a saved
  // value and a restoring call too, or the title's next draw inherits the movie's setting.
  dev->SetAlphaBlendEnable(state.alpha_blend_enable);
  dev->SetCullMode(state.cull_mode);
  dev->SetViewportEnable(state.viewport_enable);
  dev->SetSamplerState(0, Field::kMagFilter, sampler.mag_filter);
  dev->SetSamplerState(0, Field::kMinFilter, sampler.min_filter);
  dev->SetTexture(0, texture);
  dev->SetFVF(fvf);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
}

}  // namespace rex::video
