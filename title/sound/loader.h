#pragma once
// The sound manager's file loader, bank files and compressed items: every file read of the title.
// One load slot for the whole program: an asynchronous start is polled to its end before the next.
#include "rex/core/ppc_context.h"

// File loader. Sizes and positions count 2048-byte sectors; buffers take whole sectors.
PPC_EXTERN_FUNC(SoundGetFileSize);        // (name) -> bytes, a multiple of 2048; 0 when it cannot be opened
PPC_EXTERN_FUNC(SoundLoadFilePart);       // (name, buffer, first sector, count): synchronous
PPC_EXTERN_FUNC(SoundLoadFileAsync);      // (name, buffer): starts the read of the whole file
PPC_EXTERN_FUNC(SoundLoadFilePartAsync);  // (name, buffer, first sector, count): starts the read

// Bank files.
PPC_EXTERN_FUNC(SoundLoadBanks);        // start-up: the five heads, the three directory images, the extra file
PPC_EXTERN_FUNC(SoundCheckBankHeader);  // (bank): kind and head size from the loaded head
