// Stand-ins until the sound manager is built.
#include "rex/core/call.h"
#include "title/common/placeholder.h"
#include "title/sound/sound.h"

using quarn::shell::PlaceholderReached;

// The loader's stand-ins report every read as failed, so an image load ends at once. The result
// is set before the hook runs, so a test's hook may answer in the loader's place.
PPC_FUNC(SoundLoadBankEntry) { PlaceholderReached("sound", "SoundLoadBankEntry", ctx, base); }

PPC_FUNC(SoundPollLoad) {
  rex::Return(ctx, 2);
  PlaceholderReached("sound", "SoundPollLoad", ctx, base);
}

PPC_FUNC(SoundDecompressBegin) { PlaceholderReached("sound", "SoundDecompressBegin", ctx, base); }

PPC_FUNC(SoundDecompressStep) {
  rex::Return(ctx, 1);
  PlaceholderReached("sound", "SoundDecompressStep", ctx, base);
}

// The file loader: until it is built the buffer is left as it is.
PPC_FUNC(SoundLoadFile) { PlaceholderReached("sound", "SoundLoadFile", ctx, base); }
