#pragma once
// A test may watch the order in which the frame loop reaches certain functions: each such function
// reports its own name to this hook when one is installed.
#include <cstdint>

#include "rex/core/ppc_context.h"
#include "rex/core/service.h"

namespace rex {

// Installed as a service by tests that check the order of the watched calls.
class CallWatchHook {
 public:
  virtual ~CallWatchHook() = default;
  virtual void Reached(const char* name, PPCContext& ctx, uint8_t* base) = 0;
};

inline void WatchedCallReached(const char* name, PPCContext& ctx, uint8_t* base) {
  if (auto* hook = GetService<CallWatchHook>()) hook->Reached(name, ctx, base);
}

}  // namespace rex

// First statement of a watched PPC_FUNC: the function reports itself by its own name.
#define REX_WATCH_CALL() ::rex::WatchedCallReached(__func__, ctx, base)
