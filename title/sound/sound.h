#pragma once
// What the game shell calls of the sound manager.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SoundInit);        // start-up: audio engine, middleware, bank heads, players
PPC_EXTERN_FUNC(SoundUpdate);      // per frame, after the script
PPC_EXTERN_FUNC(SoundServerTick);  // per frame, after the present

// The file loader and decompressor calls of the other subsystems (more in loader.h).
PPC_EXTERN_FUNC(SoundLoadBankEntry);    // (bank, entry, buffer): starts the asynchronous read
PPC_EXTERN_FUNC(SoundPollLoad);         // () -> 1 reading, 0 finished or none pending, 2 failed
PPC_EXTERN_FUNC(SoundDecompressBegin);  // (source, destination)
PPC_EXTERN_FUNC(SoundDecompressStep);   // () -> 0 while data remains, 1 once the item is out (or failed)
PPC_EXTERN_FUNC(SoundLoadFile);         // (name, buffer): reads the whole file into the buffer
