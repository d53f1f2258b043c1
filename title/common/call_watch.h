#pragma once
// A test may watch the order in which the frame loop reaches certain title functions, built or
// not: each such function reports its name to this hook when one is installed.
#include <cstdint>

#include "rex/core/ppc_context.h"
#include "rex/core/service.h"

namespace quarn::shell {

// Installed as a service by tests that check the order of the watched calls.
class CallWatchHook {
 public:
  virtual ~CallWatchHook() = default;
  virtual void Reached(const char* name, PPCContext& ctx, uint8_t* base) = 0;
};

inline void WatchedCallReached(const char* name, PPCContext& ctx, uint8_t* base) {
  if (auto* hook = rex::GetService<CallWatchHook>()) hook->Reached(name, ctx, base);
}

}  // namespace quarn::shell
