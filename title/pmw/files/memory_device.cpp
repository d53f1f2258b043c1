// The memory device: files that are regions of guest memory, named "address<sep>length" in
// hexadecimal, read in sectors like files on disc.
#include <algorithm>

#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// Serves reads by copying guest memory, so a transfer begins and ends inside one call of the read.
// Opening finds a free record in a fixed table, copies the name into it and derives length and
// sector count from that name; the other calls take the record's guest address as the handle.
// Positions count sectors, while the transferred amount counts bytes. The record's status and
// in-use mark carry the state between calls, and the hook lock covers changes made by seek, stop
// and read. Failures go to one shared error slot and mostly return 0.
constexpr uint32_t kMemSectorSize = 2048;

// Records are passed around as guest addresses rather than indices, so 0 can stand for no record.
uint32_t FileAddr(uint32_t i) { return gPmwMemDevFiles.addr + i * uint32_t(sizeof(PmwMemDevFile)); }
PmwMemDevFile& File(uint8_t* base, uint32_t record) { return rex::GuestRef<PmwMemDevFile>(base, record); }
uint32_t NameAddr(uint32_t record) { return record + uint32_t(offsetof(PmwMemDevFile, name)); }

// Calls the error routine (user word, message, record or 0) when one is set.
void Report(PPCContext& ctx, uint8_t* base, uint32_t message, uint32_t record) {
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwMemDevError);
  uint32_t routine = slot.function;
  if (routine) rex::CallIndirect(ctx, base, routine, uint32_t(slot.user), message, record);
}

// The record stays 0 where the failure belongs to no open file, such as a refused open or a null
// handle.
void ReportText(PPCContext& ctx, uint8_t* base, TextId id, uint32_t record = 0) { Report(ctx, base, Text(id), record); }

// The message is built in one shared buffer and the error routine gets that buffer's address, so
// the text lasts only until the next report of this kind.
void ReportNameTooLong(PPCContext& ctx, uint8_t* base, uint32_t name) {
  rex::Call(ctx, base, PmwFormat, gPmwMemDevText.addr, gPmwMemDevText.size, Text(kTxtMemNameTooLong), name,
            kPmwMemNameSize);
  Report(ctx, base, gPmwMemDevText.addr, 0);
}

// Holds the hook lock for a scope, so early returns release it too. The result may be set while
// the lock is held, because the destructor runs after it.
class HookLock {
 public:
  HookLock(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) { rex::Call(ctx, base, PmwHookLockEnter); }
  // The result in r3 survives the leave.
  ~HookLock() {
    uint64_t result = ctx_.r3.u64;
    rex::Call(ctx_, base_, PmwHookLockLeave);
    ctx_.r3.u64 = result;
  }
  // A copy would leave the lock a second time.
  HookLock(const HookLock&) = delete;
  HookLock& operator=(const HookLock&) = delete;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwMemDevDescriptor) { rex::Return(ctx, gPmwMemDevOps.addr); }

// A function of 0 turns reporting off, since Report skips an empty slot.
PPC_FUNC(PmwMemDevSetup) {
  rex::Args a(ctx, base);
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwMemDevError);
  slot.function = a.u32(1);
  slot.user = a.u32(2);
}

// Reads digits until the first character that is not a hexadecimal digit, which includes the
// terminator, and stores that character's address in end when end is given. With base 16, "1F"
// gives 1 * 16 + 15 = 31. Text without a leading digit gives 0 with end equal to text, and the
// value wraps at 32 bits.
PPC_FUNC(PmwParseNumber) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1), end = a.u32(2), number_base = a.u32(3);
  const char* p = Str(base, text);
  uint32_t value = 0;
  uint32_t i = 0;
  for (;; ++i) {
    char c = p[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else break;
    value = value * number_base + digit;
  }
  if (end) rex::GuestWrite32(base, end, text + i);
  rex::Return(ctx, value);
}

// Returns the address and writes the length to size_out when that is not 0. In "80001000.1388" the
// first number stops at the dot, the dot is skipped, and the rest gives 0x1388, or 5000 bytes.
PPC_FUNC(PmwMemDevParseName) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), size_out = a.u32(2);
  if (StrLen(base, name) >= kPmwMemNameSize) ReportNameTooLong(ctx, base, name);
  rex::GuestStackFrame frame(ctx, 8);
  uint32_t end = frame.addr();
  uint32_t address = rex::Call(ctx, base, PmwParseNumber, name, end, 16u);
  uint32_t rest = rex::GuestRead32(base, end);
  // A name that ends after the address has no separator to skip; staying on the terminator makes
  // the length 0 instead of reading past the text.
  if (Str(base, rest)[0] != 0) ++rest;  // the one separator character
  if (size_out) rex::GuestWrite32(base, size_out, rex::Call(ctx, base, strtoul, rest, 0u, 16u).u32());
  rex::Return(ctx, address);
}

// Finding a record does not claim it: it stays free until PmwMemDevInitRecord sets in_use. The
// result is 0 when the table is full.
PPC_FUNC(PmwMemDevFindFree) {
  for (uint32_t i = 0; i < kPmwMemFileCount; ++i) {
    if (File(base, FileAddr(i)).in_use == 0) return rex::Return(ctx, FileAddr(i));
  }
  rex::Return(ctx, 0);
}

// The name must already be in the record, because the length is parsed from there.
PPC_FUNC(PmwMemDevInitRecord) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  auto& f = File(base, record);
  f.sector_size = kMemSectorSize;
  rex::GuestStackFrame frame(ctx, 8);
  rex::Call(ctx, base, PmwMemDevParseName, NameAddr(record), frame.addr());
  f.byte_size = rex::GuestRead32(base, frame.addr());
  f.position = 0;
  f.transferred = 0;
  f.sectors_read = 0;
  f.status = kMemIdle;
  f.in_use = 1;
  // In 64 bits: a region length near 4 GiB must not wrap to a count of 0.
  f.sector_count = uint32_t((uint64_t(f.byte_size) + f.sector_size - 1) / f.sector_size);
}

PPC_FUNC(PmwMemDevOpen) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), third = a.u32(3);
  if (!name) {
    ReportText(ctx, base, kTxtMemOpenNullName);
    return rex::Return(ctx, 0);
  }
  if (third != 0) {
    ReportText(ctx, base, kTxtMemOpenBadMode);
    return rex::Return(ctx, 0);
  }
  uint32_t record = rex::Call(ctx, base, PmwMemDevFindFree);
  if (!record) {
    ReportText(ctx, base, kTxtMemOpenNoRecord);
    return rex::Return(ctx, 0);
  }
  // The length is tested before the copy, so an overlong name is refused rather than cut and
  // parsed as another region. Nothing has been claimed yet, so there is nothing to undo.
  if (StrLen(base, name) >= kPmwMemNameSize) {
    ReportNameTooLong(ctx, base, name);
    return rex::Return(ctx, 0);
  }
  rex::Call(ctx, base, PmwStrCopy, NameAddr(record), kPmwMemNameSize, name);
  rex::Call(ctx, base, PmwMemDevInitRecord, record);
  rex::Return(ctx, record);
}

PPC_FUNC(PmwMemDevStop) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) return ReportText(ctx, base, kTxtMemStopNull);
  HookLock lock(ctx, base);
  File(base, record).status = kMemIdle;
}

PPC_FUNC(PmwMemDevClose) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) return;
  rex::Call(ctx, base, PmwMemDevStop, record);
  // Zeroing the record also clears in_use, which is what gives it back to PmwMemDevFindFree.
  if (File(base, record).in_use) std::memset(&File(base, record), 0, sizeof(PmwMemDevFile));
}

PPC_FUNC(PmwMemDevSeek) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), origin = a.u32(3);
  int32_t offset = a.s32(2);
  if (!record) {
    ReportText(ctx, base, kTxtMemSeekNull);
    return rex::Return(ctx, 0);
  }
  HookLock lock(ctx, base);
  auto& f = File(base, record);
  // Signed 64-bit values let a negative offset go below 0 and be clamped instead of wrapping. With
  // 3 sectors, origin 2 and offset -1 give 2, and origin 0 and offset 5 give 3. An unknown origin
  // leaves the position where it was.
  int64_t position = f.position;
  int64_t count = f.sector_count;
  if (origin == 0) position = offset;
  else if (origin == 1) position += offset;
  else if (origin == 2) position = count + offset;
  f.position = uint32_t(std::clamp<int64_t>(position, 0, count));
  rex::Return(ctx, f.position);
}

PPC_FUNC(PmwMemDevTell) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) {
    ReportText(ctx, base, kTxtMemTellNull);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, File(base, record).position);
}

// Returns the number of sectors read, which is smaller than count near the end. The buffer must
// hold whole sectors, not just the bytes left in the region, because the tail is filled with
// zeros.
PPC_FUNC(PmwMemDevRead) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), buffer = a.u32(3);
  int32_t count = a.s32(2);
  if (!record) {
    ReportText(ctx, base, kTxtMemReadNull);
    return rex::Return(ctx, 0);
  }
  if (count < 0) {
    ReportText(ctx, base, kTxtMemReadBadCount, record);
    return rex::Return(ctx, 0);
  }
  if (!buffer) {
    ReportText(ctx, base, kTxtMemReadNullBuffer, record);
    return rex::Return(ctx, 0);
  }
  auto& f = File(base, record);
  if (count == 0) {
    f.status = kMemDone;
    return rex::Return(ctx, 0);
  }
  // A read already in progress makes this one return 0 without a report.
  if (f.status == kMemBusy) return rex::Return(ctx, 0);
  uint32_t sectors, length, offset, address, amount;
  {
    // This first lock only claims the record. The busy status set under it turns other reads away
    // while the copy runs without the lock.
    HookLock lock(ctx, base);
    f.transferred = 0;
    // Asking for 10 sectors at position 1 of 3 gives 2; at the end it gives 0, and the read is
    // done at once.
    sectors = std::min(uint32_t(count), f.sector_count - f.position);
    f.sectors_read = sectors;
    length = sectors * f.sector_size;
    if (length == 0) {
      f.status = kMemDone;
      return rex::Return(ctx, 0);
    }
    offset = f.position * f.sector_size;
    f.read_offset = offset;
    f.read_length = length;
    f.status = kMemBusy;
    rex::GuestStackFrame frame(ctx, 8);
    address = rex::Call(ctx, base, PmwMemDevParseName, NameAddr(record), frame.addr());
    uint32_t byte_size = rex::GuestRead32(base, frame.addr());
    // For 5000 bytes and a one-sector read at position 2, offset is 4096, so 904 bytes are copied
    // and the other 1144 become zeros. The comparison keeps the unsigned subtraction from wrapping
    // when offset is at or past the end.
    amount = byte_size > offset ? std::min(byte_size - offset, length) : 0u;
  }
  // The runtime's copies refuse a region that does not lie in mapped memory.
  rex::Call(ctx, base, memcpy, buffer, address + offset, amount);
  if (length > amount) rex::Call(ctx, base, memset, buffer + amount, 0u, length - amount);
  // Position, status and byte count change together under the lock, once the data is in the
  // buffer.
  HookLock lock(ctx, base);
  f.position = f.position + sectors;
  f.status = kMemDone;
  f.transferred = sectors * f.sector_size;
  rex::Return(ctx, sectors);
}

PPC_FUNC(PmwMemDevStatus) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) {
    ReportText(ctx, base, kTxtMemStatusNull);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, File(base, record).status);
}

PPC_FUNC(PmwMemDevGetSectorSize) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) {
    ReportText(ctx, base, kTxtMemSectorSizeNull);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, File(base, record).sector_size);
}

// Restates position and count in the new unit. Going from 2048 to 512 bytes, position 2 becomes 8
// and a 5000-byte region has 10 sectors. Going to larger sectors rounds the position down, so it
// may move back to an earlier byte.
PPC_FUNC(PmwMemDevSetSectorSize) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), size = a.u32(2);
  if (!record) {
    ReportText(ctx, base, kTxtMemSetSectorSizeNull);
    return rex::Return(ctx, 0);
  }
  auto& f = File(base, record);
  if (size == 0) {
    f.position = 0;
    f.sector_count = 0;
  } else {
    f.position = uint32_t(uint64_t(f.position) * f.sector_size / size);
    f.sector_count = uint32_t((uint64_t(f.byte_size) + size - 1) / size);
  }
  f.transferred = f.sectors_read * size;
  f.sector_size = size;
  rex::Return(ctx, 0);
}

// Counts whole sectors, zero fill included: reading all of a 5000-byte region gives 6144.
PPC_FUNC(PmwMemDevGetTransferred) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  if (!record) {
    ReportText(ctx, base, kTxtMemTransferredNull);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, File(base, record).transferred);
}

// Needs no open record, since the length is part of the name.
PPC_FUNC(PmwMemDevSizeByName) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1);
  rex::GuestStackFrame frame(ctx, 8);
  rex::GuestWrite32(base, frame.addr(), 0);
  rex::Call(ctx, base, PmwMemDevParseName, name, frame.addr());
  rex::Return(ctx, rex::GuestRead32(base, frame.addr()));
}

PPC_FUNC(PmwMemDevControl) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1), code = a.u32(2);
  if (!record) return rex::Return(ctx, 0);
  auto& f = File(base, record);
  // Parses the record's name again instead of using the stored byte_size.
  auto size_from_name = [&] {
    rex::GuestStackFrame frame(ctx, 8);
    rex::Call(ctx, base, PmwMemDevParseName, NameAddr(record), frame.addr());
    return rex::GuestRead32(base, frame.addr());
  };
  uint32_t answer;
  switch (code) {
    case 200:
    case 202:
    case 204:
    case 299:
    case 301:
    case 400: answer = 0; break;
    case 201: answer = f.transferred; break;
    case 203:
    case 205: answer = size_from_name(); break;
    case 300:
    case 302: answer = f.byte_size; break;
    case 600: answer = 1; break;
    // An unknown code answers all ones, which keeps it apart from the codes that answer 0.
    default: answer = 0xFFFFFFFFu; break;
  }
  rex::Return(ctx, answer);
}
