// The two guarded object families besides the rings: linear buffers handed out front to back,
// and region queues keeping four lists of regions in a node array. Same shape as the rings:
// a pool, an operations table, and every operation under the family lock.
#include <algorithm>

#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

PmwQueueNode& Node(uint8_t* base, uint32_t node) { return rex::GuestRef<PmwQueueNode>(base, node); }
PmwRegion& Region(uint8_t* base, uint32_t region) { return rex::GuestRef<PmwRegion>(base, region); }

// Queue objects hold four list heads, so 0 to 3 are the valid indexes; callers test this before
// indexing lists.
bool BadList(int32_t k) { return k < 0 || k > 3; }

// Pops a node off the front of the free list, or 0.
uint32_t PopFree(uint8_t* base, PmwQueueObject& q) {
  // The popped node keeps its old next, which still leads into the free list, so the caller must
  // overwrite it before linking the node anywhere. An empty free list gives 0 and stays unchanged.
  uint32_t node = q.free_nodes;
  if (node) q.free_nodes = uint32_t(Node(base, node).next);
  return node;
}

// The node whose next is 0, walking at most the array's count (a damaged list cannot loop).
uint32_t LastNode(uint8_t* base, PmwQueueObject& q, uint32_t head) {
  // A head of 0 comes straight back as 0, which tells PmwQueuePutRegion that the list is empty.
  uint32_t node = head;
  for (int32_t i = 0; node && Node(base, node).next != 0 && i < q.node_count; ++i) node = Node(base, node).next;
  return node;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Linear objects.

PPC_FUNC(PmwLinearPoolInit) { InitPool(ctx, base, gPmwLinearInitCount, gPmwLinearObjects); }

// Release, name lookup and error routine setting share templates with the queue family below; only
// the object type and the kTxt constant differ.
PPC_FUNC(PmwLinearRelease) { ReleaseFamilyObject<PmwLinearObject>(ctx, base, kTxtOpLinearRelease); }

PPC_FUNC(PmwLinearGetName) { GetFamilyObjectName<PmwLinearObject>(ctx, base, kTxtOpLinearGetName); }

PPC_FUNC(PmwLinearSetErrorRoutine) { SetFamilyErrorRoutine<PmwLinearObject>(ctx, base, kTxtOpLinearSetError); }

PPC_FUNC(PmwLinearReset) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  // Taken before the object is checked, so that the check and the changes after it run under one
  // hold of the lock.
  FamilyGuard guard(ctx, base);
  auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearReset);
  if (!l) return;
  // Between operations used + free equals size, so both counts are reset together. The buffer's
  // bytes are left alone.
  l->used = 0;
  l->free = l->size;
}

PPC_FUNC(PmwLinearAvailable) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t side = a.s32(2);
  FamilyGuard guard(ctx, base);
  int32_t result = 0;
  if (auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearAvailable)) {
    // Side 1 reports the room left. Side 0 is valid but has nothing to offer, so it gives 0
    // without an error; other sides give 0 and call the error routine.
    if (side == 1) {
      result = l->free;
    } else if (side != 0) {
      CallErrorRoutine(ctx, base, *l);
    }
  }
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwLinearTakeRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t side = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearTake);
  if (!l) return;
  if (side != 1) {
    // Side 0 gets an empty region quietly; any other wrong side gets one and an error call as
    // well.
    ClearRegion(base, out);
    if (side != 0) CallErrorRoutine(ctx, base, *l);
    return;
  }
  // The request is cut to what is left and never below 0. With size 100, used 30 and free 70,
  // asking for 80 gives 70 bytes at buffer + 30 and leaves used 100, free 0.
  int32_t length = std::max(0, std::min<int32_t>(n, l->free));
  Region(base, out).address = l->buffer + uint32_t(int32_t(l->used));
  Region(base, out).length = length;
  l->used = l->used + length;
  l->free = l->free - length;
}

PPC_FUNC(PmwLinearPutRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t side = a.s32(2);
  uint32_t region = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearPut);
  if (!l) return;
  // An empty region is ignored before the side is looked at, so it raises no error even with a bad
  // side.
  if (Region(base, region).length < 1 || Region(base, region).address == 0) return;
  // Putting on side 0 or 1 changes no count, because taking has already moved used and free.
  if (side != 0 && side != 1) {
    ClearRegion(base, region);
    CallErrorRoutine(ctx, base, *l);
  }
}

PPC_FUNC(PmwLinearGiveBackRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t side = a.s32(2);
  uint32_t region = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearGiveBack);
  if (!l) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  if (side == 1) {
    // Undoes a take: with size 100 and used 100, giving back 70 bytes leaves used 30 and free 70.
    // The reduced used is then the offset where the latest region began, which is why the address
    // test must follow this line. The limits keep both counts within 0 and size.
    l->used = std::max<int32_t>(0, l->used - length);
    l->free = std::min<int32_t>(l->size, l->free + length);
    // Only the latest region fits back; the counts move all the same.
    if (int32_t(address - uint32_t(l->buffer)) != l->used) CallErrorRoutine(ctx, base, *l);
  } else if (side == 0) {
    // Side 0 is reported but the caller's region is kept; unknown sides below also have it
    // cleared.
    CallErrorRoutine(ctx, base, *l);
  } else {
    ClearRegion(base, region);
    CallErrorRoutine(ctx, base, *l);
  }
}

PPC_FUNC(PmwLinearCanTake) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t side = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* l = CheckedObject<PmwLinearObject>(ctx, base, obj, kTxtOpLinearCanTake);
  if (!l) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t m = 0;
  if (side == 1) {
    m = std::min<int32_t>(n, l->free);
  } else if (side != 0) {
    CallErrorRoutine(ctx, base, *l);
  }
  // Writes how much of the request could be met and answers 1 only for the full amount: with 70
  // free, asking for 80 writes 70 and returns 0. Nothing is taken.
  rex::GuestWrite32(base, out, uint32_t(m));
  rex::Return(ctx, m == n ? 1 : 0);
}

// Region queues.

PPC_FUNC(PmwQueuePoolInit) { InitPool(ctx, base, gPmwQueueInitCount, gPmwQueueObjects); }

PPC_FUNC(PmwQueueRelease) { ReleaseFamilyObject<PmwQueueObject>(ctx, base, kTxtOpQueueRelease); }

PPC_FUNC(PmwQueueGetName) { GetFamilyObjectName<PmwQueueObject>(ctx, base, kTxtOpQueueGetName); }

PPC_FUNC(PmwQueueSetErrorRoutine) { SetFamilyErrorRoutine<PmwQueueObject>(ctx, base, kTxtOpQueueSetError); }

PPC_FUNC(PmwQueueReset) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  FamilyGuard guard(ctx, base);
  auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueueReset);
  if (!q) return;
  uint32_t nodes = q->nodes;
  int32_t count = q->node_count;
  // Chains the whole array into the free list, 16 bytes a node: three nodes link to +16, then +32,
  // then 0. Regions still queued are forgotten, since the four list heads are zeroed below.
  for (int32_t i = 0; i < count; ++i) {
    auto& node = Node(base, nodes + 16 * uint32_t(i));
    node.next = i + 1 < count ? nodes + 16 * uint32_t(i + 1) : 0u;
    node.address = 0;
    node.length = 0;
  }
  q->free_nodes = count > 0 ? nodes : 0u;
  for (auto& list : q->lists) list = 0;
}

PPC_FUNC(PmwQueueAvailable) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t k = a.s32(2);
  FamilyGuard guard(ctx, base);
  int32_t sum = 0;
  if (auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueueAvailable)) {
    if (BadList(k)) {
      CallErrorRoutine(ctx, base, *q);
    } else {
      uint32_t node = q->lists[k];
      // Adds up every region on the list, while a take serves only the head node, so one take may
      // yield less than this sum. The count bound ends the walk even if damaged links form a loop.
      for (int32_t i = 0; node && i <= q->node_count; ++i, node = Node(base, node).next) sum += Node(base, node).length;
    }
  }
  rex::ReturnS(ctx, sum);
}

PPC_FUNC(PmwQueueTakeRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t k = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueueTake);
  if (!q) return;
  // Cleared first, so that a bad index, an empty list or a refused split leaves the caller an
  // empty region.
  ClearRegion(base, out);
  if (BadList(k)) {
    CallErrorRoutine(ctx, base, *q);
    return;
  }
  uint32_t head = q->lists[k];
  if (!head) return;
  auto& node = Node(base, head);
  // A request at least as long as the head takes the whole node and no more: 100 asked of a
  // 64-byte head gives 64, even if another region follows. The node's next must be read before it
  // is reused for the free list.
  if (n >= node.length) {
    Region(base, out).address = node.address;
    Region(base, out).length = node.length;
    q->lists[k] = uint32_t(node.next);
    node.next = q->free_nodes;
    q->free_nodes = head;
  } else if (q->merge == 1) {
    Region(base, out).address = node.address;
    Region(base, out).length = n;
    node.address = node.address + uint32_t(n);
    node.length = node.length - n;
  }
}

PPC_FUNC(PmwQueuePutRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t k = a.s32(2);
  uint32_t region = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueuePut);
  if (!q) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  if (BadList(k)) {
    CallErrorRoutine(ctx, base, *q);
    return;
  }
  uint32_t last = LastNode(base, *q, q->lists[k]);
  // A region starting where the tail ends just lengthens it and uses no node: 32 bytes at 0x1040
  // after 64 bytes at 0x1000 make one region of 96.
  if (q->merge == 1 && last && Node(base, last).address + uint32_t(int32_t(Node(base, last).length)) == address) {
    Node(base, last).length = Node(base, last).length + length;
    return;
  }
  uint32_t node = PopFree(base, *q);
  if (!node) return;
  // Ends the list here; with the old link kept, walks would run on into the free nodes.
  Node(base, node).next = 0;
  Node(base, node).address = address;
  Node(base, node).length = length;
  if (last) {
    Node(base, last).next = node;
  } else {
    q->lists[k] = node;
  }
}

PPC_FUNC(PmwQueueGiveBackRegion) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t k = a.s32(2);
  uint32_t region = a.u32(3);
  FamilyGuard guard(ctx, base);
  auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueueGiveBack);
  if (!q) return;
  int32_t length = Region(base, region).length;
  uint32_t address = Region(base, region).address;
  if (length < 1 || address == 0) return;
  if (BadList(k)) {
    CallErrorRoutine(ctx, base, *q);
    return;
  }
  uint32_t first = q->lists[k];
  // The mirror of putting: the region goes to the front, joining the head when it ends where the
  // head begins. Returning 16 bytes at 0x1000 before 48 at 0x1010 restores 64 at 0x1000, undoing a
  // split take.
  if (q->merge == 1 && first && Node(base, first).address == address + uint32_t(length)) {
    Node(base, first).address = address;
    Node(base, first).length = Node(base, first).length + length;
    return;
  }
  uint32_t node = PopFree(base, *q);
  if (!node) return;
  Node(base, node).address = address;
  Node(base, node).length = length;
  Node(base, node).next = first;
  q->lists[k] = node;
}

PPC_FUNC(PmwQueueCanTake) {
  rex::Args a(ctx, base);
  uint32_t obj = a.u32(1);
  int32_t k = a.s32(2), n = a.s32(3);
  uint32_t out = a.u32(4);
  FamilyGuard guard(ctx, base);
  auto* q = CheckedObject<PmwQueueObject>(ctx, base, obj, kTxtOpQueueCanTake);
  if (!q) {
    rex::Return(ctx, 0);
    return;
  }
  // A bad index or empty list thus reports 0; if the object check fails, out is not written.
  rex::GuestWrite32(base, out, 0);
  if (BadList(k)) {
    CallErrorRoutine(ctx, base, *q);
    rex::Return(ctx, 0);
    return;
  }
  uint32_t head = q->lists[k];
  if (!head) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t length = Node(base, head).length;
  rex::GuestWrite32(base, out, uint32_t(length));
  // Out receives the head's full length, not the amount asked for. For a 64-byte head, a request
  // of 16 passes only when merging allows a split, and 100 fails either way, although
  // PmwQueueTakeRegion would still hand out the 64.
  rex::Return(ctx, (q->merge == 1 ? length >= n : length == n) ? 1 : 0);
}
