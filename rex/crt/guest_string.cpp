/*
 * Validates guest addresses before host code touches them, and measures and copies NUL-terminated
 * strings on top of that. The string walk checks one page at a time through the same range test
 * that the public predicates use. A string that runs into unmapped memory still yields its
 * readable part.
 */
#include "rex/crt/guest_string.h"

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"

namespace rex::crt {
namespace {
constexpr uint32_t kPage = 0x1000;

bool Usable(uint8_t* base, uint32_t addr, uint32_t size, Protect need) {
  uint64_t end = uint64_t(addr) + size;
  // The 64-bit sum keeps the carry: 0xFFFFFFF0 plus 0x20 ends past 4 GiB and is refused.
  if (end > (uint64_t(1) << 32)) return false;
  if (addr < guest_map::kShiftedBase && end > guest_map::kShiftedBase) return false;
  Memory* m = Memory::FromBase(base);
  return m && m->IsAccessible(addr, size, need);
}
}  // namespace

bool CanReadGuest(uint8_t* base, uint32_t addr, uint32_t size) { return Usable(base, addr, size, Protect::kRead); }
bool CanWriteGuest(uint8_t* base, uint32_t addr, uint32_t size) {
  return Usable(base, addr, size, Protect::kReadWrite);
}

// True with length equal to max means no NUL was seen. On failure length keeps the bytes counted
// so far, which ReadGuestString relies on.
bool GuestStrLen(uint8_t* base, uint32_t addr, uint32_t max, uint32_t& length) {
  length = 0;
  uint32_t a = addr;
  while (length < max) {
    // One mapping check a page; the bytes of a checked page are read directly.
    uint32_t page_left = kPage - (a & (kPage - 1));
    if (!CanReadGuest(base, a, 1)) {
      log::Get("crt")->warn("string at 0x{:08X} runs into unmapped memory at 0x{:08X}", addr, a);
      return false;
    }
    const uint8_t* p = GuestHost(base, a);
    for (uint32_t k = 0; k < page_left && length < max; ++k, ++length) {
      if (p[k] == 0) return true;
    }
    a += page_left;
    if (a == 0) return false;  // wrapped
  }
  return true;
}

std::string ReadGuestString(uint8_t* base, uint32_t addr, uint32_t max) {
  uint32_t n = 0;
  GuestStrLen(base, addr, max, n);
  if (addr < guest_map::kShiftedBase && uint64_t(addr) + n > guest_map::kShiftedBase) {
    std::string s(n, '\0');
    for (uint32_t k = 0; k < n; ++k) s[k] = char(GuestRead8(base, addr + k));
    return s;
  }
  return std::string(reinterpret_cast<const char*>(GuestHost(base, addr)), n);
}

}  // namespace rex::crt
