#pragma once
// The windowed-application context: the program's arguments, SDL video, and the UI thread
// (the thread that made the context) running the event loop.
//
// The loop ends when a quit is asked: by RequestQuit from any thread, SDL's quit event, or
// SIGINT / SIGTERM, which the context turns into a quit so that the program shuts down as
// cleanly as when its window is closed.
#include <SDL2/SDL.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rex::ui {

class WindowedAppContext {
 public:
  // `args` are the program's arguments in UTF-8, the program path first.
  explicit WindowedAppContext(std::vector<std::string> args);
  ~WindowedAppContext();
  WindowedAppContext(const WindowedAppContext&) = delete;
  WindowedAppContext& operator=(const WindowedAppContext&) = delete;

  const std::vector<std::string>& args() const { return args_; }
  // argv-style view of args() (ends with a null pointer).
  char** argv() { return argv_.data(); }
  int argc() const { return int(args_.size()); }

  // Brings up SDL video and events on the UI thread; false with `error` on failure.
  bool Initialize(std::string* error);
  bool initialized() const { return initialized_; }
  bool IsInUIThread() const { return std::this_thread::get_id() == ui_thread_; }

  // Runs `f` on the UI thread from the event loop; callable from any thread.
  void CallInUIThread(std::function<void()> f);
  // Ends the event loop; callable from any thread.
  void RequestQuit();
  bool quit_requested() const { return quit_.load(std::memory_order_acquire); }

  // The event loop (UI thread): every SDL event goes to the registered handlers, queued calls
  // run, until a quit is asked.
  void RunMainLoop();

  // One application object per context: the app claims the context in its constructor.
  bool Claim(const void* app);
  void Release(const void* app);

 private:
  void Wake();
  void RunQueuedCalls();

  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::thread::id ui_thread_;
  bool initialized_ = false;
  uint32_t wake_event_ = 0;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::vector<std::function<void()>> calls_;
  const void* app_ = nullptr;
  struct sigaction old_int_ {
  }, old_term_{};
};

// Every SDL_Event that the UI thread's loop sees goes to each registered handler, on the UI
// thread, in the order they were added. Handlers may be added and removed from any thread.
int AddEventHandler(std::function<void(const SDL_Event&)> handler);
void RemoveEventHandler(int id);

}  // namespace rex::ui
