#pragma once
// Calls between guest functions under the guest calling convention.
//
// Argument position i (0-based) of an integer argument goes to r(3+i) for i < 8, else to the
// stack slot k = i - 8: the 8-byte slot at caller r1 + 80 + 8k, with the 32-bit value in its
// low word at r1 + 84 + 8k. A float argument goes to the next f register (f1 ...) and also
// uses up its integer position.
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "rex/core/function_table.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

namespace rex {

constexpr uint32_t kStackArgAreaOffset = 80;  // first stack slot, from the caller's r1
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

// The result of a call: r3 or f1, converted to whatever the caller assigns it to.
struct CallResult {
  uint64_t r3;
  double f1;
  template <typename T>
  operator T() const {
    if constexpr (std::is_floating_point_v<T>) {
      return T(f1);
    } else if constexpr (std::is_enum_v<T>) {
      return T(r3);
    } else {
      static_assert(std::is_integral_v<T>);
      return T(r3);
    }
  }
  uint32_t u32() const { return uint32_t(r3); }
  int32_t s32() const { return int32_t(uint32_t(r3)); }
};

[[noreturn]] void ReportMissingFunction(uint32_t guest);

namespace detail {

template <typename T>
constexpr bool kIsFloatArg = std::is_floating_point_v<T>;

// Every argument, integer or float, takes one position; positions past the eighth are stack slots.
template <typename... Args>
constexpr int StackSlotsNeeded() {
  constexpr int n = int(sizeof...(Args));
  return n > 8 ? n - 8 : 0;
}

template <typename T>
inline void PlaceArg(PPCContext& ctx, uint8_t* base, int& pos, int& fpos, T v) {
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
inline CallResult Invoke(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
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
  return CallResult{ctx.r3.u64, ctx.f1.f64};
}

}  // namespace detail

template <typename... Args>
inline CallResult Call(PPCContext& ctx, uint8_t* base, PPCFunc* f, Args... args) {
  return detail::Invoke(ctx, base, f, args...);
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
  return detail::Invoke(ctx, base, f, args...);
}

// Callee side: the value of argument position n (0-based), for n >= 8 read from the stack.
inline uint32_t ArgU32(PPCContext& ctx, uint8_t* base, int n) {
  if (n < 8) return ctx.gpr(3 + n).u32;
  return GuestRead32(base, StackArgSlot(ctx.r1.u32, uint32_t(n - 8)) + 4);
}
inline int32_t ArgS32(PPCContext& ctx, uint8_t* base, int n) { return int32_t(ArgU32(ctx, base, n)); }
// A float argument in f register `fn` (1-based, f1 first).
inline float ArgF32(PPCContext& ctx, int fn) { return float(ctx.fpr(fn).f64); }

// Result helpers.
inline void Return(PPCContext& ctx, uint32_t v) { ctx.r3.u64 = v; }
inline void ReturnS(PPCContext& ctx, int32_t v) { ctx.r3.s64 = v; }
inline void ReturnF(PPCContext& ctx, double v) { ctx.f1.f64 = v; }

}  // namespace rex
