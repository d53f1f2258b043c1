// The two guarded object families besides the rings: linear buffers handed out front to back,
// and region queues keeping four lists of regions in a node array. Same shape as the rings:
// a pool, an operations table, and every operation under the family lock.
#include <algorithm>

#include "title/pmw/internal.h"

namespace {

using pmw::FamilyGuard;
using pmw::TextId;

PmwLinearObject& Linear(uint8_t* base, uint32_t obj) { return rex::GuestRef<PmwLinearObject>(base, obj); }
PmwQueueObject& Queue(uint8_t* base, uint32_t obj) { return rex::GuestRef<PmwQueueObject>(base, obj); }
PmwQueueNode& Node(uint8_t* base, uint32_t node) { return rex::GuestRef<PmwQueueNode>(base, node); }
PmwRegion& Region(uint8_t* base, uint32_t region) { return rex::GuestRef<PmwRegion>(base, region); }

// The gate in front of the pool operations: a null object and one not in use are each reported
// with the operation's text and the matching condition. On false the caller must leave without
// touching the object.
bool Check(PPCContext& ctx, uint8_t* base, uint32_t obj, bool in_use, TextId op) {
  TextId condition;
  if (!obj) {
    condition = pmw::kTxtCondNull;
  } else if (!in_use) {
    condition = pmw::kTxtCondNotInUse;
  } else {
    return true;
  }
  rex::Call(ctx, base, PmwReportError64, pmw::Text(op), pmw::Text(condition));
  return false;
}
bool LinearUsable(PPCContext& ctx, uint8_t* base, uint32_t obj, TextId op) {
  // The `obj &&` test comes first so that a null address is never read as an object; Check then
  // still reports it as null, because it tests the address before the flag.
  return Check(ctx, base, obj, obj && Linear(base, obj).in_use != 0, op);
}
bool QueueUsable(PPCContext& ctx, uint8_t* base, uint32_t obj, TextId op) {
  return Check(ctx, base, obj, obj && Queue(base, obj).in_use != 0, op);
}

// A zero routine means that errors on this object stay silent. The callers still hold the family
// guard, so the routine runs with it in place.
void CallError(PPCContext& ctx, uint8_t* base, uint32_t routine, uint32_t argument) {
  if (routine) rex::CallIndirect(ctx, base, routine, argument, -3);
}
void LinearError(PPCContext& ctx, uint8_t* base, uint32_t obj) {
  CallError(ctx, base, Linear(base, obj).error_routine, Linear(base, obj).error_arg);
}
void QueueError(PPCContext& ctx, uint8_t* base, uint32_t obj) {
  CallError(ctx, base, Queue(base, obj).error_routine, Queue(base, obj).error_arg);
}

// Address 0 with length 0 is the empty region, which the put and give-back operations of both
// families ignore.
void ClearRegion(uint8_t* base, uint32_t region) {
  Region(base, region).address = 0;
  Region(base, region).length = 0;
}

bool BadList(int32_t k) { return k < 0 || k > 3; }

// Pops a node off the front of the free list, or 0.
uint32_t PopFree(uint8_t* base, PmwQueueObject& q) {
  // The popped node keeps its old link into the free list, so the caller must overwrite `next`
  // before the node joins another list.
  uint32_t node = q.free_nodes;
  if (node) q.free_nodes = uint32_t(Node(base, node).next);
  return node;
}

// The node whose next is 0, walking at most the array's count (a damaged list cannot loop).
uint32_t LastNode(uint8_t* base, PmwQueueObject& q, uint32_t head) {
  // An empty list gives 0, which PmwQueuePutRegion takes as the sign to set the list head instead
  // of linking behind a node.
  uint32_t node = head;
  for (int32_t i = 0; node && Node(base, node).next != 0 && i < q.node_count; ++i) node = Node(base, node).next;
  return node;
}

}  // namespace

// Linear objects.

PPC_FUNC(PmwLinearPoolInit) {
  // The lock has to be set up before the guard below can use it.
  rex::Call(ctx, base, PmwFamilyLockInit);
  FamilyGuard guard(ctx, base);
  // Only the first init clears the pool. Later ones just raise the count, so objects already in
  // use survive them.
  if (int32_t(rex::GuestRead32(base, gPmwLinearInitCount)) == 0) {
    std::memset(rex::GuestHost(base, gPmwLinearObjects), 0, gPmwLinearObjects.size);
  }
  rex::GuestWrite32(base, gPmwLinearInitCount, rex::GuestRead32(base, gPmwLinearInitCount) + 1);
}

PPC_FUNC(PmwLinearRelease) {
  // Arguments are copied out of the registers before anything else gets ctx, since a nested guest
  // call reuses r3 and up.
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  // Zeroing the record also clears in_use, so a later call with this address fails the check. The
  // buffer it pointed to is left alone.
  if (LinearUsable(ctx, base, obj, pmw::kTxtOpLinearRelease)) std::memset(&Linear(base, obj), 0, sizeof(PmwLinearObject));
}

PPC_FUNC(PmwLinearGetName) {
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::Return(ctx, LinearUsable(ctx, base, obj, pmw::kTxtOpLinearGetName) ? uint32_t(Linear(base, obj).name) : 0u);
}

PPC_FUNC(PmwLinearSetErrorRoutine) {
  uint32_t obj = ctx.r3.u32, routine = ctx.r4.u32, argument = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearSetError)) return;
  Linear(base, obj).error_routine = routine;
  Linear(base, obj).error_arg = argument;
}

PPC_FUNC(PmwLinearReset) {
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearReset)) return;
  auto& l = Linear(base, obj);
  // The two counts move together so that used + free equals size. Regions handed out before the
  // reset are not recalled, and later takes will hand out the same bytes again.
  l.used = 0;
  l.free = l.size;
}

PPC_FUNC(PmwLinearAvailable) {
  uint32_t obj = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  FamilyGuard guard(ctx, base);
  int32_t result = 0;
  if (LinearUsable(ctx, base, obj, pmw::kTxtOpLinearAvailable)) {
    // Only side 1 has space to offer. Side 0 is valid but reports 0, and any other side also calls
    // the error routine.
    if (side == 1) {
      result = Linear(base, obj).free;
    } else if (side != 0) {
      LinearError(ctx, base, obj);
    }
  }
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwLinearTakeRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t side = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearTake)) return;
  auto& l = Linear(base, obj);
  if (side != 1) {
    ClearRegion(base, out);
    if (side != 0) LinearError(ctx, base, obj);
    return;
  }
  // A request is cut to what is left, and a negative one to 0. With size 256 and used 192, asking
  // for 100 gives 64 bytes at buffer + 192, leaving used 256 and free 0.
  int32_t length = std::max(0, std::min<int32_t>(n, l.free));
  Region(base, out).address = l.buffer + uint32_t(int32_t(l.used));
  Region(base, out).length = length;
  l.used = l.used + length;
  l.free = l.free - length;
}

PPC_FUNC(PmwLinearPutRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  uint32_t region = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearPut)) return;
  // Empty regions leave before the side is looked at, so a bad side goes unreported for them. For
  // a real region on side 0 or 1 nothing changes, as the take already moved the counts.
  if (Region(base, region).length < 1 || Region(base, region).address == 0) return;
  if (side != 0 && side != 1) {
    ClearRegion(base, region);
    LinearError(ctx, base, obj);
  }
}

PPC_FUNC(PmwLinearGiveBackRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t side = ctx.r4.s32;
  uint32_t region = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearGiveBack)) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  auto& l = Linear(base, obj);
  if (side == 1) {
    // The clamps keep both counts within 0 and size. With buffer 0x1000, size 256 and used 96,
    // giving back 32 bytes at 0x1040 leaves used 64 and free 192, and the offset 0x40 matches the
    // new used count.
    l.used = std::max<int32_t>(0, l.used - length);
    l.free = std::min<int32_t>(l.size, l.free + length);
    // Only the latest region fits back; the counts move all the same.
    if (int32_t(address - uint32_t(l.buffer)) != l.used) LinearError(ctx, base, obj);
  } else if (side == 0) {
    // Side 0 is an error here, yet the region keeps its contents; only an unknown side clears it.
    LinearError(ctx, base, obj);
  } else {
    ClearRegion(base, region);
    LinearError(ctx, base, obj);
  }
}

PPC_FUNC(PmwLinearCanTake) {
  uint32_t obj = ctx.r3.u32;
  int32_t side = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!LinearUsable(ctx, base, obj, pmw::kTxtOpLinearCanTake)) {
    rex::Return(ctx, 0);
    return;
  }
  // Nothing is taken here. With 64 bytes free and n at 100, `out` receives 64 and the result is 0;
  // the result is 1 only when the amount equals n.
  int32_t m = 0;
  if (side == 1) {
    m = std::min<int32_t>(n, Linear(base, obj).free);
  } else if (side != 0) {
    LinearError(ctx, base, obj);
  }
  rex::GuestWrite32(base, out, uint32_t(m));
  rex::Return(ctx, m == n ? 1 : 0);
}

// Region queues.

PPC_FUNC(PmwQueuePoolInit) {
  rex::Call(ctx, base, PmwFamilyLockInit);
  FamilyGuard guard(ctx, base);
  if (int32_t(rex::GuestRead32(base, gPmwQueueInitCount)) == 0) {
    std::memset(rex::GuestHost(base, gPmwQueueObjects), 0, gPmwQueueObjects.size);
  }
  rex::GuestWrite32(base, gPmwQueueInitCount, rex::GuestRead32(base, gPmwQueueInitCount) + 1);
}

PPC_FUNC(PmwQueueRelease) {
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  if (QueueUsable(ctx, base, obj, pmw::kTxtOpQueueRelease)) std::memset(&Queue(base, obj), 0, sizeof(PmwQueueObject));
}

PPC_FUNC(PmwQueueGetName) {
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  rex::Return(ctx, QueueUsable(ctx, base, obj, pmw::kTxtOpQueueGetName) ? uint32_t(Queue(base, obj).name) : 0u);
}

PPC_FUNC(PmwQueueSetErrorRoutine) {
  uint32_t obj = ctx.r3.u32, routine = ctx.r4.u32, argument = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueueSetError)) return;
  Queue(base, obj).error_routine = routine;
  Queue(base, obj).error_arg = argument;
}

PPC_FUNC(PmwQueueReset) {
  uint32_t obj = ctx.r3.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueueReset)) return;
  auto& q = Queue(base, obj);
  uint32_t nodes = q.nodes;
  int32_t count = q.node_count;
  // Chains the whole array into the free list, nodes 16 bytes apart. With three nodes the links
  // run +0 to +16 to +32 to 0.
  for (int32_t i = 0; i < count; ++i) {
    auto& node = Node(base, nodes + 16 * uint32_t(i));
    node.next = i + 1 < count ? nodes + 16 * uint32_t(i + 1) : 0u;
    node.address = 0;
    node.length = 0;
  }
  q.free_nodes = count > 0 ? nodes : 0u;
  // Regions still queued are dropped, since every node now belongs to the free list.
  for (auto& list : q.lists) list = 0;
}

PPC_FUNC(PmwQueueAvailable) {
  uint32_t obj = ctx.r3.u32;
  int32_t k = ctx.r4.s32;
  FamilyGuard guard(ctx, base);
  int32_t sum = 0;
  if (QueueUsable(ctx, base, obj, pmw::kTxtOpQueueAvailable)) {
    if (BadList(k)) {
      QueueError(ctx, base, obj);
    } else {
      auto& q = Queue(base, obj);
      uint32_t node = q.lists[k];
      // The count bounds the walk, so a list that loops back on itself still ends.
      for (int32_t i = 0; node && i <= q.node_count; ++i, node = Node(base, node).next) sum += Node(base, node).length;
    }
  }
  rex::ReturnS(ctx, sum);
}

PPC_FUNC(PmwQueueTakeRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t k = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueueTake)) return;
  auto& q = Queue(base, obj);
  // Cleared up front, so each exit that takes nothing leaves the caller an empty region.
  ClearRegion(base, out);
  if (BadList(k)) {
    QueueError(ctx, base, obj);
    return;
  }
  uint32_t head = q.lists[k];
  if (!head) return;
  auto& node = Node(base, head);
  // One call takes from the front node alone, so a larger n still yields just that node's length.
  // The list head must move to `next` before that link is reused for the free list.
  if (n >= node.length) {
    Region(base, out).address = node.address;
    Region(base, out).length = node.length;
    q.lists[k] = uint32_t(node.next);
    node.next = q.free_nodes;
    q.free_nodes = head;
  } else if (q.merge == 1) {
    // Splits the front node: from 100 bytes at 0x2000, a take of 40 returns 0x2000 and leaves 60
    // bytes at 0x2028. Without merging, a request smaller than the node takes nothing.
    Region(base, out).address = node.address;
    Region(base, out).length = n;
    node.address = node.address + uint32_t(n);
    node.length = node.length - n;
  }
}

PPC_FUNC(PmwQueuePutRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t k = ctx.r4.s32;
  uint32_t region = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueuePut)) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  if (BadList(k)) {
    QueueError(ctx, base, obj);
    return;
  }
  auto& q = Queue(base, obj);
  uint32_t last = LastNode(base, q, q.lists[k]);
  // A region that starts where the last one ends just lengthens it: 0x40 bytes at 0x2000 followed
  // by a put at 0x2040. This uses no node, so it works even with the free list empty.
  if (q.merge == 1 && last && Node(base, last).address + uint32_t(int32_t(Node(base, last).length)) == address) {
    Node(base, last).length = Node(base, last).length + length;
    return;
  }
  uint32_t node = PopFree(base, q);
  if (!node) return;
  // Ends the list here; the stale link would otherwise run on into the free nodes.
  Node(base, node).next = 0;
  Node(base, node).address = address;
  Node(base, node).length = length;
  if (last) {
    Node(base, last).next = node;
  } else {
    q.lists[k] = node;
  }
}

PPC_FUNC(PmwQueueGiveBackRegion) {
  uint32_t obj = ctx.r3.u32;
  int32_t k = ctx.r4.s32;
  uint32_t region = ctx.r5.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueueGiveBack)) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  if (BadList(k)) {
    QueueError(ctx, base, obj);
    return;
  }
  auto& q = Queue(base, obj);
  uint32_t first = q.lists[k];
  // The mirror of the join in PmwQueuePutRegion, at the front: 0x40 bytes given back at 0x2000
  // join a first node at 0x2040, which then starts at 0x2000. This undoes a split made by
  // PmwQueueTakeRegion.
  if (q.merge == 1 && first && Node(base, first).address == address + uint32_t(length)) {
    Node(base, first).address = address;
    Node(base, first).length = Node(base, first).length + length;
    return;
  }
  uint32_t node = PopFree(base, q);
  if (!node) return;
  Node(base, node).address = address;
  Node(base, node).length = length;
  // Goes in ahead of the old first node, so the next take from this list returns it first.
  Node(base, node).next = first;
  q.lists[k] = node;
}

PPC_FUNC(PmwQueueCanTake) {
  uint32_t obj = ctx.r3.u32;
  int32_t k = ctx.r4.s32, n = ctx.r5.s32;
  uint32_t out = ctx.r6.u32;
  FamilyGuard guard(ctx, base);
  if (!QueueUsable(ctx, base, obj, pmw::kTxtOpQueueCanTake)) {
    rex::Return(ctx, 0);
    return;
  }
  // A bad or empty list therefore reports 0 bytes, while an unusable object leaves `out`
  // unwritten.
  rex::GuestWrite32(base, out, 0);
  if (BadList(k)) {
    QueueError(ctx, base, obj);
    rex::Return(ctx, 0);
    return;
  }
  auto& q = Queue(base, obj);
  uint32_t head = q.lists[k];
  if (!head) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t length = Node(base, head).length;
  // This is the front node's full length, not cut to n as in PmwLinearCanTake, and not the list's
  // sum that PmwQueueAvailable gives.
  rex::GuestWrite32(base, out, uint32_t(length));
  // With merging a node can be split, so a front node of 100 satisfies n = 40; without it only n =
  // 100 does.
  rex::Return(ctx, (q.merge == 1 ? length >= n : length == n) ? 1 : 0);
}
