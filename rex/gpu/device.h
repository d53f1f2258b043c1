#pragma once
// The Direct3D device: its state, and the guest objects (textures, shaders) it hands out,
// keyed by the guest address of their records. The plug-in under it only draws.
//
// Owned by one thread, the title's main guest thread, which creates it and makes every D3D call
// (its GL context is current there). Each entry point checks the calling thread, always: a call
// from another thread would reach GL without the context, so it is logged and the process
// aborts. Tear-down, after the title's threads have stopped, takes the device over first.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "rex/core/page_warmer.h"
#include "rex/gpu/backend.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/draw_log.h"

namespace rex::gpu {

// Guest records of the device's objects. The title only passes their addresses around.
constexpr uint32_t kGuestDevice = 0x44455631;        // 'DEV1'
constexpr uint32_t kGuestTexture = 0x54455831;       // 'TEX1'
constexpr uint32_t kGuestVertexShader = 0x56534831;  // 'VSH1'
constexpr uint32_t kGuestPixelShader = 0x50534831;   // 'PSH1'

struct GuestResource {
  be<uint32_t> kind;
  be<uint32_t> references;
};
struct GuestTexture {
  GuestResource header;
  be<uint32_t> width;
  be<uint32_t> height;
  be<uint32_t> format;
  be<uint32_t> pitch;
  be<uint32_t> texels;  // guest physical address of row 0
  be<uint32_t> levels;
};
static_assert(sizeof(GuestTexture) == 32);

struct DeviceConfig {
  uint32_t width = 1280;
  uint32_t height = 720;
  uint32_t presentation_interval = 1;
};

class Device {
 public:
  static constexpr uint32_t kMaxVerticesPerDraw = 1u << 20;

  // The device record is allocated from the physical heap.
  Device(uint8_t* base, Backend& backend, const DeviceConfig& config);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Makes the calling thread the owner: for tear-down once the owning thread has stopped.
  void HandOver() { owner_ = std::this_thread::get_id(); }
  std::thread::id owner() const { return owner_; }

  uint32_t guest_address() const { return guest_; }
  const DeviceConfig& config() const { return config_; }
  Backend& backend() { return backend_; }

  // Objects. Creation gives the guest address of the object's record, or 0.
  uint32_t CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format);
  uint32_t CreateShader(ShaderStage stage, std::shared_ptr<const CompiledShader> shader);
  // Drops one reference; the object goes with its last. Returns the references left.
  uint32_t Release(uint32_t resource);
  uint32_t LockRect(uint32_t texture, uint32_t level, const IntRect* rect, uint32_t* pitch, uint32_t* bits);
  uint32_t UnlockRect(uint32_t texture, uint32_t level);
  bool IsTexture(uint32_t addr) const;
  // Waits until the texels and plug-in stores of every texture created so far are in.
  void WarmTexturesNow() {
    WarmLater();
    warmer_.Drain();
    backend_.MakeStoresNow();
  }

  // State.
  void SetAlphaBlendEnable(bool on) {
    OnOwnerThread("SetAlphaBlendEnable");
    state_.alpha_blend_enable = on;
  }
  void SetSeparateAlphaBlendEnable(bool on) {
    OnOwnerThread("SetSeparateAlphaBlendEnable");
    state_.separate_alpha_blend_enable = on;
  }
  void SetCullMode(uint32_t mode);
  void SetViewportEnable(bool on) {
    OnOwnerThread("SetViewportEnable");
    state_.viewport_enable = on;
  }
  void SetBlendState(uint32_t render_target, uint32_t word);
  enum class SamplerField { kMagFilter, kMinFilter, kMaxAnisotropy };
  void SetSamplerState(uint32_t sampler, SamplerField field, uint32_t value);
  void SetTexture(uint32_t sampler, uint32_t texture);
  void SetFVF(uint32_t fvf) {
    OnOwnerThread("SetFVF");
    fvf_ = fvf;
  }
  void SetVertexShader(uint32_t shader) {
    OnOwnerThread("SetVertexShader");
    vertex_shader_ = shader;
  }
  void SetPixelShader(uint32_t shader) {
    OnOwnerThread("SetPixelShader");
    pixel_shader_ = shader;
  }
  void SetShaderConstantF(ShaderStage stage, uint32_t first, const float* values, uint32_t registers);

  const RenderState& render_state() const { return state_; }
  const std::array<SamplerState, kMaxSamplers>& samplers() const { return samplers_; }
  uint32_t texture(uint32_t sampler) const { return sampler < kMaxSamplers ? textures_[sampler] : 0; }
  uint32_t fvf() const { return fvf_; }
  uint32_t vertex_shader() const { return vertex_shader_; }
  uint32_t pixel_shader() const { return pixel_shader_; }
  const ConstantFile& constants(ShaderStage stage) const {
    return stage == ShaderStage::kVertex ? vertex_constants_ : pixel_constants_;
  }

  // Work.
  void Clear(const std::vector<IntRect>& rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
  // Vertices are read from guest memory (big-endian words). `entry` receives what was drawn.
  void DrawVerticesUP(uint32_t primitive, uint32_t vertex_count, uint32_t vertices, uint32_t stride,
                      DrawLogEntry* entry);
  // `source` null: the whole back buffer; `point` null: (0, 0).
  uint32_t Resolve(const IntRect* source, uint32_t texture, const D3DPoint* point);
  void Present(const FrameStats& stats) {
    OnOwnerThread("Present");
    if (++frame_ == 2) WarmLater();  // the first picture is out
    if (frame_ % kIdleScanFrames == 0) ReleaseIdleTexels();
    backend_.Present(stats);
  }
  // A texture not locked for this many frames gives its guest pages back, once: one never
  // written (they hold zeros), or one whose texels the plug-in holds (its next lock reads them
  // back from the plug-in).
  static constexpr uint64_t kIdleTexelFrames = 300;
  static constexpr uint64_t kIdleScanFrames = 60;
  // Textures this large have their fresh pages brought in as they are created.
  static constexpr uint32_t kWarmTexelBytes = 256 * 1024;
  void Swap() {
    OnOwnerThread("Swap");
    backend_.Swap();
  }
  std::vector<uint8_t> ReadBackBuffer() {
    OnOwnerThread("ReadBackBuffer");
    return backend_.ReadBackBuffer();
  }

 private:
  struct Texture {
    uint32_t width = 0, height = 0, format = 0, pitch = 0, texels = 0;
    std::unique_ptr<BackendTexture> backend;
    // A resolve wrote it since the texels were last read back, or its guest pages were given back.
    bool backend_newer = false;
    bool sent = false;         // the plug-in was given texels (an upload or a resolve)
    bool released = false;     // its guest pages were given back
    bool keeps_pages = false;  // locked again after its pages were given back
    uint64_t last_lock_frame = 0;
    uint32_t locks = 0;
    // Rows [locked_begin, locked_end) were handed out by the locks since the last upload.
    uint32_t locked_begin = 0, locked_end = 0;
  };
  struct Shader {
    ShaderStage stage = ShaderStage::kVertex;
    std::shared_ptr<const CompiledShader> code;
    std::unique_ptr<BackendShader> backend;
  };

  void OnOwnerThread(const char* entry) const {
    if (std::this_thread::get_id() != owner_) [[unlikely]]
      WrongThread(entry);
  }
  [[noreturn]] void WrongThread(const char* entry) const;
  // The last object found answers first, in line: a draw asks for the same ones again.
  Texture* FindTexture(uint32_t addr) {
    if (last_texture_.object && last_texture_.addr == addr) [[likely]]
      return last_texture_.object;
    return SearchTexture(addr);
  }
  Shader* FindShader(uint32_t addr, ShaderStage stage) {
    auto& last = last_shader_[stage == ShaderStage::kPixel ? 1 : 0];
    if (last.object && last.addr == addr) [[likely]]
      return last.object;
    return SearchShader(addr, stage);
  }
  Texture* SearchTexture(uint32_t addr);
  Shader* SearchShader(uint32_t addr, ShaderStage stage);
  void DecodeForLog(uint32_t vertex_count, uint32_t stride, DrawLogEntry& entry) const;
  void ReleaseIdleTexels();
  void WarmLater();

  uint8_t* base_;
  Backend& backend_;
  DeviceConfig config_;
  uint32_t guest_ = 0;
  std::thread::id owner_ = std::this_thread::get_id();
  uint64_t frame_ = 0;  // presents so far

  std::unordered_map<uint32_t, Texture> textures_by_addr_;
  std::unordered_map<uint32_t, Shader> shaders_by_addr_;
  // The last object found at an address (by stage for shaders), as the next draw most likely
  // asks for it again; cleared whenever an object goes.
  template <typename T>
  struct LastFound {
    uint32_t addr = 0;
    T* object = nullptr;
  };
  LastFound<Texture> last_texture_;
  std::array<LastFound<Shader>, 2> last_shader_{};

  RenderState state_;
  std::array<SamplerState, kMaxSamplers> samplers_{};
  std::array<uint32_t, kMaxSamplers> textures_{};
  // The samplers with a texture bound, and those whose texture the last draw call named: a draw
  // resolves only these instead of every sampler.
  uint32_t bound_samplers_ = 0, drawn_samplers_ = 0;
  uint32_t fvf_ = 0;
  uint32_t words_fvf_ = 0, fvf_words_ = 0;  // the words per vertex of format words_fvf_
  uint32_t vertex_shader_ = 0;
  uint32_t pixel_shader_ = 0;
  ConstantFile vertex_constants_;
  ConstantFile pixel_constants_;
  std::vector<uint8_t> scratch_;
  DrawCall draw_;
  std::vector<uint32_t> warm_later_;  // textures made before the first present
  // Joined as the device goes, before the guest memory it brings in can be unmapped.
  PageWarmer warmer_;
};

}  // namespace rex::gpu
