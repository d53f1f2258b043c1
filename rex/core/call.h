#pragma once
// Calls between guest functions under the guest calling convention.
//
// Argument positions count from 1, as rex::Args reads them: position p of an integer argument
// goes to r(2+p) for p <= 8, else to the stack slot k = p - 9: the 8-byte slot at caller
// r1 + 80 + 8k, with the 32-bit value in its low word at r1 + 84 + 8k. A float argument goes to
// the next f register (f1 ...) and also uses up its integer position.
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "rex/core/function_table.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

namespace rex {

constexpr uint32_t kStackArgAreaOffset = 80;         // first stack slot, from the caller's r1
constexpr uint32_t kHostReturnAddress = 0x820C0000;  // lr of calls made from host code

inline uint32_t StackArgSlot(uint32_t r1, uint32_t k) { return r1 + kStackArgAreaOffset + 8 * k; }

// Thrown to stop the current guest thread cleanly (an unresolved indirect call, a fatal trap);
// the thread's entry catches it.
struct GuestThreadAbort : std::runtime_error {
  uint32_t address;
  GuestThreadAbort(const std::string& what, uint32_t addr) : std::runtime_error(what), address(addr) {}
};

// Moves r1 down by `size` (16-byte aligned) for the life of the object; buffers that a
// function passes by address to another live here.
class GuestStackFrame {
 public:
  GuestStackFrame(PPCContext& ctx, uint32_t size) : ctx_(ctx), saved_(ctx.r1.u64) {
    uint32_t sz = (size + 15) & ~15u;
    ctx.r1.u64 = (saved_ - sz - kStackArgAreaOffset) & ~uint64_t(15);
    addr_ = uint32_t(ctx.r1.u64) + kStackArgAreaOffset;
  }
  ~GuestStackFrame() { ctx_.r1.u64 = saved_; }
  GuestStackFrame(const GuestStackFrame&) = delete;
  GuestStackFrame& operator=(const GuestStackFrame&) = delete;
  // Guest address of the frame's buffer (above the argument area a callee may use).
  uint32_t addr() const { return addr_; }

 private:
  PPCContext& ctx_;
  uint64_t saved_;
  uint32_t addr_;
};

// The result of an integer function: r3, converted to the integer or enum type the caller
// assigns it to. A float function's result is in f1 and only CallF reads it, so reading an
// integer function's result as a float does not compile.
struct CallResult {
  uint64_t r3;
  template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>) operator T() const { return T(r3); }
  template <typename T>
  requires std::is_floating_point_v<T>
  operator T() const = delete;
  uint32_t u32() const { return uint32_t(r3); }
  int32_t s32() const { return int32_t(uint32_t(r3)); }
  uint64_t u64() const { return r3; }
};

[[noreturn]] void ReportMissingFunction(uint32_t guest);

namespace detail {

template <typename T>
constexpr bool kIsFloatArg = std::is_floating_point_v<T>;

// be<T> fields are passed as their host value.
template <typename T>
struct ArgValue {
  using type = T;
  static T get(T v) { return v; }
};
template <typename T>
struct ArgValue<be<T>> {
  using type = T;
  static T get(be<T> v) { return v.get(); }
};

// Every argument, integer or float, takes one position; positions past the eighth are stack slots.
template <typename... Args>
constexpr int StackSlotsNeeded() {
  constexpr int n = int(sizeof...(Args));
  return n > 8 ? n - 8 : 0;
}

template <typename A>
inline void PlaceArg(PPCContext& ctx, uint8_t* base, int& pos, int& fpos, A a) {
  using T = typename ArgValue<A>::type;
  T v = ArgValue<A>::get(a);
  if constexpr (kIsFloatArg<T>) {
    ctx.fpr(1 + fpos++).f64 = double(v);
    if (pos >= 8) GuestWrite64(base, StackArgSlot(ctx.r1.u32, uint32_t(pos - 8)), std::bit_cast<uint64_t>(double(v)));
    ++pos;
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "guest arguments are integers or floats");
    uint64_t word = std::is_signed_v<T> ? uint64_t(int64_t(v)) : uint64_t(v);
    if (pos < 8) {
      ctx.gpr(3 + pos).u64 = word;
    } else {
      GuestWrite64(base, StackArgSlot(ctx.r1.u32, uint32_t(pos - 8)), word);
    }
    ++pos;
  }
}

template <typename... Args>
inline void Invoke(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
  constexpr int stack = StackSlotsNeeded<Args...>();
  uint64_t saved_r1 = ctx.r1.u64;
  if constexpr (stack > 0) {
    // Open an argument area below the caller's frame so the stack words have a home.
    ctx.r1.u64 = (saved_r1 - (kStackArgAreaOffset + 8 * stack + 15)) & ~uint64_t(15);
  }
  [[maybe_unused]] int pos = 0, fpos = 0;
  (PlaceArg(ctx, base, pos, fpos, args), ...);
  ctx.lr = kHostReturnAddress;
  f(ctx, base);
  ctx.r1.u64 = saved_r1;
}

}  // namespace detail

// Calls an integer (or void) function; its result is r3.
template <typename... Args>
inline CallResult Call(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
  detail::Invoke(ctx, base, f, args...);
  return CallResult{ctx.r3.u64};
}

// Calls a float function; its result is f1.
template <typename... Args>
inline double CallF(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
  detail::Invoke(ctx, base, f, args...);
  return ctx.f1.f64;
}

// Resolves a guest function address: the in-guest table, then the runtime's fallback.
// Returns null for an address with no function.
PPCFunc* ResolveGuestFunction(uint8_t* base, uint32_t guest);

// Calls the function at a guest address; an address with no function is logged and stops the
// calling guest thread (GuestThreadAbort).
template <typename... Args>
inline CallResult CallIndirect(PPCContext& ctx, uint8_t* base, uint32_t guest, Args... args) {
  PPCFunc* f = ResolveGuestFunction(base, guest);
  if (!f) [[unlikely]] {
    ReportMissingFunction(guest);
  }
  return Call(ctx, base, f, args...);
}
template <typename... Args>
inline double CallIndirectF(PPCContext& ctx, uint8_t* base, uint32_t guest, Args... args) {
  PPCFunc* f = ResolveGuestFunction(base, guest);
  if (!f) [[unlikely]] {
    ReportMissingFunction(guest);
  }
  return CallF(ctx, base, f, args...);
}

// The positions (1-based) of a function's float arguments, for Args.
constexpr uint32_t FloatArgs() { return 0; }
template <typename... Rest>
constexpr uint32_t FloatArgs(int pos, Rest... rest) {
  return (1u << pos) | FloatArgs(rest...);
}

// Callee side: a function's arguments by position, 1-based, one numbering for integers and
// floats (a float uses up its integer position). Bound to the entry r1, so it must be made
// before the function opens a GuestStackFrame: stack arguments (position 9 on) are read from
// the caller's argument area at entry r1 + 84 + 8k.
//   rex::Args a(ctx, base, rex::FloatArgs(2));  // (int voice, float volume, int set)
//   uint32_t voice = a.u32(1); float volume = a.f(2); uint32_t set = a.u32(3);
class Args {
 public:
  Args(PPCContext& ctx, uint8_t* base, uint32_t float_positions = 0)
      : ctx_(ctx), base_(base), r1_(ctx.r1.u32), floats_(float_positions) {}

  uint32_t u32(int pos) const { return uint32_t(u64(pos)); }
  int32_t s32(int pos) const { return int32_t(u32(pos)); }
  uint64_t u64(int pos) const {
    Check(pos, false);
    if (pos <= 8) return ctx_.gpr(2 + pos).u64;
    return GuestRead64(base_, StackArgSlot(r1_, uint32_t(pos - 9)));
  }
  float f(int pos) const { return float(d(pos)); }
  double d(int pos) const {
    Check(pos, true);
    // The float's register counts the float positions before it.
    int fn = 1 + std::popcount(floats_ & ((1u << pos) - 1));
    return ctx_.fpr(fn).f64;
  }
  // The caller's r1 at entry.
  uint32_t entry_r1() const { return r1_; }

 private:
  void Check(int pos, bool is_float) const {
    if (pos < 1 || pos > 31 || bool(floats_ & (1u << pos)) != is_float) [[unlikely]] {
      BadArgumentRead(pos, is_float);
    }
  }
  [[noreturn]] static void BadArgumentRead(int pos, bool is_float);

  PPCContext& ctx_;
  uint8_t* base_;
  uint32_t r1_;
  uint32_t floats_;
};

// Result helpers.
inline void Return(PPCContext& ctx, uint32_t v) { ctx.r3.u64 = v; }
inline void ReturnS(PPCContext& ctx, int32_t v) { ctx.r3.s64 = v; }
inline void Return64(PPCContext& ctx, uint64_t v) { ctx.r3.u64 = v; }
inline void ReturnF(PPCContext& ctx, double v) { ctx.f1.f64 = v; }

}  // namespace rex
