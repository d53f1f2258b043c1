// Ring buffer objects: a caller's buffer shared by a producer side (0, free space) and a
// consumer side (1, data), with an overhang past the end that put mirrors so regions stay
// contiguous. Every operation runs under the family lock.
#include <algorithm>

#include "title/pmw/internal.h"

namespace {

using pmw::FamilyGuard;
using pmw::TextId;

// Each ring is a slot in a fixed pool, and its guest address is the handle callers hold. A
// producer takes free space on side 0, fills it and puts it on side 1; a consumer takes it on side
// 1 and puts it back on side 0, so the put on one side feeds the take on the other. Bytes held in
// a taken region count on neither side until they are put or given back. PmwRingPoolInit has to
// run before the first PmwRingTake, and a null or free ring is reported before its fields are
// used.
PmwRingObject& Ring(uint8_t* base, uint32_t ring) { return rex::GuestRef<PmwRingObject>(base, ring); }

void ReportOp(PPCContext& ctx, uint8_t* base, TextId op, TextId condition) {
  rex::Call(ctx, base, PmwReportError64, pmw::Text(op), pmw::Text(condition));
}

// False (reported) for a null ring or one that is not taken.
bool Usable(PPCContext& ctx, uint8_t* base, uint32_t ring, TextId op) {
  if (!ring) {
    ReportOp(ctx, base, op, pmw::kTxtCondNull);
    return false;
  }
  if (Ring(base, ring).in_use == 0) {
    ReportOp(ctx, base, op, pmw::kTxtCondNotInUse);
    return false;
  }
  return true;
}

// The ring's own error routine gets its stored argument and -3, with the caller's family lock
// still held. A routine of 0 makes the error silent.
void WrongSide(PPCContext& ctx, uint8_t* base, uint32_t ring) {
  auto& r = Ring(base, ring);
  uint32_t routine = r.error_routine;
  if (routine) rex::CallIndirect(ctx, base, routine, uint32_t(r.error_arg), -3);
}

// Put and give-back return early on a zero address or length, so a cleared region can be passed on
// to them without effect.
void ClearRegion(uint8_t* base, uint32_t region) {
  auto& out = rex::GuestRef<PmwRegion>(base, region);
  out.address = 0;
  out.length = 0;
}

// The remainder takes the sign of a: -10 with size 100 gives -10, not 90, which is why give-back
// adds size first. A size of 0 would divide by zero, so callers test for it beforehand.
int32_t Mod(int32_t a, int32_t size) { return a % size; }

// The whole buffer becomes free space and both positions return to the start; the buffer's bytes
// stay as they are. A region taken before a reset must not be put afterwards, because avail0
// already equals size and would grow past it.
void ResetRing(PmwRingObject& r) {
  r.avail0 = r.size;
  r.avail1 = 0;
  r.pos0 = 0;
  r.pos1 = 0;
  r.taken0 = 0;
  r.put0 = 0;
  r.taken1 = 0;
  r.put1 = 0;
}

uint32_t RingAddr(uint32_t index) { return gPmwRings.addr + index * sizeof(PmwRingObject); }

// The counters of one side of a ring (0 or 1).
struct RingSide {
  be<int32_t>& available;
  be<int32_t>& position;
  be<int32_t>& taken;
};
// The members are references, so callers that unpack the result and assign to the parts write
// straight into the ring.
RingSide SideOf(PmwRingObject& r, uint32_t side) {
  return side == 0 ? RingSide{r.avail0, r.pos0, r.taken0} : RingSide{r.avail1, r.pos1, r.taken1};
}

}  // namespace

PPC_FUNC(PmwRingPoolInit) {
  // The lock has to be set up before the guard below can take it.
  rex::Call(ctx, base, PmwFamilyLockInit);
  FamilyGuard guard(ctx, base);
  // Only a call that finds the count at zero clears the pool. Later calls just raise the count, so
  // rings already taken survive them.
  if (int32_t(rex::GuestRead32(base, gPmwRingInitCount)) == 0) {
    std::memset(rex::GuestHost(base, gPmwRings), 0, gPmwRings.size);
  }
  rex::GuestWrite32(base, gPmwRingInitCount, rex::GuestRead32(base, gPmwRingInitCount) + 1);
}

// Hands out the lowest free slot, or 0 when all are taken. The buffer must hold size + overhang
// bytes, since a put on side 1 can write into the overhang.
PPC_FUNC(PmwRingTake) {
  uint32_t buffer = ctx.r3.u32;
  int32_t size = ctx.r4.s32, overhang = ctx.r5.s32;
  FamilyGuard guard(ctx, base);
  for (uint32_t i = 0; i < pmw::kRingCount; ++i) {
    auto& r = Ring(base, RingAddr(i));
    if (r.in_use != 0) continue;
    r.ops = gPmwRingOps.addr;
    r.in_use = 1;
    r.name = pmw::Text(pmw::kTxtRingName);
    r.buffer = buffer;
    r.size = size;
    r.overhang = overhang;
    // Until PmwRingSetErrorRoutine replaces it, errors go to the library's own report routine with
    // the ring's address as argument.
    r.error_routine = pmw::FuncAddr(base, PmwRingErrorReport);
    r.error_arg = RingAddr(i);
    r.data_hook = 0;
    r.hook_word = 0;
    ResetRing(r);
    rex::Return(ctx, RingAddr(i));
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwRingRelease) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingRelease)) return;
  // Zeroing the object also clears in_use, which frees the slot. The caller's buffer is not
  // touched. A later take can reuse the slot, so an old handle may then name a different ring.
  std::memset(&Ring(base, ring), 0, sizeof(PmwRingObject));
}

PPC_FUNC(PmwRingGetName) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::Return(ctx, Usable(ctx, base, ring, pmw::kTxtOpRingGetName) ? uint32_t(Ring(base, ring).name) : 0u);
}

PPC_FUNC(PmwRingSetErrorRoutine) {
  uint32_t ring = ctx.r3.u32, routine = ctx.r4.u32, argument = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingSetError)) return;
  Ring(base, ring).error_routine = routine;
  Ring(base, ring).error_arg = argument;
}

PPC_FUNC(PmwRingReset) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingReset)) return;
  ResetRing(Ring(base, ring));
}

PPC_FUNC(PmwRingAvailable) {
  uint32_t ring = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  FamilyGuard guard(ctx, base);
  int32_t result = 0;
  if (Usable(ctx, base, ring, pmw::kTxtOpRingAvailable)) {
    auto& r = Ring(base, ring);
    if (side == 0) {
      result = r.avail0;
    } else if (side == 1) {
      result = r.avail1;
    } else {
      WrongSide(ctx, base, ring);
    }
  }
  rex::ReturnS(ctx, result);
}

// An unusable ring or a size of 0 leaves the region at out unwritten, whereas a wrong side clears
// it.
PPC_FUNC(PmwRingTakeRegion) {
  uint32_t ring = ctx.r3.u32;
  int32_t side = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingTake)) return;
  auto& r = Ring(base, ring);
  if (r.size == 0) {
    ReportOp(ctx, base, pmw::kTxtOpRingTake, pmw::kTxtCondSizeZero);
    return;
  }
  if (side != 0 && side != 1) {
    ClearRegion(base, out);
    WrongSide(ctx, base, ring);
    return;
  }
  auto [available, position, taken] = SideOf(r, side);
  // A region may run on into the overhang but not past it. With size 100, overhang 20, position 90
  // and 50 bytes available, a request for 40 gets min(50, 30) = 30 bytes, at offsets 90 to 119.
  int32_t limit = std::min<int32_t>(available, r.size + r.overhang - position);
  // A negative count takes nothing.
  int32_t length = std::max(0, std::min(n, limit));
  auto& region = rex::GuestRef<PmwRegion>(base, out);
  region.address = r.buffer + uint32_t(position);
  region.length = length;
  // Wraps the position back into the buffer: 90 + 30 = 120 becomes 20, just after the 20 bytes
  // that the overhang mirrors.
  position = Mod(position + length, r.size);
  available = available - length;
  taken = taken + length;
}

PPC_FUNC(PmwRingPutRegion) {
  uint32_t ring = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  uint32_t region_addr = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingPut)) return;
  auto& r = Ring(base, ring);
  auto& region = rex::GuestRef<PmwRegion>(base, region_addr);
  int32_t length = region.length;
  uint32_t address = region.address;
  if (length < 1 || address == 0) return;
  if (side != 0 && side != 1) {
    ClearRegion(base, region_addr);
    WrongSide(ctx, base, ring);
    return;
  }
  // Returning free space moves no data, so only the counters change.
  if (side == 0) {
    r.avail0 = r.avail0 + length;
    r.put0 = r.put0 + length;
    return;
  }
  uint32_t hook = r.data_hook;
  // The hook runs before the mirror copies, so changes it makes to the data reach both places.
  // Length and address were read earlier, so changing the region record does not alter what is
  // counted.
  if (hook) rex::CallIndirect(ctx, base, hook, uint32_t(r.hook_word), region_addr);
  int32_t size = r.size, overhang = r.overhang;
  // In 64 bits an address below the buffer gives a negative offset instead of wrapping to a large
  // positive one.
  int64_t offset = int64_t(address) - int64_t(uint32_t(r.buffer));
  int64_t end = offset + length;
  // A region outside the ring would make the mirror copies write beyond the caller's buffer.
  if (offset < 0 || end > int64_t(size) + overhang) {
    WrongSide(ctx, base, ring);
    return;
  }
  uint8_t* buf = rex::GuestHost(base, r.buffer);
  // Data written at the start is repeated behind the end, for a reader that runs on past size.
  // With size 100 and overhang 20, a region at offset 10 of length 30 has bytes 10 to 19 copied to
  // 110 to 119.
  if (offset < overhang) {
    int64_t count = std::min<int64_t>(length, overhang - offset);
    std::memmove(buf + size + offset, buf + offset, size_t(count));
  }
  // Data written into the overhang is repeated at the start, where the next region continues. With
  // size 100, a region at 90 of length 25 ends at 115, so bytes 100 to 114 go to 0 to 14.
  if (end > size) {
    int64_t count = std::min<int64_t>(length, end - size);
    std::memmove(buf, buf + end - count, size_t(count));
  }
  r.avail1 = r.avail1 + length;
  r.put1 = r.put1 + length;
}

// Undoes the end of the latest take on a side, for a caller that used less than it took. The tail
// of a region may be given back on its own.
PPC_FUNC(PmwRingGiveBackRegion) {
  uint32_t ring = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  uint32_t region_addr = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingGiveBack)) return;
  auto& r = Ring(base, ring);
  if (r.size == 0) {
    ReportOp(ctx, base, pmw::kTxtOpRingGiveBack, pmw::kTxtCondSizeZero);
    return;
  }
  auto& region = rex::GuestRef<PmwRegion>(base, region_addr);
  int32_t length = region.length;
  uint32_t address = region.address;
  if (length < 1 || address == 0) return;
  if (side != 0 && side != 1) {
    ClearRegion(base, region_addr);
    WrongSide(ctx, base, ring);
    return;
  }
  auto [available, position, taken] = SideOf(r, side);
  int32_t size = r.size;
  int32_t a = Mod(int32_t(address - uint32_t(r.buffer)), size);
  int32_t b = Mod(position - length + size, size);
  // The region must end exactly at the current position. With size 100 and position 20, giving
  // back 30 bytes from offset 90 matches, since (20 - 30 + 100) % 100 = 90.
  if (a == b) {
    position = b;
    available = available + length;
  } else {
    WrongSide(ctx, base, ring);
  }
  taken = taken - length;
}

// Works out what a take of n bytes would get without moving any counter. The result is 1 when all
// n fit in one region; the size found goes to out, which stays unwritten for an unusable ring.
PPC_FUNC(PmwRingCanTake) {
  uint32_t ring = ctx.r3.u32;
  int32_t side = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!Usable(ctx, base, ring, pmw::kTxtOpRingCanTake)) {
    rex::Return(ctx, 0);
    return;
  }
  auto& r = Ring(base, ring);
  int32_t m = 0;
  if (side == 0 || side == 1) {
    int32_t available = side == 0 ? r.avail0 : r.avail1;
    int32_t position = side == 0 ? r.pos0 : r.pos1;
    m = std::min<int32_t>(available, r.size + r.overhang - position);
    if (m >= n) m = n;
  } else {
    WrongSide(ctx, base, ring);
  }
  rex::GuestWrite32(base, out, uint32_t(m));
  rex::Return(ctx, m == n ? 1 : 0);
}

PPC_FUNC(PmwRingGetBuffer) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::Return(ctx, Usable(ctx, base, ring, pmw::kTxtOpRingGetBuffer) ? uint32_t(Ring(base, ring).buffer) : 0u);
}

PPC_FUNC(PmwRingGetSize) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::ReturnS(ctx, Usable(ctx, base, ring, pmw::kTxtOpRingGetSize) ? int32_t(Ring(base, ring).size) : 0);
}

PPC_FUNC(PmwRingGetOverhang) {
  uint32_t ring = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::ReturnS(ctx, Usable(ctx, base, ring, pmw::kTxtOpRingGetOverhang) ? int32_t(Ring(base, ring).overhang) : 0);
}
