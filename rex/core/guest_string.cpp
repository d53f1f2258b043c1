/*
 * Checks guest ranges before host code touches them, then measures, copies and converts the
 * strings there. The readers ask about the mapping page by page, since a string's length is not
 * known beforehand and the next page may be unmapped. ReadGuestString relies on GuestStrLen for
 * its checks, while the wide reader checks as it goes and hands its units to Utf16ToUtf8.
 */
#include "rex/core/guest_string.h"

#include <algorithm>
#include <cstring>

#include "rex/core/guest.h"
#include "rex/core/memory.h"

namespace rex {
namespace {
constexpr uint32_t kPage = 0x1000;

bool Usable(uint8_t* base, uint32_t addr, uint32_t size, Protect need) {
  // The 64-bit sum cannot wrap: 0xFFFFFFF0 plus 0x10 gives exactly 2^32 and passes this test, plus
  // 0x11 is refused.
  uint64_t end = uint64_t(addr) + size;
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

bool GuestStrLen(uint8_t* base, uint32_t addr, uint32_t max, uint32_t& length) {
  length = 0;
  uint32_t a = addr;
  while (length < max) {
    // One mapping check a page; the bytes of a checked page are read directly.
    uint32_t page_left = kPage - (a & (kPage - 1));
    // One byte stands for its page. From 0x1FFA the first round covers 6 bytes, then a is 0x2000
    // and that page is checked.
    if (!CanReadGuest(base, a, 1)) return false;
    const uint8_t* p = GuestHost(base, a);
    for (uint32_t k = 0; k < page_left && length < max; ++k, ++length) {
      if (p[k] == 0) return true;
    }
    a += page_left;
    if (a == 0 && length < max) return false;  // wrapped
  }
  return true;
}

bool ReadGuestString(uint8_t* base, uint32_t addr, uint32_t max, std::string& out) {
  out.clear();
  uint32_t n = 0;
  // n equal to max means no terminator was found: with max 4, "abc" passes and "abcd" fails.
  if (!addr || !GuestStrLen(base, addr, max, n) || n >= max) return false;
  // Copied a page at a time: the host mapping is not contiguous across the split.
  out.resize(n);
  for (uint32_t done = 0; done < n;) {
    uint32_t a = addr + done;
    uint32_t chunk = std::min(n - done, kPage - (a & (kPage - 1)));
    const uint8_t* p = GuestHost(base, a);
    std::memcpy(out.data() + done, p, chunk);
    done += chunk;
  }
  return true;
}

bool ReadGuestWideString(uint8_t* base, uint32_t addr, uint32_t max, std::string& out) {
  out.clear();
  if (!addr) return false;
  std::u16string s;
  for (uint32_t i = 0; i < max; ++i) {
    uint32_t a = addr + 2 * i;
    // A unit that starts a page or reaches into the next one is checked.
    bool new_page = i == 0 || (a & (kPage - 1)) == 0 || ((a + 1) & (kPage - 1)) == 0;
    // At an odd address a unit can straddle pages: one at 0x1FFF also takes the byte at 0x2000, so
    // both bytes are checked.
    if (new_page && !CanReadGuest(base, a, 2)) return false;
    char16_t c = char16_t(GuestRead16(base, a));
    if (!c) {
      out = Utf16ToUtf8(s);
      return true;
    }
    s.push_back(c);
  }
  return false;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and ++i skips its second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace rex
