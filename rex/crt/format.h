#pragma once
// The printf-style formatter over guest memory, for the guest sprintf family and for title code
// that formats guest strings from host code.
//
// Conversions: d i u o x X c s p % and f F e E g G, with the flags - + space # 0, a width and a
// precision (numbers or *), and the length prefixes h hh l ll L I64 (every integer argument is
// one 64-bit register or slot; the 32-bit conversions use its low word). %s takes a guest
// address (0 prints "(null)"). %n is refused: a format text must never make the formatter write
// memory.
//
// The guest va_list is the console's: the guest address of a run of 8-byte slots, one per
// argument, an integer or pointer in the slot's low (second) word, a double filling the slot.
// This is the layout of the argument area (r1 + 16 + 8 * position), so the stack arguments
// past the eighth follow the register ones.
//
// Bounded output (vsprintf_s, FormatGuest): at most size - 1 characters and a terminating NUL;
// a longer result is cut there and gives -1, as do a null destination, a zero size and a null
// format (the destination, when usable, is emptied then).
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/ppc_context.h"

namespace rex::crt {

// Where the formatter takes its arguments from, in order.
class FormatArgs {
 public:
  virtual ~FormatArgs() = default;
  virtual uint64_t NextInt() = 0;
  virtual double NextDouble() = 0;
};

// The arguments of a guest va_list.
class VaListArgs final : public FormatArgs {
 public:
  VaListArgs(uint8_t* base, uint32_t va_list) : base_(base), next_(va_list) {}
  uint64_t NextInt() override;
  double NextDouble() override;

 private:
  uint8_t* base_;
  uint32_t next_;
};

// The variable arguments of the running guest function, from argument position `first` (1-based,
// as in rex::Args) on: integers in r(2+position) or the stack slots, doubles in the f registers
// (f1 first) or the caller's stack slots (from the entry r1 that `args` keeps, with no bound on
// the count). `floats_before` counts the float arguments before position `first`.
class RegisterArgs final : public FormatArgs {
 public:
  RegisterArgs(PPCContext& ctx, uint8_t* base, const Args& args, int first, int floats_before = 0)
      : ctx_(ctx), base_(base), args_(args), pos_(first), fpos_(floats_before) {}
  uint64_t NextInt() override;
  double NextDouble() override;

 private:
  uint64_t Slot(int pos) const;

  PPCContext& ctx_;
  uint8_t* base_;
  const Args& args_;
  int pos_;
  int fpos_;
};

// An argument given from host code: an integer (a guest address for %s) or a double.
struct FormatArg {
  bool is_double = false;
  uint64_t i = 0;
  double d = 0;
  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : i(std::is_signed_v<T> ? uint64_t(int64_t(v)) : uint64_t(v)) {}
  FormatArg(float v) : is_double(true), d(v) {}
  FormatArg(double v) : is_double(true), d(v) {}
};

class HostArgs final : public FormatArgs {
 public:
  explicit HostArgs(std::vector<FormatArg> args) : args_(std::move(args)) {}
  uint64_t NextInt() override;
  double NextDouble() override;

 private:
  std::vector<FormatArg> args_;
  size_t next_ = 0;
};

// Formats a host format text; %s arguments are read from guest memory.
std::string Format(uint8_t* base, std::string_view format, FormatArgs& args);
// Formats the guest format text at `format`.
std::string FormatGuestText(uint8_t* base, uint32_t format, FormatArgs& args);
// vsprintf_s into guest memory: the number of characters written, or -1 (see above).
int32_t FormatBounded(uint8_t* base, uint32_t dest, uint32_t size, uint32_t format, FormatArgs& args);

// Host helpers for title code, e.g. FormatGuest(base, buf, 16, fmt_addr, value).
template <typename... A>
int32_t FormatGuest(uint8_t* base, uint32_t dest, uint32_t size, uint32_t format, A... args) {
  HostArgs a({FormatArg(args)...});
  return FormatBounded(base, dest, size, format, a);
}
template <typename... A>
std::string FormatGuestString(uint8_t* base, uint32_t format, A... args) {
  HostArgs a({FormatArg(args)...});
  return FormatGuestText(base, format, a);
}

// Builds a guest va_list of the running guest function's variable arguments from position
// `first` (1-based) on, in its own stack frame, for a variadic guest function that hands them on
// (as PmwFormat hands them to vsprintf_s). The register arguments and the caller's first
// kStackSlots stack slots are copied. A float variable argument in the first eight positions
// is not carried (it travels only in an f register); format floats with FormatGuest instead.
class GuestVaList {
 public:
  static constexpr int kStackSlots = 16;
  GuestVaList(PPCContext& ctx, uint8_t* base, const Args& args, int first);
  uint32_t addr() const { return frame_.addr(); }

 private:
  GuestStackFrame frame_;
};

}  // namespace rex::crt
