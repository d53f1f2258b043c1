#pragma once
// Functions of subsystems that are not built yet stand in with a body that does the least that
// keeps the frame loop honest. Each says so once in the log; a test may watch them run.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "rex/core/log.h"
#include "rex/core/ppc_context.h"
#include "rex/core/service.h"

namespace quarn::shell {

// Installed as a service by tests that check the order of the stand-in calls.
class PlaceholderHook {
 public:
  virtual ~PlaceholderHook() = default;
  virtual void Reached(const char* name, PPCContext& ctx, uint8_t* base) = 0;
};

inline void PlaceholderReached(const char* category, const char* name, PPCContext& ctx, uint8_t* base) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard lock(mutex);
    if (logged.insert(name).second) rex::log::Get(category)->debug("{} is not built yet", name);
  }
  if (auto* hook = rex::GetService<PlaceholderHook>()) hook->Reached(name, ctx, base);
}

// Built functions that the shell's call-order tests watch report to the same hook, without a
// log line.
inline void WatchedCallReached(const char* name, PPCContext& ctx, uint8_t* base) {
  if (auto* hook = rex::GetService<PlaceholderHook>()) hook->Reached(name, ctx, base);
}

}  // namespace quarn::shell
