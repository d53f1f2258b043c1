// Memory and string routines of the C runtime, on guest memory.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"

using namespace rex::crt;
using rex::CanReadGuest;
using rex::CanWriteGuest;
using rex::GuestStrLen;

namespace {

auto& Log() {
  static auto logger = rex::log::Get("crt");
  return logger;
}

// A zero count passes whatever the addresses are. Passing src as 0 checks the destination alone:
// memset has no source, and strcpy and strcat have already walked theirs with SourceLength.
bool CheckBlock(uint8_t* base, const char* call, uint32_t dest, uint32_t src, uint32_t n) {
  if (n == 0) return true;
  if (!CanWriteGuest(base, dest, n) || (src && !CanReadGuest(base, src, n))) {
    Log()->error("{}: refused {} bytes from 0x{:08X} to 0x{:08X}", call, n, src, dest);
    return false;
  }
  return true;
}

// Length of a source string that must be readable to its NUL.
bool SourceLength(uint8_t* base, const char* call, uint32_t addr, uint32_t& length) {
  // A length equal to the limit means no NUL turned up within it, so it counts as a failure.
  if (GuestStrLen(base, addr, kMaxGuestString, length) && length < kMaxGuestString) return true;
  Log()->error("{}: unreadable or unterminated string at 0x{:08X}", call, addr);
  return false;
}

// Copies n bytes that the caller has checked.
void Copy(uint8_t* base, uint32_t dest, uint32_t src, uint32_t n) {
  // memmove lets the ranges overlap, so memcpy and SdkCopyForward accept overlap too.
  if (n) std::memmove(rex::GuestHost(base, dest), rex::GuestHost(base, src), n);
}

// The shared body of the four bounded routines: append (at `offset` into dest) at most `limit`
// characters of src. `cut_ok` keeps a cut text instead of emptying the destination.
uint32_t Bounded(uint8_t* base, const char* call, uint32_t dest, uint32_t size, uint32_t src, bool append,
                 uint32_t limit, bool cut_ok) {
  // This check must come first, since the failure paths below store a NUL at dest.
  if (!dest || !size || !CanWriteGuest(base, dest, size)) {
    Log()->warn("{}: destination 0x{:08X} of size {} refused", call, dest, size);
    return kEINVAL;
  }
  uint32_t offset = 0;
  if (append) {
    // An unterminated destination is an invalid argument, not something to append after.
    GuestStrLen(base, dest, size, offset);
    if (offset >= size) {
      rex::GuestWrite8(base, dest, 0);
      Log()->warn("{}: destination 0x{:08X} is not terminated within {} bytes", call, dest, size);
      return kEINVAL;
    }
  }
  uint32_t length = 0;
  if (!src || !SourceLength(base, call, src, length)) {
    rex::GuestWrite8(base, dest, 0);
    return kEINVAL;
  }
  uint32_t n = std::min(length, limit);
  // offset is below size here, so this cannot wrap. With size 8 and 5 characters present, room is
  // 2: appending abcd empties dest and returns kERANGE for strcat_s, while strncat_s with a count
  // of 4 keeps ab, puts the NUL in the last byte and returns kSTRUNCATE.
  uint32_t room = size - 1 - offset;
  uint32_t result = 0;
  if (n > room) {
    if (!cut_ok) {
      rex::GuestWrite8(base, dest, 0);
      return kERANGE;
    }
    n = room;
    result = kSTRUNCATE;
  }
  Copy(base, dest + offset, src, n);
  rex::GuestWrite8(base, dest + offset + n, 0);
  return result;
}

}  // namespace

// The guest gets dest back even when the copy is refused; the log is the only sign of it.
PPC_FUNC(memcpy) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), src = a.u32(2), n = a.u32(3);
  if (CheckBlock(base, "memcpy", dest, src, n)) Copy(base, dest, src, n);
  rex::Return(ctx, dest);
}

PPC_FUNC(memmove) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), src = a.u32(2), n = a.u32(3);
  if (CheckBlock(base, "memmove", dest, src, n)) Copy(base, dest, src, n);
  rex::Return(ctx, dest);
}

PPC_FUNC(SdkCopyForward) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), src = a.u32(2), n = a.u32(3);
  if (CheckBlock(base, "SdkCopyForward", dest, src, n)) Copy(base, dest, src, n);
  rex::Return(ctx, dest);
}

PPC_FUNC(memset) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), value = a.u32(2), n = a.u32(3);
  if (n && CheckBlock(base, "memset", dest, 0, n)) std::memset(rex::GuestHost(base, dest), int(uint8_t(value)), n);
  rex::Return(ctx, dest);
}

PPC_FUNC(strlen) {
  rex::Args a(ctx, base);
  uint32_t s = a.u32(1);
  uint32_t length = 0;
  SourceLength(base, "strlen", s, length);
  rex::Return(ctx, length);
}

PPC_FUNC(strcpy) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), src = a.u32(2);
  uint32_t length = 0;
  // The count includes the NUL, and the destination is checked for all of it, so the copy happens
  // whole or not at all.
  if (SourceLength(base, "strcpy", src, length) && CheckBlock(base, "strcpy", dest, 0, length + 1)) {
    Copy(base, dest, src, length + 1);
  }
  rex::Return(ctx, dest);
}

PPC_FUNC(strcat) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), src = a.u32(2);
  uint32_t offset = 0, length = 0;
  // dest must already be terminated. Only the part from its NUL onward is checked for writing,
  // since the copy starts by overwriting that NUL.
  if (SourceLength(base, "strcat", dest, offset) && SourceLength(base, "strcat", src, length) &&
      CheckBlock(base, "strcat", dest + offset, 0, length + 1)) {
    Copy(base, dest + offset, src, length + 1);
  }
  rex::Return(ctx, dest);
}

PPC_FUNC(strcmp) {
  rex::Args args(ctx, base);
  uint32_t a = args.u32(1), b = args.u32(2);
  uint32_t la = 0, lb = 0;
  // An unreadable string makes the pair compare as equal.
  if (!SourceLength(base, "strcmp", a, la) || !SourceLength(base, "strcmp", b, lb)) return rex::ReturnS(ctx, 0);
  // One byte beyond the shorter length brings its NUL into the comparison: ab against abc compares
  // 3 bytes, and 0 against c gives -1.
  int c = std::memcmp(rex::GuestHost(base, a), rex::GuestHost(base, b), std::min(la, lb) + 1);
  rex::ReturnS(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
}

PPC_FUNC(_strnicmp) {
  rex::Args args(ctx, base);
  uint32_t a = args.u32(1), b = args.u32(2), n = args.u32(3);
  uint32_t la = 0, lb = 0;
  // Only the first n bytes (or up to a NUL) need to be readable.
  if (n == 0) return rex::ReturnS(ctx, 0);
  if (!GuestStrLen(base, a, n, la) || !GuestStrLen(base, b, n, lb)) {
    Log()->error("_strnicmp: unreadable string at 0x{:08X} or 0x{:08X}", a, b);
    return rex::ReturnS(ctx, 0);
  }
  const auto* x = rex::GuestHost(base, a);
  const auto* y = rex::GuestHost(base, b);
  // The NUL takes part only if it lies within n. For abc against ABCD, n = 5 gives count 4 and a
  // result of -1, while n = 3 gives count 3 and a result of 0.
  uint32_t count = std::min(n, std::min(la, lb) + 1);
  for (uint32_t i = 0; i < count; ++i) {
    int cx = std::tolower(x[i]), cy = std::tolower(y[i]);
    if (cx != cy) return rex::ReturnS(ctx, cx < cy ? -1 : 1);
  }
  rex::ReturnS(ctx, 0);
}

PPC_FUNC(strtoul) {
  rex::Args a(ctx, base);
  uint32_t s = a.u32(1), end_out = a.u32(2);
  int radix = a.s32(3);
  uint32_t length = 0;
  uint32_t value = 0;
  uint32_t end = s;  // no digits: the end is the start
  // A bad radix or an unreadable string skips the parsing, leaving value 0 and end at s.
  if (SourceLength(base, "strtoul", s, length) && (radix == 0 || (radix >= 2 && radix <= 36))) {
    const char* p = reinterpret_cast<const char*>(rex::GuestHost(base, s));
    const char* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    // The prefix is taken only when a hex digit follows. With radix 0, 0xg is read as octal 0 and
    // end stops at the x.
    if ((radix == 0 || radix == 16) && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(q[2]))) {
      q += 2;
      radix = 16;
    } else if (radix == 0) {
      // The leading 0 is not skipped, so a plain 0 still counts as a digit read.
      radix = q[0] == '0' ? 8 : 10;
    }
    uint64_t v = 0;
    bool overflow = false, any = false;
    for (;; ++q) {
      int d;
      unsigned char ch = static_cast<unsigned char>(*q);
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'a' && ch <= 'z') d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'Z') d = ch - 'A' + 10;
      else break;
      if (d >= radix) break;
      any = true;
      v = v * uint64_t(radix) + uint64_t(d);
      // Clamping each round keeps v * radix inside 64 bits, and the loop goes on so that end
      // passes the remaining digits.
      if (v > 0xFFFFFFFFull) overflow = true, v = 0xFFFFFFFFull;
    }
    if (any) {
      end = s + uint32_t(q - p);
      // Negation wraps as unsigned, so -1 gives 0xFFFFFFFF; an overflow gives that value whatever
      // the sign.
      value = overflow ? 0xFFFFFFFFu : negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    }
  }
  if (end_out) {
    if (CanWriteGuest(base, end_out, 4)) rex::GuestWrite32(base, end_out, end);
    else Log()->error("strtoul: end pointer 0x{:08X} refused", end_out);
  }
  rex::Return(ctx, value);
}

PPC_FUNC(strcpy_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), src = a.u32(3);
  // The limit of 0xFFFFFFFF never shortens the source, so only the room in dest matters.
  rex::Return(ctx, Bounded(base, "strcpy_s", dest, size, src, false, 0xFFFFFFFF, false));
}

PPC_FUNC(strncpy_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), src = a.u32(3), count = a.u32(4);
  rex::Return(ctx, Bounded(base, "strncpy_s", dest, size, src, false, count, true));
}

PPC_FUNC(strcat_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), src = a.u32(3);
  rex::Return(ctx, Bounded(base, "strcat_s", dest, size, src, true, 0xFFFFFFFF, false));
}

PPC_FUNC(strncat_s) {
  rex::Args a(ctx, base);
  uint32_t dest = a.u32(1), size = a.u32(2), src = a.u32(3), count = a.u32(4);
  // Here count bounds what is taken from src, not the final length in dest.
  rex::Return(ctx, Bounded(base, "strncat_s", dest, size, src, true, count, true));
}
