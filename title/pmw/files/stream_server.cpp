// The stream server: one pass over every stream and file handle, polling the device drivers.
// The step turns a stream's request bytes into device opens, sizes and closes; the read issues
// sector reads into the stream's ring and collects their answers on later passes.
#include <algorithm>

#include "title/pmw/files/stream_internal.h"

namespace quarn::pmw {
namespace {

PmwStreamServerGlobal& Server(uint8_t* base) { return rex::GuestRef<PmwStreamServerGlobal>(base, gPmwStreamServer); }

constexpr int32_t kStatusDone = 1;
constexpr int32_t kStatusError = 3;
// A transfer stopped by a cancel (a close of the stream) before it moved all its sectors.
constexpr int32_t kStatusCancelled = 4;

void CallHook(PPCContext& ctx, uint8_t* base, const PmwCallbackSlot& hook) {
  uint32_t function = hook.function;
  if (function) rex::CallIndirect(ctx, base, function, uint32_t(hook.user));
}

void SetPhase(uint8_t* base, int32_t phase) { Server(base).phase = phase; }

uint32_t RegionAddr(uint32_t stream) { return stream + offsetof(PmwStreamObject, region); }

// Hands the reserved region back to the ring's free side and forgets it.
void ReturnRegion(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  auto& s = StreamAt(base, stream);
  if (s.ring) RingOp(ctx, base, s.ring, kPmwOpGiveBackRegion, 0, RegionAddr(stream));
  s.region = {};
}

// A failed read: final when the driver says so or the retries are used up. Gives true when the
// read may be issued again.
bool RetryAfterError(PPCContext& ctx, uint8_t* base, PmwStreamObject& s) {
  if (rex::Call(ctx, base, PmwDevCanRetry, uint32_t(s.device)).u32() == 0) {
    s.state = kStreamError;
    return false;
  }
  int32_t limit = Server(base).retry_limit;
  if (limit >= 0 && s.retries >= limit) {
    s.state = kStreamError;
    return false;
  }
  if (s.retries < 0x7FFFFFFF) s.retries = s.retries + 1;
  return true;
}

// The end callback runs once the position has reached the length, also when a length set after
// the reads (a loop ending inside the header's sectors) lies behind the position already.
void FireEndCallback(PPCContext& ctx, uint8_t* base, PmwStreamObject& s) {
  uint32_t callback = s.end_callback;
  if (s.position >= s.length && callback) rex::CallIndirect(ctx, base, callback, uint32_t(s.end_argument));
}

// The device has answered a read: its sectors go to the ring's data side, the rest of the
// region back to the free side.
void CommitRead(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  auto& s = StreamAt(base, stream);
  uint32_t bytes = uint32_t(int32_t(s.read_sectors)) * kSectorBytes;
  uint32_t rest = gPmwStreamScratch.addr;
  rex::Call(ctx, base, PmwRingCopy, RegionAddr(stream), bytes, RegionAddr(stream), rest);
  RingOp(ctx, base, s.ring, kPmwOpPutRegion, 1, RegionAddr(stream));
  RingOp(ctx, base, s.ring, kPmwOpGiveBackRegion, 0, rest);
  s.transferred = s.transferred + bytes;
  s.position = s.position + s.read_sectors;
  s.region = {};
  FireEndCallback(ctx, base, s);
  bool at_limit =
      s.read_limit < kNoReadLimit && uint32_t(s.transferred) / kSectorBytes >= uint32_t(int32_t(s.read_limit));
  if (s.position >= s.size_sectors || at_limit) s.state = kStreamFinished;
  s.retries = 0;
}

// The file's size once the device is ready: in sectors from a seek to the end for a non-zero
// open word, else in bytes from the driver or, failing that, by path name.
void SizeStream(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  auto& s = StreamAt(base, stream);
  uint32_t device = s.device;
  int64_t bytes;
  int32_t sectors;
  if (s.open_word != 0) {
    rex::Call(ctx, base, PmwDevSeek, device, 0, 2);
    sectors = rex::Call(ctx, base, PmwDevTell, device).s32();
    bytes = int64_t(sectors) * kSectorBytes;
    rex::Call(ctx, base, PmwDevSeek, device, 0, 0);
  } else {
    bytes = int64_t(rex::Call(ctx, base, PmwDevGetSize, device).u64());
    if (bytes < 0) bytes = rex::Call(ctx, base, PmwDevSizeByName, uint32_t(s.path)).s32();
    sectors = int32_t((bytes + (kSectorBytes - 1)) / kSectorBytes);
  }
  if (s.byte_size == kUnknownBytes) {
    s.byte_size = bytes;
    s.size_sectors = sectors;
  }
  int64_t file_sectors = std::max(0, sectors);
  if (int64_t(s.start_sector) > file_sectors) s.start_sector = uint32_t(file_sectors);
  if (int64_t(s.start_sector) + s.size_sectors > file_sectors) {
    s.size_sectors = int32_t(file_sectors - s.start_sector);
    s.byte_size = int64_t(s.size_sectors) * kSectorBytes;
  }
  rex::Call(ctx, base, PmwStreamSeekSector, stream, 0);
  s.open_requested = 0;
}

// The open request: opens the device, then sizes the file once the device is ready. Gives
// false when the stream failed.
bool ServeOpen(PPCContext& ctx, uint8_t* base, uint32_t stream) {
  auto& s = StreamAt(base, stream);
  if (s.close_requested) return false;
  if (!s.device_open) {
    s.device_open = 1;
    if (!s.device) s.device = rex::Call(ctx, base, PmwDevOpenByName, uint32_t(s.path), uint32_t(s.open_word), 0u).u32();
    if (!s.device) {
      rex::Call(ctx, base, PmwReportError2, Text(kTxtStreamOpenFailed), uint32_t(s.path));
      s.device_open = 0;
      s.state = kStreamError;
      s.open_requested = 0;
      return false;
    }
  }
  if (rex::Call(ctx, base, PmwDevIsReady, uint32_t(s.device)).u32() != 0 && !s.close_requested) {
    SizeStream(ctx, base, stream);
  }
  if (rex::Call(ctx, base, PmwDevStatus, uint32_t(s.device)).s32() == kStatusError) {
    rex::Call(ctx, base, PmwReportError2, Text(kTxtStreamDeviceError), uint32_t(s.path));
    rex::Call(ctx, base, PmwDevClose, uint32_t(s.device));
    s.device = 0;
    s.device_open = 0;
    s.open_requested = 0;
    s.state = kStreamError;
    return false;
  }
  return true;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwStreamServerPollDrivers) {
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwDevServeAll);
}

PPC_FUNC(PmwStreamServerPollRegistry) {
  rex::Call(ctx, base, PmwDeviceServeFiles);
  rex::Call(ctx, base, PmwDevPollAll);
}

PPC_FUNC(PmwStreamServer) {
  LockGuard lock(ctx, base);
  auto& server = Server(base);
  if (server.phase != 0) return;
  SetPhase(base, 1);
  CallHook(ctx, base, server.before);
  SetPhase(base, 3);
  rex::Call(ctx, base, PmwStreamServerPollDrivers);
  SetPhase(base, 4);
  rex::Call(ctx, base, PmwStreamServeAll);
  SetPhase(base, 5);
  rex::Call(ctx, base, PmwFileUpdateAll);
  SetPhase(base, 6);
  rex::Call(ctx, base, PmwStreamServeAll);
  SetPhase(base, 7);
  rex::Call(ctx, base, PmwStreamServerPollDrivers);
  SetPhase(base, 9);
  rex::Call(ctx, base, PmwStreamServerPollRegistry);
  SetPhase(base, 0);
  CallHook(ctx, base, server.after);
}

PPC_FUNC(PmwServeStreams) {
  rex::Call(ctx, base, PmwStreamServer);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwStreamServeAll) {
  LockGuard lock(ctx, base);
  uint32_t guard = gPmwStreamServer.addr + offsetof(PmwStreamServerGlobal, guard);
  if (rex::Call(ctx, base, PmwTestAndSet, guard).u32() == 0) return;
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    uint32_t stream = gPmwStreamPool.addr + i * sizeof(PmwStreamObject);
    if (StreamAt(base, stream).in_use == 1) rex::Call(ctx, base, PmwStreamStep, stream);
  }
  rex::GuestWrite32(base, guard, 0);
}

PPC_FUNC(PmwStreamStep) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  auto& s = StreamAt(base, stream);
  NullHook(ctx, base);
  if (!s.in_flight) {
    if (s.stop_requested) {
      s.stop_requested = 0;
      if (!s.start_requested) s.state = kStreamIdle;
    }
    if (s.close_requested) {
      if (s.device) {
        rex::Call(ctx, base, PmwDevClose, uint32_t(s.device));
        s.device = 0;
      }
      s.close_requested = 0;
      s.device_open = 0;
    }
    if (s.open_requested && !ServeOpen(ctx, base, stream)) return;
    s.start_requested = 0;
  }
  if (s.state == kStreamRunning && s.device_open && !s.open_requested) rex::Call(ctx, base, PmwStreamRead, stream);
  NullHook(ctx, base);
}

PPC_FUNC(PmwStreamRead) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  auto& s = StreamAt(base, stream);
  int32_t status = rex::Call(ctx, base, PmwDevStatus, uint32_t(s.device)).s32();
  if (s.in_flight) {
    if (status != kStatusDone && status != kStatusError && status != kStatusCancelled) return;  // still busy
    s.in_flight = 0;
    if (s.stop_requested || status == kStatusCancelled) {
      // The device was told to cancel: whatever it moved is dropped with the whole region, so
      // nothing is committed that the read may not have filled. The position stays, and a
      // stream that is not closing reads the same sectors again.
      ReturnRegion(ctx, base, stream);
      if (s.stop_requested) return;
    } else if (status == kStatusDone) {
      CommitRead(ctx, base, stream);
    } else {
      ReturnRegion(ctx, base, stream);
      if (!RetryAfterError(ctx, base, s)) return;
    }
  }
  if (s.state == kStreamError || s.in_flight) return;

  s.region = {};
  s.in_flight = 1;
  if (s.hold == 1 || s.stop_requested) {
    s.in_flight = 0;
    return;
  }
  if (s.size_sectors == 0) {
    s.read_sectors = 0;
    s.state = kStreamFinished;
    s.in_flight = 0;
    return;
  }
  uint32_t ring = s.ring;
  if (!ring || rex::GuestRead32(base, ring) == 0) {
    auto& server = rex::GuestRef<PmwStreamServerGlobal>(base, gPmwStreamServer);
    server.refused = server.refused + 1;
    s.in_flight = 0;
    return;
  }
  int32_t filled = s.capacity - RingOp(ctx, base, ring, kPmwOpAvailable, 0).s32();
  if (filled >= s.fill_threshold) {
    s.in_flight = 0;
    return;
  }
  FireEndCallback(ctx, base, s);
  RingOp(ctx, base, ring, kPmwOpTakeRegion, 0, int32_t(s.max_transfer), RegionAddr(stream));
  int32_t n = s.region.length / int32_t(kSectorBytes);
  n = std::min({n, s.length - s.position, s.size_sectors - s.position, int32_t(s.max_sectors)});
  rex::Call(ctx, base, PmwDevSeek, uint32_t(s.device), s.position + int32_t(s.start_sector), 0);
  if (s.read_limit != kNoReadLimit) n = std::min<int32_t>(n, s.read_limit - int32_t(s.transferred / kSectorBytes));
  int32_t got = rex::Call(ctx, base, PmwDevRead, uint32_t(s.device), n, uint32_t(s.region.address)).s32();
  s.read_sectors = got;
  if (got > 0) return;
  ReturnRegion(ctx, base, stream);
  s.in_flight = 0;
  if (rex::Call(ctx, base, PmwDevStatus, uint32_t(s.device)).s32() == kStatusError) RetryAfterError(ctx, base, s);
}
