/*
 * Starts the chosen graphics plug-in, owns the title's one device, keeps compiled shader code by
 * id and runs each present. Construction settles the options, overlays and event handlers; the
 * backend and device come up in CreateDevice, and until then presents are still counted and paced
 * with nothing to show. Present has the device make the picture, lets the pacer decide when to
 * swap, and records wall and CPU times for timing_summary. Window events reach the backend through
 * a shared atomic flag. Install publishes the object as a service, and the destructor withdraws it
 * before the device and then the backend go.
 */
#include "rex/gpu/graphics_system.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/ui/window.h"
#include "rex/ui/windowed_app_context.h"
#include "rex/xapi/heap.h"

namespace rex::gpu {
namespace {
auto Log() { return rex::log::Get("gpu"); }

// A heap whose service is not installed is reported as 0.
void GuestHeapsInUse(uint64_t* heap, uint64_t* physical) {
  auto* h = rex::GetService<rex::xapi::Heap>();
  auto* p = rex::GetService<rex::xapi::PhysicalHeap>();
  *heap = h ? h->bytes_in_use() : 0;
  *physical = p ? p->bytes_in_use() : 0;
}

uint64_t NextSerial() {
  // Relaxed order is enough: a serial only has to differ from the others, and no other data is
  // published with it.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string Lower(std::string s) {
  // The cast is needed because std::tolower is undefined for negative values, which bytes above
  // 0x7F are where char is signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

GraphicsSystem::GraphicsSystem(GraphicsOptions options) : options_(std::move(options)), serial_(NextSerial()) {
  std::string plugin = Lower(options_.plugin);
  if (plugin != "gl" && plugin != "null") {
    Log()->error("gpu_plugin '{}' is not known (gl or null); using gl", options_.plugin);
    plugin = "gl";
  }
  // CreateDevice compares this lowered name, so "GL" in the options selects gl too.
  options_.plugin = plugin;
  if (!options_.window) {
    options_.window = []() -> SDL_Window* {
      auto* w = rex::GetService<rex::ui::Window>();
      return w ? w->sdl_window() : nullptr;
    };
    // The default helper goes only with the default window: a caller that gives its own window and
    // no helper gets none.
    if (!options_.helper_window) {
      options_.helper_window = []() -> SDL_Window* {
        auto* w = rex::GetService<rex::ui::Window>();
        return w ? w->helper_sdl_window() : nullptr;
      };
    }
  }
  if (plugin == "gl") {
    window_handler_ = rex::ui::AddEventHandler([lost = window_lost_picture_](const SDL_Event& e) {
      if (e.type != SDL_WINDOWEVENT) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: lost->store(true); break;
        default: break;
      }
    });
  }
  if (plugin == "gl" && options_.overlays) {
    overlays_ = std::make_unique<rex::ui::Overlays>(options_.bindings);
    rex::ui::Overlays* o = overlays_.get();
    // The handler holds a bare pointer to the overlays, so it must be removed before overlays_ is
    // destroyed; the destructor does that first.
    event_handler_ = rex::ui::AddEventHandler([o](const SDL_Event& e) { o->HandleEvent(e); });
    if (options_.settings) o->SetSettingsSource(options_.settings);
  }
}

GraphicsSystem::~GraphicsSystem() {
  if (event_handler_ >= 0) rex::ui::RemoveEventHandler(event_handler_);
  if (window_handler_ >= 0) rex::ui::RemoveEventHandler(window_handler_);
  // Services are cleared only while they still point here, so destroying an older system leaves a
  // newer one installed.
  if (rex::GetService<GraphicsSystem>() == this) rex::SetService<GraphicsSystem>(nullptr);
  if (overlays_ && rex::GetService<rex::ui::Overlays>() == overlays_.get()) rex::SetService<rex::ui::Overlays>(nullptr);
  PrepareTeardown();
  device_.reset();
  backend_.reset();
}

Device* GraphicsSystem::CreateDevice(uint8_t* base, const D3DPresentParameters& params) {
  if (device_) {
    Log()->warn("Direct3D_CreateDevice: the device exists already; the same one is given");
    return device_.get();
  }
  DeviceConfig config;
  // Zero keeps the default of DeviceConfig. Each side is then capped, so a width of 5000 becomes
  // 4096.
  if (params.back_buffer_width != 0u) config.width = params.back_buffer_width;
  if (params.back_buffer_height != 0u) config.height = params.back_buffer_height;
  config.width = std::min<uint32_t>(config.width, 4096);
  config.height = std::min<uint32_t>(config.height, 4096);
  config.presentation_interval = params.presentation_interval;
  if (options_.plugin == "gl") {
    backend_ = CreateGlBackend(GlBackendOptions{options_.window, options_.fullscreen, overlays_.get(),
                                                window_lost_picture_, options_.helper_window});
    if (!backend_->Initialize(config.width, config.height)) {
      Log()->error("the gl plug-in cannot start; falling back to null (nothing will be shown)");
      backend_.reset();
    }
  }
  // There is no backend here either because null was chosen or because gl failed to start; the
  // device needs one to refer to in both cases.
  if (!backend_) {
    backend_ = CreateNullBackend();
    backend_->Initialize(config.width, config.height);
  }
  device_ = std::make_unique<Device>(base, *backend_, config);
  // A guest address of 0 means there is no guest record. Dropping the device leaves device_ null,
  // so the next call tries again.
  if (!device_->guest_address()) {
    device_.reset();
    return nullptr;
  }
  Log()->info("graphics device {} x {} on the {} plug-in", config.width, config.height, backend_->name());
  return device_.get();
}

void GraphicsSystem::PrepareTeardown() {
  // The destructor calls this too, so after an explicit call both steps run a second time on
  // whatever still exists.
  if (device_) device_->HandOver();
  if (backend_) backend_->PrepareTeardown();
}

Device* GraphicsSystem::NotTheDevice(uint32_t addr) {
  Log()->warn("0x{:08X} is not the graphics device", addr);
  return nullptr;
}

uint32_t GraphicsSystem::AddShaderCode(std::shared_ptr<const CompiledShader> code) {
  uint32_t id = next_code_id_++;
  shader_code_.emplace(id, std::move(code));
  return id;
}

std::shared_ptr<const CompiledShader> GraphicsSystem::ShaderCode(uint32_t id) const {
  auto it = shader_code_.find(id);
  return it == shader_code_.end() ? nullptr : it->second;
}

// The pointer belongs to shader_code_, whose entries are added but never erased, so it holds as
// long as this system lives.
const CompiledShader* GraphicsSystem::FindShaderCode(uint32_t id) const {
  auto it = shader_code_.find(id);
  return it == shader_code_.end() ? nullptr : it->second.get();
}

void GraphicsSystem::Present() {
  auto now = std::chrono::steady_clock::now();
  // The first present has no earlier one to measure from, so frame_ms keeps its initial value.
  if (stats_.frames > 0) stats_.frame_ms = std::chrono::duration<double, std::milli>(now - last_present_).count();
  if (fps_window_frames_ == 0) fps_window_start_ = now;
  ++fps_window_frames_;
  double window = std::chrono::duration<double>(now - fps_window_start_).count();
  // Both ends of the window are presents, so 61 of them over 1.0 s are 60 intervals, or 60 fps.
  // The closing present also opens the next window, which is why the count restarts at 1.
  if (window >= 1.0) {
    stats_.fps = (fps_window_frames_ - 1) / window;
    fps_window_frames_ = 1;
    fps_window_start_ = now;
  }
  last_present_ = now;
  ++stats_.frames;
  GuestHeapsInUse(&stats_.heap_in_use_bytes, &stats_.physical_in_use_bytes);
  // The resident size is measured only while the debug overlay can show it; otherwise it reads 0.
  stats_.resident_bytes = overlays_ && overlays_->visible(rex::ui::OverlayKind::kDebug) ? ResidentBytes() : 0;
  if (device_) device_->Present(stats_);
  // cpu_swap is set again when the pacer calls back, which splits the CPU time of the wait from
  // that of the swap.
  double cpu_wait = ThreadCpuMs(), cpu_swap = cpu_wait;
  auto times = pacer_.Present(device_ ? device_->config().presentation_interval : 1, options_.pace_presents, [&] {
    cpu_swap = ThreadCpuMs();
    if (device_) device_->Swap();
  });
  // If the last present ended at 100 ms of thread CPU time, this wait began at 108 and the last
  // swap took 0.5, the frame is recorded as 8.5 ms. The first present passes -1, having no start
  // mark.
  double cpu_after = ThreadCpuMs();
  // The frame's CPU time: from the end of the last swap (and hook) to the start of this wait,
  // and the last swap itself.
  timings_.Add(times.waited, times.swapped,
               frame_cpu_start_ms_ < 0 ? -1.0 : cpu_wait - frame_cpu_start_ms_ + last_swap_cpu_ms_,
               cpu_swap - cpu_wait);
  last_swap_cpu_ms_ = cpu_after - cpu_swap;
  if (options_.after_present) options_.after_present(stats_.frames);
  // Read after the hook has returned, so the hook's own CPU time falls outside the next frame.
  frame_cpu_start_ms_ = ThreadCpuMs();
}

FrameTimingSummary GraphicsSystem::timing_summary() const {
  FrameTimingSummary s = timings_.Summary(pacer_.missed_deadlines());
  if (backend_) s.repeated_frames = backend_->repeated_frames();
  GuestHeapsInUse(&s.heap_in_use_bytes, &s.physical_in_use_bytes);
  s.resident_bytes = ResidentBytes();
  return s;
}

std::vector<uint8_t> GraphicsSystem::ReadBackBuffer(uint32_t* width, uint32_t* height) {
  // On this early return the caller's width and height are left untouched.
  if (!device_ || !backend_) return {};
  *width = device_->config().width;
  *height = device_->config().height;
  return backend_->ReadBackBuffer();
}

std::unique_ptr<GraphicsSystem> Install(GraphicsOptions options) {
  auto system = std::make_unique<GraphicsSystem>(std::move(options));
  rex::SetService<GraphicsSystem>(system.get());
  if (auto* o = system->overlays()) {
    o->InstallLogSink();
    rex::SetService<rex::ui::Overlays>(o);
  }
  return system;
}

}  // namespace rex::gpu
