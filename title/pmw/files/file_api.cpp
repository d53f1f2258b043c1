// The public file interface: 16 handles, each over a file-pool stream, reading whole sectors
// straight into the caller's buffer through a ring object laid over it.
#include <algorithm>

#include "title/pmw/files/stream_internal.h"

namespace quarn::pmw {
namespace {

// Fills the words a trace call does not use. It equals what PmwFileModuleReset leaves in unused
// entries, where every byte is 0xFF.
constexpr uint32_t kNone = 0xFFFFFFFF;

// A file handle is the guest address of its record, so the functions below turn it into a record
// directly, without a table lookup.
uint32_t HandleAddr(uint32_t index) { return gPmwFileHandles.addr + index * sizeof(PmwFileHandle); }

PmwFileModule& Module(uint8_t* base) { return rex::GuestRef<PmwFileModule>(base, gPmwFileModule); }

// Phase 0 marks the start of an operation and phase 1 its end. Early returns skip the second call,
// so a start without an end can be normal.
void Trace(PPCContext& ctx, uint8_t* base, PmwFileTraceOp op, uint32_t phase, uint32_t w0, uint32_t w1 = kNone,
           uint32_t w2 = kNone) {
  rex::Call(ctx, base, PmwFileTrace, uint32_t(op), phase, w0, w1, w2);
}

int32_t StreamState(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  return rex::Call(ctx, base, PmwStreamGetState, stream).s32();
}
int32_t StreamPosition(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  return rex::Call(ctx, base, PmwStreamGetPosition, stream).s32();
}
bool OpenSettled(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  return rex::Call(ctx, base, PmwStreamOpenSettled, stream).u32() != 0;
}
bool DeviceBusy(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  return rex::Call(ctx, base, PmwStreamDeviceBusy, stream).u32() != 0;
}

void ReleaseRing(PPCContext& ctx, uint8_t* base, uint32_t handle) { rex::Call(ctx, base, PmwFileReleaseRing, handle); }

// The debug hand-off of a read's buffer; the routine it goes to does nothing.
void DebugHook(PPCContext& ctx, uint8_t* base, const PmwFileHandle& h) {
  if (Module(base).debug_flag == 1) rex::Call(ctx, base, PmwNullHook, uint32_t(h.buffer), uint32_t(h.byte_count));
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwFileModuleReset) {
  // This pointer is written on every call; the tables below are cleared on the first call only, so
  // a repeated reset leaves open files alone.
  rex::GuestWrite32(base, gPmwIdentText.addr + 4, Text(kTxtFileModuleIdent));
  auto& m = Module(base);
  if (m.reset_count == 0) {
    std::memset(rex::GuestHost(base, gPmwFileHandles), 0, gPmwFileHandles.size);
    std::memset(rex::GuestHost(base, gPmwDirectories), 0, gPmwDirectories.size);
    auto& trace = rex::GuestRef<PmwFileTraceRing>(base, gPmwFileTrace);
    std::memset(trace.entries, 0xFF, sizeof(trace.entries));
    trace.next = 0;
    for (auto& s : trace.sequence) s = 0;
    m.debug_flag = 0;
    auto& load = rex::GuestRef<PmwDirLoad>(base, gPmwDirLoad);
    load.handle = 0;
    load.stored = 0;
    load.id = -1;
    load.state = 1;
  }
  m.reset_count = m.reset_count + 1;
}

PPC_FUNC(PmwFileTrace) {
  rex::Args a(ctx, base);
  uint32_t op = a.u32(1), phase = a.u32(2), w0 = a.u32(3), w1 = a.u32(4), w2 = a.u32(5);
  auto& trace = rex::GuestRef<PmwFileTraceRing>(base, gPmwFileTrace);
  uint32_t at = trace.next % 16;
  // The stored index may be 16; it is reduced when next read. After slot 15 the value is 16, and
  // 16 % 16 leads back to slot 0.
  trace.next = at + 1;
  auto& seq = trace.sequence[op % 16];
  // Only a start raises the operation's counter, so the matching end record carries the same
  // number, provided no other start of that operation came between.
  if (phase == 0) seq = uint16_t(seq + 1);
  auto& e = trace.entries[at];
  e.op = uint8_t(op);
  e.phase = uint8_t(phase);
  e.sequence = seq;
  e.words[0] = w0;
  e.words[1] = w1;
  e.words[2] = w2;
}

// Finds a free record but does not mark it. PmwFileHandleCreate sets in_use later, so the two
// steps must run under one lock, which PmwFileOpen holds.
PPC_FUNC(PmwFileHandleTake) {
  for (uint32_t i = 0; i < kFileHandleCount; ++i) {
    if (HandleAt(base, HandleAddr(i)).in_use == 0) {
      rex::Return(ctx, HandleAddr(i));
      return;
    }
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwFileHandleCreate) {
  uint32_t handle = rex::Call(ctx, base, PmwFileHandleTake);
  if (!handle) {
    Report(ctx, base, kTxtFileNoHandle);
    rex::Return(ctx, 0);
    return;
  }
  // The stream is obtained before the record is touched, so a failure here leaves the record free
  // with nothing to undo.
  uint32_t stream = rex::Call(ctx, base, PmwStreamNew, 0u, kStreamKindFile);
  if (!stream) {
    Report(ctx, base, kTxtFileNoStream);
    rex::Return(ctx, 0);
    return;
  }
  auto& h = HandleAt(base, handle);
  h = {};
  h.stream = stream;
  h.state = kStreamIdle;
  h.sectors_per_read = kFileSectorsPerRead;
  // From here PmwFileHandleTake passes the record over and PmwFileUpdateAll includes it, which is
  // why its stream is already in place.
  h.in_use = 1;
  rex::Return(ctx, handle);
}

PPC_FUNC(PmwFileHandleOpen) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), name = a.u32(2), open_word = a.u32(3);
  if (!name) {
    Report(ctx, base, kTxtFileOpenNullName);
    rex::ReturnS(ctx, -1);
    return;
  }
  auto& h = HandleAt(base, handle);
  h.open_word = open_word;
  h.position = 0;
  // The size stays unknown until PmwFileSizeCore works it out; reads and updates test for this
  // marker.
  h.size = kUnknownSectors;
  rex::Call(ctx, base, PmwStreamOpen, uint32_t(h.stream), name, open_word, 0u, kUnknownBytes);
  rex::Return(ctx, 0);
}

// The handle comes back without waiting for the open to finish. A failed open shows up later as an
// error state, so callers poll PmwFileIsOpen and PmwFileGetState or use PmwFileOpenWait.
PPC_FUNC(PmwFileOpen) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), open_word = a.u32(2);
  LockGuard lock(ctx, base);
  if (!name) {
    Report(ctx, base, kTxtFileOpenNullName);
    rex::Return(ctx, 0);
    return;
  }
  Trace(ctx, base, kTraceOpen, 0, name, open_word);
  uint32_t handle = rex::Call(ctx, base, PmwFileHandleCreate);
  if (handle) rex::Call(ctx, base, PmwFileHandleOpen, handle, name, open_word);
  Trace(ctx, base, kTraceOpen, 1, name, open_word);
  rex::Return(ctx, handle);
}

PPC_FUNC(PmwFileOpenWait) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), open_word = a.u32(2);
  uint32_t handle = rex::Call(ctx, base, PmwFileOpen, name, open_word);
  // A null handle skips the loop and is returned as 0.
  while (handle) {
    rex::Call(ctx, base, PmwExecuteServers);
    ServeStreamsForWait(ctx, base);
    // The error state is tested before PmwFileIsOpen, so a handle already in error is released and
    // not returned as open.
    if (rex::Call(ctx, base, PmwFileGetState, handle).s32() == kStreamError) {
      // The lock is taken for the release alone; PmwFileGetState and PmwFileIsOpen take it
      // themselves.
      LockGuard lock(ctx, base);
      rex::Call(ctx, base, PmwFileHandleRelease, handle);
      handle = 0;
      break;
    }
    if (rex::Call(ctx, base, PmwFileIsOpen, handle).u32() != 0) break;
    WaitPoll(ctx, base);
  }
  rex::Return(ctx, handle);
}

PPC_FUNC(PmwFileIsOpen) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  LockGuard lock(ctx, base);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, OpenSettled(ctx, base, HandleAt(base, handle).stream) ? 1 : 0);
}

PPC_FUNC(PmwFileRead) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), n = a.u32(2), buffer = a.u32(3);
  LockGuard lock(ctx, base);
  // A null buffer passes this test, since 0 is a multiple of 4, and is refused in PmwFileReadCore.
  if (buffer % 4 != 0) {
    Report(ctx, base, kTxtFileReadUnaligned);
    rex::ReturnS(ctx, -3);
    return;
  }
  rex::Call(ctx, base, PmwFileReadCore, handle, n, buffer);
}

// Returns the number of sectors started, 0 when a read is already running or none are left, -1
// when the file did not open or still holds a ring, -2 when no ring is free, and -3 for bad
// arguments. The caller must leave the buffer alone until the read ends.
PPC_FUNC(PmwFileReadCore) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), buffer = a.u32(3);
  int32_t n = a.s32(2);
  Trace(ctx, base, kTraceRead, 0, handle, uint32_t(n), buffer);
  // kTextCount stands for "no error".
  TextId bad = kTextCount;
  if (!handle) {
    bad = kTxtFileNullHandle;
  } else if (n < 0) {
    bad = kTxtFileReadNegative;
  } else if (uint32_t(n) >= kMaxReadSectors) {
    // The limit itself is refused: the largest accepted count is kMaxReadSectors - 1.
    bad = kTxtFileReadTooMany;
  } else if (!buffer) {
    bad = kTxtFileReadNullBuffer;
  }
  if (bad != kTextCount) {
    Report(ctx, base, bad);
    rex::ReturnS(ctx, -3);
    return;
  }
  auto& h = HandleAt(base, handle);
  if (h.state == kStreamRunning) {
    rex::Return(ctx, 0);
    return;
  }
  uint32_t stream = h.stream;
  // A device that is no longer busy with an open still unsettled means the open failed. While it
  // is busy the read is let through and starts before the file's size is known.
  if (!DeviceBusy(ctx, base, stream) && !OpenSettled(ctx, base, stream)) {
    h.state = kStreamError;
    rex::ReturnS(ctx, -1);
    return;
  }
  if (h.ring) {
    Report(ctx, base, kTxtFileRingHeld);
    rex::ReturnS(ctx, -1);
    return;
  }
  uint32_t ring = rex::Call(ctx, base, PmwRingTake, buffer, n * int32_t(kSectorBytes), 0);
  if (!ring) {
    rex::ReturnS(ctx, -2);
    return;
  }
  h.buffer = buffer;
  h.byte_count = uint32_t(n) * kSectorBytes;
  h.ring = ring;
  DebugHook(ctx, base, h);
  int32_t r = rex::Call(ctx, base, PmwFileStartRead, handle, n, ring).s32();
  // Nothing was started, so the handle is not running and no later update would release this ring;
  // it has to go back here.
  if (r <= 0) {
    h.ring = 0;
    RingOp(ctx, base, ring, kPmwOpRelease);
  }
  // PmwFileReleaseRing does nothing while this field is nonzero, so clearing it lets the ring be
  // given back when the read ends.
  h.reserved = 0;
  Trace(ctx, base, kTraceRead, 1, handle, uint32_t(n), buffer);
  rex::ReturnS(ctx, r);
}

PPC_FUNC(PmwFileStartRead) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), ring = a.u32(3);
  int32_t n = a.s32(2);
  auto& h = HandleAt(base, handle);
  uint32_t stream = h.stream;
  // A stream still busy with earlier work is drained before it is given a new ring and position.
  if (StreamState(ctx, base, stream) != kStreamIdle) rex::Call(ctx, base, PmwStreamDrain, stream);
  h.read_start = h.position + int32_t(h.base_sector);
  // With size 100, position 96 and n 8, the count is 4. While the size is unknown its marker
  // stands in for it, and PmwFileHandleUpdate checks for the end of the file later.
  int32_t count = std::min<int32_t>(n, h.size - h.position);
  h.read_sectors = count;
  h.done_sectors = 0;
  if (count != 0) {
    rex::Call(ctx, base, PmwStreamSetLength, stream, -1);
    rex::Call(ctx, base, PmwStreamAttachRing, stream, ring);
    rex::Call(ctx, base, PmwStreamSetMaxSectors, stream, int32_t(h.sectors_per_read));
    h.stop = 0;
    h.state = kStreamRunning;
    rex::Call(ctx, base, PmwStreamSetHold, stream, 0u);
    rex::Call(ctx, base, PmwStreamSeekSector, stream, int32_t(h.position));
    rex::Call(ctx, base, PmwStreamResetLimited, stream, count);
  } else {
    // With no sectors left the handle goes straight to finished and the stream never gets the
    // ring, so the caller may release it at once.
    h.state = kStreamFinished;
  }
  // Running the server here lets the new request begin without waiting for the next regular pass.
  rex::Call(ctx, base, PmwStreamServer);
  rex::ReturnS(ctx, count);
}

// The handle owns its ring from PmwFileReadCore until this call. A second call finds no ring and
// returns, so the paths that end a read may each call it.
PPC_FUNC(PmwFileReleaseRing) {
  rex::Args a(ctx, base);
  auto& h = HandleAt(base, a.u32(1));
  uint32_t ring = h.ring;
  if (h.reserved != 0 || !ring) return;
  DebugHook(ctx, base, h);
  h.ring = 0;
  RingOp(ctx, base, ring, kPmwOpRelease);
}

// Copies the stream's progress into the handle. A stream error overrides whatever state the handle
// had and gives the ring back.
PPC_FUNC(PmwFileHandleUpdate) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto& h = HandleAt(base, handle);
  uint32_t stream = h.stream;
  int32_t state = StreamState(ctx, base, stream);
  if (state == kStreamError) {
    ReleaseRing(ctx, base, handle);
    h.state = kStreamError;
    return;
  }
  if (h.state == kStreamRunning) {
    // This covers a read started before the size was known. In a file of 10 sectors a read from
    // sector 10 finishes here, with done_sectors still 0 from PmwFileStartRead.
    if (h.size == kUnknownSectors && OpenSettled(ctx, base, stream) &&
        rex::Call(ctx, base, PmwStreamGetSectorCount, stream).s32() <= h.read_start) {
      // The read lies past the end of the file.
      h.state = kStreamFinished;
      ReleaseRing(ctx, base, handle);
      return;
    }
    h.state = int8_t(state);
    int32_t at = StreamPosition(ctx, base, stream);
    // The position still marks where the read began, so the difference is its progress: begun at
    // 20 and now at 28 gives 8. It must be taken before the position moves on below.
    h.done_sectors = at - h.position;
    if (state == kStreamFinished || state == kStreamError) {
      h.position = at;
      ReleaseRing(ctx, base, handle);
    }
  }
  if (h.stop == 1 && state == kStreamIdle) {
    // A stop records how far the read got but leaves the position at its start, whereas a finished
    // read moves it.
    h.done_sectors = StreamPosition(ctx, base, stream) - h.position;
    ReleaseRing(ctx, base, handle);
    h.stop = 0;
    h.state = kStreamIdle;
  }
}

PPC_FUNC(PmwFileUpdateAll) {
  for (uint32_t i = 0; i < kFileHandleCount; ++i) {
    if (HandleAt(base, HandleAddr(i)).in_use) rex::Call(ctx, base, PmwFileHandleUpdate, HandleAddr(i));
  }
}

// Returns the position, which a stop does not change: a read begun at 20 and stopped at 24 leaves
// done_sectors 4 and returns 20, so the next read starts at 20 again.
PPC_FUNC(PmwFileStopRead) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  Trace(ctx, base, kTraceStop, 0, handle);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    rex::ReturnS(ctx, -3);
    return;
  }
  auto& h = HandleAt(base, handle);
  if (h.state == kStreamIdle || h.state == kStreamFinished) {
    h.state = kStreamIdle;
    rex::ReturnS(ctx, h.position);
    return;
  }
  uint32_t stream = h.stream;
  if (!stream) {
    Report(ctx, base, kTxtFileNoStreamToStop);
    rex::ReturnS(ctx, -1);
    return;
  }
  // The stream must be drained before its ring is released, because the ring lies over the
  // caller's buffer and the stream may still be filling it.
  rex::Call(ctx, base, PmwStreamDrain, stream);
  h.done_sectors = StreamPosition(ctx, base, stream) - h.position;
  ReleaseRing(ctx, base, handle);
  h.state = kStreamIdle;
  Trace(ctx, base, kTraceStop, 1, handle);
  rex::ReturnS(ctx, h.position);
}

PPC_FUNC(PmwFileWaitOpen) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    return;
  }
  uint32_t stream = HandleAt(base, handle).stream;
  // Leaves the loop when the open has settled or the device is no longer busy, so a failed open
  // ends the wait too. The stream server is run inside because this loop may be all that moves the
  // open along.
  while (!OpenSettled(ctx, base, stream) && DeviceBusy(ctx, base, stream)) {
    rex::Call(ctx, base, PmwStreamServer);
    rex::Call(ctx, base, PmwPlayersExecute);
  }
}

PPC_FUNC(PmwFileSizeCore) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    rex::ReturnS(ctx, -3);
    return;
  }
  auto& h = HandleAt(base, handle);
  if (h.size != kUnknownSectors) {
    rex::ReturnS(ctx, h.size);
    return;
  }
  // Only the first request waits for the open; later ones return the stored size.
  rex::Call(ctx, base, PmwFileWaitOpen, handle);
  int64_t bytes = int64_t(rex::Call(ctx, base, PmwStreamGetByteSize, uint32_t(h.stream)).u64());
  // Rounds up, so a last partial sector counts: kSectorBytes + 1 bytes make 2 sectors, and 0 bytes
  // make 0.
  int64_t sectors = (bytes + (kSectorBytes - 1)) / kSectorBytes;
  h.size = int32_t(sectors);
  rex::ReturnS(ctx, sectors >= kUnknownSectors ? -1 : int32_t(sectors));
}

PPC_FUNC(PmwFileGetSize) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwFileSizeCore, handle);
}

PPC_FUNC(PmwFileGetState) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  // The server runs on each query, before the lock is taken, so a caller that only polls the state
  // still moves its read forward.
  rex::Call(ctx, base, PmwStreamServer);
  LockGuard lock(ctx, base);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    rex::ReturnS(ctx, -3);
    return;
  }
  rex::ReturnS(ctx, HandleAt(base, handle).state);
}

PPC_FUNC(PmwFileSeek) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  int32_t offset = a.s32(2), origin = a.s32(3);
  LockGuard lock(ctx, base);
  if (!handle) {
    Report(ctx, base, kTxtFileNullHandle);
    rex::ReturnS(ctx, -3);
    return;
  }
  Trace(ctx, base, kTraceSeek, 0, handle, uint32_t(offset), uint32_t(origin));
  auto& h = HandleAt(base, handle);
  // The size is needed for origin 2 and for the clamp, so the first seek after an open may wait
  // for that open to settle.
  if (h.size == kUnknownSectors) rex::Call(ctx, base, PmwFileSizeCore, handle);
  // Stopping comes before the target is worked out. The position is then the start of the stopped
  // read, and origin 1 counts from there.
  if (h.state == kStreamRunning) rex::Call(ctx, base, PmwFileStopRead, handle);
  int64_t at;
  switch (origin) {
    case 0: at = offset; break;
    case 1: at = int64_t(h.position) + offset; break;
    case 2: at = int64_t(h.size) + offset; break;
    default:
      Report(ctx, base, kTxtFileSeekOrigin);
      rex::ReturnS(ctx, -3);
      return;
  }
  // Offsets are in sectors. With size 100, origin 2 and offset -10 lead to 90, and offset 5 is
  // held to 100. The sums are 64-bit so they cannot wrap, and the inner max keeps the upper bound
  // from falling below 0.
  h.position = int32_t(std::clamp<int64_t>(at, 0, std::max<int32_t>(0, h.size)));
  Trace(ctx, base, kTraceSeek, 1, handle, uint32_t(offset), uint32_t(origin));
  rex::ReturnS(ctx, h.position);
}

// Expects the lock to be held, as PmwFileClose and PmwFileOpenWait do. It can block, since it
// waits for an unfinished open and stops a running read before the stream goes away.
PPC_FUNC(PmwFileHandleRelease) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  Trace(ctx, base, kTraceRelease, 0, handle);
  if (!handle) return;
  rex::Call(ctx, base, PmwFileWaitOpen, handle);
  auto& h = HandleAt(base, handle);
  if (h.state == kStreamRunning) rex::Call(ctx, base, PmwFileStopRead, handle);
  uint32_t stream = h.stream;
  if (stream) {
    // The record lets go of the stream before the shutdown, so PmwFileUpdateAll does not touch a
    // stream that is being freed.
    h.in_use = 0;
    h.stream = 0;
    rex::Call(ctx, base, PmwStreamShutdown, stream);
    rex::Call(ctx, base, PmwStreamFree, stream);
  }
  // A ring still held would be lost to its pool with the record.
  ReleaseRing(ctx, base, handle);
  h = {};
  Trace(ctx, base, kTraceRelease, 1, handle);
}

// A null handle is accepted: the release traces the call and returns without a report.
PPC_FUNC(PmwFileClose) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwFileHandleRelease, handle);
}
