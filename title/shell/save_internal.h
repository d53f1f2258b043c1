#pragma once
// Helpers the save code's files share.
#include <cstdint>
#include <cstring>

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/shell/save.h"
#include "title/shell/shell_internal.h"

namespace quarn::shell::save {

inline auto Log() { return rex::log::Get("save"); }

inline uint8_t* Host(uint8_t* base, uint32_t addr) { return rex::GuestHost(base, addr); }
inline void Copy(uint8_t* base, uint32_t dst, uint32_t src, uint32_t n) {
  std::memmove(Host(base, dst), Host(base, src), n);
}
inline void Zero(uint8_t* base, uint32_t addr, uint32_t n) {
  if (addr) std::memset(Host(base, addr), 0, n);
}

// The record of slot n (100 or negative: gSnapshot); 0 for a number past it (logged).
inline uint32_t SlotAddr(int32_t n, const char* who) {
  if (n < 0 || n == kSnapshotSlot) return gSnapshot.addr;
  if (n < kSaveSlotCount) return gSaveSlots.addr + kSaveSlotBytes * uint32_t(n);
  Log()->warn("{}: slot {} is outside 0..99; ignored", who, n);
  return 0;
}

// Thumbnail n of 0..100; 0 for any other number (logged).
inline uint32_t ThumbAddr(uint8_t* base, int32_t n, const char* who) {
  if (n >= 0 && n < kThumbCount) return Word(base, gSlotThumbnails) + kThumbBytes * uint32_t(n);
  Log()->warn("{}: thumbnail {} is outside 0..100; ignored", who, n);
  return 0;
}

inline uint32_t FileImage(uint8_t* base) { return Word(base, gSaveFileBuffer); }

}  // namespace quarn::shell::save
