#pragma once
// Guest memory for a test's strings, records and buffers, handed out in 16-byte steps from one
// region (by default 1 MiB in the statics region, away from the title's globals); nothing is
// given back until the allocator goes.
#include <cstdint>
#include <string>

namespace quarn::test {

class GuestScratch {
 public:
  static constexpr uint32_t kDefaultStart = 0x83200000;
  static constexpr uint32_t kDefaultSize = 0x100000;

  explicit GuestScratch(uint8_t* base, uint32_t start = kDefaultStart, uint32_t size = kDefaultSize)
      : base_(base), start_(start), size_(size) {}

  // `size` zeroed bytes. Running past the region fails the test and throws.
  uint32_t Alloc(uint32_t size);
  // A zero-terminated copy of `s`.
  uint32_t Str(const std::string& s);
  // A zero-terminated big-endian UTF-16 copy of `s`.
  uint32_t Wide(const std::u16string& s);

 private:
  uint8_t* base_;
  uint32_t start_, size_, used_ = 0;
};

}  // namespace quarn::test
