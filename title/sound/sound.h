#pragma once
// What the game shell calls of the sound manager.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(SoundInit);        // start-up: audio engine, middleware, bank heads, players
PPC_EXTERN_FUNC(SoundUpdate);      // per frame, after the script
PPC_EXTERN_FUNC(SoundServerTick);  // per frame, after the present

// The file loader and decompressor calls of the rendering layer's image loads.
PPC_EXTERN_FUNC(SoundLoadBankEntry);    // (bank, entry, buffer): starts the asynchronous read
PPC_EXTERN_FUNC(SoundPollLoad);         // () -> 1 reading, 2 failed, 0 finished or none pending
PPC_EXTERN_FUNC(SoundDecompressBegin);  // (source, destination)
PPC_EXTERN_FUNC(SoundDecompressStep);   // () -> non-zero once the whole item is out
PPC_EXTERN_FUNC(SoundLoadFile);         // (name, buffer): reads the whole file into the buffer
