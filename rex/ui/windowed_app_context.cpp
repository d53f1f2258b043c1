/*
 * Runs the SDL main loop on the UI thread and gives other threads a way into it. RunMainLoop waits
 * for events, passes them to the registered handlers in order of adding, then runs the calls
 * queued by CallInUIThread. A quit can come from SDL, from RequestQuit or from a signal, whose
 * handler sets a flag that the loop polls. Initialize has to succeed before the loop runs.
 */
#include "rex/ui/windowed_app_context.h"

#include <signal.h>

#include <csignal>
#include <map>

#include "rex/core/log.h"

namespace rex::ui {
namespace {

volatile std::sig_atomic_t g_quit_signal = 0;

// Little is allowed inside a signal handler, so it just sets the flag; RunMainLoop does the
// logging and the quitting.
void OnQuitSignal(int) { g_quit_signal = 1; }

struct Handlers {
  std::mutex mutex;
  std::map<int, std::function<void(const SDL_Event&)>> map;  // ordered by id: order of adding
  int next = 1;
};
// Never destroyed, so handlers can still be removed while static objects are being torn down.
Handlers& handlers() {
  static auto* h = new Handlers;
  return *h;
}

// Calls copies with the lock released, so a handler may add or remove handlers; the change counts
// from the next event.
void Dispatch(const SDL_Event& e) {
  std::vector<std::function<void(const SDL_Event&)>> copy;
  {
    auto& h = handlers();
    std::lock_guard lock(h.mutex);
    copy.reserve(h.map.size());
    for (auto& [id, f] : h.map) copy.push_back(f);
  }
  for (auto& f : copy) f(e);
}

// How often the loop looks at signals and queued calls when no event comes.
constexpr int kIdleWaitMs = 50;

}  // namespace

int AddEventHandler(std::function<void(const SDL_Event&)> handler) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  int id = h.next++;
  h.map.emplace(id, std::move(handler));
  return id;
}

void RemoveEventHandler(int id) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  h.map.erase(id);
}

WindowedAppContext::WindowedAppContext(std::vector<std::string> args)
    : args_(std::move(args)), ui_thread_(std::this_thread::get_id()) {
  // These pointers lead into the strings of args_, so args_ must not change afterwards. The
  // closing null is what C code expects of argv.
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}

WindowedAppContext::~WindowedAppContext() {
  if (initialized_) {
    // What was there before comes back, unless the program has taken the signals since (it
    // ignores them while it ends).
    for (int sig : {SIGINT, SIGTERM}) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      if (now.sa_handler == OnQuitSignal) sigaction(sig, sig == SIGINT ? &old_int_ : &old_term_, nullptr);
    }
    SDL_Quit();
  }
}

bool WindowedAppContext::Initialize(std::string* error) {
  if (initialized_) return true;
  // The context handles the quit signals itself, the same way on every video driver.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
    if (error) *error = std::string("SDL video could not start: ") + SDL_GetError();
    return false;
  }
  // Gives uint32_t(-1) when no event number is left. Wake then does nothing, and queued calls wait
  // for the next event or the idle timeout.
  wake_event_ = SDL_RegisterEvents(1);
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old_int_);
  sigaction(SIGTERM, &sa, &old_term_);
  initialized_ = true;
  log::Get("ui")->info("video driver: {}", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
  return true;
}

void WindowedAppContext::Wake() {
  if (!initialized_ || wake_event_ == uint32_t(-1)) return;
  SDL_Event e{};
  e.type = wake_event_;
  SDL_PushEvent(&e);
}

void WindowedAppContext::CallInUIThread(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(f));
  }
  Wake();
}

void WindowedAppContext::RequestQuit() {
  quit_.store(true, std::memory_order_release);
  Wake();
}

void WindowedAppContext::RunQueuedCalls() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    // Swapping lets a call queue further calls without a deadlock; those run in the next round.
    calls.swap(calls_);
  }
  for (auto& f : calls) f();
}

void WindowedAppContext::RunMainLoop() {
  auto log = log::Get("ui");
  while (!quit_requested()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kIdleWaitMs)) {
      do {
        if (e.type == SDL_QUIT) RequestQuit();
        if (e.type != wake_event_) Dispatch(e);
      } while (SDL_PollEvent(&e));
    }
    RunQueuedCalls();
    if (g_quit_signal) {
      log->info("quit signal received");
      g_quit_signal = 0;
      RequestQuit();
    }
  }
  // Picks up calls queued since the last round, or before a loop that ended at once because quit
  // was already requested.
  RunQueuedCalls();
}

// One owner at a time: after Claim(A), Claim(B) fails until Release(A). A second Claim(A) succeeds
// and is not counted, so one Release still frees it.
bool WindowedAppContext::Claim(const void* app) {
  std::lock_guard lock(mutex_);
  if (app_ && app_ != app) return false;
  app_ = app;
  return true;
}

void WindowedAppContext::Release(const void* app) {
  std::lock_guard lock(mutex_);
  if (app_ == app) app_ = nullptr;
}

}  // namespace rex::ui
