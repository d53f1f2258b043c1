#pragma once
// Small helpers for the platform calls: guest strings and checked record access.
#include <cstdint>
#include <string>

#include "rex/core/guest.h"
#include "rex/core/memory.h"

namespace rex::xapi {

// Reads a zero-terminated guest string of at most `max` bytes. False when the address is
// unmapped or no terminator comes within `max` bytes.
inline bool ReadGuestString(uint8_t* base, uint32_t addr, size_t max, std::string& out) {
  out.clear();
  if (!addr) return false;
  for (size_t i = 0; i < max; ++i) {
    uint32_t a = addr + uint32_t(i);
    if ((i == 0 || (a & 0xFFF) == 0) && !checked::CanRead(base, a, 1)) return false;
    char c = char(GuestRead8(base, a));
    if (!c) return true;
    out.push_back(c);
  }
  return false;
}

// UTF-16 big-endian guest text to UTF-8, up to `max` units or the terminator.
std::string ReadGuestWideString(uint8_t* base, uint32_t addr, size_t max);
std::string Utf16ToUtf8(const std::u16string& s);

}  // namespace rex::xapi
