// Weak stand-ins for functions of the parts of this subsystem that are still being built, so
// that each part links and runs before its neighbours land; a real definition replaces one.
// They have no guest address. This file goes once every name here has its definition.
#include "rex/core/ppc_context.h"
#include "title/common/placeholder.h"
#include "title/screens/screens.h"

#define QUARN_PENDING(name) \
  [[gnu::weak]] void name(PPCContext& ctx, uint8_t* base) { \
    quarn::shell::PlaceholderReached("screens", #name, ctx, base); \
  }

#include "title/screens/image_data.h"

namespace quarn::screens {}  // namespace quarn::screens
