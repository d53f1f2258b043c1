/*
 * Serves the guest's heap calls from first-fit allocators whose block lists are host-side maps
 * keyed by guest address. An allocation carves a span out of free_ and enters it in live_; a free
 * takes it out of live_ and merges it back into its free neighbours. One mutex per heap guards
 * both maps and the counters. The untouched_ mark only rises, and a zero-filled block is written
 * only below it. The guest entry points find their heap as a registered service and turn its
 * answers into the guest's return values.
 */
#include "rex/xapi/heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/service.h"

namespace rex::xapi {
namespace {
constexpr uint32_t kMinAlign = 16;
constexpr uint32_t kHeapZeroMemory = 0x8;

auto& Log() {
  static auto logger = log::Get("heap");
  return logger;
}
}  // namespace

Heap::Heap(rex::Memory& memory, uint32_t base, uint32_t size) : memory_(memory), base_(base), size_(size) {
  untouched_ = base_;
  if (!memory_.IsAccessible(base, size, Protect::kReadWrite)) {
    if (!memory_.Commit(base, size, Protect::kReadWrite, "heap")) {
      Log()->error("cannot commit the heap at 0x{:08X} ({} bytes)", base, size);
      // With no size, free_ stays empty and every later allocation returns 0.
      size_ = 0;
    }
  } else if ((base | size) % 4096 != 0 || rex::Memory::CrossesShift(base, size) ||
             madvise(memory_.Translate(base), size, MADV_DONTNEED) != 0) {
    // Mapped before, with whatever it holds: every zero-filled block is filled.
    untouched_ = uint64_t(base_) + size_;
  }
  if (size_) free_.emplace(base_, size_);
}

uint32_t Heap::Alloc(uint32_t size, bool zero, uint32_t align) {
  return AllocBelow(size, zero, align, uint64_t(size_));
}

uint32_t Heap::AllocBelow(uint32_t size, bool zero, uint32_t align, uint64_t last_offset) {
  if (align < kMinAlign) align = kMinAlign;
  if (align & (align - 1)) {
    Log()->error("allocation of {} bytes refused: alignment {} is not a power of two", size, align);
    return 0;
  }
  // Every block takes at least one granule, so even a zero-byte block has an address of its own.
  uint64_t span = (uint64_t(size ? size : 1) + kMinAlign - 1) & ~uint64_t(kMinAlign - 1);
  // Kept in 64 bits, as are the range ends below, so that a heap reaching the top of the 32-bit
  // space does not wrap to 0.
  uint64_t limit = uint64_t(base_) + std::min<uint64_t>(last_offset, size_);
  uint32_t addr = 0, dirty = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      uint64_t start = it->first, end = start + it->second;
      // Rounds up: a range starting at 0xA0000010 with alignment 0x1000 gives 0xA0001000, and the
      // 0xFF0 bytes skipped go back to free_ as a range of their own.
      uint64_t aligned = (start + align - 1) & ~uint64_t(align - 1);
      if (aligned + span > end || aligned + span > limit) {
        // Ranges are visited in address order, so once one starts at the limit no later one can
        // fit.
        if (start >= limit) break;
        continue;
      }
      // Invalidates the iterator, which is why start and end were copied and the loop is left
      // after this block.
      free_.erase(it);
      if (aligned > start) free_.emplace(uint32_t(start), uint32_t(aligned - start));
      if (aligned + span < end) free_.emplace(uint32_t(aligned + span), uint32_t(end - aligned - span));
      addr = uint32_t(aligned);
      live_.emplace(addr, Live{uint32_t(span), size});
      in_use_ += span;
      // Fresh pages read as zero already, and filling them would only bring them in.
      if (aligned < untouched_) dirty = uint32_t(std::min<uint64_t>(size, untouched_ - aligned));
      untouched_ = std::max(untouched_, aligned + span);
      break;
    }
  }
  // Reported outside the locked scope because bytes_in_use() takes the same non-recursive mutex.
  if (!addr) {
    Log()->error("out of memory: {} bytes (alignment {}) requested from the heap at 0x{:08X}, {} of {} bytes in use",
                 size, align, base_, bytes_in_use(), size_);
    return 0;
  }
  // Only the part below the old mark is filled: a 0x80-byte block starting 0x40 bytes below it
  // gets 0x40 bytes cleared. No lock is needed, since the block already belongs to this caller.
  if (zero && dirty) std::memset(memory_.Translate(addr), 0, dirty);
  return addr;
}

bool Heap::Free(uint32_t addr) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(addr);
  if (it == live_.end()) return false;
  // The span, not the size asked for, so the rounding goes back as well.
  uint32_t start = addr, len = it->second.span;
  in_use_ -= len;
  live_.erase(it);
  // The following range is absorbed first, so that len is already complete if the preceding range
  // then grows over it. Doing both keeps free ranges from ever being adjacent.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + len) {
    len += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += len;
      return true;
    }
  }
  free_.emplace(start, len);
  return true;
}

uint32_t Heap::Size(uint32_t addr) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(addr);
  return it == live_.end() ? 0 : it->second.requested;
}

bool Heap::IsLive(uint32_t addr) const {
  std::lock_guard lock(mutex_);
  return live_.count(addr) != 0;
}

uint32_t Heap::bytes_in_use() const {
  std::lock_guard lock(mutex_);
  return uint32_t(in_use_);
}

uint32_t PhysicalHeap::AllocPhysical(uint32_t size, uint32_t max_physical, uint32_t align) {
  // The highest address is inclusive and the limit exclusive, hence the 1; added in 64 bits,
  // 0xFFFFFFFF becomes 4 GiB, which AllocBelow cuts to the heap's size.
  return AllocBelow(size, false, align ? align : kDefaultAlignment, uint64_t(max_physical) + 1);
}

}  // namespace rex::xapi

using rex::xapi::Heap;
using rex::xapi::PhysicalHeap;

namespace {
// The heap behind a guest handle; only the default heap exists.
Heap* HeapOf(uint32_t handle, const char* call) {
  Heap* heap = rex::GetService<Heap>();
  if (heap && handle == heap->handle()) return heap;
  rex::log::Get("heap")->error("{}: 0x{:08X} is not a heap handle", call, handle);
  return nullptr;
}
}  // namespace

PPC_FUNC(GetProcessHeap) {
  Heap* heap = rex::GetService<Heap>();
  rex::Return(ctx, heap ? heap->handle() : 0);
}

PPC_FUNC(HeapAlloc) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), flags = a.u32(2), size = a.u32(3);
  Heap* heap = HeapOf(handle, "HeapAlloc");
  rex::Return(ctx, heap ? heap->Alloc(size, (flags & rex::xapi::kHeapZeroMemory) != 0) : 0);
}

PPC_FUNC(HeapFree) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), addr = a.u32(3);
  Heap* heap = HeapOf(handle, "HeapFree");
  if (!heap) return rex::Return(ctx, 0);
  // Freeing null succeeds without reaching Free, which would report it as no live block.
  if (addr == 0) return rex::Return(ctx, 1);
  bool ok = heap->Free(addr);
  if (!ok) rex::log::Get("heap")->error("HeapFree: 0x{:08X} is not a live block", addr);
  rex::Return(ctx, ok ? 1 : 0);
}

PPC_FUNC(HeapSize) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), addr = a.u32(3);
  Heap* heap = HeapOf(handle, "HeapSize");
  // Size gives 0 both for a zero-byte block and for an unknown address, so liveness is asked
  // separately.
  if (!heap || !heap->IsLive(addr)) return rex::Return(ctx, 0xFFFFFFFF);  // the console's failure value
  rex::Return(ctx, heap->Size(addr));
}

PPC_FUNC(XPhysicalAlloc) {
  rex::Args a(ctx, base);
  uint32_t size = a.u32(1), max_physical = a.u32(2), align = a.u32(3);
  PhysicalHeap* heap = rex::GetService<PhysicalHeap>();
  if (!heap) {
    rex::log::Get("heap")->error("XPhysicalAlloc of {} bytes: no physical heap", size);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, heap->AllocPhysical(size, max_physical, align));
}

PPC_FUNC(XPhysicalFree) {
  rex::Args a(ctx, base);
  uint32_t addr = a.u32(1);
  PhysicalHeap* heap = rex::GetService<PhysicalHeap>();
  // The guest gets no result, so a bad address shows only in the log.
  if (!heap || !heap->Free(addr)) rex::log::Get("heap")->error("XPhysicalFree: 0x{:08X} is not a live block", addr);
}
