// Ring buffer objects: a caller's buffer shared by a producer side (0, free space) and a
// consumer side (1, data), with an overhang past the end that put mirrors so regions stay
// contiguous. Every operation runs under the family lock.
#include <algorithm>

#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Hands out contiguous regions of a buffer and tracks them with two sets of counters. A producer
// takes free space from side 0, fills it and puts it to side 1; a consumer takes it from side 1
// and puts it back to side 0. A take moves that side's position and lowers its available count,
// while a put only raises the count. PmwRingGiveBackRegion undoes the latest take, wholly or in
// part.
int32_t Mod(int32_t a, int32_t size) { return a % size; }

// Makes the whole buffer free space and leaves its bytes alone. Regions still held from before no
// longer match the counters.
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
  // References into the ring object, so a write through a RingSide changes the ring itself.
  be<int32_t>& available;
  be<int32_t>& position;
  // After matched calls, available is its starting value plus put minus taken: side 0 of a
  // 100-byte ring with 30 taken and 10 put has 80.
  be<int32_t>& taken;
  be<int32_t>& put;
};
bool IsSide(int32_t side) { return side == 0 || side == 1; }
RingSide SideOf(PmwRingObject& r, int32_t side) {
  return side == 0 ? RingSide{r.avail0, r.pos0, r.taken0, r.put0} : RingSide{r.avail1, r.pos1, r.taken1, r.put1};
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwRingPoolInit) { InitPool(ctx, base, gPmwRingInitCount, gPmwRings); }

// Claims the first free object of the pool and returns its address, or 0 when all are in use. The
// buffer must hold size plus overhang bytes and stay valid while the ring uses it.
PPC_FUNC(PmwRingTake) {
  rex::Args a(ctx, base);
  uint32_t buffer = a.u32(1);
  int32_t size = a.s32(2), overhang = a.s32(3);
  FamilyGuard guard(ctx, base);
  for (uint32_t i = 0; i < kRingCount; ++i) {
    auto& r = rex::GuestRef<PmwRingObject>(base, RingAddr(i));
    if (r.in_use != 0) continue;
    r.ops = gPmwRingOps.addr;
    r.in_use = 1;
    r.name = Text(kTxtRingName);
    r.buffer = buffer;
    r.size = size;
    r.overhang = overhang;
    r.error_routine = FuncAddr(base, PmwRingErrorReport);
    r.error_arg = RingAddr(i);
    r.data_hook = 0;
    r.hook_word = 0;
    ResetRing(r);
    rex::Return(ctx, RingAddr(i));
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwRingRelease) { ReleaseFamilyObject<PmwRingObject>(ctx, base, kTxtOpRingRelease); }

PPC_FUNC(PmwRingGetName) { GetFamilyObjectName<PmwRingObject>(ctx, base, kTxtOpRingGetName); }

PPC_FUNC(PmwRingSetErrorRoutine) { SetFamilyErrorRoutine<PmwRingObject>(ctx, base, kTxtOpRingSetError); }

PPC_FUNC(PmwRingReset) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  FamilyGuard guard(ctx, base);
  if (auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingReset)) ResetRing(*r);
}

PPC_FUNC(PmwRingAvailable) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t side = a.s32(2);
  FamilyGuard guard(ctx, base);
  int32_t result = 0;
  if (auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingAvailable)) {
    if (IsSide(side)) {
      result = SideOf(*r, side).available;
    } else {
      CallErrorRoutine(ctx, base, *r);
    }
  }
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwRingTakeRegion) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t side = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingTake);
  if (!r) return;
  // Checked before anything else is done, since Mod divides by the size.
  if (r->size == 0) {
    ReportObjectError(ctx, base, kTxtOpRingTake, kTxtCondSizeZero);
    return;
  }
  if (!IsSide(side)) {
    ClearRegion(base, out);
    CallErrorRoutine(ctx, base, *r);
    return;
  }
  RingSide s = SideOf(*r, side);
  // A region may run into the overhang but not past it. With size 100, overhang 20, position 90
  // and 50 available, the limit is min(50, 30) = 30; taking 30 leaves position 20 and 20
  // available.
  int32_t limit = std::min<int32_t>(s.available, r->size + r->overhang - s.position);
  // A negative count takes nothing.
  int32_t length = std::max(0, std::min(n, limit));
  auto& region = rex::GuestRef<PmwRegion>(base, out);
  region.address = r->buffer + uint32_t(int32_t(s.position));
  region.length = length;
  s.position = Mod(s.position + length, r->size);
  s.available = s.available - length;
  s.taken = s.taken + length;
}

PPC_FUNC(PmwRingPutRegion) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t side = a.s32(2);
  uint32_t region_addr = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingPut);
  if (!r) return;
  auto& region = rex::GuestRef<PmwRegion>(base, region_addr);
  int32_t length = region.length;
  uint32_t address = region.address;
  if (length < 1 || address == 0) return;
  if (!IsSide(side)) {
    ClearRegion(base, region_addr);
    CallErrorRoutine(ctx, base, *r);
    return;
  }
  // Side 0 only counts; side 1 mirrors the region's bytes across the end first.
  if (side == 1) {
    uint32_t hook = r->data_hook;
    // Called before the mirroring, so bytes the hook changes reach the copies too. Address and
    // length were read above, so a change to the region record itself has no effect here.
    if (hook) rex::CallIndirect(ctx, base, hook, uint32_t(r->hook_word), region_addr);
    int32_t size = r->size, overhang = r->overhang;
    // Worked out in 64 bits so that an address below the buffer gives a negative offset instead of
    // wrapping.
    int64_t offset = int64_t(address) - int64_t(uint32_t(r->buffer));
    int64_t end = offset + length;
    // A region outside the ring would make the mirror copies write beyond the caller's buffer.
    if (offset < 0 || end > int64_t(size) + overhang) {
      CallErrorRoutine(ctx, base, *r);
      return;
    }
    uint8_t* buf = rex::GuestHost(base, r->buffer);
    // Bytes near the start are repeated in the overhang. With size 100 and overhang 20, a region
    // at 5 of length 40 copies 15 bytes, from 5..19 to 105..119.
    if (offset < overhang) {
      int64_t count = std::min<int64_t>(length, overhang - offset);
      std::memmove(buf + size + offset, buf + offset, size_t(count));
    }
    // Bytes written past the end are brought round to the start. With size 100, a region at 90 of
    // length 30 ends at 120, so bytes 100..119 go to 0..19.
    if (end > size) {
      int64_t count = std::min<int64_t>(length, end - size);
      std::memmove(buf, buf + end - count, size_t(count));
    }
  }
  RingSide s = SideOf(*r, side);
  s.available = s.available + length;
  s.put = s.put + length;
}

PPC_FUNC(PmwRingGiveBackRegion) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t side = a.s32(2);
  uint32_t region_addr = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingGiveBack);
  if (!r) return;
  if (r->size == 0) {
    ReportObjectError(ctx, base, kTxtOpRingGiveBack, kTxtCondSizeZero);
    return;
  }
  auto& region = rex::GuestRef<PmwRegion>(base, region_addr);
  int32_t length = region.length;
  uint32_t address = region.address;
  if (length < 1 || address == 0) return;
  if (!IsSide(side)) {
    ClearRegion(base, region_addr);
    CallErrorRoutine(ctx, base, *r);
    return;
  }
  RingSide s = SideOf(*r, side);
  int32_t size = r->size;
  int32_t at = Mod(int32_t(address - uint32_t(r->buffer)), size);
  // Adding the size keeps the value from going negative. After a take of 30 at 90 in a 100-byte
  // ring the position is 20, and (20 - 30 + 100) % 100 = 90 matches the region. An unused tail of
  // that take, 10 bytes at 110, matches as well: both sides come to 10.
  int32_t latest = Mod(s.position - length + size, size);
  if (at == latest) {
    s.position = latest;
    s.available = s.available + length;
  } else {
    CallErrorRoutine(ctx, base, *r);
  }
  s.taken = s.taken - length;
}

PPC_FUNC(PmwRingCanTake) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t side = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingCanTake);
  if (!r) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t m = 0;
  if (IsSide(side)) {
    RingSide s = SideOf(*r, side);
    // The same limit as in PmwRingTakeRegion, but nothing is taken. With a limit of 30, asking for
    // 40 writes 30 and returns 0; asking for 20 writes 20 and returns 1.
    m = std::min<int32_t>(s.available, r->size + r->overhang - s.position);
    if (m >= n) m = n;
  } else {
    CallErrorRoutine(ctx, base, *r);
  }
  rex::GuestWrite32(base, out, uint32_t(m));
  rex::Return(ctx, m == n ? 1 : 0);
}

PPC_FUNC(PmwRingGetBuffer) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingGetBuffer);
  rex::Return(ctx, r ? uint32_t(r->buffer) : 0u);
}

PPC_FUNC(PmwRingGetSize) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingGetSize);
  rex::ReturnS(ctx, r ? int32_t(r->size) : 0);
}

PPC_FUNC(PmwRingGetOverhang) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  FamilyGuard guard(ctx, base);
  auto* r = CheckedObject<PmwRingObject>(ctx, base, ring, kTxtOpRingGetOverhang);
  rex::ReturnS(ctx, r ? int32_t(r->overhang) : 0);
}
