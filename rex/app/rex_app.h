#pragma once
// The application shell a title's host program derives from: reads the configuration, sets
// up the environment and logging, brings up the runtime and the presentation, launches the
// title's main guest thread and runs the UI thread's loop until the program is asked to end.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "rex/app/runtime.h"
#include "rex/core/function_table.h"
#include "rex/ui/window.h"
#include "rex/ui/windowed_app_context.h"

namespace rex::kernel {
class Event;
}
namespace rex::gpu {
class GraphicsSystem;
class ShaderCompilerWarmUp;
}  // namespace rex::gpu
namespace rex::audio {
class AudioSystem;
}
namespace rex::video {
class VideoSystem;
}
namespace rex::headless {
class HeadlessRun;
}

namespace rex {

class ReXApp : public ui::WindowListener, public ui::WindowInputListener {
 public:
  // Throws std::invalid_argument for an empty name and std::logic_error when the context
  // already has an application.
  // A non-empty version line is what --version prints.
  ReXApp(ui::WindowedAppContext& context, std::string_view name, PPCImageInfo image_info,
         std::string_view positional_usage = "", std::string_view version_line = "");
  ~ReXApp() override;
  ReXApp(const ReXApp&) = delete;
  ReXApp& operator=(const ReXApp&) = delete;

  const std::string& name() const { return name_; }
  const PPCImageInfo& image_info() const { return image_info_; }
  const std::string& positional_usage() const { return positional_usage_; }
  ui::WindowedAppContext& context() { return context_; }

  // On the UI thread: start-up, the event loop, shutdown. The program's exit code: 0 when the
  // title's main thread returns, the window is closed, a quit is asked or the --frames limit is
  // reached; 1 when the title cannot start, its main thread dies of an error or a screenshot
  // cannot be written (logged); 2 for a bad setting.
  int Run();
  // After Run: true when a guest thread would not stop, so the runtime was left in place and
  // the process must end without tearing it down.
  bool abandoned() const { return abandoned_; }

  Runtime* runtime() { return runtime_.get(); }
  ui::Window* window() { return window_.get(); }
  gpu::GraphicsSystem* graphics() { return graphics_.get(); }

  // The window's close button ends the program.
  void OnClosing(ui::Window& window) override;

 private:
  bool SetupEnvironment(RuntimeConfig* config);
  bool SetupRuntimeAndWindow(const RuntimeConfig& config);
  bool CreateWindow();
  bool SetupPresentation();
  void TearDownPresentation();
  bool LaunchModule();
  void Shutdown();

  ui::WindowedAppContext& context_;
  std::string name_;
  PPCImageInfo image_info_;
  std::string positional_usage_;
  std::string version_line_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<ui::Window> window_;
  // The presentation families, brought up in this order after the window and taken down in
  // the reverse order before the runtime: they hold guest memory and the window.
  std::unique_ptr<gpu::GraphicsSystem> graphics_;
  std::unique_ptr<audio::AudioSystem> audio_;
  std::unique_ptr<video::VideoSystem> video_;
  std::unique_ptr<headless::HeadlessRun> headless_;
  std::unique_ptr<gpu::ShaderCompilerWarmUp> shader_warm_up_;  // beside the start-up
  std::shared_ptr<kernel::Event> module_stop_;
  std::thread module_waiter_;
  std::atomic<int> exit_code_{0};
  bool abandoned_ = false;
};

// The factory the program's entry point calls once: stores the new application in `out` and
// returns `out`.
using ReXAppFactory = std::unique_ptr<ReXApp>* (*)(std::unique_ptr<ReXApp>* out, ui::WindowedAppContext& context);

}  // namespace rex
