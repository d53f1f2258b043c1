// Stand-ins until the sound manager is built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/sound/sound.h"

using quarn::shell::PlaceholderReached;

// Each of the three entry points here only hands its own name and the guest context to
// PlaceholderReached.
PPC_FUNC(SoundInit) { PlaceholderReached("sound", "SoundInit", ctx, base); }

PPC_FUNC(SoundUpdate) { PlaceholderReached("sound", "SoundUpdate", ctx, base); }

PPC_FUNC(SoundServerTick) { PlaceholderReached("sound", "SoundServerTick", ctx, base); }
