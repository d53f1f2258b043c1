/*
 * Expands printf-style templates into a host string and, for the bounded form, copies the result
 * into guest memory. Format walks the text once and pulls a value from its FormatArgs source at
 * the moment a conversion needs it, so the order is fixed: a * width, then a * precision, then the
 * value itself. The sources differ in where the next value lives, and each keeps its own cursor,
 * so one instance serves one formatting pass. Numbers are rendered by the host's snprintf, while
 * %s text is first copied out of guest memory.
 */
#include "rex/crt/format.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rex/core/guest.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "rex/crt/crt.h"

namespace rex::crt {
namespace {

auto& Log() {
  static auto logger = log::Get("crt");
  return logger;
}

// Appends one conversion, formatted by the host's printf from a rebuilt conversion.
template <typename T>
void AppendConversion(std::string& out, const std::string& pattern, int width, int precision, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof(small), pattern.c_str(), width, precision, value);
  if (n < 0) return;
  // The returned length excludes the NUL, so a result of exactly 128 characters does not fit in
  // small either; it takes the second pass, into a string of n + 1 bytes.
  if (size_t(n) < sizeof(small)) {
    out.append(small, size_t(n));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), pattern.c_str(), width, precision, value);
  out.append(big.data(), size_t(n));
}

// A %s argument. With a precision, at most that many bytes, which need no terminator (as in
// C); without one, the whole string. What cannot be read prints as nothing.
std::string GuestText(uint8_t* base, uint32_t addr, int precision) {
  std::string text;
  if (precision < 0) {
    if (!ReadGuestString(base, addr, kMaxGuestString, text))
      Log()->warn("format: %s string at 0x{:08X} is unreadable or unterminated", addr);
    return text;
  }
  uint32_t n = 0;
  if (!GuestStrLen(base, addr, uint32_t(precision), n)) {
    Log()->warn("format: %s string at 0x{:08X} runs into unmapped memory", addr);
    return text;
  }
  text.resize(n);
  for (uint32_t k = 0; k < n; ++k) text[k] = char(GuestRead8(base, addr + k));
  return text;
}

}  // namespace

uint64_t VaListArgs::NextInt() {
  uint64_t v = GuestRead64(base_, next_);
  next_ += 8;
  return v;
}

double VaListArgs::NextDouble() { return std::bit_cast<double>(NextInt()); }

// Args reads positions 9 to 31 only; a format may ask for more.
uint64_t RegisterArgs::Slot(int pos) const {
  return GuestRead64(base_, StackArgSlot(args_.entry_r1(), uint32_t(pos - 9)));
}

uint64_t RegisterArgs::NextInt() {
  int n = pos_++;
  return n <= 8 ? args_.u64(n) : Slot(n);
}

// A float advances both counters, because it uses up its integer position as well. For
// sprintf(dest, format, int, double, int) the values sit at positions 3, 4 and 5: the double comes
// from f1 and the last integer from position 5, not 4.
double RegisterArgs::NextDouble() {
  int n = pos_++;
  int f = fpos_++;
  // A variable float's register is known only from the format, so Args cannot name it.
  if (n <= 8) return ctx_.fpr(1 + f).f64;
  return std::bit_cast<double>(Slot(n));
}

// Reading past the given arguments yields 0, which %s then prints as (null). A double met by an
// integer conversion is truncated toward zero, so 2.9 becomes 2.
uint64_t HostArgs::NextInt() {
  if (next_ >= args_.size()) return 0;
  const FormatArg& a = args_[next_++];
  return a.is_double ? uint64_t(int64_t(a.d)) : a.i;
}

double HostArgs::NextDouble() {
  if (next_ >= args_.size()) return 0;
  const FormatArg& a = args_[next_++];
  return a.is_double ? a.d : double(int64_t(a.i));
}

std::string Format(uint8_t* base, std::string_view fmt, FormatArgs& args) {
  std::string out;
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    size_t start = i - 1;
    std::string flags;
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) flags.push_back(fmt[i++]);
    int width = 0, precision = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      width = int32_t(uint32_t(args.NextInt()));
      // As in C, a negative * width means left-justify: -8 becomes the - flag with width 8.
      // INT32_MIN has no positive counterpart, so it is replaced rather than negated, which would
      // overflow.
      if (width < 0) {
        flags.push_back('-');
        width = width == INT32_MIN ? INT32_MAX : -width;
      }
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = std::min(width * 10 + (fmt[i++] - '0'), 1 << 20);
    }
    width = std::min(width, 1 << 20);  // no format text needs more; keeps a hostile one from eating memory
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A lone dot means precision 0, which differs from the -1 that stands for none: %.s prints
      // no characters.
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        precision = std::min(int32_t(uint32_t(args.NextInt())), 1 << 20);
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
          precision = std::min(precision * 10 + (fmt[i++] - '0'), 1 << 20);
      }
    }
    // Length prefixes: only 64-bit ones change what the integer conversions read.
    bool wide = false;
    int half = 0;
    while (i < fmt.size()) {
      if (fmt[i] == 'h') {
        ++half;
        ++i;
      } else if (fmt[i] == 'l') {
        if (i + 1 < fmt.size() && fmt[i + 1] == 'l') {
          wide = true;
          ++i;
        }
        ++i;
      } else if (fmt[i] == 'L' || fmt[i] == 'z' || fmt[i] == 't' || fmt[i] == 'j') {
        ++i;
      } else if (fmt.substr(i, 3) == "I64") {
        wide = true;
        i += 3;
      } else if (fmt.substr(i, 3) == "I32") {
        i += 3;
      } else {
        break;
      }
    }
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));  // a cut-off conversion is printed as it stands
      break;
    }
    char conv = fmt[i++];
    // Rebuilt for the host printf with the width and precision passed as arguments; a negative
    // precision counts as none.
    const std::string pattern = "%" + flags + "*.*";
    switch (conv) {
      case 'd':
      case 'i': {
        uint64_t v = args.NextInt();
        // The value is narrowed first and then sign-extended to 64 bits, so a single lld pattern
        // serves each size. With 0x12345, %d prints 74565, while %hd keeps 0x2345 and prints 9029.
        int64_t s = wide ? int64_t(v) : half == 1 ? int16_t(v) : half >= 2 ? int8_t(v) : int32_t(uint32_t(v));
        AppendConversion(out, pattern + "lld", width, precision, (long long)s);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v = args.NextInt();
        // Without the narrowing, a 32-bit -1 that arrives sign-extended would print under %x as
        // sixteen f digits instead of eight.
        uint64_t u = wide ? v : half == 1 ? uint16_t(v) : half >= 2 ? uint8_t(v) : uint32_t(v);
        AppendConversion(out, pattern + "ll" + conv, width, precision, (unsigned long long)u);
        break;
      }
      case 'p': AppendConversion(out, pattern + "llX", width, 8, (unsigned long long)uint32_t(args.NextInt())); break;
      // The appended length comes from snprintf, so a zero byte is kept in the output rather than
      // ending it.
      case 'c': AppendConversion(out, "%" + flags + "*.*c", width, -1, int(uint8_t(args.NextInt()))); break;
      case 's': {
        uint32_t addr = uint32_t(args.NextInt());
        std::string text = addr ? GuestText(base, addr, precision) : std::string("(null)");
        AppendConversion(out, pattern + "s", width, precision, text.c_str());
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': AppendConversion(out, pattern + conv, width, precision, args.NextDouble()); break;
      case '%': out.push_back('%'); break;
      case 'n':
        Log()->warn("format: %n refused");
        // The argument is still consumed, or the conversions after it would read the wrong one.
        args.NextInt();
        break;
      default:
        Log()->warn("format: unknown conversion '{}'", conv);
        out.append(fmt.substr(start, i - start));
        break;
    }
  }
  return out;
}

std::string FormatGuestText(uint8_t* base, uint32_t format, FormatArgs& args) {
  if (!format) return {};
  std::string text;
  if (!ReadGuestString(base, format, kMaxGuestString, text)) {
    Log()->warn("format: format string at 0x{:08X} is unreadable or unterminated", format);
    return {};
  }
  return Format(base, text, args);
}

int32_t FormatBounded(uint8_t* base, uint32_t dest, uint32_t size, uint32_t format, FormatArgs& args) {
  if (!dest || !size || !CanWriteGuest(base, dest, size)) {
    Log()->warn("vsprintf_s: destination 0x{:08X} of size {} refused", dest, size);
    return -1;
  }
  if (!format) {
    GuestWrite8(base, dest, 0);
    Log()->warn("vsprintf_s: null format");
    return -1;
  }
  // The whole result is built on the host before the destination is touched, so a %s that points
  // into dest still reads the old text.
  std::string text = FormatGuestText(base, format, args);
  // size is at least 1 here, so size - 1 cannot wrap. With size 8 and a ten-character result, 7
  // characters and a NUL are written and -1 is returned.
  uint32_t n = uint32_t(std::min<size_t>(text.size(), size - 1));
  std::memcpy(GuestHost(base, dest), text.data(), n);
  GuestWrite8(base, dest + n, 0);
  return n == text.size() ? int32_t(n) : -1;
}

// Register and stack arguments end up in one contiguous run, which VaListArgs can walk 8 bytes at
// a time. For first = 4, positions 4 to 8 give 5 slots and the stack 16 more, 168 bytes in all;
// for first = 11 there are no register slots and copying starts at stack slot 2.
GuestVaList::GuestVaList(PPCContext& ctx, uint8_t* base, const Args& args, int first)
    : frame_(ctx, 8 * uint32_t((first <= 8 ? 9 - first : 0) + kStackSlots)) {
  uint32_t slot = frame_.addr();
  for (int n = first; n <= 8; ++n, slot += 8) GuestWrite64(base, slot, args.u64(n));
  for (int k = std::max(0, first - 9); k < std::max(0, first - 9) + kStackSlots; ++k, slot += 8) {
    uint32_t from = StackArgSlot(args.entry_r1(), uint32_t(k));
    // Slots past the caller's real arguments may lie above the stack; those stay zero.
    GuestWrite64(base, slot, CanReadGuest(base, from, 8) ? GuestRead64(base, from) : 0);
  }
}

}  // namespace rex::crt
