#pragma once
// What the loader's files share.
#include <cstdint>
#include <string>

#include "rex/core/log.h"
#include "rex/core/ppc_context.h"

namespace quarn::sound {

inline rex::log::Logger* Log() {
  static rex::log::Logger* logger = rex::log::Get("sound");
  return logger;
}

// A zero-terminated guest text, at most 255 characters; "" for an unreadable address.
std::string GuestText(uint8_t* base, uint32_t addr);

// Bytes a caller's buffer can take from its start: a script file slot, else the heap block it
// is; 0 when unknown (the caller then checks that the range is writable).
uint32_t BufferRoom(PPCContext& ctx, uint8_t* base, uint32_t buffer);

// Whether `bytes` may be written at `buffer`; logs the refusal with `what`.
bool FitsBuffer(PPCContext& ctx, uint8_t* base, uint32_t buffer, uint64_t bytes, const std::string& what);

enum class ReadStart { kStarted, kNoFile, kRefused, kNothing };

// Opens the file into the load slot and starts the read of `count` sectors from `first` (the
// whole file when `whole`). A file that cannot be opened or a read that cannot start leaves the
// slot empty and marked failed, with one log line naming `what`. A bank `entry` must hold
// sectors, all inside the file: one of 0 sectors or past the file's end is not read, and the
// slot is left empty, not failed (kNothing), with a line that says which.
ReadStart StartRead(PPCContext& ctx, uint8_t* base, uint32_t name, uint32_t buffer, bool whole, uint32_t first,
                    int32_t count, const std::string& what, bool entry = false);

}  // namespace quarn::sound
