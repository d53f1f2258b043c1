#include "rex/app/rex_app.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "rex/app/headless.h"
#include "rex/app/host_cvars.h"
#include "rex/app/logging.h"
#include "rex/audio/audio_system.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "rex/gpu/shader_cache.h"
#include "rex/gpu/shader_compiler.h"
#include "rex/kernel/kernel_state.h"
#include "rex/kernel/object.h"
#include "rex/kernel/thread.h"
#include "rex/ui/overlay.h"
#include "rex/video/ffmpeg.h"
#include "rex/video/xmv.h"
#include "rex/xam/xam.h"

namespace rex {
namespace {
// How long a shutdown waits for the guest threads to reach a kernel call and stop.
constexpr std::chrono::milliseconds kShutdownTimeout{1500};

// The graphics options the configuration flags give: gpu_plugin and the bind_* keys.
gpu::GraphicsOptions GraphicsOptionsFromSettings() {
  gpu::GraphicsOptions o;
  o.plugin = cvars::gpu_plugin.get();
  o.bindings.debug = cvars::bind_debug_overlay.get();
  o.bindings.console = cvars::bind_console.get();
  o.bindings.settings = cvars::bind_settings.get();
  o.bindings.achievements = cvars::bind_achievements.get();
  o.settings = [] {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto* v : cvar::All()) rows.emplace_back(v->name(), v->ToString());
    return rows;
  };
  return o;
}
// Milliseconds since the kernel started this process (to its clock tick, 10 ms on most
// systems), or -1 when /proc cannot say.
double MsSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name, in brackets, may hold spaces: the fields are counted after its end.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  long hz = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (!start_ticks || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  return (double(now.tv_sec) + now.tv_nsec * 1e-9 - double(start_ticks) / double(hz)) * 1000.0;
}
}  // namespace

ReXApp::ReXApp(ui::WindowedAppContext& context, std::string_view name, PPCImageInfo image_info,
               std::string_view positional_usage, std::string_view version_line)
    : context_(context),
      name_(name),
      image_info_(image_info),
      positional_usage_(positional_usage),
      version_line_(version_line) {
  if (name_.empty()) throw std::invalid_argument("an application needs a name");
  if (!context_.Claim(this)) throw std::logic_error("the windowed-application context already has an application");
}

ReXApp::~ReXApp() {
  if (abandoned_) {
    // A guest thread still runs on the runtime and draws into the window: leave both.
    (void)runtime_.release();
    (void)window_.release();
    (void)graphics_.release();
    (void)audio_.release();
    (void)video_.release();
  } else {
    // The presentation goes first: its families hold guest memory and the window.
    TearDownPresentation();
    if (GetService<ui::Window>() == window_.get()) SetService<ui::Window>(nullptr);
    window_.reset();
    runtime_.reset();
  }
  context_.Release(this);
}

int ReXApp::Run() {
  if (auto code = cvar::ParseCommandLine(context_.argc(), context_.argv(), name_, version_line_)) return *code;
  std::string setting_error;
  headless_ = headless::HeadlessRun::FromSettings(&setting_error);
  if (!headless_) {
    std::cerr << name_ << ": " << setting_error << "\nRun with --help for the options.\n";
    return 2;
  }
  // Before any thread starts: setenv is not safe beside a getenv. Mesa reads it when the
  // window is made.
  gpu::LimitSoftwareRasteriserThreads();
  gpu::SetShaderCacheRoot(cvars::shader_cache_root.get());
  struct CacheRootReset {
    ~CacheRootReset() { gpu::SetShaderCacheRoot({}); }  // a later app in this process sets its own
  } cache_root_reset;
  shader_warm_up_ = std::make_unique<gpu::ShaderCompilerWarmUp>();
  SetupLogging();
  auto log = log::Get("app");
  RuntimeConfig config;
  if (!SetupEnvironment(&config)) return 1;
  std::string error;
  if (!context_.Initialize(&error)) {
    log->error("{}", error);
    return 1;
  }
  bool started = SetupRuntimeAndWindow(config) && SetupPresentation() && LaunchModule();
  if (started) context_.RunMainLoop();
  Shutdown();
  FlushLogging();
  return started ? exit_code_.load() : 1;
}

bool ReXApp::SetupEnvironment(RuntimeConfig* config) {
  config->game_data_root = cvars::game_data_root.get();
  config->user_data_root =
      cvars::user_data_root.get().empty() ? cvars::DefaultUserDataRoot() : cvars::user_data_root.get();
  config->cache_root = cvars::cache_root.get().empty() ? cvars::DefaultCacheRoot() : cvars::cache_root.get();
  config->update_data_root = cvars::update_data_root.get();
  config->metadata_root = cvars::metadata_root.get();
  int64_t heap_mb = cvars::rexcrt_heap_size_mb.get();
  if (heap_mb <= 0 || heap_mb > Runtime::kMaxHeapSizeMb) {
    log::Get("app")->error("rexcrt_heap_size_mb = {} is outside 1..{}", heap_mb, Runtime::kMaxHeapSizeMb);
    return false;
  }
  config->heap_size_mb = uint32_t(heap_mb);
  if (std::string file; cvars::ParseReadError(cvars::read_error.get(), &file, &config->failing_from)) {
    config->failing_file = file;
  }
  return true;
}

bool ReXApp::SetupRuntimeAndWindow(const RuntimeConfig& config) {
  runtime_ = std::make_unique<Runtime>();
  // The runtime (function table, heaps, title image) needs no window and the window (loading
  // the GL driver) no runtime: they are made side by side. What listens to the UI's events
  // comes after both, on this thread.
  bool runtime_ready = false;
  std::thread beside([this, &config, &runtime_ready] { runtime_ready = runtime_->SetupBesideUi(image_info_, config); });
  bool window_ready = CreateWindow();
  beside.join();
  return runtime_ready && window_ready && runtime_->SetupUiSystems();
}

bool ReXApp::CreateWindow() {
  ui::Window::Options options;
  options.title = name_;
  options.fullscreen = cvars::fullscreen.get();
  std::string error;
  window_ = ui::Window::Create(context_, options, &error);
  if (!window_) {
    log::Get("app")->error("{}", error);
    return false;
  }
  return true;
}

// Presentation, after the window: the graphics plug-in named by gpu_plugin, audio output,
// input and the overlays are brought up, in that order, by their families.
bool ReXApp::SetupPresentation() {
  window_->AddListener(this);
  window_->AddInputListener(this);
  SetService<ui::Window>(window_.get());
  gpu::GraphicsOptions graphics_options = GraphicsOptionsFromSettings();
  graphics_options.after_present = [this](uint64_t frame) {
    if (frame == 1) {
      if (double ms = MsSinceProcessStart(); ms >= 0) {
        log::Get("app")->info("first frame presented {:.0f} ms after the process started", ms);
      }
    }
    headless_->AfterPresent(frame, *graphics_);
  };
  if (headless_->unpaced()) graphics_options.pace_presents = false;
  headless_->on_last_frame = [this] { context_.RequestQuit(); };
  graphics_ = gpu::Install(std::move(graphics_options));
  // FFmpeg's hundred-odd libraries load while the title's sound starts up: that start-up mostly
  // waits on the middleware's threads and opens no library, whereas a load beside the window or
  // the device would hold up their own (a load holds the loader's lock, which every dlsym takes,
  // the GL entry points' first look-ups among them). The first movie comes after it.
  audio_ = audio::Install(runtime_->memory());
  audio_->SetFirstEngineHook([] { video::StartLoadingFfmpeg(); });
  headless_->CaptureAudio(audio_.get());
  video_ = video::Install(runtime_->memory());
  // With the gl plug-in the overlays are the system's UI: message boxes, notices, achievements.
  auto* xam = GetService<xam::XamSystem>();
  if (ui::Overlays* overlays = graphics_ ? graphics_->overlays() : nullptr; overlays && xam) {
    for (const auto& [id, time] : xam->achievements().All())
      overlays->AddAchievement(ui::Overlays::AchievementLine(id, time));
    overlays->SetVisibilityListener([xam](bool visible) { xam->SetSystemUiVisible(visible); });
    xam->SetSystemUi(overlays);
  }
  return graphics_ && audio_ && video_;
}

void ReXApp::TearDownPresentation() {
  // Movies feed their voices until they go; the graphics go last, after everything that draws.
  // The title's threads have stopped: this thread takes the device over to release their objects.
  if (graphics_) graphics_->PrepareTeardown();
  video_.reset();
  audio_.reset();
  if (ui::Overlays* overlays = graphics_ ? graphics_->overlays() : nullptr) {
    overlays->SetVisibilityListener(nullptr);
    if (auto* xam = GetService<xam::XamSystem>(); xam && &xam->system_ui() == overlays) xam->SetSystemUi(nullptr);
  }
  graphics_.reset();
}

bool ReXApp::LaunchModule() {
  auto main_thread = runtime_->PrepareModuleLaunch();
  if (!main_thread) return false;
  module_stop_ = std::make_shared<kernel::Event>(true, false);
  headless_->Start(GetService<xam::InputSystem>());
  // The title ended itself on an error it cannot go on from (the disc-read error): not a clean end.
  if (auto* xam = GetService<xam::XamSystem>()) {
    xam->request_quit = [this] {
      log::Get("app")->error("the title ended on a disc-read error: the program ends with exit code 1");
      exit_code_ = 1;
      context_.RequestQuit();
    };
  }
  main_thread->Resume();
  log::Get("app")->info("title main thread {} launched", main_thread->id());
  module_waiter_ = std::thread([this, main_thread, stop = module_stop_] {
    kernel::WaitableObject* objects[] = {main_thread.get(), stop.get()};
    size_t index = 0;
    auto status = kernel::WaitableObject::WaitMultiple(objects, false, std::nullopt, &index);
    if (status == kernel::WaitStatus::kSignaled && index == 0) {
      if (const std::string& why = main_thread->failure(); !why.empty()) {
        log::Get("app")->error("the title's main thread died ({}): the program ends with exit code 1", why);
        exit_code_ = 1;
      } else {
        log::Get("app")->info("Execution complete");
      }
      context_.RequestQuit();
    }
  });
  return true;
}

void ReXApp::Shutdown() {
  if (module_stop_) module_stop_->Set();
  if (module_waiter_.joinable()) module_waiter_.join();
  if (runtime_ && !runtime_->Shutdown(kShutdownTimeout)) {
    abandoned_ = true;
    log::Get("app")->warn("a guest thread did not stop; ending the process around it");
  }
  // Once the presenting thread has stopped, its frames and timings stand still.
  if (headless_ && !abandoned_ && !headless_->Finish(graphics_.get())) exit_code_ = 1;
  if (!abandoned_) TearDownPresentation();
  if (window_ && !abandoned_) {
    window_->RemoveListener(this);
    window_->RemoveInputListener(this);
  }
}

void ReXApp::OnClosing(ui::Window&) {
  log::Get("app")->info("window closed");
  context_.RequestQuit();
}

}  // namespace rex
