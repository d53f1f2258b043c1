#pragma once
// The C runtime routines the title calls, as guest functions on guest memory. Arguments and
// results follow the runtime's own signatures (r3.., result in r3).
//
// The bounded routines never write past the destination size and always leave it terminated
// when the size is at least 1. Results are errno values: 0, EINVAL (22) for a null pointer or a
// zero size (the destination, when usable, is emptied), ERANGE (34) when strcpy_s / strcat_s
// do not fit (the destination is emptied, as the runtime does), STRUNCATE (80) when
// strncpy_s / strncat_s had to cut the text at size - 1 characters (the cut text is kept:
// message buffers rely on it).
//
// The block routines refuse (log, do nothing) a range that wraps the 32-bit space or crosses
// the 0xE0000000 split, where guest memory is not contiguous on the host.
#include <cstdint>

#include "rex/core/ppc_context.h"

namespace rex::crt {
constexpr uint32_t kEINVAL = 22;
constexpr uint32_t kERANGE = 34;
constexpr uint32_t kSTRUNCATE = 80;
// Longest guest string a routine walks before it gives up (log line).
constexpr uint32_t kMaxGuestString = 1u << 20;
}  // namespace rex::crt

PPC_EXTERN_FUNC(memcpy);          // (dest, src, n) -> dest; overlapping ranges are copied as by memmove
PPC_EXTERN_FUNC(memmove);         // (dest, src, n) -> dest
PPC_EXTERN_FUNC(memset);          // (dest, byte, n) -> dest
PPC_EXTERN_FUNC(SdkCopyForward);  // (dest, src, n) -> dest; overlapping ranges are copied as by memmove
PPC_EXTERN_FUNC(strlen);          // (s) -> length
PPC_EXTERN_FUNC(strcpy);          // (dest, src) -> dest
PPC_EXTERN_FUNC(strcat);          // (dest, src) -> dest
PPC_EXTERN_FUNC(strcmp);          // (a, b) -> -1, 0, 1 (bytes compared unsigned)
PPC_EXTERN_FUNC(_strnicmp);       // (a, b, n) -> -1, 0, 1 over at most n bytes, ASCII letters folded to lower case
PPC_EXTERN_FUNC(strtoul);         // (s, end out or 0, radix) -> value; overflow gives 0xFFFFFFFF
PPC_EXTERN_FUNC(strcpy_s);        // (dest, size, src) -> errno
PPC_EXTERN_FUNC(strncpy_s);       // (dest, size, src, n) -> errno
PPC_EXTERN_FUNC(strcat_s);        // (dest, size, src) -> errno
PPC_EXTERN_FUNC(strncat_s);       // (dest, size, src, n) -> errno
PPC_EXTERN_FUNC(sprintf);         // (dest, format, ...) -> characters written
PPC_EXTERN_FUNC(sprintf_s);       // (dest, size, format, ...) -> as vsprintf_s
PPC_EXTERN_FUNC(vsprintf_s);      // (dest, size, format, va_list) -> characters written, -1 when cut or refused
PPC_EXTERN_FUNC(rand);            // () -> 0..0x7FFF
PPC_EXTERN_FUNC(srand);           // (seed)

// Double-precision maths on the host's libm: arguments in f1 (and f2), the result in f1.
PPC_EXTERN_FUNC(pow);            // (x, y) -> x to the power y
PPC_EXTERN_FUNC(sqrt);           // (x) -> square root; NaN below 0
PPC_EXTERN_FUNC(SdkMathKernel);  // (x) -> cosine of |x|
