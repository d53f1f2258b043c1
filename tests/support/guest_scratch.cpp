/*
 * Hands out guest addresses by moving one offset up through the region; the string helpers build
 * on the zeroed blocks it gives.
 */
#include "tests/support/guest_scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "rex/core/guest.h"

namespace quarn::test {

uint32_t GuestScratch::Alloc(uint32_t size) {
  // Rounds up past the size, so 15 bytes take 16 and 16 bytes take 32; 64 bits keep a huge size
  // from wrapping.
  uint64_t step = (uint64_t(size) + 16) & ~uint64_t(15);  // a gap after each block
  if (used_ + step > size_) {
    ADD_FAILURE() << "test scratch memory of " << size_ << " bytes is used up";
    throw std::length_error("test scratch memory used up");
  }
  uint32_t a = start_ + used_;
  used_ += uint32_t(step);
  std::memset(rex::GuestHost(base_, a), 0, size);
  return a;
}

uint32_t GuestScratch::Str(const std::string& s) {
  // The extra byte stays zero from Alloc and is the terminator.
  uint32_t a = Alloc(uint32_t(s.size() + 1));
  std::memcpy(rex::GuestHost(base_, a), s.data(), s.size());
  return a;
}

uint32_t GuestScratch::Wide(const std::u16string& s) {
  uint32_t a = Alloc(uint32_t(2 * s.size() + 2));
  for (size_t i = 0; i < s.size(); ++i) rex::GuestWrite16(base_, a + uint32_t(2 * i), s[i]);
  return a;
}

}  // namespace quarn::test
