/*
 * Turns UTF-16 text in guest memory into a host UTF-8 string: the units are collected first, then
 * encoded in one pass that can look one unit ahead for the second half of a surrogate pair.
 */
#include "rex/xapi/guest_args.h"

namespace rex::xapi {

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // The increment consumes the low half too. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200
      // and 0x10000 gives 0x1F600, four bytes below.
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

std::string ReadGuestWideString(uint8_t* base, uint32_t addr, size_t max) {
  std::u16string s;
  if (!addr) return {};
  for (size_t i = 0; i < max; ++i) {
    uint32_t a = addr + uint32_t(2 * i);
    // Unreadable memory ends the text and keeps what was read, where ReadGuestString would fail.
    if (!checked::CanRead(base, a, 2)) break;
    char16_t c = char16_t(GuestRead16(base, a));
    if (!c) break;
    s.push_back(c);
  }
  return Utf16ToUtf8(s);
}

}  // namespace rex::xapi
