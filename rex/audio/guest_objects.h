#pragma once
// The guest side of engines and voices: each is a small guest object whose first word is the
// address of its interface table (a table of registered guest functions) and whose second is
// a tag. The tables are laid in the guest heap on first use.
#include <cstdint>

namespace rex::audio {

class GuestObjects {
 public:
  enum class Kind { kEngine, kMastering, kSource };

  explicit GuestObjects(uint8_t* base) : base_(base) {}
  // A new object of `kind`, or 0 (logged) when there is no guest heap or it is full.
  uint32_t New(Kind kind);
  void Free(uint32_t addr);

 private:
  bool EnsureTables();

  uint8_t* base_;
  uint32_t engine_table_ = 0, mastering_table_ = 0, source_table_ = 0;
};

}  // namespace rex::audio
