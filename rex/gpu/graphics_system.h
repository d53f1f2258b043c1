#pragma once
// The graphics family's state: the chosen plug-in, the device the title creates, the shader
// code compiled by D3DX, the draw log and the present timeline. The runtime brings it up with
// Install and keeps the returned object alive while the title runs; the guest functions reach
// it as the service rex::GetService<rex::gpu::GraphicsSystem>().
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rex/gpu/backend.h"
#include "rex/gpu/device.h"
#include "rex/gpu/draw_log.h"
#include "rex/gpu/frame_pacer.h"
#include "rex/gpu/frame_timing.h"
#include "rex/gpu/shader_compiler.h"
#include "rex/ui/overlay.h"

namespace rex::gpu {

struct GraphicsOptions {
  std::string plugin = "gl";  // "gl" or "null" (the gpu_plugin setting)
  // The presentation window (created with SDL_WINDOW_OPENGL after SetGlWindowAttributes),
  // asked on the title's main thread when the title creates its device. Unset: the window of
  // the rex::ui::Window service.
  std::function<SDL_Window*()> window;
  // A hidden window for the GL plug-in's second context, asked with `window`; unset with
  // `window`: the rex::ui::Window service's. None: every texture store is made on the title's
  // thread.
  std::function<SDL_Window*()> helper_window;
  bool fullscreen = false;    // switch the window to full screen (rex::ui::Window does it itself)
  bool pace_presents = true;  // the 60 Hz timeline; tests and benchmarks turn it off
  bool draw_log = false;      // record every device call (tests)
  bool overlays = true;       // the ImGui overlays over each presented frame (gl only)
  // Called on the presenting thread (the GL context's) after each present's swap, with the
  // number of frames presented so far; its time counts in neither the title's CPU time nor the
  // wait. It may end the thread (a guest thread asked to stop).
  std::function<void(uint64_t frame)> after_present;
  rex::ui::OverlayBindings bindings;
  // Name and value pairs for the settings overlay (the application's flags); unset: none.
  std::function<std::vector<std::pair<std::string, std::string>>()> settings;
};

class GraphicsSystem {
 public:
  explicit GraphicsSystem(GraphicsOptions options);
  ~GraphicsSystem();
  GraphicsSystem(const GraphicsSystem&) = delete;
  GraphicsSystem& operator=(const GraphicsSystem&) = delete;

  const GraphicsOptions& options() const { return options_; }
  // Creates the device on the first call (the plug-in starts here, on the calling thread);
  // later calls give the same device. Null only when no physical heap is installed.
  Device* CreateDevice(uint8_t* base, const D3DPresentParameters& params);
  Device* device() { return device_.get(); }
  // The device whose guest record is at `addr`, or null (logged).
  Device* DeviceAt(uint32_t addr) {
    return device_ && device_->guest_address() == addr ? device_.get() : NotTheDevice(addr);
  }
  const char* plugin_name() const { return backend_ ? backend_->name() : "none"; }

  // Shader code compiled by D3DX, by the id its code buffer holds.
  uint32_t AddShaderCode(std::shared_ptr<const CompiledShader> code);
  std::shared_ptr<const CompiledShader> ShaderCode(uint32_t id) const;
  // The same without sharing ownership, for lookups on every draw.
  const CompiledShader* FindShaderCode(uint32_t id) const;
  // Unique to this system in the process: what it found by a code id holds while its serial is
  // the installed system's, as code ids are never reused nor their code dropped.
  uint64_t serial() const { return serial_; }

  DrawLog* draw_log() { return options_.draw_log ? &log_ : nullptr; }
  rex::ui::Overlays* overlays() { return overlays_.get(); }

  // For tear-down on the calling thread once the title's threads have stopped: the device and
  // the plug-in's context move to it, so that whatever releases device objects next may.
  void PrepareTeardown();

  // Makes the window's picture, waits for the frame's deadline, then shows it.
  void Present();
  const FrameStats& frame_stats() const { return stats_; }
  // The run's timings so far; read on the presenting thread or once it has stopped.
  FrameTimingSummary timing_summary() const;

  // The back buffer as RGBA bytes, top row first, with its size; empty before the device
  // exists. On the presenting thread (the GL context's).
  std::vector<uint8_t> ReadBackBuffer(uint32_t* width, uint32_t* height);

 private:
  Device* NotTheDevice(uint32_t addr);

  GraphicsOptions options_;
  std::unique_ptr<rex::ui::Overlays> overlays_;
  std::unique_ptr<Backend> backend_;  // before device_: the device's objects go first
  std::unique_ptr<Device> device_;
  DrawLog log_;
  std::unordered_map<uint32_t, std::shared_ptr<const CompiledShader>> shader_code_;
  uint32_t next_code_id_ = 1;
  const uint64_t serial_;
  FramePacer pacer_;
  FrameStats stats_;
  FrameTimings timings_;
  double frame_cpu_start_ms_ = -1;  // the presenting thread's CPU time after the last present
  double last_swap_cpu_ms_ = 0;     // counted in the next frame's CPU time
  int event_handler_ = -1;
  int window_handler_ = -1;
  std::shared_ptr<std::atomic<bool>> window_lost_picture_ = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point last_present_{};
  std::chrono::steady_clock::time_point fps_window_start_{};
  uint32_t fps_window_frames_ = 0;
};

// Brings the graphics family up: builds the system for the options and installs it (and its
// overlays) as services; the overlays hear the UI thread's events, list the configuration
// flags and show the log. The caller keeps the object for as long as the title runs;
// destroying it uninstalls the services. An unknown plug-in name is logged and `gl` is used.
std::unique_ptr<GraphicsSystem> Install(GraphicsOptions options);

}  // namespace rex::gpu
