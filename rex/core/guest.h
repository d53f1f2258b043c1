#pragma once
// Typed views of guest memory. Records are structs of be<T> fields; these views are the
// only place where a guest address turns into a host reference.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/memory.h"

namespace rex {

inline uint8_t* GuestHost(uint8_t* base, uint32_t addr) { return base + Memory::HostOffset(addr); }

template <typename T>
inline T& GuestRef(uint8_t* base, uint32_t addr) {
  return *reinterpret_cast<T*>(GuestHost(base, addr));
}

// A guest pointer: a base and a 32-bit guest address, stepping in units of T.
template <typename T>
class GuestPtr {
 public:
  GuestPtr() = default;
  GuestPtr(uint8_t* base, uint32_t addr) : base_(base), addr_(addr) {}
  uint32_t addr() const { return addr_; }
  uint8_t* base() const { return base_; }
  explicit operator bool() const { return addr_ != 0; }
  T* get() const { return reinterpret_cast<T*>(GuestHost(base_, addr_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  T& operator[](ptrdiff_t i) const { return *reinterpret_cast<T*>(GuestHost(base_, addr_ + uint32_t(i * sizeof(T)))); }
  GuestPtr operator+(ptrdiff_t n) const { return {base_, uint32_t(addr_ + n * sizeof(T))}; }
  GuestPtr& operator+=(ptrdiff_t n) {
    addr_ += uint32_t(n * sizeof(T));
    return *this;
  }

 private:
  uint8_t* base_ = nullptr;
  uint32_t addr_ = 0;
};

// Word helpers for code that works on raw guest words.
inline uint8_t GuestRead8(uint8_t* base, uint32_t a) { return *GuestHost(base, a); }
inline uint16_t GuestRead16(uint8_t* base, uint32_t a) { return load_be<uint16_t>(GuestHost(base, a)); }
inline uint32_t GuestRead32(uint8_t* base, uint32_t a) { return load_be<uint32_t>(GuestHost(base, a)); }
inline uint64_t GuestRead64(uint8_t* base, uint32_t a) { return load_be<uint64_t>(GuestHost(base, a)); }
inline float GuestReadF32(uint8_t* base, uint32_t a) { return load_be<float>(GuestHost(base, a)); }
inline void GuestWrite8(uint8_t* base, uint32_t a, uint8_t v) { *GuestHost(base, a) = v; }
inline void GuestWrite16(uint8_t* base, uint32_t a, uint16_t v) { store_be(GuestHost(base, a), v); }
inline void GuestWrite32(uint8_t* base, uint32_t a, uint32_t v) { store_be(GuestHost(base, a), v); }
inline void GuestWrite64(uint8_t* base, uint32_t a, uint64_t v) { store_be(GuestHost(base, a), v); }
inline void GuestWriteF32(uint8_t* base, uint32_t a, float v) { store_be(GuestHost(base, a), v); }

// A title global: its guest address and size, declared once in the owning subsystem's globals.h.
struct GuestGlobal {
  const char* name;
  uint32_t addr;
  uint32_t size;
  constexpr operator uint32_t() const { return addr; }
  constexpr uint64_t end() const { return uint64_t(addr) + size; }
};

}  // namespace rex

// In a globals.h:  #define QUARN_SHELL_GLOBALS(X) X(gGameFlags, 0x82..., 400) ...
//                  QUARN_SHELL_GLOBALS(QUARN_DECLARE_GLOBAL)
#define QUARN_DECLARE_GLOBAL(name, addr, size) inline constexpr ::rex::GuestGlobal name{#name, addr, size};
