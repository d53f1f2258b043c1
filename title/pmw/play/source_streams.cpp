// Source streams: a player's queue of file requests, played one after another through the
// player's stream; their pool, their error report and the pass the player server runs.
#include <cstring>

#include "title/pmw/files/stream_internal.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/source_internal.h"

namespace quarn::pmw {
namespace {

PmwSourceStream& Rec(uint8_t* base, uint32_t addr) { return rex::GuestRef<PmwSourceStream>(base, addr); }

// The records lie back to back at 568 bytes each, so record 2 starts 1136 bytes into the pool.
uint32_t RecordAt(uint32_t i) { return gPmwSourceStreams.addr + i * uint32_t(sizeof(PmwSourceStream)); }

// The cast to unsigned keeps the index within 0 to 15 whatever head holds. With count at 0 the
// entry is a leftover, so callers have to check the count as well.
PmwSourceRequest& Current(PmwSourceStream& r) { return r.queue[uint32_t(int32_t(r.head)) % kSourceStreamQueue]; }

// Adds up the bytes before the terminator: "ab" gives 97 + 98 = 195. The sum is stored when a
// request is queued and compared when it starts, which shows whether the caller's name buffer has
// changed in between.
uint32_t NameSum(uint8_t* base, uint32_t name) {
  uint32_t sum = 0;
  for (const uint8_t* p = rex::GuestHost(base, name); *p; ++p) sum += *p;
  return sum;
}

void StreamError(PPCContext& ctx, uint8_t* base, TextId id) { rex::Call(ctx, base, PmwSourceStreamError, Text(id)); }

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwSourceStreamPoolInit) {
  // Only the first call clears the pool. Later calls just raise the count, so records already
  // handed out survive.
  if (rex::GuestRead32(base, gPmwSourceStreamInitCount) == 0) {
    rex::Call(ctx, base, PmwInitLock);
    std::memset(rex::GuestHost(base, gPmwSourceStreams), 0, gPmwSourceStreams.size);
    rex::Call(ctx, base, PmwSourceStreamSetErrorRoutine, 0u, 0u);
  }
  rex::GuestWrite32(base, gPmwSourceStreamInitCount, rex::GuestRead32(base, gPmwSourceStreamInitCount) + 1);
}

PPC_FUNC(PmwSourceStreamSetErrorRoutine) {
  rex::Args a(ctx, base);
  uint32_t routine = a.u32(1), user = a.u32(2);
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwSourceStreamErrorRoutine);
  slot.function = routine;
  // With no routine the user word is dropped too, so the slot never keeps an argument without a
  // function.
  slot.user = routine ? user : 0u;
}

PPC_FUNC(PmwSourceStreamError) {
  rex::Args a(ctx, base);
  uint32_t format = a.u32(1);
  {
    // The frame lives only in this block, so it is released before the error routine runs.
    std::optional<rex::GuestStackFrame> frame;
    uint32_t va = BuildVaList(ctx, base, a, frame, 2);
    // The text is formatted even when no routine is set. The buffer is shared and the next error
    // overwrites it, so a routine that wants to keep the text has to copy it.
    rex::Call(ctx, base, PmwFormatV, gPmwSourceStreamErrorText.addr, kSourceStreamErrorTextSize, format, va);
  }
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwSourceStreamErrorRoutine);
  if (uint32_t routine = slot.function) {
    rex::CallIndirect(ctx, base, routine, uint32_t(slot.user), gPmwSourceStreamErrorText.addr);
  }
}

PPC_FUNC(PmwSourceGuardCall) {
  // PmwSourceStreamServeAll takes the lock again, as PmwSourceStreamStop and
  // PmwSourceStreamClearQueue do between them, so the lock has to allow nested entry by one
  // thread.
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwSourceStreamServeAll);
}

PPC_FUNC(PmwSourceStreamCreate) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  // PmwSourceStreamInit takes no lock itself. Holding it here keeps two callers from claiming the
  // same free record.
  LockGuard lock(ctx, base);
  rex::Return(ctx, rex::Call(ctx, base, PmwSourceStreamInit, ring).u32());
}

PPC_FUNC(PmwSourceStreamInit) {
  rex::Args a(ctx, base);
  uint32_t ring = a.u32(1);
  if (!ring) {
    StreamError(ctx, base, kTxtSrcStreamNullRing);
    return rex::Return(ctx, 0u);
  }
  uint32_t rec = 0;
  for (uint32_t i = 0; i < kSourceStreamCount && !rec; ++i) {
    if (Rec(base, RecordAt(i)).in_use == 0) rec = RecordAt(i);
  }
  if (!rec) {
    StreamError(ctx, base, kTxtSrcStreamPoolFull);
    return rex::Return(ctx, 0u);
  }
  auto& r = Rec(base, rec);
  std::memset(&r, 0, sizeof(r));
  r.ring = ring;
  r.state = kSourceStreamIdle;
  // Both sides are added, so the capacity comes out right even if the ring already holds data.
  int32_t capacity =
      rex::Call(ctx, base, PmwRingAvailable, ring, 1).s32() + rex::Call(ctx, base, PmwRingAvailable, ring, 0).s32();
  r.capacity = capacity;
  // The product is formed in 64 bits so that a large capacity cannot overflow. A capacity of 65536
  // gives 52428.
  r.high_water = int32_t(int64_t(capacity) * 8 / 10);
  r.in_use = 1;
  rex::Return(ctx, rec);
}

PPC_FUNC(PmwSourceStreamSetStream) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1), stream = a.u32(2);
  LockGuard lock(ctx, base);
  if (!rec) return StreamError(ctx, base, kTxtSrcStreamNullRecord);
  Rec(base, rec).stream = stream;
}

PPC_FUNC(PmwSourceStreamQueue) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1), name = a.u32(2), open_word = a.u32(3), start = a.u32(4), length = a.u32(5);
  LockGuard lock(ctx, base);
  rex::ReturnS(ctx, rex::Call(ctx, base, PmwSourceStreamQueueCore, rec, name, open_word, start, length).s32());
}

PPC_FUNC(PmwSourceStreamQueueCore) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1), name = a.u32(2), open_word = a.u32(3), start = a.u32(4);
  int32_t length = a.s32(5);
  if (!rec) {
    StreamError(ctx, base, kTxtSrcStreamNullRecord);
    return rex::ReturnS(ctx, -1);
  }
  auto& r = Rec(base, rec);
  // A full queue is an ordinary refusal: it gives -1 without an error report, unlike a null record
  // or name.
  if (int32_t(r.count) >= int32_t(kSourceStreamQueue)) return rex::ReturnS(ctx, -1);
  if (!name) {
    StreamError(ctx, base, kTxtSrcStreamNullName);
    return rex::ReturnS(ctx, -1);
  }
  uint32_t tail = uint32_t(int32_t(r.tail)) % kSourceStreamQueue;
  // The newest entry sits just before the tail. In a fresh record that is entry 15, whose id is 0,
  // so the first request gets id 1.
  int32_t last = r.queue[(tail + kSourceStreamQueue - 1) % kSourceStreamQueue].id;
  // Ids wrap from 0x7FFFFFFF to 0, which keeps them apart from the failure value -1.
  int32_t id = last == 0x7FFFFFFF ? 0 : last + 1;
  auto& e = r.queue[tail];
  e.id = id;
  // Only the address is stored, so the caller has to keep the string unchanged until the request
  // has started, and for as long as the request repeats.
  e.name = name;
  e.name_sum = NameSum(base, name);
  e.open_word = open_word;
  e.start_sector = start;
  e.length_sectors = length;
  e.state = kRequestNew;
  e.progress = 0;
  r.count = r.count + 1;
  r.tail = int32_t((tail + 1) % kSourceStreamQueue);
  // Only an empty record becomes queued. Requests may be added while it is idle, but
  // PmwSourceStreamStep passes over them in that state.
  if (r.state == kSourceStreamEmpty) r.state = kSourceStreamQueued;
  rex::ReturnS(ctx, id);
}

PPC_FUNC(PmwSourceStreamClearQueue) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  LockGuard lock(ctx, base);
  if (!rec) return StreamError(ctx, base, kTxtSrcStreamNullRecord);
  auto& r = Rec(base, rec);
  // In any other state the head entry may be in the middle of a read, so the call does nothing.
  // PmwSourceStreamStop sets the idle state first for this reason.
  if (r.state != kSourceStreamIdle) return;
  r.tail = 0;
  r.head = 0;
  r.count = 0;
}

PPC_FUNC(PmwSourceStreamServeAll) {
  LockGuard lock(ctx, base);
  for (uint32_t i = 0; i < kSourceStreamCount; ++i) {
    if (Rec(base, RecordAt(i)).in_use == 1) rex::Call(ctx, base, PmwSourceStreamStep, RecordAt(i));
  }
}

// One step can finish the current request, move on and start the next.
PPC_FUNC(PmwSourceStreamStep) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  auto& r = Rec(base, rec);
  if (r.hold == 1 || r.state != kSourceStreamQueued || int32_t(r.count) <= 0) return;
  // Each test looks the current entry up again, because PmwSourceStreamNextRequest moves the head.
  if (int32_t(Current(r).state) == kRequestReading) rex::Call(ctx, base, PmwSourceStreamPollRequest, rec);
  if (int32_t(Current(r).state) == kRequestDone) rex::Call(ctx, base, PmwSourceStreamNextRequest, rec);
  if (int32_t(Current(r).state) == kRequestNew) rex::Call(ctx, base, PmwSourceStreamStartRequest, rec);
}

PPC_FUNC(PmwSourceStreamStartRequest) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  auto& r = Rec(base, rec);
  // PmwSourceStreamStep can arrive here just after the queue ran empty: an entry that was never
  // used is all zero, which reads as kRequestNew.
  if (int32_t(r.count) <= 0) return;
  uint32_t stream = r.stream;
  // Every call below works on the stream record; with none there is nothing to start.
  if (!stream) return StreamError(ctx, base, kTxtSrcStreamNoStream);
  auto& e = Current(r);
  // One stream serves all requests of the record, so the previous file is closed before the next
  // is opened. This comes ahead of the name check, so a request with a changed name leaves the
  // stream closed and stays kRequestNew.
  rex::Call(ctx, base, PmwStreamClose, stream);
  rex::Call(ctx, base, PmwStreamFlush, stream);
  uint32_t name = e.name;
  if (NameSum(base, name) != uint32_t(e.name_sum)) {
    rex::Call(ctx, base, PmwSourceStreamError, Text(kTxtSrcStreamNameChanged), name);
    return;
  }
  int32_t length = e.length_sectors;
  // The length is widened before the multiplication, so the byte count of a large file does not
  // overflow 32 bits.
  rex::Call(ctx, base, PmwStreamOpen, stream, name, uint32_t(e.open_word), uint32_t(e.start_sector),
            uint64_t(int64_t(length) * kSectorBytes));
  rex::Call(ctx, base, PmwStreamSetLength, stream, length);
  r.current_length = length;
  e.progress = 0;
  r.reading = 0;
  // The stream fills the ring to its high-water mark, a whole ring at most per read, from the
  // file's first sector.
  rex::Call(ctx, base, PmwStreamSetTransfer, stream, int32_t(r.high_water), int32_t(r.capacity));
  rex::Call(ctx, base, PmwStreamSeekSector, stream, 0);
  rex::Call(ctx, base, PmwStreamReset, stream);
  // Set only after the reset, so the flag and the entry state never claim a read that has not been
  // set up.
  r.reading = 1;
  e.state = kRequestReading;
}

PPC_FUNC(PmwSourceStreamPollRequest) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  auto& r = Rec(base, rec);
  uint32_t stream = r.stream;
  if (!stream) return StreamError(ctx, base, kTxtSrcStreamNoStream);
  auto& e = Current(r);
  switch (rex::Call(ctx, base, PmwStreamGetState, stream).s32()) {
    case kStreamRunning: e.progress = rex::Call(ctx, base, PmwStreamGetPosition, stream).s32(); break;
    case kStreamFinished:
      e.state = kRequestDone;
      // The position is polled only while the stream runs, so the full length is filled in at the
      // end.
      e.progress = int32_t(r.current_length);
      break;
    // The entry stays kRequestReading. The record's state alone stops further steps, so the
    // requests behind it wait too.
    case kStreamError: r.state = kSourceStreamFailed; break;
    default: break;
  }
}

PPC_FUNC(PmwSourceStreamNextRequest) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  auto& r = Rec(base, rec);
  if (!r.stream) return;
  // Taken by value because Current(r) means the next entry once the head moves, and in a full
  // queue the repeated request is written into this very slot.
  const PmwSourceRequest done = Current(r);
  r.count = r.count - 1;
  r.head = int32_t((uint32_t(int32_t(r.head)) + 1) % kSourceStreamQueue);
  if (int32_t(r.count) <= 0) {
    rex::Call(ctx, base, PmwSourceStreamEmptyHook);
    r.state = kSourceStreamEmpty;
  }
  // This comes after the state change so that queueing finds kSourceStreamEmpty and turns it back
  // to kSourceStreamQueued. A lone repeating request goes from count 1 to 0 and back to 1, and the
  // same step starts it again.
  if (r.repeat == 1) {
    rex::Call(ctx, base, PmwSourceStreamQueue, rec, uint32_t(done.name), uint32_t(done.open_word),
              uint32_t(done.start_sector), int32_t(done.length_sectors));
  }
}

PPC_FUNC(PmwSourceStreamGetState) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  LockGuard lock(ctx, base);
  if (!rec) {
    StreamError(ctx, base, kTxtSrcStreamNullRecord);
    // The states run from 0 to 3, so -1 is free to mark a null record.
    return rex::ReturnS(ctx, -1);
  }
  rex::ReturnS(ctx, int8_t(Rec(base, rec).state));
}

PPC_FUNC(PmwSourceStreamStop) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  LockGuard lock(ctx, base);
  if (!rec) return StreamError(ctx, base, kTxtSrcStreamNullRecord);
  auto& r = Rec(base, rec);
  if (uint32_t stream = r.stream) {
    rex::Call(ctx, base, PmwStreamDrain, stream);
    r.reading = 0;
  }
  if (r.state == kSourceStreamIdle) return;
  // The state has to be idle before the next calls, or PmwSourceStreamClearQueue would leave the
  // queue as it is.
  r.state = kSourceStreamIdle;
  r.current_length = 0;
  rex::Call(ctx, base, PmwSourceStreamClearQueue, rec);
  r.progress = 0;
}

PPC_FUNC(PmwSourceStreamRelease) {
  rex::Args a(ctx, base);
  uint32_t rec = a.u32(1);
  if (!rec) return;
  // The lock spans both the stop and the clearing, so the service pass cannot step a half-released
  // record. Clearing in_use returns the slot to the pool; the ring and the stream object are only
  // forgotten, not released.
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwSourceStreamStop, rec);
  std::memset(&Rec(base, rec), 0, sizeof(PmwSourceStream));
}

PPC_FUNC(PmwSourceStreamEmptyHook) {
  auto& hook = rex::GuestRef<PmwEmptyHookSlot>(base, gPmwSourceStreamEmptyHook);
  if (uint32_t f = hook.function) rex::CallIndirect(ctx, base, f, uint32_t(hook.first), uint32_t(hook.second));
}
