#pragma once
// Big-endian guest values and little-endian file readers.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rex {

template <typename T>
constexpr T byte_swap(T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    return v;
  } else if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(v)));
  } else if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
  } else {
    static_assert(sizeof(T) == 8);
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(v)));
  }
}

// A field of a guest record: stored big-endian, read and written as a host value.
template <typename T>
struct be {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
  T raw;  // big-endian bytes

  be() = default;
  constexpr be(T v) : raw(byte_swap(v)) {}
  constexpr operator T() const { return byte_swap(raw); }
  constexpr T get() const { return byte_swap(raw); }
  constexpr be& operator=(T v) {
    raw = byte_swap(v);
    return *this;
  }
  be& operator+=(T v) { return *this = get() + v; }
  be& operator-=(T v) { return *this = get() - v; }
  be& operator|=(T v) { return *this = get() | v; }
  be& operator&=(T v) { return *this = get() & v; }
  be& operator++() { return *this = get() + 1; }
  be& operator--() { return *this = get() - 1; }
};
static_assert(sizeof(be<uint32_t>) == 4 && alignof(be<uint32_t>) == 4);

// Raw big-endian loads and stores on host pointers into guest memory.
template <typename T>
inline T load_be(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return byte_swap(v);
}
template <typename T>
inline void store_be(void* p, T v) {
  v = byte_swap(v);
  std::memcpy(p, &v, sizeof(T));
}

// Script, bank, image and archive files are little-endian.
inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t read_le64(const uint8_t* p) { return uint64_t(read_le32(p)) | (uint64_t(read_le32(p + 4)) << 32); }
inline void write_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void write_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace rex

using rex::be;
