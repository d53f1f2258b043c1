#pragma once
// Guest address space: one reservation of 4 GiB + 4 KiB, committed region by region.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rex {

// Fixed layout of the guest address space.
namespace guest_map {
constexpr uint32_t kHeapBase = 0x40000000;
constexpr uint32_t kHeapRegionEnd = 0x80000000;  // heap, then thread stacks and thread blocks
constexpr uint32_t kImageBase = 0x82000000;
constexpr uint32_t kImageSize = 0x00860000;
constexpr uint32_t kCodeBase = 0x820C0000;
constexpr uint32_t kCodeSize = 0x003D50C8;
constexpr uint32_t kFunctionTableBase = 0x82860000;
constexpr uint32_t kFunctionTableSize = 2 * kCodeSize + 8;
constexpr uint32_t kStaticsBase = 0x83100000;
constexpr uint32_t kStaticsEnd = 0x84000000;
constexpr uint32_t kPhysicalBase = 0xA0000000;
constexpr uint32_t kPhysicalEnd = 0xC0000000;
constexpr uint32_t kShiftedBase = 0xE0000000;  // host pointer is shifted by 0x1000 from here up
}  // namespace guest_map

enum class Protect : uint8_t { kNone = 0, kRead = 1, kReadWrite = 3 };

class Memory;
namespace memory_detail {
// The span a thread's checks found last in each 256 MiB of the address space: the stack, the
// heap, the statics and the image each have their own. They are only indexes, checked against
// the table in hand.
struct SpanHints {
  uint32_t index[16] = {};
};
extern thread_local constinit SpanHints t_span_hints [[gnu::tls_model("initial-exec")]];
constexpr int kMaxMemories = 8;
extern std::atomic<Memory*> g_memories[kMaxMemories];
}  // namespace memory_detail

struct MemoryRegion {
  uint32_t base;
  uint64_t size;
  Protect protect;
  std::string name;
};

class Memory {
 public:
  static constexpr uint64_t kReservationSize = (uint64_t(1) << 32) + 0x1000;
  // Reserved past the end and never committed: an access that runs off the top of the address
  // space faults here instead of landing in whatever the host maps next.
  static constexpr uint64_t kGuardSize = 0x1000;

  // Reserves the address space and the guard (nothing committed), installs the fault handler.
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  uint8_t* base() const { return base_; }

  // Host address of a guest address (no checks).
  static uint64_t HostOffset(uint32_t guest) {
    return uint64_t(guest) + (guest >= guest_map::kShiftedBase ? 0x1000 : 0);
  }
  uint8_t* Translate(uint32_t guest) const { return base_ + HostOffset(guest); }
  // Guest address of a host pointer inside the reservation, or 0.
  uint32_t GuestAddress(const void* host) const;
  bool Contains(const void* host) const {
    auto p = static_cast<const uint8_t*>(host);
    return p >= base_ && p < base_ + kReservationSize;
  }
  bool InGuard(const void* host) const {
    auto p = static_cast<const uint8_t*>(host);
    return p >= base_ + kReservationSize && p < base_ + kReservationSize + kGuardSize;
  }

  // Commits [base, base+size) with the given protection; page-granular. Committing over
  // memory that is committed already gives the overlap the new protection and name. False for
  // a range past the end of the address space.
  bool Commit(uint32_t guest, uint64_t size, Protect protect, const std::string& name);
  // Changes the protection of the committed pages of [base, base+size).
  bool SetProtect(uint32_t guest, uint64_t size, Protect protect);
  // Commits the standard regions of the map (image, function table, statics, physical);
  // the heap and the stacks are committed by their owners.
  void CommitStandardRegions();

  // True when [guest, guest+size) lies wholly in committed memory with at least `need` rights
  // and its host bytes are contiguous: a range that crosses kShiftedBase is refused, since the
  // host page below the shifted addresses belongs to no guest address.
  bool IsAccessible(uint32_t guest, uint32_t size, Protect need) const {
    // Nearly every check lies wholly inside the span found last in its part of the address space:
    // answered here from that hint alone. The search and the walk across spans are out of line.
    const uint32_t s = seq_.load(std::memory_order_acquire);
    const uint32_t n = span_count_.load(std::memory_order_relaxed);
    const uint32_t h = memory_detail::t_span_hints.index[guest >> 28];
    if (!(s & 1) && h < n && n <= kMaxSpans && !CrossesShift(guest, size)) {
      const uint64_t w = spans_[h].load(std::memory_order_relaxed);
      const uint64_t pos = guest, end = pos + (size ? size : 1);
      if (SpanStart(w) <= pos && end <= SpanEnd(w) && Allows(SpanProtect(w), need)) {
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) == s) return true;
      }
    }
    return IsAccessibleSearch(guest, size, need);
  }
  static bool CrossesShift(uint32_t guest, uint32_t size) {
    return guest < guest_map::kShiftedBase && uint64_t(guest) + size > guest_map::kShiftedBase;
  }
  // The committed regions in address order; none overlap.
  std::vector<MemoryRegion> Regions() const;

  // The memory whose reservation holds `base`, or null (used by checked accessors).
  static Memory* FromBase(const uint8_t* base) {
    for (auto& slot : memory_detail::g_memories) {
      Memory* m = slot.load(std::memory_order_acquire);
      if (m && m->base_ == base) return m;
    }
    return nullptr;
  }

 private:
  // mprotect of the host pages of guest [start, end), in two calls where it crosses the shift.
  bool ProtectHost(uint64_t start, uint64_t end, Protect protect);
  // Records [start, end) as `protect`: with a name it becomes one region; without, only the
  // committed parts change and keep their names. Holds mutex_.
  void TrackLocked(uint64_t start, uint64_t end, Protect protect, const std::string* name);
  // Copies regions_ into the span table under the sequence count. Holds mutex_.
  void PublishLocked();
  bool IsAccessibleSearch(uint32_t guest, uint32_t size, Protect need) const;
  bool IsAccessibleLocked(uint64_t pos, uint64_t end, Protect need) const;

  // A span word: first page in bits 0-20, end page (up to 0x100000) in bits 21-41, rights above.
  static constexpr uint64_t kPageBits = 21, kPageMask = (uint64_t(1) << kPageBits) - 1;
  static uint64_t PackSpan(uint64_t start, uint64_t end, Protect protect) {
    return (start >> 12) | (end >> 12) << kPageBits | uint64_t(protect) << (2 * kPageBits);
  }
  static uint64_t SpanStart(uint64_t w) { return (w & kPageMask) << 12; }
  static uint64_t SpanEnd(uint64_t w) { return (w >> kPageBits & kPageMask) << 12; }
  static Protect SpanProtect(uint64_t w) { return Protect(w >> (2 * kPageBits)); }
  static bool Allows(Protect have, Protect need) { return (uint8_t(have) & uint8_t(need)) == uint8_t(need); }

  uint8_t* base_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<MemoryRegion> regions_;
  // What the checks read without the lock: each region's page bounds and rights, in address
  // order, packed one to a word. The writer makes seq_ odd while it rewrites them, so a reader
  // that saw the same even count before and after its scan saw one whole table. With more
  // regions than fit, span_count_ is kSpansOverflow and the checks take the lock instead.
  static constexpr uint32_t kMaxSpans = 256;
  static constexpr uint32_t kSpansOverflow = ~uint32_t(0);
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint32_t> span_count_{0};
  std::atomic<uint64_t> spans_[kMaxSpans] = {};
};

// A fault on guest memory ends the program with exit code 1 and one line: the guest address,
// the access, and the guest function and thread name the faulting thread recorded here (entry
// 0: none). `name` must outlive the thread.
void SetFaultThread(uint32_t entry, const char* name);

// Accessors for addresses that come from data (scripts, banks, saves): unmapped or
// read-only targets are refused with a log line; a refused read gives 0.
namespace checked {
uint8_t Read8(uint8_t* base, uint32_t addr);
uint16_t Read16(uint8_t* base, uint32_t addr);
uint32_t Read32(uint8_t* base, uint32_t addr);
bool Write8(uint8_t* base, uint32_t addr, uint8_t v);
bool Write16(uint8_t* base, uint32_t addr, uint16_t v);
bool Write32(uint8_t* base, uint32_t addr, uint32_t v);
// Logs why the range was refused; false.
bool Refuse(uint8_t* base, uint32_t addr, uint32_t size, Protect need);
// Range checks for block copies.
inline bool CanRead(uint8_t* base, uint32_t addr, uint32_t size) {
  const Memory* m = Memory::FromBase(base);
  return (m && m->IsAccessible(addr, size, Protect::kRead)) || Refuse(base, addr, size, Protect::kRead);
}
inline bool CanWrite(uint8_t* base, uint32_t addr, uint32_t size) {
  const Memory* m = Memory::FromBase(base);
  return (m && m->IsAccessible(addr, size, Protect::kReadWrite)) || Refuse(base, addr, size, Protect::kReadWrite);
}
}  // namespace checked

}  // namespace rex
