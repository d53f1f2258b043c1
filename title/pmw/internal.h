#pragma once
// Helpers shared by the middleware's sources (not part of its interface).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/pmw/pmw.h"
#include "title/pmw/platform.h"

namespace pmw {

// A 32-bit guest word shared between threads without a lock of ours around it. Guest words are
// big-endian, so every access swaps.
class AtomicWord {
 public:
  AtomicWord(uint8_t* base, uint32_t addr)
      : ref_(*reinterpret_cast<uint32_t*>(rex::GuestHost(base, addr))) {}
  uint32_t load() const { return rex::byte_swap(ref_.load(std::memory_order_acquire)); }
  void store(uint32_t v) { ref_.store(rex::byte_swap(v), std::memory_order_release); }
  uint32_t exchange(uint32_t v) { return rex::byte_swap(ref_.exchange(rex::byte_swap(v), std::memory_order_acq_rel)); }
  // Adds and gives the new value.
  uint32_t add(uint32_t delta) {
    uint32_t old = ref_.load(std::memory_order_relaxed);
    while (!ref_.compare_exchange_weak(old, rex::byte_swap(rex::byte_swap(old) + delta), std::memory_order_acq_rel)) {
    }
    return rex::byte_swap(old) + delta;
  }

 private:
  std::atomic_ref<uint32_t> ref_;
};

// Gives a guest argument list of the variable arguments from position `first` on (strings.cpp).
uint32_t BuildVaList(PPCContext& ctx, uint8_t* base, std::optional<rex::GuestStackFrame>& frame, int first);

inline uint32_t Text(TextId id) { return TextAddr(id); }

inline char* Str(uint8_t* base, uint32_t addr) { return reinterpret_cast<char*>(rex::GuestHost(base, addr)); }

inline uint32_t StrLen(uint8_t* base, uint32_t addr) { return uint32_t(std::strlen(Str(base, addr))); }

// Logs one of the library's texts through PmwLog.
inline void LogText(PPCContext& ctx, uint8_t* base, TextId id) { rex::Call(ctx, base, PmwLog, Text(id)); }

// Holds the family lock for one operation; the operation's result in r3 survives the unlock.
class FamilyGuard {
 public:
  FamilyGuard(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) { rex::Call(ctx, base, PmwFamilyLock); }
  ~FamilyGuard() {
    uint64_t result = ctx_.r3.u64;
    rex::Call(ctx_, base_, PmwFamilyUnlock);
    ctx_.r3.u64 = result;
  }
  FamilyGuard(const FamilyGuard&) = delete;
  FamilyGuard& operator=(const FamilyGuard&) = delete;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

// Guest address of one of the library's own functions.
inline uint32_t FuncAddr(uint8_t* base, PPCFunc* f) { return rex::GuestAddressOf(base, f); }

}  // namespace pmw

namespace pmw {
// The sleep of one tick wait for a clock reading (threads.cpp).
uint32_t TickSleepMs(uint64_t now_ms);
}  // namespace pmw
