// Stream objects: one file (or a range of its sectors) read from a device into a ring object.
// Two pools share one table: player streams and file streams. The work is done by the stream
// step (stream_server.cpp); these operations set a stream up and ask it questions.
#include <algorithm>

#include "title/pmw/files/stream_internal.h"

namespace quarn::pmw {
namespace {

// Guest address of a table slot, the handle callers pass back as `stream`. Records are 104 bytes,
// so slot 2 lies 208 bytes past the pool's start. The index is not checked here; the search in
// PmwStreamPoolTake stops at kStreamCount.
uint32_t StreamAddr(uint32_t index) { return gPmwStreamPool.addr + index * sizeof(PmwStreamObject); }

// Rounds up, so a partly filled last sector counts in full: 0 bytes give 0 sectors, 2048 give 1
// and 2049 give 2. The sum is 64-bit, which lets kUnknownBytes come back as exactly
// kUnknownSectors.
int32_t SectorsOf(int64_t bytes) { return int32_t((bytes + (kSectorBytes - 1)) / kSectorBytes); }

int32_t RingAvailable(PPCContext& ctx, uint8_t* base, uint32_t ring, int32_t side) {
  return rex::Call(ctx, base, PmwRingAvailable, ring, side).s32();
}

// The ring's whole capacity becomes the most a read asks of it and the fill it reads up to.
void TakeRing(PPCContext& ctx, uint8_t* base, PmwStreamObject& s, uint32_t ring) {
  s.ring = ring;
  // Both sides of the ring are added: with 3000 on one and 5192 on the other the capacity is 8192.
  // No ring gives 0, and the ring function is not called.
  int32_t capacity = ring ? RingAvailable(ctx, base, ring, 1) + RingAvailable(ctx, base, ring, 0) : 0;
  s.capacity = capacity;
  s.max_transfer = capacity;
  s.fill_threshold = capacity;
}

// Arms a stream for reading. Position, length, ring and device are kept, so a seek made earlier
// still holds.
void ResetStream(PmwStreamObject& s, int32_t limit) {
  s.transferred = 0;
  s.retries = 0;
  // A stream with no sectors has nothing to read and counts as finished from the outset.
  s.state = s.size_sectors != 0 ? kStreamRunning : kStreamFinished;
  s.in_flight = 0;
  s.region = {};
  s.start_requested = 1;
  s.read_limit = limit;
}

// Runs the stream server and the player module until `done` holds.
template <typename Done>
void Pump(PPCContext& ctx, uint8_t* base, Done done) {
  // The condition is tested before the first pass, so a stream that is already settled costs no
  // server call. There is no limit on passes: `done` must be something the server or the players
  // bring about.
  while (!done()) {
    rex::Call(ctx, base, PmwStreamServer);
    rex::Call(ctx, base, PmwPlayersExecute);
  }
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwStreamModuleReset) {
  auto& server = rex::GuestRef<PmwStreamServerGlobal>(base, gPmwStreamServer);
  server.module_count = server.module_count + 1;
  // Only the first reset clears the table. A later one must leave it alone, since its slots may
  // hold live streams.
  if (server.module_count == 1) std::memset(rex::GuestHost(base, gPmwStreamPool), 0, gPmwStreamPool.size);
  rex::Return(ctx, 1);
}

// Fills a slot for a new stream without taking the lock; PmwStreamNew already holds it on the way
// here. Requests, retries, the transfer count and the end callback are not written, so it relies
// on the zeroes left by PmwStreamFree or the first module reset.
PPC_FUNC(PmwStreamInitRecord) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1), ring = a.u32(2), path = a.u32(3), start = a.u32(4);
  int64_t bytes = int64_t(a.u64(5));
  NullHook(ctx, base);
  auto& s = StreamAt(base, stream);
  s.device = 0;
  s.start_sector = start;
  s.byte_size = bytes;
  s.size_sectors = SectorsOf(bytes);
  s.length = s.size_sectors;
  s.path = path;
  TakeRing(ctx, base, s, ring);
  s.in_flight = 0;
  s.position = 0;
  s.state = kStreamIdle;
  s.max_sectors = kFileSectorsPerRead;
  s.read_limit = kNoReadLimit;
  s.hold = 0;
  // From here on PmwStreamPoolTake passes over the slot.
  s.in_use = 1;
  NullHook(ctx, base);
}

// Takes the first free slot in the run that belongs to `kind` and returns its guest address, or 0
// when the run is full. It takes no lock itself; two unlocked callers could be given the same
// slot.
PPC_FUNC(PmwStreamPoolTake) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t kind = a.s32(2);
  auto& config = rex::GuestRef<PmwStreamPoolConfig>(base, gPmwStreamPoolConfig);
  // Kind 255 still draws from the player run, 256 is the first to draw from the file run.
  bool player = kind < kStreamKindFile;
  uint32_t start = player ? config.player_start : config.file_start;
  uint32_t count = player ? config.player_count : config.file_count;
  // The run is cut off at the table's end: a start of 70 with a count of 20 would search slots 70
  // to 79.
  uint32_t end = std::min<uint32_t>(kStreamCount, start + count);
  for (uint32_t i = start; i < end; ++i) {
    uint32_t stream = StreamAddr(i);
    if (StreamAt(base, stream).in_use != 0) continue;
    // Only the ring is known yet. Path, start and size stay 0 until PmwStreamOpen supplies them.
    rex::Call(ctx, base, PmwStreamInitRecord, stream, ring, 0u, 0u, uint64_t(0));
    StreamAt(base, stream).pool = player ? 1 : 0;
    rex::Return(ctx, stream);
    return;
  }
  rex::Return(ctx, 0);
}

// Holds the lock across search and set-up, so that finding a slot and marking it used are one
// step. The slot address left by PmwStreamPoolTake is the result.
PPC_FUNC(PmwStreamNew) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  int32_t kind = a.s32(2);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwStreamPoolTake, ring, kind);
}

// Records what to open and raises a request; no device is opened in this call.
// PmwStreamOpenSettled tells when the request has been dealt with. Length is not touched, so
// PmwStreamSetLength with a negative count belongs after this call.
PPC_FUNC(PmwStreamOpen) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1), path = a.u32(2), open_word = a.u32(3), start = a.u32(4);
  int64_t bytes = int64_t(a.u64(5));
  LockGuard lock(ctx, base);
  NullHook(ctx, base);
  auto& s = StreamAt(base, stream);
  s.start_sector = start;
  s.byte_size = bytes;
  s.size_sectors = SectorsOf(bytes);
  s.path = path;
  s.open_word = open_word;
  s.open_requested = 1;
  NullHook(ctx, base);
}

// PmwStreamResetLimited without a limit.
PPC_FUNC(PmwStreamReset) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  rex::Return(ctx, rex::Call(ctx, base, PmwStreamResetLimited, stream, kNoReadLimit).u32());
}

// Starts reading under a limit, which is stored as given; kNoReadLimit stands for none. The return
// value is 1 even for an empty stream, which goes straight to finished.
PPC_FUNC(PmwStreamResetLimited) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  int32_t limit = a.s32(2);
  LockGuard lock(ctx, base);
  NullHook(ctx, base);
  ResetStream(StreamAt(base, stream), limit);
  NullHook(ctx, base);
  rex::Return(ctx, 1);
}

// Stops the device, then makes the stream idle at once unless a read is still in flight. The
// caller may therefore see it running for a while after the call; PmwStreamDrain waits that out.
PPC_FUNC(PmwStreamClose) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  NullHook(ctx, base);
  auto& s = StreamAt(base, stream);
  if (s.device) rex::Call(ctx, base, PmwDevStop, uint32_t(s.device));
  if (s.state == kStreamRunning && s.in_flight) {
    // The read in flight is answered first; the step then makes the stream idle.
    s.stop_requested = 1;
    // Drops a start that has not been acted on, so it cannot follow the stop.
    s.start_requested = 0;
  } else {
    s.state = kStreamIdle;
  }
  NullHook(ctx, base);
}

// Closes the stream and runs the servers until it is idle and its region is empty. The lock stays
// held throughout, and the calls inside take it again, so it must allow nesting.
PPC_FUNC(PmwStreamDrain) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwStreamClose, stream);
  auto& s = StreamAt(base, stream);
  // Idle alone is not enough, as PmwStreamClose can set it while the region is still recorded. `s`
  // refers to guest memory, so each test sees what the server has changed.
  Pump(ctx, base, [&] { return s.state == kStreamIdle && s.region.address == 0 && s.region.length == 0; });
}

// Asks for the device to be closed and runs one step to get that going. It does not wait for the
// close; PmwStreamShutdown does.
PPC_FUNC(PmwStreamFlush) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  NullHook(ctx, base);
  rex::Call(ctx, base, PmwStreamClose, stream);
  auto& s = StreamAt(base, stream);
  if (s.device_open) s.close_requested = 1;
  // A pending open is withdrawn, otherwise the step could open a device for a stream being closed.
  s.open_requested = 0;
  rex::Call(ctx, base, PmwStreamStep, stream);
  NullHook(ctx, base);
}

// Brings a stream to rest: reads are drained first, so that the device is not asked to close under
// a read, then the close is requested and pumped until it is done.
PPC_FUNC(PmwStreamShutdown) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwStreamDrain, stream);
  rex::Call(ctx, base, PmwStreamFlush, stream);
  rex::Call(ctx, base, PmwStreamStep, stream);
  auto& s = StreamAt(base, stream);
  Pump(ctx, base, [&] { return s.device_open == 0 && s.close_requested == 0; });
}

// Shuts the stream down and gives its slot back. A null stream is ignored before the lock is
// taken.
PPC_FUNC(PmwStreamFree) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  if (!stream) return;
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwStreamShutdown, stream);
  // Zeroing clears `in_use`, which frees the slot, so it must come after the shutdown has finished
  // with the record.
  StreamAt(base, stream) = {};
}

// Replaces the ring and resets both transfer settings to its capacity, so PmwStreamSetTransfer
// must be called after this. Ring 0 leaves all three at 0.
PPC_FUNC(PmwStreamAttachRing) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1), ring = a.u32(2);
  LockGuard lock(ctx, base);
  TakeRing(ctx, base, StreamAt(base, stream), ring);
  NullHook(ctx, base);
}

// The fill level comes before the largest transfer in the arguments. Neither is compared with the
// ring's capacity.
PPC_FUNC(PmwStreamSetTransfer) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  int32_t fill = a.s32(2), largest = a.s32(3);
  LockGuard lock(ctx, base);
  auto& s = StreamAt(base, stream);
  s.fill_threshold = fill;
  s.max_transfer = largest;
  rex::Return(ctx, 1);
}

PPC_FUNC(PmwStreamSetMaxSectors) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  int32_t sectors = a.s32(2);
  LockGuard lock(ctx, base);
  StreamAt(base, stream).max_sectors = sectors;
  rex::Return(ctx, 1);
}

// A negative count means the whole file as its size stands now; a later PmwStreamOpen does not
// update it.
PPC_FUNC(PmwStreamSetLength) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  int32_t sectors = a.s32(2);
  LockGuard lock(ctx, base);
  auto& s = StreamAt(base, stream);
  s.length = sectors < 0 ? int32_t(s.size_sectors) : sectors;
}

// Function and argument change under one lock, so a reader that holds it sees a matching pair.
PPC_FUNC(PmwStreamSetEndCallback) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1), function = a.u32(2), argument = a.u32(3);
  LockGuard lock(ctx, base);
  auto& s = StreamAt(base, stream);
  s.end_callback = function;
  s.end_argument = argument;
}

PPC_FUNC(PmwStreamSetHold) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1), hold = a.u32(2);
  LockGuard lock(ctx, base);
  StreamAt(base, stream).hold = uint8_t(hold);
}

// Moves the position, no further than the end, and returns where it landed: sector 15 of a
// 10-sector file gives 10.
PPC_FUNC(PmwStreamSeekSector) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  int32_t sector = a.s32(2);
  LockGuard lock(ctx, base);
  auto& s = StreamAt(base, stream);
  s.position = std::min<int32_t>(sector, s.size_sectors);
  rex::ReturnS(ctx, s.position);
}

PPC_FUNC(PmwStreamGetState) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  rex::ReturnS(ctx, StreamAt(base, stream).state);
}

// Reports 0 while the stream has no device, even if a seek has already stored another position.
PPC_FUNC(PmwStreamGetPosition) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  auto& s = StreamAt(base, stream);
  rex::ReturnS(ctx, s.device ? int32_t(s.position) : 0);
}

// Returned as 64 bits, since kUnknownBytes does not fit in 32.
PPC_FUNC(PmwStreamGetByteSize) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  Return64(ctx, StreamAt(base, stream).byte_size);
}

PPC_FUNC(PmwStreamGetSectorCount) {
  rex::Args a(ctx, base);
  uint32_t stream = a.u32(1);
  LockGuard lock(ctx, base);
  rex::ReturnS(ctx, StreamAt(base, stream).size_sectors);
}

// A requested close also counts as settled, so a caller waiting for the open is not kept waiting
// on a stream that is going away. Reads the flags without the lock.
PPC_FUNC(PmwStreamOpenSettled) {
  rex::Args a(ctx, base);
  auto& s = StreamAt(base, a.u32(1));
  bool settled = s.close_requested != 0 || (s.open_requested == 0 && s.device_open != 0);
  rex::Return(ctx, settled ? 1 : 0);
}

// True from the open request until the device is closed, which covers the gap before `device_open`
// is set.
PPC_FUNC(PmwStreamDeviceBusy) {
  rex::Args a(ctx, base);
  auto& s = StreamAt(base, a.u32(1));
  rex::Return(ctx, s.open_requested != 0 || s.device_open != 0 ? 1 : 0);
}
