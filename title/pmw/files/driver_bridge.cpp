// The driver bridge: each pass of the stream server advances every linked copy job by one step.
// A copy job copies one file request into another through two alternating buffers, makes the
// destination as long as the source, closes both and may delete a file. A step only posts to the
// file device or reads its state, so it never blocks.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

PmwCopyJobList& List(uint8_t* base) { return rex::GuestRef<PmwCopyJobList>(base, gPmwCopyJobs); }
PmwCopyJob& Job(uint8_t* base, uint32_t job) { return rex::GuestRef<PmwCopyJob>(base, job); }

uint32_t State(PPCContext& ctx, uint8_t* base, uint32_t request) {
  return rex::Call(ctx, base, PmwFsDevState, request);
}
uint32_t Position(PPCContext& ctx, uint8_t* base, uint32_t request) {
  return rex::Call(ctx, base, PmwFsDevTell, request);
}
bool IsOpen(PPCContext& ctx, uint8_t* base, uint32_t request) {
  return uint32_t(rex::Call(ctx, base, PmwFsDevIsOpen, request)) != 0;
}
uint64_t SizeOf(PPCContext& ctx, uint8_t* base, uint32_t request) {
  uint64_t high = rex::Call(ctx, base, PmwFsCtlSizeHigh, request).u32();
  uint64_t low = rex::Call(ctx, base, PmwFsCtlSizeLow, request).u32();
  return (high << 32) | low;
}
int32_t ReadChunk(PPCContext& ctx, uint8_t* base, const PmwCopyJob& j, uint32_t buffer_index) {
  return rex::Call(ctx, base, PmwFsDevRead, uint32_t(j.source), kPmwCopyChunkSectors,
                   uint32_t(j.buffers[buffer_index]));
}

// Either request failed: the job fails, and nothing more is closed or deleted.
bool EitherFailed(PPCContext& ctx, uint8_t* base, PmwCopyJob& j) {
  if (State(ctx, base, j.source) != kFsError && State(ctx, base, j.destination) != kFsError) return false;
  j.state = kCopyFailed;
  return true;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwBridgeInit) {
  auto& list = List(base);
  if (AtomicWord(base, gPmwCopyJobs.addr + offsetof(PmwCopyJobList, init_count)).add(1) != 1) return;
  uint32_t lock = rex::Call(ctx, base, PmwCsInit, gPmwCopyJobs.addr, 32u);
  list.lock = lock;
  if (!lock) return LogText(ctx, base, kTxtBridgeLock);
  rex::Call(ctx, base, PmwCsEnter, lock);
  rex::Call(ctx, base, PmwCsLeave, lock);
}

PPC_FUNC(PmwBridgeServiceAll) {
  uint32_t lock = List(base).lock;
  rex::Call(ctx, base, PmwCsEnter, lock);
  for (uint32_t job = List(base).head; job; job = Job(base, job).next) rex::Call(ctx, base, PmwBridgeServiceOne, job);
  rex::Call(ctx, base, PmwCsLeave, lock);
}

PPC_FUNC(PmwBridgeServiceOne) {
  rex::Args a(ctx, base);
  uint32_t job = a.u32(1);
  if (!job) return LogText(ctx, base, kTxtBridgeNullJob);
  auto& j = Job(base, job);
  if (j.hold != 0) return;
  if (j.state == kCopyWaiting) {
    if (!IsOpen(ctx, base, j.source) || !IsOpen(ctx, base, j.destination)) return;
    uint64_t size = SizeOf(ctx, base, j.source);
    j.source_size = size;
    j.state = kCopyRunning;
    j.step = kCopyStepCopy;
    j.total_sectors = uint32_t((size + kPmwSector - 1) / kPmwSector);
    j.last_read = ReadChunk(ctx, base, j, 0);
  } else if (j.state == kCopyRunning) {
    rex::Call(ctx, base, PmwBridgeRunStep, job);
  }
}

PPC_FUNC(PmwBridgeRunStep) {
  rex::Args a(ctx, base);
  uint32_t job = a.u32(1);
  auto& j = Job(base, job);
  switch (uint32_t(j.step)) {
    case kCopyStepCopy: rex::Call(ctx, base, PmwBridgeCopyStep, job); break;
    case kCopyStepLength:
      if (EitherFailed(ctx, base, j)) break;
      if (SizeOf(ctx, base, j.destination) == j.source_size) {
        j.step = kCopyStepClose;
      } else {
        // Asked again on every pass until the sizes agree.
        rex::Call(ctx, base, PmwFsDevSetSize, uint32_t(j.destination), uint64_t(j.source_size));
      }
      break;
    case kCopyStepClose: rex::Call(ctx, base, PmwBridgeCloseStep, job); break;
    case kCopyStepDelete: rex::Call(ctx, base, PmwBridgeDeleteStep, job); break;
    default: break;
  }
}

PPC_FUNC(PmwBridgeCopyStep) {
  rex::Args a(ctx, base);
  auto& j = Job(base, a.u32(1));
  uint32_t source_state = State(ctx, base, j.source), destination_state = State(ctx, base, j.destination);
  if (source_state == kFsError || destination_state == kFsError) {
    j.state = kCopyFailed;
    return;
  }
  if (source_state != kFsRunning && destination_state != kFsRunning) {
    uint32_t k = j.chunk_count;
    rex::Call(ctx, base, PmwFsDevWrite, uint32_t(j.destination), int32_t(j.last_read), uint32_t(j.buffers[k % 2]));
    j.last_read = ReadChunk(ctx, base, j, (k + 1) % 2);
    j.chunk_count = k + 1;
  }
  int32_t written = int32_t(Position(ctx, base, j.destination));
  j.bytes_written = uint64_t(int64_t(written) * kPmwSector);
  uint32_t total = j.total_sectors;
  if (Position(ctx, base, j.source) >= total && uint32_t(written) >= total && j.last_read <= 0 &&
      State(ctx, base, j.destination) == kFsComplete) {
    j.step = kCopyStepLength;
  }
}

PPC_FUNC(PmwBridgeCloseStep) {
  rex::Args a(ctx, base);
  auto& j = Job(base, a.u32(1));
  if (EitherFailed(ctx, base, j)) return;
  uint32_t destination = j.destination;
  if (IsOpen(ctx, base, destination)) {
    // Asked again on later passes until the file device has closed it.
    rex::Call(ctx, base, PmwFsDevFlushClose, destination, 0u);
    return;
  }
  if (j.source) rex::Call(ctx, base, PmwFsDevClose, uint32_t(j.source));
  j.source = 0;
  // The flushed destination record holds no handle any more; freeing it keeps the file
  // device's records from running out.
  rex::Call(ctx, base, PmwFsDevClose, destination);
  j.destination = 0;
  j.step = kCopyStepDelete;
}

PPC_FUNC(PmwBridgeDeleteStep) {
  rex::Args a(ctx, base);
  uint32_t job = a.u32(1);
  auto& j = Job(base, job);
  uint32_t first = job + uint32_t(offsetof(PmwCopyJob, first_path));
  uint32_t second = job + uint32_t(offsetof(PmwCopyJob, second_path));
  if (int32_t(rex::Call(ctx, base, lstrcmpiA, second, first)) == 0) {
    j.state = kCopyDone;
    return;
  }
  auto& d = j.delete_request;
  if (d.path == 0 || d.second_path == 0) {
    std::memset(&d, 0, sizeof(d));
    d.path = second;
    d.second_path = first;
  }
  if (j.delete_posted == 0) {
    uint32_t request = job + uint32_t(offsetof(PmwCopyJob, delete_request));
    if (int32_t(rex::Call(ctx, base, PmwFsDevDelete, request)) < 0) return;
    j.delete_posted = 1;
  }
  if (d.done != 0) j.state = kCopyDone;
}
