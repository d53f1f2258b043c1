#pragma once
// Helpers shared by the middleware's sources (not part of its interface).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/pmw/platform.h"
#include "title/pmw/pmw.h"

namespace quarn::pmw {

// A 32-bit guest word shared between threads without a lock of ours around it. Guest words are
// big-endian, so every access swaps.
class AtomicWord {
 public:
  AtomicWord(uint8_t* base, uint32_t addr) : ref_(*reinterpret_cast<uint32_t*>(rex::GuestHost(base, addr))) {}
  uint32_t load() const { return rex::byte_swap(ref_.load(std::memory_order_acquire)); }
  void store(uint32_t v) { ref_.store(rex::byte_swap(v), std::memory_order_release); }
  uint32_t exchange(uint32_t v) { return rex::byte_swap(ref_.exchange(rex::byte_swap(v), std::memory_order_acq_rel)); }
  // Adds and gives the new value.
  uint32_t add(uint32_t delta) {
    uint32_t old = ref_.load(std::memory_order_relaxed);
    while (!ref_.compare_exchange_weak(old, rex::byte_swap(rex::byte_swap(old) + delta), std::memory_order_acq_rel)) {}
    return rex::byte_swap(old) + delta;
  }

 private:
  std::atomic_ref<uint32_t> ref_;
};

// Gives a guest argument list of the variable arguments from position `first` (1-based, as in
// rex::Args) on (strings.cpp).
uint32_t BuildVaList(PPCContext& ctx, uint8_t* base, const rex::Args& args, std::optional<rex::GuestStackFrame>& frame,
                     int first);

// The sleep of one tick wait for a clock reading (threads.cpp).
uint32_t TickSleepMs(uint64_t now_ms);

inline uint32_t Text(TextId id) { return TextAddr(id); }

inline char* Str(uint8_t* base, uint32_t addr) { return reinterpret_cast<char*>(rex::GuestHost(base, addr)); }

inline uint32_t StrLen(uint8_t* base, uint32_t addr) { return uint32_t(std::strlen(Str(base, addr))); }

// Logs one of the library's texts through PmwLog.
inline void LogText(PPCContext& ctx, uint8_t* base, TextId id) { rex::Call(ctx, base, PmwLog, Text(id)); }

// Guest address of one of the library's own functions.
inline uint32_t FuncAddr(uint8_t* base, PPCFunc* f) { return rex::GuestAddressOf(base, f); }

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

// Object families: pooled records with an in-use word, an error routine and its argument
// (PmwRingObject, PmwLinearObject, PmwQueueObject), whose operations run under the family lock.

// The code an object's error routine is called with: a wrong side or list, or a region that
// does not fit.
inline constexpr int32_t kObjectErrorCode = -3;

// Reports a refused operation through PmwReportError64: the operation's text, then the condition's.
inline void ReportObjectError(PPCContext& ctx, uint8_t* base, TextId op, TextId condition) {
  rex::Call(ctx, base, PmwReportError64, Text(op), Text(condition));
}

// The object at `addr` when it is in use. A null object or a free one is reported for `op` and
// gives null; the operation then does nothing else.
template <typename T>
T* CheckedObject(PPCContext& ctx, uint8_t* base, uint32_t addr, TextId op) {
  if (!addr) {
    ReportObjectError(ctx, base, op, kTxtCondNull);
    return nullptr;
  }
  T& obj = rex::GuestRef<T>(base, addr);
  if (obj.in_use == 0) {
    ReportObjectError(ctx, base, op, kTxtCondNotInUse);
    return nullptr;
  }
  return &obj;
}

// Calls the object's error routine, when it has one, with its argument and kObjectErrorCode.
template <typename T>
void CallErrorRoutine(PPCContext& ctx, uint8_t* base, const T& obj) {
  uint32_t routine = obj.error_routine;
  if (routine) rex::CallIndirect(ctx, base, routine, uint32_t(obj.error_arg), kObjectErrorCode);
}

// The operations every guarded family (rings, linear buffers, region queues) has alike, each
// called from its family's function with that function's arguments: release (object), get name
// (object) -> name or 0, set error routine (object, routine, argument).
template <typename T>
void ReleaseFamilyObject(PPCContext& ctx, uint8_t* base, TextId op) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  FamilyGuard guard(ctx, base);
  if (auto* o = CheckedObject<T>(ctx, base, obj, op)) *o = {};
}

template <typename T>
void GetFamilyObjectName(PPCContext& ctx, uint8_t* base, TextId op) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  FamilyGuard guard(ctx, base);
  auto* o = CheckedObject<T>(ctx, base, obj, op);
  rex::Return(ctx, o ? uint32_t(o->name) : 0u);
}

template <typename T>
void SetFamilyErrorRoutine(PPCContext& ctx, uint8_t* base, TextId op) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1), routine = a.u32(2), argument = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* o = CheckedObject<T>(ctx, base, obj, op);
  if (!o) return;
  o->error_routine = routine;
  o->error_arg = argument;
}

// Empties the caller's region record ({0, 0}).
inline void ClearRegion(uint8_t* base, uint32_t region) {
  auto& r = rex::GuestRef<PmwRegion>(base, region);
  r.address = 0;
  r.length = 0;
}

// A pool's one-time clearing: the first init under the family lock clears it, every init counts.
inline void InitPool(PPCContext& ctx, uint8_t* base, rex::GuestGlobal init_count, rex::GuestGlobal pool) {
  rex::Call(ctx, base, PmwFamilyLockInit);
  FamilyGuard guard(ctx, base);
  if (int32_t(rex::GuestRead32(base, init_count)) == 0) std::memset(rex::GuestHost(base, pool), 0, pool.size);
  rex::GuestWrite32(base, init_count, rex::GuestRead32(base, init_count) + 1);
}

}  // namespace quarn::pmw
