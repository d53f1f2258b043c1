#pragma once
// Functions of subsystems that are not built yet stand in with a body that does the least that
// keeps the frame loop honest. Each says so once in the log; a test may watch them run.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "rex/core/log.h"
#include "title/common/call_watch.h"

namespace quarn::shell {

inline void PlaceholderReached(const char* category, const char* name, PPCContext& ctx, uint8_t* base) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard lock(mutex);
    if (logged.insert(name).second) rex::log::Get(category)->debug("{} is not built yet", name);
  }
  WatchedCallReached(name, ctx, base);
}

}  // namespace quarn::shell
