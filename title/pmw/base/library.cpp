// Library initialisation: the module resets and server registrations of the first PmwInitLibrary,
// the set-once thread and audio output start-up, the start of the three server threads and the
// disc-error call.
#include <cstring>

#include "title/pmw/files/stream_internal.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/sources.h"

namespace quarn::pmw {
namespace {

// Brings the middleware up in separate stages that share one init record. The first PmwInitLibrary
// call resets the modules and registers the server functions; later calls mainly raise the count.
// PmwInitThreads and PmwInitAudioOutput each get past an atomic flag once. PmwStartThreads sets
// the hooks and parameters, then creates, places and resumes the threads, and if they cannot be
// created or raised it falls back to serving from the caller's own pass.
constexpr int32_t kThreadModeNone = 1;

PmwLibraryInit& Init(uint8_t* base) { return rex::GuestRef<PmwLibraryInit>(base, gPmwLibraryInit); }

uint32_t InitWord(size_t offset) { return gPmwLibraryInit.addr + uint32_t(offset); }

// Thread records are 8 bytes apart with the handle in the second word, so thread 2 is read at
// offset 20.
uint32_t ThreadHandle(uint8_t* base, int t) { return AtomicWord(base, gPmwThreads.addr + 8 * t + 4).load(); }

void SetDefaultParams(PmwThreadParams& p) {
  // Both arrays are indexed by thread: threads 0 and 1 share processor 5, and thread 2 runs at -15
  // on processor 3.
  const int32_t priority[3] = {2, 1, -15}, processor[3] = {5, 5, 3};
  for (int t = 0; t < 3; ++t) {
    p.priority[t] = priority[t];
    p.processor[t] = processor[t];
  }
}

// Undoes a start that could not create or raise its threads. Nothing serves the players and
// streams from threads now, so the caller's server pass takes every slot.
void FallBackToCaller(PPCContext& ctx, uint8_t* base) {
  rex::Call(ctx, base, PmwStopThreads);
  // Balances the PmwServerTablesInit made in PmwStartThreads. The count that PmwInitLibrary holds
  // keeps the slot locks alive for the caller's pass.
  rex::Call(ctx, base, PmwServerTablesFree);
  // Under this model PmwServerExecute runs all slots without looking at the start count.
  rex::GuestWrite32(base, gPmwThreadModel, uint32_t(kThreadModelSingle));
  rex::Call(ctx, base, PmwReportError, Text(kTxtThreadsFallback));
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwInitIdentText) { rex::GuestWrite32(base, gPmwIdentText.addr, Text(kTxtLibraryIdent)); }

PPC_FUNC(PmwInitLibrary) {
  rex::Call(ctx, base, PmwInitIdentText);
  auto& init = Init(base);
  if (init.init_count == 0) {
    rex::Call(ctx, base, PmwInitLock);
    rex::Call(ctx, base, PmwQueuePoolInit);
    rex::Call(ctx, base, PmwRingPoolInit);
    rex::Call(ctx, base, PmwLinearPoolInit);
    rex::Call(ctx, base, PmwErrorReset);
    rex::Call(ctx, base, PmwStreamModuleReset);
    rex::Call(ctx, base, PmwSourceReset);
    rex::Call(ctx, base, PmwFileModuleReset);
    rex::Call(ctx, base, PmwOutputReset);
    rex::Call(ctx, base, PmwSourceStreamPoolInit);
    // Must come before the registrations below, because PmwServerSet and PmwServerAdd enter the
    // slot locks made here.
    rex::Call(ctx, base, PmwServerTablesInit);
    rex::Call(ctx, base, PmwSourceStreamSetErrorRoutine, FuncAddr(base, PmwReportFromCallback), 0u);
    std::memset(rex::GuestHost(base, gPmwPlayers), 0, gPmwPlayers.size);
    // The players get the fixed entry 1 of slot 2, whereas PmwServerAdd takes the first free entry
    // of its slot.
    rex::Call(ctx, base, PmwServerSet, 2, 1, FuncAddr(base, PmwServePlayers), 0u, Text(kTxtServerPlayersName));
    rex::Call(ctx, base, PmwServerAdd, 4, FuncAddr(base, PmwServeStreams), 0u, Text(kTxtServerStreamsName));
    rex::Call(ctx, base, PmwServerAdd, 5, FuncAddr(base, PmwNullServer), 0u, Text(kTxtServerNullName));
    auto& module = rex::GuestRef<PmwPlayerModule>(base, gPmwPlayerModule);
    module.cleared[0] = 0;
    module.cleared[1] = 0;
    rex::Call(ctx, base, PmwSetGlobalWord, 60);
  }
  // Raised after the block, so a nonzero count means the resets and registrations have run.
  init.init_count = init.init_count + 1;
}

PPC_FUNC(PmwInitThreads) {
  rex::Args a(ctx, base);
  int32_t mode = a.s32(1);
  uint32_t params = a.u32(2);
  if (AtomicWord(base, InitWord(offsetof(PmwLibraryInit, threads_flag))).exchange(1) != 0) {
    LogText(ctx, base, kTxtThreadsInitRepeated);
    return rex::Return(ctx, 0);
  }
  rex::Call(ctx, base, PmwInitLock);
  // Written before the start, because FallBackToCaller may replace it with the single model.
  rex::GuestWrite32(base, gPmwThreadModel,
                    uint32_t(mode == kThreadModeNone ? kThreadModelSingle : kThreadModelThreads));
  Init(base).thread_mode = mode;
  if (mode == 0 || mode == 2) {
    rex::Call(ctx, base, PmwStartThreads, params);
  } else if (mode != kThreadModeNone) {
    LogText(ctx, base, kTxtThreadsBadMode);
    return rex::Return(ctx, 0);
  }
  // PmwStartThreads gives no result, so 1 is returned after a fallback too; gPmwThreadModel tells
  // the two apart.
  rex::Return(ctx, 1);
}

PPC_FUNC(PmwStartThreads) {
  rex::Args a(ctx, base);
  uint32_t params = a.u32(1);
  if (AtomicWord(base, gPmwStartCount).add(1) != 1) return;
  rex::Call(ctx, base, PmwServerTablesInit);
  // With no enter or leave hook the hook lock does nothing, so exclusion rests on the slot locks
  // and the atomic exchange installed below.
  rex::Call(ctx, base, PmwSetEnterHook, 0u, 0u);
  rex::Call(ctx, base, PmwSetLeaveHook, 0u, 0u);
  rex::Call(ctx, base, PmwSetTestAndSetHook, FuncAddr(base, PmwAtomicExchange));
  auto& p = rex::GuestRef<PmwThreadParams>(base, gPmwThreadParams);
  if (params) {
    // Copied whole, so the caller's block is not needed after this call.
    p = rex::GuestRef<PmwThreadParams>(base, params);
  } else {
    SetDefaultParams(p);
  }
  if (rex::Call(ctx, base, PmwCreateThreads).s32() < 0 || rex::Call(ctx, base, PmwSetThreadPriorities).s32() < 0) {
    FallBackToCaller(ctx, base);
    return;
  }
  // Entry 1 is used twice: thread 1 and this worker get the same priority, and below the same
  // processor.
  rex::Call(ctx, base, PmwFsSetWorkerPriority, int32_t(p.priority[1]));
  for (int t = 0; t < 3; ++t) {
    if (rex::Call(ctx, base, XSetThreadProcessor, ThreadHandle(base, t), int32_t(p.processor[t])).s32() == -1) {
      LogText(ctx, base, kTxtThreadProcessor);
    }
  }
  rex::Call(ctx, base, PmwFsSetWorkerProcessor, int32_t(p.processor[1]));
  // Resumed only after priorities and processors are set. A failed processor change is just
  // logged, and that thread is resumed as well.
  for (int t = 0; t < 3; ++t) rex::Call(ctx, base, ResumeThread, ThreadHandle(base, t));
  rex::Call(ctx, base, PmwSetServerWake, 6, FuncAddr(base, PmwWakeServerThread6), 0u);
}

PPC_FUNC(PmwInitAudioOutput) {
  rex::Args a(ctx, base);
  uint32_t engine = a.u32(1), voice = a.u32(2);
  // The flag stays set whatever PmwOutputInit returns, so a second attempt gets -1.
  if (AtomicWord(base, InitWord(offsetof(PmwLibraryInit, output_flag))).exchange(1) != 0) {
    LogText(ctx, base, kTxtOutputInitRepeated);
    return rex::ReturnS(ctx, -1);
  }
  rex::Call(ctx, base, PmwOutputSetEngine, engine);
  rex::Call(ctx, base, PmwOutputSetMasteringVoice, voice);
  rex::Return(ctx, rex::Call(ctx, base, PmwOutputInit).u32());
}

PPC_FUNC(PmwShowDiscError) {
  rex::Args a(ctx, base);
  uint32_t argument = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwPostDiscError, argument);
}

PPC_FUNC(PmwServePlayers) {
  rex::Call(ctx, base, PmwPlayersExecute);
  rex::Call(ctx, base, PmwSourceGuardCall);
  // PmwServerRunSlot ORs the results of a slot, so 0 adds nothing.
  rex::Return(ctx, 0);
}
