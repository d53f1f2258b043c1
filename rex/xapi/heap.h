#pragma once
// The default heap and the physical heap: allocators over a guest range. The bookkeeping lives
// on the host side, so a guest write past the end of a block can never corrupt the allocator.
#include <cstdint>
#include <map>
#include <mutex>

#include "rex/core/memory.h"
#include "rex/core/ppc_context.h"

namespace rex::xapi {

class Heap {
 public:
  // Commits [base, base + size) read-write unless it is already mapped; either way the range
  // starts as zeros, so a zero-filled block needs filling only where blocks were before.
  Heap(rex::Memory& memory, uint32_t base, uint32_t size);
  virtual ~Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // A block of at least `size` bytes aligned to `align` (a power of two; at least 16), or 0
  // (logged with the request) when the heap cannot hold it. `zero` fills the block with zeros.
  uint32_t Alloc(uint32_t size, bool zero = false, uint32_t align = 16);
  // False for an address that is not the start of a live block.
  bool Free(uint32_t addr);
  // The size asked for the live block at `addr`, 0 for none.
  uint32_t Size(uint32_t addr) const;
  // True when `addr` is the start of a live block (a zero-byte block too).
  bool IsLive(uint32_t addr) const;

  uint32_t base() const { return base_; }
  uint32_t capacity() const { return size_; }
  uint32_t bytes_in_use() const;
  // The heap handle the guest sees (GetProcessHeap).
  uint32_t handle() const { return base_; }

 protected:
  // Like Alloc, but the block must end at or below `last_offset` (an offset from base()).
  uint32_t AllocBelow(uint32_t size, bool zero, uint32_t align, uint64_t last_offset);

 private:
  struct Live {
    uint32_t span;       // bytes taken from the free space
    uint32_t requested;  // bytes asked for
  };
  rex::Memory& memory_;
  uint32_t base_;
  uint32_t size_;
  mutable std::mutex mutex_;
  std::map<uint32_t, uint32_t> free_;  // start -> length, never adjacent (coalesced)
  std::map<uint32_t, Live> live_;
  uint64_t in_use_ = 0;
  uint64_t untouched_ = 0;  // no block was ever handed out at or above this address
};

// Physical memory (0xA0000000 ..): textures, audio and video buffers.
class PhysicalHeap : public Heap {
 public:
  using Heap::Heap;
  static constexpr uint32_t kDefaultAlignment = 0x1000;
  // XPhysicalAlloc: `max_physical` is the highest physical address (offset from the heap base)
  // the block may touch; align 0 means a page. Physical memory is always read-write here, so
  // the protection argument of the guest call has nothing to choose.
  uint32_t AllocPhysical(uint32_t size, uint32_t max_physical, uint32_t align);
};

}  // namespace rex::xapi

PPC_EXTERN_FUNC(GetProcessHeap);
PPC_EXTERN_FUNC(HeapAlloc);
PPC_EXTERN_FUNC(HeapFree);
PPC_EXTERN_FUNC(HeapSize);
PPC_EXTERN_FUNC(XPhysicalAlloc);
PPC_EXTERN_FUNC(XPhysicalFree);
