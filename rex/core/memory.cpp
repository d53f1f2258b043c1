/*
 * Reserves the whole guest address space as inaccessible host pages, opens ranges of it on
 * request, and answers whether a guest range may be touched. Commit and SetProtect hold one mutex
 * while they change host page rights, then the region list, then a packed copy of that list.
 * Access checks read the packed copy without the lock and retry when a writer was active. Live
 * objects sit in a global slot table, through which the signal handler and the checked accessors
 * find them. A fault inside a reservation prints one line and ends the process; other faults go to
 * the earlier handler.
 */
#include "rex/core/memory.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "rex/core/endian.h"
#include "rex/core/log.h"

namespace rex {
namespace memory_detail {
// Pointers are borrowed: the constructor fills a slot and the destructor clears it. They are
// atomic because the signal handler reads them without a lock.
std::atomic<Memory*> g_memories[kMaxMemories];
thread_local constinit SpanHints t_span_hints;
}  // namespace memory_detail
namespace {

constexpr uint64_t kPage = 0x1000;
using memory_detail::g_memories;
// What was installed before our handler, kept per signal so that faults outside guest memory can
// be passed on.
struct sigaction g_previous_segv;
struct sigaction g_previous_bus;
std::once_flag g_handler_once;

void WriteStderr(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  [[maybe_unused]] ssize_t r = write(2, s, n);
}

// Kept per thread because the handler runs on the thread that faulted and so reads that thread's
// own record. Entry 0 leaves the guest function out of the line.
thread_local uint32_t t_fault_function = 0;
thread_local const char* t_fault_thread = nullptr;

// The fault line is built by hand: nothing that allocates or locks runs in the handler.
struct FaultLine {
  char text[256];
  size_t n = 0;
  // Stops at n = 255, which leaves the last byte of text free for the terminator that EndForFault
  // stores. Longer text is cut.
  void Put(const char* s) {
    while (*s && n + 1 < sizeof text) text[n++] = *s++;
  }
  void Hex(uint32_t v) {
    Put("0x");
    // Takes the top four bits first, so leading zeros are kept: 0x1000 prints as 0x00001000.
    for (int shift = 28; shift >= 0; shift -= 4) {
      if (n + 1 < sizeof text) text[n++] = "0123456789ABCDEF"[(v >> shift) & 0xF];
    }
  }
};

bool IsWrite(void* uctx) {
#if defined(__x86_64__)
  // The page-fault error code: bit 1 is set for a write.
  return (static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)uctx;
  return false;
#endif
}

[[noreturn]] void EndForFault(const char* where, bool guard, uint32_t guest, void* uctx) {
  FaultLine line;
  line.Put("guest memory fault ");
  line.Put(where);
  if (!guard) line.Hex(guest);
  line.Put(IsWrite(uctx) ? " (write)" : " (read)");
  if (t_fault_function != 0) {
    line.Put(" in guest thread ");
    if (t_fault_thread) line.Put(t_fault_thread);
    line.Put(" from guest function ");
    line.Hex(t_fault_function);
  }
  line.Put("; the program ends\n");
  line.text[line.n] = 0;
  WriteStderr(line.text);
  // Comes before _exit, which runs no destructors or atexit handlers.
  log::FlushAll();
  _exit(1);
}

void FaultHandler(int sig, siginfo_t* info, void* uctx) {
  auto addr = static_cast<uint8_t*>(info->si_addr);
  for (auto& slot : g_memories) {
    Memory* m = slot.load(std::memory_order_acquire);
    // The guard is tested first because Contains ends where the guard begins; without this test a
    // guard fault would be handed on as foreign.
    if (m && m->InGuard(addr)) EndForFault("past the end of the guest address space", true, 0, uctx);
    if (!m || !m->Contains(addr)) continue;
    uint64_t off = uint64_t(addr - m->base());
    // Undoes HostOffset. Offset 0xE0001010 is guest 0xE0000010, while 0x82000000 lies below the
    // shift and stays as it is.
    uint32_t guest = off >= uint64_t(guest_map::kShiftedBase) + 0x1000 ? uint32_t(off - 0x1000) : uint32_t(off);
    EndForFault("at guest address ", false, guest, uctx);
  }
  // Not ours: hand on to whatever was installed before.
  struct sigaction& prev = sig == SIGBUS ? g_previous_bus : g_previous_segv;
  // SA_SIGINFO decides which of the two handler members is valid, so it must be looked at before
  // either is called.
  if (prev.sa_flags & SA_SIGINFO) {
    prev.sa_sigaction(sig, info, uctx);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    // With no earlier handler, the default action is restored and the signal sent again. It is
    // blocked while this handler runs, so it takes effect on return. An earlier SIG_IGN ends here
    // too.
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

void InstallFaultHandler() {
  // Once per process: a second installation would save FaultHandler as its own predecessor, and a
  // foreign fault would then call it without end.
  std::call_once(g_handler_once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = FaultHandler;
    // SA_ONSTACK uses the thread's alternate signal stack if it has set one up, which lets a fault
    // from an exhausted stack still be reported.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_previous_segv);
    sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

int ToProt(Protect p) {
  switch (p) {
    case Protect::kNone: return PROT_NONE;
    case Protect::kRead: return PROT_READ;
    case Protect::kReadWrite: return PROT_READ | PROT_WRITE;
  }
  return PROT_NONE;
}

}  // namespace

void SetFaultThread(uint32_t entry, const char* name) {
  t_fault_function = entry;
  t_fault_thread = name;
}

Memory::Memory() {
  // PROT_NONE makes each page fault until it is committed, and MAP_NORESERVE asks for no swap to
  // be set aside for the 4 GiB.
  void* p = mmap(nullptr, kReservationSize + kGuardSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot reserve the guest address space");
  base_ = static_cast<uint8_t*>(p);
  InstallFaultHandler();
  for (auto& slot : g_memories) {
    // Reset on each pass, since a failed exchange overwrites it with the slot's present value.
    Memory* expected = nullptr;
    if (slot.compare_exchange_strong(expected, this)) break;
  }
}

Memory::~Memory() {
  // The slot is cleared before the unmapping, so that a later lookup does not match host addresses
  // that may by then belong to another mapping.
  for (auto& slot : g_memories) {
    Memory* expected = this;
    slot.compare_exchange_strong(expected, nullptr);
  }
  munmap(base_, kReservationSize + kGuardSize);
}

// Guest address 0 also gives 0, so the result alone does not tell it from a pointer outside the
// reservation.
uint32_t Memory::GuestAddress(const void* host) const {
  if (!Contains(host)) return 0;
  uint64_t off = uint64_t(static_cast<const uint8_t*>(host) - base_);
  return off >= uint64_t(guest_map::kShiftedBase) + 0x1000 ? uint32_t(off - 0x1000) : uint32_t(off);
}

bool Memory::ProtectHost(uint64_t start, uint64_t end, Protect protect) {
  const uint64_t shift = guest_map::kShiftedBase;
  // Guest pages on either side of the shift are not neighbours on the host. [0xDFFFF000,
  // 0xE0001000) becomes one page at host offset 0xDFFFF000 and one at 0xE0001000; the page between
  // them stays inaccessible. Neither half straddles the shift, so the recursion is one level deep.
  if (start < shift && end > shift) return ProtectHost(start, shift, protect) && ProtectHost(shift, end, protect);
  return mprotect(base_ + HostOffset(uint32_t(start)), end - start, ToProt(protect)) == 0;
}

// Rebuilds the list by cutting each overlapped region into the part before, inside and after the
// range. Making [0x2000, 0x3000) read-only in a read-write region [0x1000, 0x5000) gives three
// regions; making it read-write again lets the merge below restore one.
void Memory::TrackLocked(uint64_t start, uint64_t end, Protect protect, const std::string* name) {
  std::vector<MemoryRegion> out;
  out.reserve(regions_.size() + 3);
  for (const MemoryRegion& r : regions_) {
    const uint64_t rs = r.base, re = r.base + r.size;
    if (re <= start || rs >= end) {
      out.push_back(r);
      continue;
    }
    if (rs < start) out.push_back({r.base, start - rs, r.protect, r.name});
    // With a name given, the inside part is dropped here, because the single new region added
    // after the loop covers it.
    if (!name) out.push_back({uint32_t(std::max(rs, start)), std::min(re, end) - std::max(rs, start), protect, r.name});
    if (re > end) out.push_back({uint32_t(end), re - end, r.protect, r.name});
  }
  if (name) out.push_back({uint32_t(start), end - start, protect, *name});
  // The named region was appended last. The merge and the binary search over the spans both need
  // address order.
  std::sort(out.begin(), out.end(), [](const MemoryRegion& a, const MemoryRegion& b) { return a.base < b.base; });
  // Neighbours that split and came back together are one region again.
  regions_.clear();
  for (MemoryRegion& r : out) {
    if (!regions_.empty()) {
      MemoryRegion& last = regions_.back();
      if (last.base + last.size == r.base && last.protect == r.protect && last.name == r.name) {
        last.size += r.size;
        continue;
      }
    }
    regions_.push_back(std::move(r));
  }
  PublishLocked();
}

void Memory::PublishLocked() {
  const uint32_t s = seq_.load(std::memory_order_relaxed);
  // The count goes odd before any span changes, 4 to 5 for example, and to 6 at the end. The
  // release fence keeps the odd value ahead of the span stores for readers. A relaxed load is
  // enough above, as writers hold mutex_.
  seq_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  if (regions_.size() > kMaxSpans) {
    span_count_.store(kSpansOverflow, std::memory_order_relaxed);
  } else {
    for (size_t i = 0; i < regions_.size(); ++i) {
      const MemoryRegion& r = regions_[i];
      spans_[i].store(PackSpan(r.base, r.base + r.size, r.protect), std::memory_order_relaxed);
    }
    span_count_.store(uint32_t(regions_.size()), std::memory_order_relaxed);
  }
  seq_.store(s + 2, std::memory_order_release);
}

bool Memory::Commit(uint32_t guest, uint64_t size, Protect protect, const std::string& name) {
  uint64_t start = uint64_t(guest) & ~(kPage - 1);
  // Rounds outwards to whole pages: guest 0x1FFF with size 2 covers [0x1000, 0x3000). An end of
  // exactly 4 GiB is allowed.
  uint64_t end = (uint64_t(guest) + size + kPage - 1) & ~(kPage - 1);
  if (end > (uint64_t(1) << 32)) return false;
  if (end == start) return true;
  std::lock_guard lock(mutex_);  // the host pages and the list change together
  // The list is touched only after the host call succeeds, so a refused commit leaves it as it
  // was.
  if (!ProtectHost(start, end, protect)) return false;
  TrackLocked(start, end, protect, &name);
  return true;
}

bool Memory::SetProtect(uint32_t guest, uint64_t size, Protect protect) {
  uint64_t start = uint64_t(guest) & ~(kPage - 1);
  uint64_t end = (uint64_t(guest) + size + kPage - 1) & ~(kPage - 1);
  if (end > (uint64_t(1) << 32)) return false;
  if (end == start) return true;
  std::lock_guard lock(mutex_);
  // Only committed pages change: the rest stays inaccessible, as the checks say it is.
  for (const MemoryRegion& r : regions_) {
    // Clips each region to the range. Gaps are passed over, and a range with nothing committed
    // succeeds without changing anything.
    const uint64_t s = std::max<uint64_t>(r.base, start), e = std::min<uint64_t>(r.base + r.size, end);
    if (s < e && !ProtectHost(s, e, protect)) return false;
  }
  TrackLocked(start, end, protect, nullptr);
  return true;
}

void Memory::CommitStandardRegions() {
  using namespace guest_map;
  // The image ends at 0x82860000, where the function table starts. Their names differ, so they
  // stay two regions, yet a check may run across the boundary.
  Commit(kImageBase, kImageSize, Protect::kReadWrite, "image");
  Commit(kFunctionTableBase, kFunctionTableSize, Protect::kReadWrite, "function table");
  Commit(kStaticsBase, kStaticsEnd - kStaticsBase, Protect::kReadWrite, "statics");
  Commit(kPhysicalBase, uint64_t(kPhysicalEnd) - kPhysicalBase, Protect::kReadWrite, "physical");
}

bool Memory::IsAccessibleSearch(uint32_t guest, uint32_t size, Protect need) const {
  if (CrossesShift(guest, size)) return false;
  // A size of 0 is checked as one byte. The end is 64-bit, so a range running past 4 GiB does not
  // wrap and is refused, as no span reaches that far.
  const uint64_t pos = guest, end = uint64_t(guest) + (size ? size : 1);
  for (;;) {
    const uint32_t s = seq_.load(std::memory_order_acquire);
    if (s & 1) {  // a change is being written: a few stores, unless its thread was preempted
      std::this_thread::yield();
      continue;
    }
    const uint32_t n = span_count_.load(std::memory_order_relaxed);
    if (n == kSpansOverflow) return IsAccessibleLocked(pos, end, need);
    // The span holding pos: the hinted one first. Spans never overlap, so one that holds pos
    // is the one.
    uint32_t& hint = memory_detail::t_span_hints.index[guest >> 28];
    // Holds the index of the found span plus one; 0 means none found yet.
    uint32_t lo = 0;
    if (hint < n) {
      const uint64_t w = spans_[hint].load(std::memory_order_relaxed);
      if (SpanStart(w) <= pos && pos < SpanEnd(w)) lo = hint + 1;
    }
    if (lo == 0) {
      uint32_t hi = n;
      // Finds the first span that starts after pos; the one before it is the only candidate. Pos
      // may still lie in the gap behind that one, which the walk below detects.
      while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (SpanStart(spans_[mid].load(std::memory_order_relaxed)) <= pos) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo > 0) hint = lo - 1;
    }
    bool ok = lo > 0;
    uint64_t at = pos;
    // If lo is 0 the index wraps, but ok is false then and the body does not run.
    for (uint32_t i = lo - 1; ok; ++i) {
      const uint64_t w = spans_[i].load(std::memory_order_relaxed);
      // Each span must start no later than the point reached, so a gap ends the walk. With spans
      // [0x1000, 0x2000) and [0x2000, 0x4000), 0x200 bytes at 0x1F00 pass through both.
      if (SpanStart(w) > at || at >= SpanEnd(w) || !Allows(SpanProtect(w), need)) {
        ok = false;
        break;
      }
      at = SpanEnd(w);
      if (end <= at) break;
      if (i + 1 >= n) ok = false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged count proves the words came from one table. Otherwise either answer may be a
    // mixture, so the whole search starts over.
    if (seq_.load(std::memory_order_relaxed) == s) return ok;
  }
}

// Takes mutex_ itself, unlike TrackLocked and PublishLocked, so a caller must not hold it. Each
// pass jumps to the end of the region holding pos, which lets a range span touching regions.
bool Memory::IsAccessibleLocked(uint64_t pos, uint64_t end, Protect need) const {
  std::lock_guard lock(mutex_);
  while (pos < end) {
    const MemoryRegion* hit = nullptr;
    for (auto& r : regions_) {
      if (pos >= r.base && pos < r.base + r.size) {
        hit = &r;
        break;
      }
    }
    if (!hit || (uint8_t(hit->protect) & uint8_t(need)) != uint8_t(need)) return false;
    pos = hit->base + hit->size;
  }
  return true;
}

std::vector<MemoryRegion> Memory::Regions() const {
  std::lock_guard lock(mutex_);
  return regions_;
}

namespace checked {
// Returns false so that it can close an || chain: it runs, and logs, only after the access check
// has failed.
bool Refuse(uint8_t* base, uint32_t addr, uint32_t size, Protect need) {
  Memory* m = Memory::FromBase(base);
  log::Get("core")->warn(
      "refused guest {} of {} bytes at 0x{:08X}: {}", need == Protect::kRead ? "read" : "write", size, addr,
      !m                                 ? "no guest memory"
      : Memory::CrossesShift(addr, size) ? "it crosses 0xE0000000, where host memory is not contiguous"
                                         : "not mapped for it");
  return false;
}

namespace {
bool Check(uint8_t* base, uint32_t addr, uint32_t size, Protect need) {
  Memory* m = Memory::FromBase(base);
  return (m && m->IsAccessible(addr, size, need)) || Refuse(base, addr, size, need);
}
template <typename T>
T Read(uint8_t* base, uint32_t addr) {
  if (!Check(base, addr, sizeof(T), Protect::kRead)) return 0;
  // One offset serves all bytes, since Check refuses a range across the shift. load_be converts
  // from the guest's big-endian order.
  return load_be<T>(base + Memory::HostOffset(addr));
}
template <typename T>
bool Write(uint8_t* base, uint32_t addr, T v) {
  if (!Check(base, addr, sizeof(T), Protect::kReadWrite)) return false;
  store_be<T>(base + Memory::HostOffset(addr), v);
  return true;
}
}  // namespace
uint8_t Read8(uint8_t* base, uint32_t addr) { return Read<uint8_t>(base, addr); }
uint16_t Read16(uint8_t* base, uint32_t addr) { return Read<uint16_t>(base, addr); }
uint32_t Read32(uint8_t* base, uint32_t addr) { return Read<uint32_t>(base, addr); }
bool Write8(uint8_t* base, uint32_t addr, uint8_t v) { return Write(base, addr, v); }
bool Write16(uint8_t* base, uint32_t addr, uint16_t v) { return Write(base, addr, v); }
bool Write32(uint8_t* base, uint32_t addr, uint32_t v) { return Write(base, addr, v); }
}  // namespace checked

}  // namespace rex
