#pragma once
// The playback middleware: records and guest functions of its library frame, strings, hook
// lock, servers and threads, object families, operating-system layer, workers and paths.
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::pmw {

// A contiguous part of a buffer handed between the two sides of an object.
struct PmwRegion {
  be<uint32_t> address;
  be<int32_t> length;
};
static_assert(sizeof(PmwRegion) == 8);

struct PmwCallbackSlot {
  be<uint32_t> function;
  be<uint32_t> user;
};

struct PmwLockGlobal {
  be<int32_t> init_count;
  be<uint32_t> record;
  uint8_t area[32];
};
static_assert(sizeof(PmwLockGlobal) == 40);

struct PmwHookLock {
  be<uint32_t> enter;
  be<uint32_t> enter_user;
  be<uint32_t> leave;
  be<uint32_t> leave_user;
  be<int32_t> nesting;
  be<uint32_t> owner;
};
static_assert(sizeof(PmwHookLock) == 24);

inline constexpr int kPmwServerSlots = 8;
inline constexpr int kPmwServerEntries = 6;

struct PmwServerEntry {
  be<uint32_t> function;
  be<uint32_t> argument;
  be<uint32_t> name;
};
static_assert(sizeof(PmwServerEntry) == 12);

struct PmwServerTable {
  PmwServerEntry entries[kPmwServerSlots][kPmwServerEntries];
  be<uint32_t> locks[kPmwServerSlots];
  uint8_t lock_areas[kPmwServerSlots][32];
  be<uint32_t> busy[kPmwServerSlots];
  be<uint32_t> runs[kPmwServerSlots];
};
static_assert(sizeof(PmwServerTable) == 928);
static_assert(offsetof(PmwServerTable, locks) == 576 && offsetof(PmwServerTable, lock_areas) == 608);

// The three middleware threads, in the order of every per-thread table.
enum PmwThreadIndex : int { kPmwThread2 = 0, kPmwThread4 = 1, kPmwThread6 = 2 };

// Who runs the server slots (gPmwThreadModel), as PmwServerExecute reads it.
enum PmwThreadModel : int32_t {
  kThreadModelAtLoad = -1,     // slot 5 once the threads run, else as kThreadModelSingle
  kThreadModelSingle = 1,      // no threads of ours: the caller runs every slot
  kThreadModelThreads = 2,     // our threads serve slots 2, 4 and 6; the caller runs slot 5
  kThreadModelSlots6And7 = 3,  // the caller runs slots 6 and 7
};

struct PmwThreadFlag {
  be<uint32_t> stop;
  be<uint32_t> exited;
};
struct PmwThreadSlot {
  be<uint32_t> id;
  be<uint32_t> handle;
};
struct PmwThreadParams {
  be<int32_t> priority[3];
  be<int32_t> processor[3];
};
static_assert(sizeof(PmwThreadParams) == 24);

struct PmwClock {
  be<uint32_t> last_tick;
  be<uint32_t> wraps;
};

struct PmwRingObject {
  be<uint32_t> ops;
  be<uint32_t> in_use;
  be<uint32_t> name;
  be<int32_t> avail1;
  be<int32_t> avail0;
  be<int32_t> pos0;
  be<int32_t> pos1;
  be<uint32_t> buffer;
  be<int32_t> size;
  be<int32_t> overhang;
  be<int32_t> taken0;
  be<int32_t> put0;
  be<int32_t> taken1;
  be<int32_t> put1;
  be<uint32_t> error_routine;
  be<uint32_t> error_arg;
  be<uint32_t> data_hook;
  be<uint32_t> hook_word;
};
static_assert(sizeof(PmwRingObject) == 72);

struct PmwLinearObject {
  be<uint32_t> ops;
  be<uint32_t> in_use;
  be<uint32_t> name;
  be<int32_t> free;
  be<int32_t> used;
  be<uint32_t> buffer;
  be<int32_t> size;
  be<uint32_t> error_routine;
  be<uint32_t> error_arg;
};
static_assert(sizeof(PmwLinearObject) == 36);

struct PmwQueueObject {
  be<uint32_t> ops;
  uint8_t in_use;
  uint8_t merge;
  uint8_t pad[2];
  be<uint32_t> name;
  be<uint32_t> nodes;
  be<int32_t> node_count;
  be<uint32_t> free_nodes;
  be<uint32_t> lists[4];
  be<uint32_t> error_routine;
  be<uint32_t> error_arg;
};
static_assert(sizeof(PmwQueueObject) == 48);

struct PmwQueueNode {
  be<uint32_t> next;
  be<uint32_t> spare;
  be<uint32_t> address;
  be<int32_t> length;
};
static_assert(sizeof(PmwQueueNode) == 16);

// Positions in the operations tables of the ring, linear and queue classes, which callers reach
// by number. Position 2 holds no operation.
enum PmwOpIndex : int {
  kPmwOpGetName = 0,
  kPmwOpSetErrorRoutine = 1,
  kPmwOpRelease = 3,
  kPmwOpCanTake = 4,
  kPmwOpReset = 5,
  kPmwOpTakeRegion = 6,
  kPmwOpGiveBackRegion = 7,
  kPmwOpPutRegion = 8,
  kPmwOpAvailable = 9,
  kPmwOpCount = 10,
};

struct PmwFamilyLockGlobal {
  uint8_t area[32];
  be<uint32_t> handle;
  be<int32_t> init_count;
};
static_assert(sizeof(PmwFamilyLockGlobal) == 40);

inline constexpr uint32_t kPmwWorkerAreaMin = 88;

struct PmwWorker {
  be<uint32_t> valid;
  be<uint32_t> pending;
  be<uint32_t> thread;
  be<uint32_t> event;
  be<uint32_t> lock;
  uint8_t lock_storage[32];
  be<uint32_t> job;
  be<uint32_t> argument;
  be<int32_t> ticket;
  be<uint32_t> running;
  be<uint32_t> stop;
  be<int32_t> priority;
  be<int32_t> current_processor;
  be<int32_t> requested_processor;
};
static_assert(sizeof(PmwWorker) == 84);

struct PmwWorkerLockGlobal {
  uint8_t area[32];
  be<uint32_t> handle;
  be<int32_t> init_count;
};
static_assert(sizeof(PmwWorkerLockGlobal) == 40);

inline constexpr uint32_t kPmwPathMax = 260;

struct PmwRootPath {
  char text[kPmwPathMax];
  be<int32_t> colon;
  be<uint32_t> reset_count;
};
static_assert(sizeof(PmwRootPath) == 268);

struct PmwPathRule {
  be<uint32_t> unused0;
  be<uint32_t> next;
  uint8_t unused1[24];
  char prefix[kPmwPathMax];
  be<int32_t> length;
  be<int32_t> depth;
};
static_assert(sizeof(PmwPathRule) == 300 && offsetof(PmwPathRule, prefix) == 32);

struct PmwPathRuleList {
  uint8_t area[32];
  be<uint32_t> init_count;
  be<uint32_t> head;
  be<uint32_t> lock;
};
static_assert(sizeof(PmwPathRuleList) == 44);

// For a synchronous wait: serves the streams on the caller's thread where the thread model leaves
// them to our tick-driven threads, so the wait need not sleep a tick for each step. The slot lock
// keeps it apart from the thread's own run.
void ServeStreamsForWait(PPCContext& ctx, uint8_t* base);
// Sleeps between two polls of a synchronous wait: the file worker's jobs take well under a tick.
void WaitPoll(PPCContext& ctx, uint8_t* base);

}  // namespace quarn::pmw

// Library frame.
PPC_EXTERN_FUNC(PmwInitLock);
PPC_EXTERN_FUNC(PmwLock);
PPC_EXTERN_FUNC(PmwUnlock);
PPC_EXTERN_FUNC(PmwReportError);
PPC_EXTERN_FUNC(PmwReportError2);
PPC_EXTERN_FUNC(PmwErrorf);
PPC_EXTERN_FUNC(PmwErrorCallback);
PPC_EXTERN_FUNC(PmwLog);
PPC_EXTERN_FUNC(PmwDefaultLog);
PPC_EXTERN_FUNC(PmwErrorReset);
PPC_EXTERN_FUNC(PmwReportFromCallback);
PPC_EXTERN_FUNC(PmwRingErrorReport);
PPC_EXTERN_FUNC(PmwReportError64);

// Strings and formatting.
PPC_EXTERN_FUNC(PmwStrCopy);
PPC_EXTERN_FUNC(PmwStrCopyN);
PPC_EXTERN_FUNC(PmwStrCat);
PPC_EXTERN_FUNC(PmwStrCatN);
PPC_EXTERN_FUNC(PmwFormat);
PPC_EXTERN_FUNC(PmwFormatV);
PPC_EXTERN_FUNC(PmwIntToText);
PPC_EXTERN_FUNC(PmwFormatError);

// Hook lock and test-and-set.
PPC_EXTERN_FUNC(PmwSetEnterHook);
PPC_EXTERN_FUNC(PmwSetLeaveHook);
PPC_EXTERN_FUNC(PmwHookLockEnterCore);
PPC_EXTERN_FUNC(PmwHookLockLeaveCore);
PPC_EXTERN_FUNC(PmwHookLockEnter);
PPC_EXTERN_FUNC(PmwHookLockLeave);
PPC_EXTERN_FUNC(PmwSetTestAndSetHook);
PPC_EXTERN_FUNC(PmwTestAndSet);
PPC_EXTERN_FUNC(PmwAtomicExchange);

// Server slots.
PPC_EXTERN_FUNC(PmwServerTablesInit);
PPC_EXTERN_FUNC(PmwServerTablesFree);
PPC_EXTERN_FUNC(PmwServerTablesClear);
PPC_EXTERN_FUNC(PmwServerSlotLock);
PPC_EXTERN_FUNC(PmwServerSlotUnlock);
PPC_EXTERN_FUNC(PmwServerAdd);
PPC_EXTERN_FUNC(PmwServerSet);
PPC_EXTERN_FUNC(PmwSetServerWake);
PPC_EXTERN_FUNC(PmwServerRunSlot);
PPC_EXTERN_FUNC(PmwServerRunSlot0);
PPC_EXTERN_FUNC(PmwServerRunSlot1);
PPC_EXTERN_FUNC(PmwServerRunSlot2);
PPC_EXTERN_FUNC(PmwServerRunSlot3);
PPC_EXTERN_FUNC(PmwServerRunSlot4);
PPC_EXTERN_FUNC(PmwServerRunSlot5);
PPC_EXTERN_FUNC(PmwServerRunSlot6);
PPC_EXTERN_FUNC(PmwServerRunSlot7);
PPC_EXTERN_FUNC(PmwServerRunAll);
PPC_EXTERN_FUNC(PmwServerExecute);
PPC_EXTERN_FUNC(PmwExecuteServers);
PPC_EXTERN_FUNC(PmwThreadsStarted);

// Middleware threads and tick.
PPC_EXTERN_FUNC(PmwServerThread2);
PPC_EXTERN_FUNC(PmwServerThread4);
PPC_EXTERN_FUNC(PmwServerThread6);
PPC_EXTERN_FUNC(PmwWakeServerThread6);
PPC_EXTERN_FUNC(PmwGetTimeMs);
PPC_EXTERN_FUNC(PmwWaitTick);
PPC_EXTERN_FUNC(PmwCreateThreads);
PPC_EXTERN_FUNC(PmwSetThreadPriorities);
PPC_EXTERN_FUNC(PmwStopThreads);

// Ring buffer objects.
PPC_EXTERN_FUNC(PmwRingPoolInit);
PPC_EXTERN_FUNC(PmwRingTake);
PPC_EXTERN_FUNC(PmwRingRelease);
PPC_EXTERN_FUNC(PmwRingGetName);
PPC_EXTERN_FUNC(PmwRingSetErrorRoutine);
PPC_EXTERN_FUNC(PmwRingReset);
PPC_EXTERN_FUNC(PmwRingAvailable);
PPC_EXTERN_FUNC(PmwRingTakeRegion);
PPC_EXTERN_FUNC(PmwRingPutRegion);
PPC_EXTERN_FUNC(PmwRingGiveBackRegion);
PPC_EXTERN_FUNC(PmwRingCanTake);
PPC_EXTERN_FUNC(PmwRingGetBuffer);
PPC_EXTERN_FUNC(PmwRingGetSize);
PPC_EXTERN_FUNC(PmwRingGetOverhang);

// Guarded object families.
PPC_EXTERN_FUNC(PmwLinearPoolInit);
PPC_EXTERN_FUNC(PmwLinearRelease);
PPC_EXTERN_FUNC(PmwLinearGetName);
PPC_EXTERN_FUNC(PmwLinearSetErrorRoutine);
PPC_EXTERN_FUNC(PmwLinearReset);
PPC_EXTERN_FUNC(PmwLinearAvailable);
PPC_EXTERN_FUNC(PmwLinearTakeRegion);
PPC_EXTERN_FUNC(PmwLinearPutRegion);
PPC_EXTERN_FUNC(PmwLinearGiveBackRegion);
PPC_EXTERN_FUNC(PmwLinearCanTake);
PPC_EXTERN_FUNC(PmwQueuePoolInit);
PPC_EXTERN_FUNC(PmwQueueRelease);
PPC_EXTERN_FUNC(PmwQueueGetName);
PPC_EXTERN_FUNC(PmwQueueSetErrorRoutine);
PPC_EXTERN_FUNC(PmwQueueReset);
PPC_EXTERN_FUNC(PmwQueueAvailable);
PPC_EXTERN_FUNC(PmwQueueTakeRegion);
PPC_EXTERN_FUNC(PmwQueuePutRegion);
PPC_EXTERN_FUNC(PmwQueueGiveBackRegion);
PPC_EXTERN_FUNC(PmwQueueCanTake);

// Operating-system layer.
PPC_EXTERN_FUNC(PmwCsInit);
PPC_EXTERN_FUNC(PmwCsDelete);
PPC_EXTERN_FUNC(PmwCsEnter);
PPC_EXTERN_FUNC(PmwCsLeave);
PPC_EXTERN_FUNC(PmwCallErrorCallbacks);
PPC_EXTERN_FUNC(PmwFamilyLockInit);
PPC_EXTERN_FUNC(PmwFamilyLock);
PPC_EXTERN_FUNC(PmwFamilyUnlock);
PPC_EXTERN_FUNC(PmwOsFileSize64);
PPC_EXTERN_FUNC(PmwOsFileSeek64);

// Worker threads.
PPC_EXTERN_FUNC(PmwWorkerLockInit);
PPC_EXTERN_FUNC(PmwWorkerCreate);
PPC_EXTERN_FUNC(PmwFsWorkerCreate);
PPC_EXTERN_FUNC(PmwWorkerPost);
PPC_EXTERN_FUNC(PmwWorkerPostA);
PPC_EXTERN_FUNC(PmwWorkerWait);
PPC_EXTERN_FUNC(PmwWorkerFinish);
PPC_EXTERN_FUNC(PmwWorkerPostB);
PPC_EXTERN_FUNC(PmwWorkerSetPriority);
PPC_EXTERN_FUNC(PmwWorkerSetProcessor);
PPC_EXTERN_FUNC(PmwWorkerThread);

// Paths.
PPC_EXTERN_FUNC(PmwFsRootPathReset);
PPC_EXTERN_FUNC(PmwFsRootPathStore);
PPC_EXTERN_FUNC(PmwFsMakePath);
PPC_EXTERN_FUNC(PmwFsIsOtherDevice);
PPC_EXTERN_FUNC(PmwPathRuleInit);
PPC_EXTERN_FUNC(PmwPathRuleMatch);
PPC_EXTERN_FUNC(PmwPathRuleTest);
