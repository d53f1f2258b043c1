#pragma once
// The table of guest functions: (guest address, host function) pairs, and the in-guest lookup
// table at kFunctionTableBase + 2 * (address - kCodeBase) that indirect calls read.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "rex/core/memory.h"
#include "rex/core/ppc_context.h"

struct PPCFuncMapping {
  uint64_t guest;
  PPCFunc* host;
};
static_assert(sizeof(PPCFuncMapping) == 16);

struct PPCImageInfo {
  uint32_t code_base;
  uint32_t code_size;
  uint32_t image_base;
  uint32_t image_size;
  const PPCFuncMapping* func_mappings;
  uint64_t reserved0;
  uint64_t reserved1;
};

namespace rex {

inline bool IsCodeAddress(uint32_t addr) {
  return addr >= guest_map::kCodeBase && addr < guest_map::kCodeBase + guest_map::kCodeSize && (addr & 3) == 0;
}
inline uint32_t FunctionSlotAddress(uint32_t addr) {
  return guest_map::kFunctionTableBase + 2 * (addr - guest_map::kCodeBase);
}

class FunctionTable {
 public:
  explicit FunctionTable(Memory& memory) : memory_(memory) {}
  ~FunctionTable();
  FunctionTable(const FunctionTable&) = delete;
  FunctionTable& operator=(const FunctionTable&) = delete;

  // Registers every pair of a zero-terminated list into the in-guest table.
  void RegisterAll(const PPCFuncMapping* mappings);
  // Registers one function; false (logged) when the address is outside the code range.
  bool Register(uint32_t guest, PPCFunc* host);
  // Makes the in-guest table read-only: data can never plant a host pointer in it.
  void Seal();

  PPCFunc* Lookup(uint32_t guest) const;
  uint32_t GuestAddressOf(PPCFunc* host) const;
  size_t size() const;

 private:
  Memory& memory_;
  mutable std::mutex mutex_;
  std::unordered_map<PPCFunc*, uint32_t> reverse_;
  bool sealed_ = false;
};

// The guest address of a registered function in the table of this base (0 if none).
uint32_t GuestAddressOf(uint8_t* base, PPCFunc* host);

// A generated table registers the hash of its names and addresses before main; the title image
// built with the table carries the same hash, and the loader refuses an image for another.
void RegisterTableFingerprint(const PPCFuncMapping* table, uint64_t fingerprint);
// The registered hash of `table`; 0 for a table that has none (one made by hand).
uint64_t TableFingerprint(const PPCFuncMapping* table);

namespace runtime {
// Fallback of indirect calls for targets the in-guest table does not hold.
PPCFunc* ResolveIndirectFunction(uint32_t guest);
void RegisterIndirectFunction(uint32_t guest, PPCFunc* host);
}  // namespace runtime

}  // namespace rex
