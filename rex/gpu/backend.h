#pragma once
// The plug-in interface under the device: the `gl` plug-in draws with OpenGL 3.3 core, the
// `null` plug-in accepts everything and draws nothing. The device keeps all Direct3D state and
// the guest objects; a plug-in only sees host values.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rex/gpu/d3d.h"
#include "rex/gpu/shader_compiler.h"

namespace rex::gpu {

constexpr uint32_t kMaxSamplers = 16;
constexpr uint32_t kMaxConstantRegisters = 256;

class BackendTexture {
 public:
  virtual ~BackendTexture() = default;
};

class BackendShader {
 public:
  virtual ~BackendShader() = default;
};

struct SamplerState {
  uint32_t mag_filter = kFilterPoint;
  uint32_t min_filter = kFilterPoint;
  uint32_t max_anisotropy = 1;
  bool operator==(const SamplerState&) const = default;
};

struct RenderState {
  bool alpha_blend_enable = false;
  bool separate_alpha_blend_enable = false;
  uint32_t cull_mode = kCullCounterClockwise;
  bool viewport_enable = true;
  uint32_t blend_state = kDefaultBlendState;  // render target 0
};

// One float4 register file per stage; `generation` changes with every write.
struct ConstantFile {
  std::array<std::array<float, 4>, kMaxConstantRegisters> registers{};
  uint64_t generation = 1;
};

struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct DrawCall {
  uint32_t primitive = kTriangleStrip;
  uint32_t vertex_count = 0;
  uint32_t stride = 0;
  uint32_t fvf = 0;
  const uint8_t* vertices = nullptr;  // host byte order, vertex_count * stride bytes
  const RenderState* state = nullptr;
  BackendShader* vertex_shader = nullptr;
  BackendShader* pixel_shader = nullptr;
  std::array<BackendTexture*, kMaxSamplers> textures{};
  const std::array<SamplerState, kMaxSamplers>* samplers = nullptr;
  const ConstantFile* vertex_constants = nullptr;
  const ConstantFile* pixel_constants = nullptr;
};

struct FrameStats {
  double frame_ms = 0;  // time between the last two presents
  double fps = 0;       // presents per second over the last second
  uint64_t frames = 0;
  uint64_t heap_in_use_bytes = 0, physical_in_use_bytes = 0;  // the guest heaps' blocks
  uint64_t resident_bytes = 0;  // the process's, while the debug overlay is open (0 otherwise)
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  // Creates the back buffer; false when the plug-in cannot run (no window or GL context).
  virtual bool Initialize(uint32_t width, uint32_t height) = 0;

  // A new texture's texels are all zeros.
  virtual std::unique_ptr<BackendTexture> CreateTexture(uint32_t width, uint32_t height, uint32_t format) = 0;
  // Rows [row_begin, row_end) of host-order texels (the guest's byte order: A, R, G, B).
  virtual void UploadTexture(BackendTexture& texture, uint32_t row_begin, uint32_t row_end, const uint8_t* rows,
                             uint32_t pitch) = 0;
  // Writes the texture's current texels (after a resolve into it); false when it cannot.
  virtual bool DownloadTexture(BackendTexture& texture, uint8_t* texels, uint32_t pitch) = 0;
  // True when the plug-in keeps every texture's texels, as uploaded and resolved, and gives them
  // back by DownloadTexture: the guest's copy of an idle texture can then go.
  virtual bool HoldsTexels() const { return false; }
  // Waits until the stores of the textures created so far are made, for a plug-in that makes
  // them ahead on a thread of its own.
  virtual void MakeStoresNow() {}
  // Null when the shader cannot be built (logged).
  virtual std::unique_ptr<BackendShader> CreateShader(const CompiledShader& shader) = 0;

  virtual void Clear(const std::vector<IntRect>& rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
  virtual void Draw(const DrawCall& draw) = 0;
  // Copies `source` of the back buffer into `texture` at (x, y).
  virtual void Resolve(const IntRect& source, BackendTexture& texture, int32_t x, int32_t y) = 0;
  // Makes the window's next picture: the back buffer (letterboxed) with the overlays on top,
  // handed to the GPU to finish while the present waits for its deadline.
  virtual void Present(const FrameStats& stats) = 0;
  // Shows the picture Present made.
  virtual void Swap() = 0;
  // The back buffer as RGBA bytes, top row first.
  virtual std::vector<uint8_t> ReadBackBuffer() = 0;
  // Presented frames that repeated the last one's work and inputs exactly, so were not drawn again.
  virtual uint64_t repeated_frames() const { return 0; }
  // Called before the plug-in's objects are destroyed, on the destroying thread.
  virtual void PrepareTeardown() {}
};

std::unique_ptr<Backend> CreateNullBackend();

}  // namespace rex::gpu
