// The thread pool, its ten groups and the frame's run and display lists. The guest records keep
// the layout scripts see; which records are live, their groups and allocation order and a
// generation stamp are also kept host-side, so a record freed and handed out again in one frame
// runs once, and links a script wrote into a record are never followed blindly.
#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"

namespace quarn::script {
namespace {

// Each frame the groups are walked, ended threads are freed on the way, and the runnable ones are
// sorted and dispatched until the command budget is spent; those left over go first next frame.
// The host table decides which records are live, and a group's guest links are checked against it
// before they are followed. ScriptInitThreads has to run first, as it builds the free list and the
// group chains. The run and display passes both write gScriptRunList, so each replaces what the
// other left there.
struct HostThread {
  bool live = false;
  uint32_t group = 0;
  uint64_t order = 0;  // allocation sequence
  // Goes up at each allocation and each free, so address and generation together name one life of
  // a record. An entry noted at generation 4 no longer matches after a free (5) and a new
  // allocation (6).
  uint32_t generation = 0;
};
std::array<HostThread, kScriptThreadCount> gHost{};
uint64_t gAllocCount = 0;

struct ListEntry {
  uint32_t addr;
  uint32_t generation;
};
std::array<ListEntry, kScriptThreadCount> gRun{};
uint32_t gRunCount = 0;

// Threads a frame over its budget did not reach: they run first next frame.
std::array<ListEntry, kScriptThreadCount> gDeferred{};
uint32_t gDeferredCount = 0;
uint32_t gFrameBudget = kScriptFrameBudget;

uint32_t PoolAddr(int i) { return gScriptThreadPool.addr + kScriptThreadBytes * uint32_t(i); }
// Each group owns two sentinel records side by side, a head and a tail, so linking and unlinking
// need no empty-list case. Group 3's head lies six records into the block and its tail seven.
uint32_t Head(uint32_t g) { return gScriptGroups.addr + 2 * kScriptThreadBytes * g; }
uint32_t Tail(uint32_t g) { return Head(g) + kScriptThreadBytes; }
uint32_t GroupFlagsAddr(uint32_t g) { return gScriptGroupFlags.addr + 4 * g; }

auto Log() { return rex::log::Get("script"); }

// Relinks group g from the host's record of it, in allocation order.
void RelinkGroup(uint8_t* base, uint32_t g) {
  std::array<int, kScriptThreadCount> members{};
  int count = 0;
  for (int i = 0; i < int(kScriptThreadCount); ++i) {
    if (gHost[i].live && gHost[i].group == g) members[count++] = i;
  }
  // Pool index says nothing about age, because freed records are reused. Sorting by allocation
  // sequence restores the order that AllocThread produces by appending at the tail.
  std::sort(members.begin(), members.begin() + count, [](int a, int b) { return gHost[a].order < gHost[b].order; });
  uint32_t prev = Head(g);
  Thread(base, prev).prev = 0;
  for (int k = 0; k < count; ++k) {
    uint32_t r = PoolAddr(members[k]);
    Thread(base, prev).next = r;
    Thread(base, r).prev = prev;
    prev = r;
  }
  Thread(base, prev).next = Tail(g);
  Thread(base, Tail(g)).prev = prev;
  Thread(base, Tail(g)).next = 0;
}

// Makes sure group g's links name exactly its live records, both ways; relinks it when not.
void CheckGroup(uint8_t* base, uint32_t g) {
  int expected = 0;
  for (const auto& h : gHost) expected += h.live && h.group == g;
  uint32_t prev = Head(g), cur = Thread(base, prev).next;
  bool ok = Thread(base, prev).prev == 0;
  // The step limit ends a walk over links that form a loop: with two live records, a third one met
  // before the tail fails the check.
  for (int steps = 0; ok && cur != Tail(g); ++steps) {
    int i = ThreadIndex(cur);
    if (steps == expected || i < 0 || !gHost[i].live || gHost[i].group != g || Thread(base, cur).prev != prev) {
      ok = false;
      break;
    }
    prev = cur;
    cur = Thread(base, cur).next;
  }
  if (ok) {
    // The first walk proved that the chain reaches the tail, so this one ends. It catches a chain
    // that is too short: three live records with only two linked gives 2 against 3, and the group
    // is relinked.
    int steps = 0;
    for (uint32_t c = Thread(base, Head(g)).next; c != Tail(g); c = Thread(base, c).next) ++steps;
    ok = steps == expected && Thread(base, Tail(g)).prev == prev && Thread(base, Tail(g)).next == 0;
  }
  if (!ok) {
    Log()->warn("group {}: its list links were overwritten; relinked", g);
    RelinkGroup(base, g);
  }
}

// Writes through the record's own prev and next, so the group must have passed CheckGroup first.
// The record goes to the front of the free list and is the next one handed out. It keeps its old
// neighbour links while everything else but next_free is zeroed.
void Unlink(uint8_t* base, int i) {
  uint32_t r = PoolAddr(i);
  ScriptThread& t = Thread(base, r);
  uint32_t prev = t.prev, next = t.next;
  Thread(base, next).prev = prev;
  Thread(base, prev).next = next;
  std::memset(&t, 0, sizeof t);
  t.prev = prev;
  t.next = next;
  t.next_free = rex::GuestRead32(base, gScriptFreeThreads);
  rex::GuestWrite32(base, gScriptFreeThreads, r);
  gHost[i].live = false;
  ++gHost[i].generation;
}

bool RunsBefore(uint8_t* base, uint32_t a, uint32_t b) {
  return Thread(base, a).run_priority > Thread(base, b).run_priority;
}
bool DrawsBefore(uint8_t* base, uint32_t a, uint32_t b) {
  return Thread(base, a).display_order < Thread(base, b).display_order;
}

// The exchange sort of both lists: passes until one exchanges nothing, at most one a entry.
template <typename T, typename Before>
void ExchangeSort(T* list, uint32_t count, Before before) {
  // Entries that compare equal can change places. Priorities 1 (a), 1 (b), 2 become 2, 1 (b), 1
  // (a), since the first entry is exchanged directly with the third. A stable sort would give a
  // different run or drawing order.
  for (uint32_t pass = 0; pass < count; ++pass) {
    bool swapped = false;
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t j = i; j < count; ++j) {
        if (before(list[j], list[i])) {
          std::swap(list[i], list[j]);
          swapped = true;
        }
      }
    }
    if (!swapped) return;
  }
}

void WriteRunList(uint8_t* base) {
  for (uint32_t k = 0; k < gRunCount; ++k) rex::GuestWrite32(base, gScriptRunList.addr + 4 * k, gRun[k].addr);
  rex::GuestWrite32(base, gScriptRunList.addr + 4 * gRunCount, 0);
}

void CollectRunnable(uint8_t* base) {
  gRunCount = 0;
  for (uint32_t g = 0; g < kScriptGroupCount; ++g) {
    uint32_t flags = rex::GuestRead32(base, GroupFlagsAddr(g));
    // A suspended group is passed over whole, unless it is also marked ended: then it is still
    // walked so that its threads are freed.
    if (flags & kScriptThreadSuspended && !(flags & kScriptThreadEnded)) continue;
    CheckGroup(base, g);
    for (uint32_t cur = Thread(base, Head(g)).next; cur != Tail(g);) {
      ScriptThread& t = Thread(base, cur);
      uint32_t next = t.next;
      int i = ThreadIndex(cur);
      if (flags & kScriptThreadEnded || t.flags & kScriptThreadEnded) {
        Unlink(base, i);
      } else if (!(t.flags & kScriptThreadSuspended)) {
        gRun[gRunCount++] = {cur, gHost[i].generation};
      }
      cur = next;
    }
    // The ended mark is used up once the group has been emptied. Left set, it would free threads
    // allocated to the group later.
    if (flags & kScriptThreadEnded) rex::GuestWrite32(base, GroupFlagsAddr(g), flags & ~kScriptThreadEnded);
  }
  WriteRunList(base);
}

void SortRunnable(uint8_t* base) {
  ExchangeSort(gRun.data(), gRunCount,
               [&](const ListEntry& a, const ListEntry& b) { return RunsBefore(base, a.addr, b.addr); });
  WriteRunList(base);
}

}  // namespace

void SetFrameBudget(uint32_t commands) { gFrameBudget = commands; }

// The subtraction is unsigned, so an address below the pool wraps to a huge offset and fails the
// size test. An address inside a record, not at its start, gives -1 too.
int ThreadIndex(uint32_t addr) {
  uint32_t off = addr - gScriptThreadPool.addr;
  if (off >= gScriptThreadPool.size || off % kScriptThreadBytes != 0) return -1;
  return int(off / kScriptThreadBytes);
}
bool ThreadLive(int index) { return gHost[index].live; }
uint32_t ThreadGeneration(int index) { return gHost[index].generation; }
const uint32_t& ThreadGenerationWord(int index) { return gHost[index].generation; }

uint32_t AllocThread(uint8_t* base, uint32_t group) {
  if (group >= kScriptGroupCount) {
    Log()->warn("thread for group {} refused: groups are 0 to 9", group);
    return 0;
  }
  uint32_t head = rex::GuestRead32(base, gScriptFreeThreads);
  int i = ThreadIndex(head);
  // A zero head means the pool is full only if the host table agrees. If a record is free after
  // all, -2 sends the call into the repair below.
  if (head == 0) {
    for (const auto& h : gHost) {
      if (!h.live) {
        i = -2;  // free records the list no longer names
        break;
      }
    }
    if (i != -2) return 0;
  }
  // A head that names a live record is refused as well, so one record is never handed out twice.
  if (i < 0 || gHost[i].live) {
    Log()->warn("free thread list was overwritten; taking a free record");
    i = -1;
    for (int k = 0; k < int(kScriptThreadCount) && i < 0; ++k) {
      if (!gHost[k].live) i = k;
    }
    if (i < 0) return 0;
    head = PoolAddr(i);
    rex::GuestWrite32(base, gScriptFreeThreads, head);
  }
  CheckGroup(base, group);
  ScriptThread& t = Thread(base, head);
  // The link must be read before the record is cleared. It is not checked here; a wrong value is
  // caught by the tests at the next allocation.
  rex::GuestWrite32(base, gScriptFreeThreads, t.next_free);
  std::memset(&t, 0, sizeof t);
  uint32_t tail = Tail(group), last = Thread(base, tail).prev;
  t.next = tail;
  t.prev = last;
  Thread(base, last).next = head;
  Thread(base, tail).prev = head;
  // The flags stay zero, so a new thread is runnable at the next collection but not drawn until
  // its shown flag is set.
  gHost[i] = {true, group, ++gAllocCount, gHost[i].generation + 1};
  return head;
}

bool FreeThread(uint8_t* base, uint32_t thread) {
  int i = ThreadIndex(thread);
  if (i < 0 || !gHost[i].live) {
    Log()->warn("free of 0x{:08X} refused: not a live thread", thread);
    return false;
  }
  // The group comes from the host table, not from the record's group_slot word, which scripts can
  // overwrite.
  CheckGroup(base, gHost[i].group);
  Unlink(base, i);
  return true;
}

}  // namespace quarn::script

using namespace quarn::script;

// Records are linked in address order, so the first allocation gets record 0. Raising each
// generation makes entries noted earlier stale, including those a running ScriptRunFrame still
// holds.
PPC_FUNC(ScriptInitThreads) {
  for (int i = int(kScriptThreadCount) - 1; i >= 0; --i) {
    ScriptThread& t = Thread(base, PoolAddr(i));
    std::memset(&t, 0, sizeof t);
    t.next_free = i + 1 < int(kScriptThreadCount) ? PoolAddr(i + 1) : 0;
    gHost[i].live = false;
    ++gHost[i].generation;
  }
  rex::GuestWrite32(base, gScriptFreeThreads, PoolAddr(0));
  for (uint32_t g = 0; g < kScriptGroupCount; ++g) {
    rex::GuestWrite32(base, GroupFlagsAddr(g), kScriptThreadShown);
    Thread(base, Head(g)).prev = 0;
    Thread(base, Head(g)).next = Tail(g);
    Thread(base, Tail(g)).prev = Head(g);
    Thread(base, Tail(g)).next = 0;
  }
  gRunCount = 0;
  gDeferredCount = 0;
  CaptureBuffers(base);
}

PPC_FUNC(ScriptAllocThread) {  // (group) -> thread, 0 when none is free or the group is not 0-9
  rex::Args a(ctx, base);
  rex::Return(ctx, AllocThread(base, a.u32(1)));
}

PPC_FUNC(ScriptFreeThread) {  // (thread); refuses what is not a live thread
  rex::Args a(ctx, base);
  FreeThread(base, a.u32(1));
}

// Only the group's flag word changes here. Threads of a group marked ended are freed by the next
// runnable collection, and an unknown operation changes nothing.
PPC_FUNC(ScriptSetGroupState) {  // (operation, group)
  rex::Args a(ctx, base);
  uint32_t op = a.u32(1), g = a.u32(2);
  if (g >= kScriptGroupCount) {
    Log()->warn("state of group {} refused: groups are 0 to 9", g);
    return;
  }
  uint32_t w = rex::GuestRead32(base, GroupFlagsAddr(g));
  switch (op) {
    case 0: w |= kScriptThreadEnded; break;
    case 1: w |= kScriptThreadSuspended; break;
    case 2: w &= ~kScriptThreadSuspended; break;
    case 3: w &= ~kScriptThreadShown; break;
    case 4: w |= kScriptThreadShown; break;
    default: return;
  }
  rex::GuestWrite32(base, GroupFlagsAddr(g), w);
}

PPC_FUNC(ScriptSaveGroupFlags) {
  std::memcpy(rex::GuestHost(base, gScriptGroupFlagsSaved), rex::GuestHost(base, gScriptGroupFlags),
              gScriptGroupFlags.size);
}

// Whole words are copied back, so a pending ended mark is restored or cancelled along with the
// suspended and shown flags.
PPC_FUNC(ScriptRestoreGroupFlags) {
  std::memcpy(rex::GuestHost(base, gScriptGroupFlags), rex::GuestHost(base, gScriptGroupFlagsSaved),
              gScriptGroupFlags.size);
}

PPC_FUNC(ScriptCollectRunnableThreads) { CollectRunnable(base); }

PPC_FUNC(ScriptSortRunnableThreads) { SortRunnable(base); }

PPC_FUNC(ScriptRunFrame) {
  CollectRunnable(base);
  SortRunnable(base);
  auto same = [](const ListEntry& e) {
    int i = ThreadIndex(e.addr);
    return gHost[i].live && gHost[i].generation == e.generation;
  };
  // The host copy is walked: scripts can write gScriptRunList itself. Threads the last frame did
  // not reach go first, then the rest in run order.
  std::array<ListEntry, kScriptThreadCount> run{};
  uint32_t count = 0;
  for (uint32_t k = 0; k < gDeferredCount; ++k) {
    const ListEntry& d = gDeferred[k];
    if (!same(d)) continue;
    // A deferred thread keeps its early place only if this frame's collection found it runnable
    // too; one suspended since then is dropped here.
    for (uint32_t j = 0; j < gRunCount; ++j) {
      if (gRun[j].addr == d.addr && gRun[j].generation == d.generation) {
        run[count++] = d;
        break;
      }
    }
  }
  const uint32_t deferred = count;
  // With run order A, B, C, D and the budget spent after B, the next frame runs C, D, A, B if
  // nothing else changed.
  for (uint32_t j = 0; j < gRunCount; ++j) {
    bool first = false;
    for (uint32_t k = 0; k < deferred; ++k) first |= run[k].addr == gRun[j].addr;
    if (!first) run[count++] = gRun[j];
  }
  gDeferredCount = 0;
  gFrameCommands = 0;
  uint32_t k = 0;
  for (; k < count; ++k) {
    // The budget is tested between turns only, so the last turn may run past it.
    if (gFrameCommands >= gFrameBudget) break;
    // An earlier thread's turn may have freed this record or handed it out again.
    if (same(run[k])) Dispatch(ctx, base, run[k].addr);
  }
  if (k < count) {
    for (uint32_t j = k; j < count; ++j) {
      if (same(run[j])) gDeferred[gDeferredCount++] = run[j];
    }
    Log()->warn("the frame's scripts ran {} commands, past the frame's {}; {} threads go on next frame", gFrameCommands,
                gFrameBudget, gDeferredCount);
  }
  // Threads that ended during the frame are freed now, because the display collection does not
  // test the ended flag.
  for (uint32_t j = 0; j < count; ++j) {
    if (same(run[j]) && Thread(base, run[j].addr).flags & kScriptThreadEnded) FreeThread(base, run[j].addr);
  }
}

PPC_FUNC(ScriptCollectDisplayThreads) {
  int32_t floor = int32_t(rex::GuestRead32(base, gScriptDisplayFloor));
  uint32_t count = 0;
  for (uint32_t g = 0; g < kScriptGroupCount; ++g) {
    if (!(rex::GuestRead32(base, GroupFlagsAddr(g)) & kScriptThreadShown)) continue;
    CheckGroup(base, g);
    for (uint32_t cur = Thread(base, Head(g)).next; cur != Tail(g); cur = Thread(base, cur).next) {
      const ScriptThread& t = Thread(base, cur);
      if (!(t.flags & kScriptThreadShown)) continue;
      // A floor of 0 means no limit. With a floor of 10, order 9 is left out and order 10 stays.
      if (floor != 0 && t.display_order < floor) continue;
      rex::GuestWrite32(base, gScriptRunList.addr + 4 * count++, cur);
    }
  }
  rex::GuestWrite32(base, gScriptRunList.addr + 4 * count, 0);
}

PPC_FUNC(ScriptSortDisplayThreads) {
  std::array<uint32_t, kScriptThreadCount> list{};
  uint32_t count = 0;
  // The count limit stops the read if the closing zero has been overwritten.
  while (count < kScriptThreadCount && rex::GuestRead32(base, gScriptRunList.addr + 4 * count) != 0) {
    list[count] = rex::GuestRead32(base, gScriptRunList.addr + 4 * count);
    ++count;
  }
  // All entries are checked before sorting, because the comparison reads display_order through
  // each address. One bad entry empties the list.
  for (uint32_t k = 0; k < count; ++k) {
    if (ThreadIndex(list[k]) < 0) {
      Log()->warn("display list entry 0x{:08X} is not a thread; list dropped", list[k]);
      rex::GuestWrite32(base, gScriptRunList, 0);
      return;
    }
  }
  ExchangeSort(list.data(), count, [&](uint32_t a, uint32_t b) { return DrawsBefore(base, a, b); });
  for (uint32_t k = 0; k < count; ++k) rex::GuestWrite32(base, gScriptRunList.addr + 4 * k, list[k]);
  rex::GuestWrite32(base, gScriptRunList.addr + 4 * count, 0);
}
