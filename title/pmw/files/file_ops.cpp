// The file device's entry points: each records what is wanted in a request record (a read also
// posts its job) and returns at once; the service pass and the read collection finish the work.
#include <algorithm>

#include "title/pmw/files/file_device_internal.h"

namespace quarn::pmw {
namespace {

using namespace fs;

// Checks callers' requests and keeps them in a fixed table of records shared under the device
// lock. A record is claimed by an open, holds one operation at a time and is freed by PmwFsClose,
// which zeroes it. Opens for writing, writes, resizes and flushes are queued for PmwFsServe, and
// so are opens for reading that have no handle yet; PmwFsRead posts its own job. The plain open,
// close, read and write functions leave locking to PmwFsOpen and the Dev wrappers. State and byte
// counts change when results are collected, so a caller has to keep the service pass and read
// collection running while it polls.
constexpr uint32_t kInvalid = 0xFFFFFFFF;
constexpr uint32_t kAttrDirectory = 0x10;
// The system's find data: 320 bytes, the size's high and low words at 28 and 32.
constexpr uint32_t kFindDataSize = 320;
constexpr uint32_t kFindSizeHigh = 28;
constexpr uint32_t kFindSizeLow = 32;

uint32_t Path(uint32_t record) { return FieldAddr(record, offsetof(PmwFsRequest, path)); }

// Case is ignored, so two spellings of a name that differ only in case can share a handle.
bool SamePath(PPCContext& ctx, uint8_t* base, uint32_t a, uint32_t b) {
  return int32_t(rex::Call(ctx, base, _strnicmp, a, b, kPmwPathMax)) == 0;
}

// The first free record, cleared, with the full path built; 0 (logged) when all are in use.
uint32_t TakeRecord(PPCContext& ctx, uint8_t* base, uint32_t path) {
  for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
    uint32_t record = RequestAddr(i);
    if (Request(base, record).in_use != 0) continue;
    // The record is still free after this, as in_use stays 0 until the open succeeds. The lock
    // must be held from here until then, or a second open could take the same record.
    std::memset(&Request(base, record), 0, sizeof(PmwFsRequest));
    rex::Call(ctx, base, PmwFsMakePath, path, Path(record));
    return record;
  }
  LogText(ctx, base, kTxtFsTableFull);
  return 0;
}

// The record's manual-reset event, which its transfers wait on; false (logged) when none can be made.
bool MakeEvent(PPCContext& ctx, uint8_t* base, uint32_t record) {
  uint32_t event = rex::Call(ctx, base, CreateEventA, 0u, 1u, 0u, 0u);
  if (!event) {
    LogText(ctx, base, kTxtFsEventFailed);
    return false;
  }
  // Readers of one path may share a handle, so a separate event per record lets each wait for its
  // own transfer.
  Request(base, record).transfer_job.overlapped.event = event;
  return true;
}

void PrepareOpenJob(uint8_t* base, uint32_t record) {
  auto& job = Request(base, record).open_job;
  // This address points into the record itself, so the record must not be cleared while an open
  // job is using it.
  job.path = Path(record);
  job.fail = 0;
  job.error = 0;
}

// Fills the transfer job of `bytes` at the record's position.
void PrepareTransfer(uint8_t* base, uint32_t record, uint32_t buffer, uint32_t bytes) {
  auto& r = Request(base, record);
  auto& job = r.transfer_job;
  // Widened before multiplying: a sector number fits in 32 bits, but its byte offset may not.
  uint64_t position = uint64_t(r.position) * kPmwSector;
  job.handle = uint32_t(r.handle);
  job.buffer = buffer;
  job.count = bytes;
  job.position = position;
  job.overlapped.offset = uint32_t(position);
  job.overlapped.offset_high = uint32_t(position >> 32);
  job.result = 0;
  job.error = 0;
  job.moved = 0;
  job.stopped = 0;
  // Must be cleared before the job is posted, or a cancel left from earlier would stop the new
  // transfer before its first chunk. It also means that a cancel made between transfers has no
  // effect on the next one.
  AbortFlag(base, record).store(0);
}

// The record when it is in use; else logs `bad` and gives null.
PmwFsRequest* InUse(PPCContext& ctx, uint8_t* base, uint32_t record, TextId bad) {
  // The zero test comes first so that a null address is not read as a record.
  if (!record || Request(base, record).in_use == 0) {
    LogText(ctx, base, bad);
    return nullptr;
  }
  return &Request(base, record);
}

// A locked getter of one field.
template <typename F>
void Getter(PPCContext& ctx, uint8_t* base, TextId bad, F field) {
  rex::Args a(ctx, base);
  // Read before the lock is taken, because the lock's guest call reuses the argument registers.
  // The result set at the end survives the unlock, as DeviceLock restores r3.
  uint32_t record = a.u32(1);
  DeviceLock guard(ctx, base);
  PmwFsRequest* r = InUse(ctx, base, record, bad);
  rex::Return(ctx, r ? uint32_t(field(*r)) : 0u);
}

// The named file's size in bytes, or all bits set when it is absent.
uint64_t PathSize(PPCContext& ctx, uint8_t* base, uint32_t path) {
  // One stack frame holds the full path and, after it, the find data. No shared buffer is used, so
  // the size functions can call this without the lock.
  rex::GuestStackFrame frame(ctx, kPmwPathMax + kFindDataSize);
  uint32_t full = frame.addr(), data = full + kPmwPathMax;
  rex::Call(ctx, base, PmwFsMakePath, path, full);
  uint32_t find = rex::Call(ctx, base, FindFirstFileA, full, data);
  // With all 64 bits set, the high and low halves both come out as 0xFFFFFFFF, the value the
  // control functions also give for a null path.
  if (find == kInvalid) return ~0ull;
  // The size is already in the find data, so the search handle can be released before it is read.
  rex::Call(ctx, base, CloseHandle, find);
  // A high word of 1 and a low word of 0x200 make 0x100000200 bytes.
  return (uint64_t(rex::GuestRead32(base, data + kFindSizeHigh)) << 32) | rex::GuestRead32(base, data + kFindSizeLow);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;
using namespace quarn::pmw::fs;

PPC_FUNC(PmwFsOpen) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1), mode = a.u32(3);
  // Held across the inner open, which covers the search for a free record and the moment it is
  // marked in use.
  DeviceLock guard(ctx, base);
  if (!path) {
    LogText(ctx, base, kTxtFsOpenNullPath);
    return rex::Return(ctx, 0);
  }
  // The comparison is unsigned, so a negative mode is refused too. Mode 0 reads and mode 1 writes.
  if (mode > 1) {
    LogText(ctx, base, kTxtFsOpenBadMode);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, rex::Call(ctx, base, mode == 0 ? PmwFsOpenRead : PmwFsOpenWrite, path).u32());
}

// Claims a record and finds it a handle in one of three ways: shared with another reader, opened
// on the spot, or queued for the service pass. Expects the device lock to be held, and returns 0
// on failure.
PPC_FUNC(PmwFsOpenRead) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  uint32_t record = TakeRecord(ctx, base, path);
  if (!record) return rex::Return(ctx, 0);
  auto& dev = Device(base);
  auto& r = Request(base, record);
  bool title = uint32_t(rex::Call(ctx, base, PmwFsIsOtherDevice, Path(record))) == 0;
  // The choice lasts for the life of the record: its later reads go to the same worker as its
  // open.
  r.worker = uint32_t(dev.workers[title ? 0 : 1]);
  if (!MakeEvent(ctx, base, record)) {
    std::memset(&r, 0, sizeof(r));
    return rex::Return(ctx, 0);
  }
  PrepareOpenJob(base, record);
  r.handle = 0;
  r.size = 0;
  r.sectors = 0;
  // Readers of one path share one system handle.
  for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
    uint32_t other = RequestAddr(i);
    const auto& o = Request(base, other);
    // A reader whose open is still queued has handle 0 and is passed over, so two quick opens of
    // one path can end with separate handles. Write handles are skipped because they were opened
    // without read access.
    if (other == record || o.in_use == 0 || o.handle == 0 || o.write_mode != 0) continue;
    if (!SamePath(ctx, base, Path(other), Path(record))) continue;
    r.handle = uint32_t(o.handle);
    r.size = uint64_t(o.size);
    r.sectors = uint32_t(o.sectors);
    break;
  }
  if (r.handle == 0) {
    rex::GuestStackFrame frame(ctx, 8);
    rex::GuestWrite32(base, frame.addr(), 0);
    rex::Call(ctx, base, PmwPathRuleMatch, Path(record), frame.addr());
    if (rex::GuestRead32(base, frame.addr()) != 0) {
      // A path the rules name is opened at once, on this thread.
      rex::Call(ctx, base, PmwFsJobOpen, FieldAddr(record, offsetof(PmwFsRequest, open_job)));
      if (r.open_job.fail != 0) {
        LogFailure(ctx, base, kTxtFsOpenFailed, r.open_job.error, Path(record));
        // The event has to be closed before the record is cleared, since its handle is stored
        // there and nowhere else.
        rex::Call(ctx, base, CloseHandle, uint32_t(r.transfer_job.overlapped.event));
        std::memset(&r, 0, sizeof(r));
        return rex::Return(ctx, 0);
      }
      r.handle = uint32_t(r.open_job.handle);
      r.size = uint64_t(r.open_job.size);
      r.sectors = uint32_t(r.open_job.sectors);
    }
  }
  r.state = kFsIdle;
  r.write_mode = 0;
  // From here the record is claimed and visible to the service pass, so its fields have to be
  // ready by now.
  r.in_use = 1;
  // With a handle already found there is nothing to queue, and a read may start at once. Otherwise
  // PmwFsDevIsOpen gives 0 until the service pass takes the open's result.
  if (r.handle == 0) r.operation = kFsOpOpenRead;
  rex::Return(ctx, record);
}

// Unlike a read, a write open does not look for a handle to share and is always queued.
PPC_FUNC(PmwFsOpenWrite) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  uint32_t record = TakeRecord(ctx, base, path);
  if (!record) return rex::Return(ctx, 0);
  auto& r = Request(base, record);
  // An answer of 0 marks a path that PmwFsOpenRead would give to worker 0; writing there is
  // refused. Accepted files use worker 1.
  if (uint32_t(rex::Call(ctx, base, PmwFsIsOtherDevice, Path(record))) == 0) {
    LogText(ctx, base, kTxtFsWriteTitle);
    std::memset(&r, 0, sizeof(r));
    return rex::Return(ctx, 0);
  }
  r.worker = uint32_t(Device(base).workers[1]);
  if (!MakeEvent(ctx, base, record)) {
    std::memset(&r, 0, sizeof(r));
    return rex::Return(ctx, 0);
  }
  PrepareOpenJob(base, record);
  r.state = kFsIdle;
  r.write_mode = 1;
  r.in_use = 1;
  r.operation = kFsOpOpenWrite;
  rex::Return(ctx, record);
}

// Ends whatever job the record has, releases its event and handle, then frees it. The caller must
// hold the device lock, because other records are searched for the same handle.
PPC_FUNC(PmwFsClose) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  PmwFsRequest* r = InUse(ctx, base, record, kTxtFsCloseBad);
  if (!r) return;
  // Set before the wait below, so that a running transfer ends early instead of moving its whole
  // length.
  AbortFlag(base, record).store(1);
  // Saved because the field is cleared before the code below needs to know which job was finished.
  uint32_t operation = r->operation;
  // An operation that was queued but not yet posted has no ticket. It is dropped when the record
  // is cleared.
  if (r->ticket > 0) {
    // A transfer stops at its next chunk; a job its worker has not started runs here.
    rex::Call(ctx, base, PmwWorkerFinish, uint32_t(r->worker), int32_t(r->ticket));
    r->operation = kFsOpNone;
    r->ticket = 0;
    // What the finished job did to the handle, not yet taken by a service pass: an open made one,
    // a flush and close closed it.
    if ((operation == kFsOpOpenRead || operation == kFsOpOpenWrite) && r->handle == 0) {
      r->handle = uint32_t(r->open_job.handle);
    } else if (operation == kFsOpFlushClose) {
      r->handle = 0;
    }
  }
  // Closed after the job has finished, since a running transfer still waits on this event.
  uint32_t event = r->transfer_job.overlapped.event;
  if (event) rex::Call(ctx, base, CloseHandle, event);
  uint32_t handle = r->handle;
  bool shared = false;
  for (uint32_t i = 0; i < kPmwFsRequestCount && handle; ++i) {
    uint32_t other = RequestAddr(i);
    // The last user closes the handle. If two readers share one, the first close finds the other
    // record and leaves it open; the second finds none and closes it.
    shared |= other != record && Request(base, other).in_use != 0 && Request(base, other).handle == handle;
  }
  if (handle && !shared) rex::Call(ctx, base, CloseHandle, handle);
  std::memset(r, 0, sizeof(*r));
}

// Counts are in sectors. The return value is the number of sectors started, and 0 covers bad
// arguments, a busy record, a refusing worker and the end of the file. The buffer must stay valid
// until the read is collected or finished by a close or reset.
PPC_FUNC(PmwFsRead) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), buffer = a.u32(3);
  int32_t n = a.s32(2);
  if (!record || !buffer) {
    LogText(ctx, base, kTxtFsReadNull);
    return rex::Return(ctx, 0);
  }
  auto& r = Request(base, record);
  if (r.in_use == 0) {
    LogText(ctx, base, kTxtFsReadFree);
    return rex::Return(ctx, 0);
  }
  if (n < 0) {
    LogText(ctx, base, kTxtFsReadNegative);
    return rex::Return(ctx, 0);
  }
  // An open still in progress is not logged as an error, so a caller can keep trying until the
  // handle arrives.
  if (r.handle == 0) return rex::Return(ctx, 0);
  if (r.write_mode != 0) {
    LogText(ctx, base, kTxtFsReadWriteMode);
    return rex::Return(ctx, 0);
  }
  if (r.operation != kFsOpNone) return rex::Return(ctx, 0);
  // Compared before subtracting, so a position at or past the end gives 0 instead of wrapping.
  // With 10 sectors, position 8 and a request for 5, 2 are left and 2 are read.
  uint32_t left = r.sectors > r.position ? uint32_t(r.sectors) - uint32_t(r.position) : 0u;
  uint32_t count = std::min(uint32_t(n), left);
  if (count == 0) {
    r.transfer_length = 0;
    r.transferred = 0;
    // Marked complete so that a caller polling the state at the end of the file does not wait for
    // a job that was not posted.
    r.state = kFsComplete;
    return rex::Return(ctx, 0);
  }
  // Uses the position as the start of the transfer, so it must run before the position is advanced
  // below.
  PrepareTransfer(base, record, buffer, count * kPmwSector);
  int32_t ticket = rex::Call(ctx, base, PmwWorkerPost, uint32_t(r.worker), FuncAddr(base, PmwFsJobRead),
                             FieldAddr(record, offsetof(PmwFsRequest, transfer_job)));
  r.ticket = ticket;
  // A busy worker refuses: nothing changes and the caller tries again.
  if (ticket < 0) return rex::Return(ctx, 0);
  r.transfer_length = count;
  r.state = kFsRunning;
  r.transferred = 0;
  // Moved on at once instead of at completion, which lets the caller see the expected position.
  // TakeTransfer corrects it if the read is cancelled.
  r.position = r.position + count;
  r.operation = kFsOpRead;
  rex::Return(ctx, count);
}

// Queues the write and returns the full sector count; the service pass posts it later. The buffer
// must therefore keep its contents beyond this call, until the write has ended. Unlike a read, the
// count is not cut at the end of the file.
PPC_FUNC(PmwFsWrite) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), buffer = a.u32(3);
  int32_t n = a.s32(2);
  if (!record || !buffer) {
    LogText(ctx, base, kTxtFsWriteNull);
    return rex::Return(ctx, 0);
  }
  auto& r = Request(base, record);
  if (r.in_use == 0) {
    LogText(ctx, base, kTxtFsWriteFree);
    return rex::Return(ctx, 0);
  }
  if (n < 0) {
    LogText(ctx, base, kTxtFsWriteNegative);
    return rex::Return(ctx, 0);
  }
  if (r.handle == 0) return rex::Return(ctx, 0);
  if (r.write_mode == 0) {
    LogText(ctx, base, kTxtFsWriteReadMode);
    return rex::Return(ctx, 0);
  }
  if (r.operation != kFsOpNone) return rex::Return(ctx, 0);
  r.transferred = 0;
  if (n == 0) {
    r.transfer_length = 0;
    r.state = kFsComplete;
    return rex::Return(ctx, 0);
  }
  // Like a read, this takes the starting position before it is advanced.
  PrepareTransfer(base, record, buffer, uint32_t(n) * kPmwSector);
  r.transfer_length = uint32_t(n);
  r.state = kFsRunning;
  uint32_t end = r.position + uint32_t(n);
  r.position = end;
  r.operation = kFsOpWrite;
  // The record's length grows when the write is queued, not when it ends. With 4 sectors, position
  // 3 and 2 sectors to write, the end is 5 and so is the new length. A write that stays inside the
  // file leaves it alone.
  if (end > r.sectors) {
    r.sectors = end;
    r.size = uint64_t(end) * kPmwSector;
  }
  rex::Return(ctx, uint32_t(n));
}

PPC_FUNC(PmwFsDevClose) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  // PmwFsClose takes no lock itself, and its search for a shared handle needs the table to stand
  // still.
  DeviceLock guard(ctx, base);
  rex::Call(ctx, base, PmwFsClose, record);
}

PPC_FUNC(PmwFsDevRead) {
  rex::Args a(ctx, base);
  // The arguments are copied before the lock's guest call can overwrite their registers.
  uint32_t record = a.u32(1), count = a.u32(2), buffer = a.u32(3);
  DeviceLock guard(ctx, base);
  rex::Return(ctx, rex::Call(ctx, base, PmwFsRead, record, count, buffer).u32());
}

PPC_FUNC(PmwFsDevWrite) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), count = a.u32(2), buffer = a.u32(3);
  DeviceLock guard(ctx, base);
  rex::Return(ctx, rex::Call(ctx, base, PmwFsWrite, record, count, buffer).u32());
}

PPC_FUNC(PmwFsDevSeek) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), origin = a.u32(3);
  int32_t offset = a.s32(2);
  DeviceLock guard(ctx, base);
  PmwFsRequest* r = InUse(ctx, base, record, kTxtFsSeekBad);
  if (!r) return rex::Return(ctx, 0);
  // Signed 64-bit arithmetic keeps negative offsets and large sums from wrapping before they are
  // limited.
  int64_t sectors = r->sectors;
  int64_t position = 0;
  if (origin == 0) position = offset;
  else if (origin == 1) position = int64_t(r->position) + offset;
  else if (origin == 2) position = sectors + offset;
  // Limited to the range from 0 to the file's length. With 10 sectors, an offset of -3 from the
  // end gives 7 and +5 gives 10; -6 from position 2 gives 0. An unknown origin also gives 0. A
  // running transfer is not affected, as its block has its own position.
  r->position = uint32_t(std::max<int64_t>(std::min(position, sectors), 0));
  rex::Return(ctx, r->position);
}

PPC_FUNC(PmwFsDevTell) {
  Getter(ctx, base, kTxtFsTellBad, [](const PmwFsRequest& r) { return r.position.get(); });
}

// The value does not change by itself when a job ends: PmwFsServe or PmwFsCollectReads has to take
// the result first.
PPC_FUNC(PmwFsDevState) {
  Getter(ctx, base, kTxtFsStateBad, [](const PmwFsRequest& r) { return r.state.get(); });
}

// Gives 0 while an open is queued, after it has failed, and after a flush and close, even though
// the record is still in use.
PPC_FUNC(PmwFsDevIsOpen) {
  Getter(ctx, base, kTxtFsIsOpenBad, [](const PmwFsRequest& r) { return r.handle != 0 ? 1u : 0u; });
}

PPC_FUNC(PmwFsGetSizeLow) {
  Getter(ctx, base, kTxtFsSizeLowBad, [](const PmwFsRequest& r) { return uint32_t(r.size.get()); });
}

// The count is in bytes and cut to 32 bits; a larger one needs the high half from the control
// command as well.
PPC_FUNC(PmwFsDevTransferred) {
  Getter(ctx, base, kTxtFsTransferredBad, [](const PmwFsRequest& r) { return uint32_t(r.transferred.get()); });
}

// For 0x100000800 bytes this gives 1, and the matching low getter gives 0x800.
PPC_FUNC(PmwFsCtlTransferredHigh) {
  Getter(ctx, base, kTxtFsCtlTransferredHighBad,
         [](const PmwFsRequest& r) { return uint32_t(r.transferred.get() >> 32); });
}

PPC_FUNC(PmwFsCtlTransferredLow) {
  Getter(ctx, base, kTxtFsCtlTransferredLowBad, [](const PmwFsRequest& r) { return uint32_t(r.transferred.get()); });
}

PPC_FUNC(PmwFsCtlSize) {
  Getter(ctx, base, kTxtFsCtlSizeBad, [](const PmwFsRequest& r) { return uint32_t(r.size.get()); });
}

PPC_FUNC(PmwFsCtlSizeHigh) {
  Getter(ctx, base, kTxtFsCtlSizeHighBad, [](const PmwFsRequest& r) { return uint32_t(r.size.get() >> 32); });
}

PPC_FUNC(PmwFsCtlSizeLow) {
  Getter(ctx, base, kTxtFsCtlSizeLowBad, [](const PmwFsRequest& r) { return uint32_t(r.size.get()); });
}

PPC_FUNC(PmwFsDevSetSize) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  int64_t size = int64_t(a.u64(2));
  DeviceLock guard(ctx, base);
  PmwFsRequest* r = record ? &Request(base, record) : nullptr;
  if (!r || r->in_use == 0 || size < 0) {
    LogText(ctx, base, kTxtFsSetSizeBad);
    return rex::ReturnS(ctx, -1);
  }
  if (r->handle == 0) return rex::ReturnS(ctx, -1);
  if (r->write_mode == 0) {
    LogText(ctx, base, kTxtFsSetSizeReadMode);
    return rex::Return(ctx, 0);
  }
  // A size equal to the present one needs no job. The return is 0 in that case too, and also when
  // another operation is pending, so 0 does not prove that a resize was queued.
  if (r->operation == kFsOpNone && uint64_t(size) != r->size) {
    r->size_job.handle = uint32_t(r->handle);
    // The record's own size and sector count stay unchanged until the job succeeds and TakeResult
    // copies them.
    r->size_job.new_size = uint64_t(size);
    r->size_job.fail = 0;
    r->operation = kFsOpSetSize;
  }
  rex::Return(ctx, 0);
}

// Afterwards the record is still in use with handle 0, and PmwFsClose is needed to free it.
PPC_FUNC(PmwFsDevFlushClose) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), time = a.u32(2);
  DeviceLock guard(ctx, base);
  PmwFsRequest* r = InUse(ctx, base, record, kTxtFsFlushBad);
  if (!r || r->handle == 0) return rex::ReturnS(ctx, -1);
  if (r->operation != kFsOpNone) return rex::Return(ctx, 0);
  r->close_job.handle = uint32_t(r->handle);
  // Just the address is kept, so the time it points to must remain valid until the job has run.
  r->close_job.time = time;
  r->close_job.fail = 0;
  r->close_job.error = 0;
  r->operation = kFsOpFlushClose;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwFsDevDelete) {
  rex::Args a(ctx, base);
  uint32_t request = a.u32(1);
  DeviceLock guard(ctx, base);
  if (!request) {
    LogText(ctx, base, kTxtFsDeleteNull);
    return rex::ReturnS(ctx, -1);
  }
  auto& dev = Device(base);
  // There is one slot for deletes, and it stays taken until ServeDelete has collected the result.
  // A caller that gets -1 can try again later.
  if (dev.pending_delete != 0) return rex::ReturnS(ctx, -1);
  dev.pending_delete = request;
  auto& d = rex::GuestRef<PmwFsDeleteRequest>(base, request);
  // Cleared under the same lock as the slot is filled, so a service pass that holds the lock
  // cannot see the request half set up.
  d.done = 0;
  d.fail = 0;
  d.error = 0;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwFsDevReset) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  DeviceLock guard(ctx, base);
  PmwFsRequest* r = InUse(ctx, base, record, kTxtFsResetBad);
  if (!r) return;
  // Reads and writes are what set this state, so a queued open, resize or close is left in place.
  // The transfer is finished without setting the abort flag, and its result is not taken: the
  // position and byte count stay as they were.
  if (r->state == kFsRunning) {
    rex::Call(ctx, base, PmwWorkerFinish, uint32_t(r->worker), int32_t(r->ticket));
    r->operation = kFsOpNone;
    r->ticket = 0;
  }
  r->state = kFsIdle;
}

PPC_FUNC(PmwFsPathSize) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  if (!path) {
    LogText(ctx, base, kTxtFsPathSizeNull);
    return rex::Return(ctx, 0);
  }
  // Gives the low 32 bits. An absent file gives 0xFFFFFFFF here, while a null path gave 0 above.
  rex::Return(ctx, uint32_t(PathSize(ctx, base, path)));
}

PPC_FUNC(PmwFsCtlPathSizeHigh) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  if (!path) {
    LogText(ctx, base, kTxtFsPathSizeNull);
    // A null path gives the same value as an absent file, unlike in PmwFsPathSize.
    return rex::Return(ctx, kInvalid);
  }
  rex::Return(ctx, uint32_t(PathSize(ctx, base, path) >> 32));
}

PPC_FUNC(PmwFsCtlPathSizeLow) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  if (!path) {
    LogText(ctx, base, kTxtFsPathSizeNull);
    return rex::Return(ctx, kInvalid);
  }
  rex::Return(ctx, uint32_t(PathSize(ctx, base, path)));
}

PPC_FUNC(PmwFsIsFile) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  DeviceLock guard(ctx, base);
  if (!path) {
    LogText(ctx, base, kTxtFsIsFileNull);
    return rex::Return(ctx, 0);
  }
  rex::GuestStackFrame frame(ctx, kPmwPathMax);
  rex::Call(ctx, base, PmwFsMakePath, path, frame.addr());
  uint32_t attributes = rex::Call(ctx, base, GetFileAttributesA, frame.addr());
  // A missing path and a directory both give 0.
  rex::Return(ctx, attributes != kInvalid && (attributes & kAttrDirectory) == 0 ? 1u : 0u);
}

PPC_FUNC(PmwFsGetSectorSize) { rex::Return(ctx, kPmwSector); }

PPC_FUNC(PmwFsUnsupported) { LogText(ctx, base, kTxtFsUnsupported); }

PPC_FUNC(PmwFsRunServe) {
  // PmwFsServe relies on its caller for the lock, and this is where it is taken.
  DeviceLock guard(ctx, base);
  rex::Call(ctx, base, PmwFsServe);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwFsCtlCancel) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  DeviceLock guard(ctx, base);
  // Raises the flag and does not wait. A running transfer sees it before its next chunk, and the
  // state becomes cancelled once the result is taken; one already in its last chunk completes
  // normally.
  if (record) AbortFlag(base, record).store(1);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwFsControl) {
  rex::Args a(ctx, base);
  // The first argument is a path for commands 202 and 203 and a record for most others; 500 does
  // not use it.
  uint32_t first = a.u32(1), command = a.u32(2);
  PPCFunc* op = nullptr;
  switch (command) {
    case 200: op = PmwFsCtlTransferredHigh; break;
    case 201: op = PmwFsCtlTransferredLow; break;
    case 202: op = PmwFsCtlPathSizeHigh; break;
    case 203: op = PmwFsCtlPathSizeLow; break;
    case 300: op = PmwFsCtlSize; break;
    case 301: op = PmwFsCtlSizeHigh; break;
    case 302: op = PmwFsCtlSizeLow; break;
    // Answered directly, without looking at the first argument.
    case 400: return rex::Return(ctx, 1);
    case 500: op = PmwFsRunServe; break;
    case 501: op = PmwFsCtlCancel; break;
    case 600: op = PmwFsDevIsOpen; break;
    default: return rex::ReturnS(ctx, -1);
  }
  // No lock is taken here, because the chosen functions that use the table take it themselves.
  rex::Return(ctx, rex::Call(ctx, base, op, first).u32());
}
