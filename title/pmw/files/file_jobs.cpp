// The file device's jobs: the slow system calls, run on its worker threads. A job touches only
// its job block, its file handle and the caller's buffer, and reports through the block.
#include <algorithm>

#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Carries out opens, transfers, resizes, closes and deletes with the system's file calls, blocking
// the calling thread until they end. A job receives the address of its block, reads its inputs
// there and leaves an error code and outcome for the device to collect. Reads and writes share
// Transfer, which keeps its progress in the block so that a stopped transfer can be measured.
// Files are opened overlapped and unbuffered, so lengths and offsets have to be whole sectors. The
// jobs do not take the device lock, so a thread holding it can wait for them.
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
// Two flags in one: overlapped is 0x40000000 and no buffering is 0x20000000.
constexpr uint32_t kOverlappedNoBuffering = 0x60000000;
constexpr uint32_t kWriteThrough = 0x80000000;
constexpr uint32_t kInvalidHandle = 0xFFFFFFFF;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPending = 997;

uint32_t LastError(PPCContext& ctx, uint8_t* base) { return rex::Call(ctx, base, GetLastError); }

// Rounds up: 0 bytes give 0 sectors, and one byte more than 3 sectors gives 4.
uint32_t SectorsOf(uint64_t bytes) { return uint32_t((bytes + kPmwSector - 1) / kPmwSector); }

// The shared loop of reads and writes: chunks of at most kPmwFsChunk bytes, each a whole number of
// sectors, with the abort flag checked before each.
void Transfer(PPCContext& ctx, uint8_t* base, uint32_t job, bool write) {
  auto& j = rex::GuestRef<PmwFsTransferJob>(base, job);
  AtomicWord abort(base, job + uint32_t(offsetof(PmwFsTransferJob, abort)));
  uint32_t overlapped = job + uint32_t(offsetof(PmwFsTransferJob, overlapped));
  uint32_t handle = j.handle;
  uint32_t remaining = j.count;
  // Rounds up, so two full chunks and one byte take three turns. A count of 0 takes none and ends
  // with result 0.
  uint32_t chunks = (remaining + kPmwFsChunk - 1) / kPmwFsChunk;
  j.moved = 0;
  j.stopped = 0;
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t got_out = frame.addr();
  for (uint32_t done = 0; done < chunks; ++done) {
    if (abort.load() != 0) {
      // Stopping is not a failure: result still becomes 0, and stopped tells TakeTransfer to use
      // the moved count.
      j.stopped = 1;
      break;
    }
    // Unbuffered access needs whole sectors, so a last piece of one sector and one byte is sent as
    // two. The buffer must have room for the rounded length, and the mask needs a sector size that
    // is a power of two.
    uint32_t chunk = (std::min(remaining, kPmwFsChunk) + kPmwSector - 1) & ~(kPmwSector - 1);
    uint32_t buffer = j.buffer;
    uint32_t ok = rex::Call(ctx, base, write ? WriteFile : ReadFile, handle, buffer, chunk, 0u, overlapped);
    if (!ok) {
      uint32_t code = LastError(ctx, base);
      // Pending is the normal answer of an overlapped call. A read at the end of the file also
      // goes on, to be filled with zeros below.
      bool under_way = code == kErrorIoIncomplete || code == kErrorIoPending || (!write && code == kErrorHandleEof);
      if (!under_way) {
        j.error = code;
        j.result = -1;
        return;
      }
    }
    // Cleared first because the count is used even when the wait ends with end-of-file; a count
    // left unwritten then means nothing was read.
    rex::GuestWrite32(base, got_out, 0);
    // The final 1 makes the call wait for the transfer to end, which lets the next chunk reuse the
    // same overlapped block and event.
    if (!rex::Call(ctx, base, GetOverlappedResult, handle, overlapped, got_out, 1u).u32()) {
      uint32_t code = LastError(ctx, base);
      if (write || code != kErrorHandleEof) {
        j.error = code;
        j.result = -1;
        return;
      }
    }
    // Capped so that chunk - got cannot wrap below zero.
    uint32_t got = std::min(rex::GuestRead32(base, got_out), chunk);
    // What lies past the end of the file reads as zeros.
    if (!write && got < chunk) rex::Call(ctx, base, memset, buffer + got, 0u, chunk - got);
    if (write) rex::Call(ctx, base, SdkFileCacheStatus);
    uint64_t position = j.position + chunk;
    j.position = position;
    j.buffer = buffer + chunk;
    // The rounded chunk can exceed what remains, and a plain subtraction would wrap around.
    remaining -= std::min(remaining, chunk);
    j.moved = j.moved + chunk;
    // The next call takes its file offset from this pair, not from position. At 0x100000800 the
    // low word is 0x800 and the high word 1.
    j.overlapped.offset = uint32_t(position);
    j.overlapped.offset_high = uint32_t(position >> 32);
  }
  j.result = 0;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Runs on a worker, or directly on the opening thread for paths named by the rules.
PPC_FUNC(PmwFsJobOpen) {
  rex::Args a(ctx, base);
  uint32_t job = a.u32(1);
  auto& j = rex::GuestRef<PmwFsOpenJob>(base, job);
  bool write_through = rex::GuestRead32(base, gPmwFsDevice.addr + offsetof(PmwFsDevice, open_option)) == 0;
  uint32_t flags = kOverlappedNoBuffering | (write_through ? kWriteThrough : 0u);
  uint32_t handle =
      rex::Call(ctx, base, CreateFileA, uint32_t(j.path), kGenericRead, kShareReadWrite, 0u, kOpenExisting, flags, 0u);
  if (handle == kInvalidHandle) {
    // Records use 0 for no handle, so the system's invalid value is not passed on.
    j.handle = 0;
    j.error = LastError(ctx, base);
    j.fail = -1;
    return;
  }
  j.handle = handle;
  if (!rex::Call(ctx, base, PmwOsFileSize64, handle, job + uint32_t(offsetof(PmwFsOpenJob, size))).u32()) {
    // Read before CloseHandle, which could replace the thread's last error.
    j.error = LastError(ctx, base);
    rex::Call(ctx, base, CloseHandle, handle);
    j.handle = 0;
    j.fail = -1;
    return;
  }
  j.sectors = SectorsOf(j.size);
  j.fail = 0;
}

// Creates the file when it is missing and keeps the contents of one that exists.
PPC_FUNC(PmwFsJobOpenWrite) {
  rex::Args a(ctx, base);
  uint32_t job = a.u32(1);
  auto& j = rex::GuestRef<PmwFsOpenJob>(base, job);
  uint32_t handle = rex::Call(ctx, base, CreateFileA, uint32_t(j.path), kGenericWrite, kShareReadWrite, 0u, kOpenAlways,
                              kOverlappedNoBuffering, 0u);
  if (handle == kInvalidHandle) {
    j.handle = 0;
    j.error = LastError(ctx, base);
    j.fail = -1;
    return;
  }
  j.handle = handle;
  // Not truncated here: a shorter final length is set later.
  rex::Call(ctx, base, SetFilePointer, handle, 0u, 0u, 0u);
  // The length is reported as zero even for an existing file; PmwFsWrite then raises the record's
  // size as writes go past it.
  j.size = 0;
  j.sectors = 0;
  j.fail = 0;
}

PPC_FUNC(PmwFsJobRead) {
  rex::Args a(ctx, base);
  Transfer(ctx, base, a.u32(1), false);
}

PPC_FUNC(PmwFsJobWrite) {
  rex::Args a(ctx, base);
  Transfer(ctx, base, a.u32(1), true);
}

PPC_FUNC(PmwFsJobSetSize) {
  rex::Args a(ctx, base);
  auto& j = rex::GuestRef<PmwFsSizeJob>(base, a.u32(1));
  uint32_t handle = j.handle;
  uint64_t size = j.new_size;
  // The file ends wherever its pointer stands, so the seek must come first. If it fails,
  // SetEndOfFile is skipped and the error read below belongs to the seek.
  if (rex::Call(ctx, base, PmwOsFileSeek64, handle, size, 0u, 0u).u32() &&
      rex::Call(ctx, base, SetEndOfFile, handle).u32()) {
    rex::Call(ctx, base, SdkFileCacheStatus);
    j.sectors = SectorsOf(size);
    j.fail = 0;
    return;
  }
  j.error = LastError(ctx, base);
  j.fail = -1;
}

PPC_FUNC(PmwFsJobClose) {
  rex::Args a(ctx, base);
  auto& j = rex::GuestRef<PmwFsCloseJob>(base, a.u32(1));
  uint32_t handle = j.handle, time = j.time;
  rex::Call(ctx, base, FlushFileBuffers, handle);
  // The time is a guest address, 0 for none, and sets the last-write time. It follows the flush
  // and needs the handle still open.
  if (time) rex::Call(ctx, base, SetFileTime, handle, 0u, 0u, time);
  rex::Call(ctx, base, CloseHandle, handle);
  rex::Call(ctx, base, SdkFileCacheStatus);
  j.fail = 0;
}

// Leaves done alone: ServeDelete sets it once the worker reports the job finished.
PPC_FUNC(PmwFsJobDelete) {
  rex::Args a(ctx, base);
  auto& r = rex::GuestRef<PmwFsDeleteRequest>(base, a.u32(1));
  if (rex::Call(ctx, base, DeleteFileA, uint32_t(r.path)).u32()) {
    rex::Call(ctx, base, SdkFileCacheStatus);
    r.fail = 0;
    return;
  }
  r.error = LastError(ctx, base);
  r.fail = -1;
}

// Shows the system's disc-read error; the call never returns, so the worker is taken for good.
PPC_FUNC(PmwDiscErrorJob) {
  rex::Args a(ctx, base);
  rex::Call(ctx, base, XShowDirtyDiscErrorUI, a.u32(1));
}
