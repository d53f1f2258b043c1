// The file device: its creation, the service pass that posts queued operations to the two
// workers and takes their results, the collection of finished reads, the workers' priority and
// processor, the root path and the disc-error message.
#include "title/pmw/files/file_device_internal.h"

namespace quarn::pmw {
namespace {

using namespace fs;

// Moves queued file operations from the request records to two worker threads and brings their
// outcomes back. A service pass visits records by kind of operation: ServeRecord posts a job on
// one visit and takes its result on a later one, with the record's ticket and operation as the
// state between visits. Reads are posted elsewhere and end in PmwFsCollectReads, while the single
// delete slot has its own step. PmwFsInit has to come first, since it makes the lock and the
// workers the rest relies on. PmwFsServe takes no lock itself and expects its caller to hold it.
struct Pass {
  PmwFsOperation operation;
  PPCFunc* job;
  size_t block;  // offset of the job block in the record
  TextId failure;
};

// Posting order of one service pass.
const Pass kPasses[] = {
    {kFsOpOpenRead, PmwFsJobOpen, offsetof(PmwFsRequest, open_job), kTxtFsOpenFailed},
    {kFsOpWrite, PmwFsJobWrite, offsetof(PmwFsRequest, transfer_job), kTxtFsWriteFailed},
    {kFsOpOpenWrite, PmwFsJobOpenWrite, offsetof(PmwFsRequest, open_job), kTxtFsOpenWriteFailed},
    {kFsOpSetSize, PmwFsJobSetSize, offsetof(PmwFsRequest, size_job), kTxtFsSetSizeFailed},
    {kFsOpFlushClose, PmwFsJobClose, offsetof(PmwFsRequest, close_job), kTxtFsCloseFailed},
};

uint32_t Path(uint32_t record) { return FieldAddr(record, offsetof(PmwFsRequest, path)); }

// The end of a read or write whose job has finished without failing. A transfer the abort flag
// stopped early is cancelled: it counts only the bytes it moved, and the position is where it
// stopped.
void TakeTransfer(PmwFsRequest& r) {
  const PmwFsTransferJob& job = r.transfer_job;
  if (job.stopped != 0) {
    // The position was already advanced by the full length when the transfer was requested, so it
    // must be pulled back. A read of 8 sectors from sector 10 left it at 18; stopped after 4
    // sectors, it becomes 14.
    r.state = kFsCancelled;
    r.transferred = uint64_t(job.moved);
    r.position = uint32_t(uint64_t(job.position) / kPmwSector);
  } else {
    r.state = kFsComplete;
    // transfer_length counts sectors while transferred counts bytes. The position needs no change
    // here, because the request already moved it to the end.
    r.transferred = uint64_t(r.transfer_length) * kPmwSector;
  }
}

// Transfer blocks report through result and the others through fail. The default case serves the
// flush and close.
bool JobFailed(const PmwFsRequest& r, PmwFsOperation op) {
  switch (op) {
    case kFsOpOpenRead:
    case kFsOpOpenWrite: return r.open_job.fail != 0;
    case kFsOpRead:
    case kFsOpWrite: return r.transfer_job.result != 0;
    case kFsOpSetSize: return r.size_job.fail != 0;
    default: return r.close_job.fail != 0;
  }
}

uint32_t JobError(const PmwFsRequest& r, PmwFsOperation op) {
  switch (op) {
    case kFsOpOpenRead:
    case kFsOpOpenWrite: return r.open_job.error;
    case kFsOpRead:
    case kFsOpWrite: return r.transfer_job.error;
    case kFsOpSetSize: return r.size_job.error;
    default: return r.close_job.error;
  }
}

// There is no case for a read, which PmwFsCollectReads ends. The default is the flush and close,
// after which the handle is gone and 0 marks the record as not open.
void TakeResult(PmwFsRequest& r, PmwFsOperation op) {
  switch (op) {
    case kFsOpOpenRead:
    case kFsOpOpenWrite:
      r.handle = uint32_t(r.open_job.handle);
      r.size = uint64_t(r.open_job.size);
      r.sectors = uint32_t(r.open_job.sectors);
      break;
    case kFsOpWrite: TakeTransfer(r); break;
    case kFsOpSetSize:
      r.size = uint64_t(r.size_job.new_size);
      r.sectors = uint32_t(r.size_job.sectors);
      // A shortened file may end before the current position: at sector 12 with a new length of 8
      // sectors, the position becomes 8.
      if (r.position > r.sectors) r.position = uint32_t(r.sectors);
      break;
    default: r.handle = 0; break;
  }
}

// One record of one pass: post its job, or take the result of the job it posted.
void ServeRecord(PPCContext& ctx, uint8_t* base, uint32_t record, const Pass& pass) {
  auto& r = Request(base, record);
  uint32_t worker = r.worker;
  // Zero means not yet posted and a negative ticket means the worker refused the job. Both lead to
  // a new post on the next pass, with the operation still queued.
  if (r.ticket < 1) {
    r.ticket =
        int32_t(rex::Call(ctx, base, PmwWorkerPost, worker, FuncAddr(base, pass.job), FieldAddr(record, pass.block)));
    return;
  }
  // Unless the answer is 1 the job is not finished, and the record stays as it is for a later
  // pass.
  if (uint32_t(rex::Call(ctx, base, PmwWorkerWait, worker, int32_t(r.ticket))) != 1) return;
  if (JobFailed(r, pass.operation)) {
    LogFailure(ctx, base, pass.failure, JobError(r, pass.operation), Path(record));
    r.state = kFsError;
    if (pass.operation == kFsOpWrite) r.transferred = 0;
  } else {
    TakeResult(r, pass.operation);
  }
  // Both fields must be cleared together. An old ticket left beside a new operation would look
  // like a job already posted, and the new one would not be sent.
  r.operation = kFsOpNone;
  r.ticket = 0;
}

// Uses the same post-then-collect steps for the one delete slot, on the second worker. The request
// block belongs to the caller and must stay valid until done is 1.
void ServeDelete(PPCContext& ctx, uint8_t* base) {
  auto& dev = Device(base);
  uint32_t request = dev.pending_delete;
  if (!request) return;
  uint32_t worker = dev.workers[1];
  if (dev.delete_ticket < 1) {
    dev.delete_ticket = int32_t(rex::Call(ctx, base, PmwWorkerPost, worker, FuncAddr(base, PmwFsJobDelete), request));
    return;
  }
  if (uint32_t(rex::Call(ctx, base, PmwWorkerWait, worker, int32_t(dev.delete_ticket))) != 1) return;
  auto& d = rex::GuestRef<PmwFsDeleteRequest>(base, request);
  if (d.fail != 0) LogFailure(ctx, base, kTxtFsDeleteFailed, d.error, d.path, d.second_path);
  // Set after success and failure alike, so a caller waits for done and then reads fail. Clearing
  // pending_delete lets PmwFsDevDelete accept another request.
  d.done = 1;
  dev.delete_ticket = 0;
  dev.pending_delete = 0;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;
using namespace quarn::pmw::fs;

PPC_FUNC(PmwFsDescriptor) { rex::Return(ctx, gPmwFsDriverOps.addr); }

PPC_FUNC(PmwFsInit) {
  // The call whose add yields 1 does the setup; others return at once.
  if (AtomicWord(base, gPmwFsDevice.addr + offsetof(PmwFsDevice, init_count)).add(1) != 1) return;
  uint32_t lock = rex::Call(ctx, base, PmwCsInit, gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, lock_area)), 32u);
  if (!lock) return LogText(ctx, base, kTxtFsLockCreate);
  // DeviceLock reads the lock from this field, so it must be stored before the guard is built.
  Device(base).lock = lock;
  DeviceLock guard(ctx, base);
  rex::Call(ctx, base, PmwFsDeviceCreate);
}

PPC_FUNC(PmwFsDeviceCreate) {
  auto& dev = Device(base);
  rex::Call(ctx, base, PmwFsRootPathReset);
  rex::Call(ctx, base, PmwPathRuleInit);
  // Zero in in_use marks a record as free, so this empties the table.
  std::memset(dev.requests, 0, sizeof(dev.requests));
  rex::Call(ctx, base, PmwWorkerLockInit);
  const uint32_t areas[2] = {gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, worker_area0)),
                             gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, worker_area1))};
  const TextId failures[2] = {kTxtFsWorker0, kTxtFsWorker1};
  for (int i = 0; i < 2; ++i) {
    uint32_t w = rex::Call(ctx, base, PmwFsWorkerCreate, areas[i], 88u);
    dev.workers[i] = w;
    // A failure ends the setup with 0 in that worker's slot. The priority and processor setters
    // skip such a slot.
    if (!w) return LogText(ctx, base, failures[i]);
  }
  // Priority and processor may have been chosen before the workers existed. The setters store them
  // first, and they are applied here.
  int32_t priority = int32_t(rex::GuestRead32(base, gPmwFsWorkerPriority));
  for (int i = 0; i < 2; ++i) rex::Call(ctx, base, PmwWorkerSetPriority, uint32_t(dev.workers[i]), priority);
  for (int i = 0; i < 2; ++i) {
    rex::Call(ctx, base, PmwWorkerSetProcessor, uint32_t(dev.workers[i]), uint32_t(dev.processor));
  }
}

PPC_FUNC(PmwFsServe) {
  auto& dev = Device(base);
  int32_t busy0 = rex::Call(ctx, base, PmwWorkerPostA, uint32_t(dev.workers[0]));
  int32_t busy1 = rex::Call(ctx, base, PmwWorkerPostA, uint32_t(dev.workers[1]));
  // One worker not reporting 1 is enough to go on, since ServeRecord asks the record's own worker
  // again.
  if (busy0 == 1 && busy1 == 1) return;
  // The operation is the outer loop, so an open in record 5 is posted ahead of a write in record
  // 0.
  for (const Pass& pass : kPasses) {
    for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
      uint32_t record = RequestAddr(i);
      const auto& r = Request(base, record);
      if (r.in_use != 0 && r.operation == pass.operation) ServeRecord(ctx, base, record, pass);
    }
  }
  ServeDelete(ctx, base);
}

// Reads have no row in kPasses because PmwFsRead posts them itself; they end here. Unlike
// PmwFsServe, this takes the lock on its own.
PPC_FUNC(PmwFsCollectReads) {
  DeviceLock guard(ctx, base);
  for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
    uint32_t record = RequestAddr(i);
    auto& r = Request(base, record);
    if (r.in_use == 0 || r.operation != kFsOpRead) continue;
    if (uint32_t(rex::Call(ctx, base, PmwWorkerWait, uint32_t(r.worker), int32_t(r.ticket))) != 1) continue;
    if (JobFailed(r, kFsOpRead)) {
      LogFailure(ctx, base, kTxtFsReadFailed, JobError(r, kFsOpRead), Path(record));
      // Chunks that did arrive are not counted after a failure. The position keeps the advance
      // made when the read was posted, so a caller repeating the read has to seek back first.
      r.transferred = 0;
      r.state = kFsError;
    } else {
      TakeTransfer(r);
    }
    r.operation = kFsOpNone;
    r.ticket = 0;
  }
}

PPC_FUNC(PmwFsSetWorkerPriority) {
  rex::Args a(ctx, base);
  int32_t priority = a.s32(1);
  // Stored even when no worker exists yet, so that PmwFsDeviceCreate can apply it later.
  rex::GuestWrite32(base, gPmwFsWorkerPriority, uint32_t(priority));
  for (uint32_t w : {uint32_t(Device(base).workers[0]), uint32_t(Device(base).workers[1])}) {
    if (w) rex::Call(ctx, base, PmwWorkerSetPriority, w, priority);
  }
}

PPC_FUNC(PmwFsSetWorkerProcessor) {
  rex::Args a(ctx, base);
  uint32_t processor = a.u32(1);
  Device(base).processor = processor;
  for (uint32_t w : {uint32_t(Device(base).workers[0]), uint32_t(Device(base).workers[1])}) {
    if (w) rex::Call(ctx, base, PmwWorkerSetProcessor, w, processor);
  }
}

PPC_FUNC(PmwFsSetRootPath) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  DeviceLock guard(ctx, base);
  rex::Call(ctx, base, PmwFsRootPathStore, path);
}

PPC_FUNC(PmwPostDiscError) {
  rex::Args a(ctx, base);
  uint32_t user = a.u32(1);
  DeviceLock guard(ctx, base);
  auto& dev = Device(base);
  if (dev.disc_error != 0) return;
  // Set before the post, so a second report returns early and does not queue another job.
  dev.disc_error = 1;
  // Worker 0 is the one PmwFsOpenRead gives to files that are not on the other device. The device
  // lock stays held while the loop below retries the post.
  uint32_t worker = dev.workers[0];
  if (!worker) return LogText(ctx, base, kTxtFsDiscNoWorker);
  // Worker 0 may still be running a job; its job needs no lock of ours, so this ends.
  while (int32_t(rex::Call(ctx, base, PmwWorkerPost, worker, FuncAddr(base, PmwDiscErrorJob), user)) < 1) {}
}
