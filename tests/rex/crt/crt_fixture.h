#pragma once
#include <cstring>
#include <string>

#include "tests/support/guest_fixture.h"
#include "tests/support/guest_scratch.h"

namespace quarn::test {

// Guest strings for the runtime tests live in the statics region.
class CrtTest : public GuestTest {
 protected:
  static constexpr uint32_t kScratch = rex::guest_map::kStaticsBase;
  GuestScratch scratch{base, kScratch + 0x10000};

  // Places a NUL-terminated string in guest memory and gives its address.
  uint32_t Str(const std::string& s) { return scratch.Str(s); }
  std::string Read(uint32_t a, size_t max = 4096) {
    const char* p = reinterpret_cast<const char*>(rex::GuestHost(base, a));
    return std::string(p, strnlen(p, max));
  }
};

}  // namespace quarn::test
