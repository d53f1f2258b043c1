// The split of a region at a byte count, and the empty hook of the trace points.
#include <algorithm>

#include "title/pmw/internal.h"

using namespace quarn::pmw;

PPC_FUNC(PmwRingCopy) {
  rex::Args a(ctx, base);
  uint32_t region = a.u32(1), first = a.u32(3), rest = a.u32(4);
  int32_t n = a.s32(2);
  // Read before writing: either output may be the input itself.
  PmwRegion in = rex::GuestRef<PmwRegion>(base, region);
  int32_t first_length = std::min<int32_t>(in.length, n);
  int32_t rest_length = in.length - first_length;
  auto& f = rex::GuestRef<PmwRegion>(base, first);
  f.address = uint32_t(in.address);
  f.length = first_length;
  auto& r = rex::GuestRef<PmwRegion>(base, rest);
  r.length = rest_length;
  r.address = rest_length != 0 ? uint32_t(in.address) + uint32_t(first_length) : 0u;
}

PPC_FUNC(PmwNullHook) {}
