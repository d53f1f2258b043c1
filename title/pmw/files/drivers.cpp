// The driver registry: named drivers, the device handles opened through them, the split of a
// path into device and file parts, and the device calls that dispatch through a handle.
#include "title/pmw/internal.h"

namespace quarn::pmw {
namespace {

// The reference points into guest memory, so a write through it changes the registry itself. The
// index is not checked here and must stay below kPmwDriverCount.
PmwDeviceEntry& Entry(uint8_t* base, uint32_t i) {
  return rex::GuestRef<PmwDeviceEntry>(base, gPmwDeviceRegistry.addr + i * uint32_t(sizeof(PmwDeviceEntry)));
}
// A device handle is the guest address of its record, not an index, which is why 0 can stand for
// "no handle" in the calls below.
uint32_t HandleAddr(uint32_t i) { return gPmwDeviceHandles.addr + i * uint32_t(sizeof(PmwDeviceHandle)); }
PmwDeviceHandle& Handle(uint8_t* base, uint32_t h) { return rex::GuestRef<PmwDeviceHandle>(base, h); }
PmwDeviceCounts& Counts(uint8_t* base) { return rex::GuestRef<PmwDeviceCounts>(base, gPmwDeviceCounts); }
char* Current(uint8_t* base) { return Str(base, gPmwCurrentDevice.addr); }

// Operation word `word` of a descriptor; 0 when the driver lacks it (or there is no descriptor).
uint32_t Op(uint8_t* base, uint32_t descriptor, PmwDriverWord word) {
  if (!descriptor) return 0;
  // Operation words are numbered from 1, so word 1 is read from words[0]; a word of 0 would reach
  // in front of the table.
  return rex::GuestRef<PmwDriverDescriptor>(base, descriptor).words[word - 1];
}

// The registry's own errors go to its callback only, never to the library's error report.
void Report(PPCContext& ctx, uint8_t* base, TextId id) {
  // PmwDeviceErrorForward ignores its first argument and takes the text second and the code third,
  // so the registry's own reports carry code 0.
  rex::Call(ctx, base, PmwDeviceErrorForward, 0u, Text(id), 0u);
}

// The operation `word` of handle h's driver; 0, reported, when h is null or its driver lacks it.
uint32_t HandleOp(PPCContext& ctx, uint8_t* base, uint32_t h, PmwDriverWord word, TextId null_text, TextId no_op_text) {
  if (!h) {
    Report(ctx, base, null_text);
    return 0;
  }
  // A closed handle has descriptor 0, so it also ends up here with no operation and is reported
  // with no_op_text, not null_text.
  uint32_t op = Op(base, Handle(base, h).descriptor, word);
  if (!op) Report(ctx, base, no_op_text);
  return op;
}

// Works in place, so the caller's own string is changed. Only a to z are converted; other bytes
// stay as they are.
void Upper(char* s) {
  for (; *s; ++s) {
    if (*s >= 'a' && *s <= 'z') *s = char(*s - 'a' + 'A');
  }
}

// True when the entry's name begins with `name` (over the length of `name` only).
bool NameBegins(uint8_t* base, uint32_t i, const char* name) {
  // With an entry named "CDROM", the name "CD" matches; with an entry named "CD", "CDROM" does
  // not. An empty name compares zero characters and so matches whichever entry is tried.
  return std::strncmp(Entry(base, i).name, name, std::strlen(name)) == 0;
}

// PmwDevOpenByName takes a zero driver_handle as the mark of a free record, so clearing a record
// also gives it back to the table.
void ClearHandle(PmwDeviceHandle& h) {
  h.descriptor = 0;
  h.driver_handle = 0;
}

// A driver_handle of 0 is passed when the request concerns the driver as a whole and not one open
// file, as in PmwDeviceQualifyPath and PmwDevPollAll.
uint32_t Control(PPCContext& ctx, uint8_t* base, uint32_t op, uint32_t driver_handle, PmwDriverControl code) {
  return rex::CallIndirect(ctx, base, op, driver_handle, uint32_t(code), 0u, 0u);
}

// Splits `path` into the two part buffers of a frame; false (reported with `bad`) for a null
// path or an empty file part.
bool SplitInto(PPCContext& ctx, uint8_t* base, uint32_t path, uint32_t device, uint32_t file, TextId bad) {
  // One memset clears both buffers, which holds only while `file` lies exactly kPmwPathPartBuffer
  // bytes after `device`, as the callers lay out their frames.
  std::memset(rex::GuestHost(base, device), 0, 2 * kPmwPathPartBuffer);
  if (path) rex::Call(ctx, base, PmwDeviceSplitPath, device, file, path);
  // A path such as "HOST:" gives device "HOST" and an empty file part, so it is refused here
  // before a driver is looked up.
  if (!path || Str(base, file)[0] == 0) {
    Report(ctx, base, bad);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwDeviceRegistryClear) {
  auto& counts = Counts(base);
  // Only the first call wipes the tables. Later calls just raise the count, so registered drivers
  // and open handles survive them.
  if (counts.clear_count == 0) {
    std::memset(rex::GuestHost(base, gPmwDeviceHandles), 0, gPmwDeviceHandles.size);
    std::memset(rex::GuestHost(base, gPmwDeviceRegistry), 0, gPmwDeviceRegistry.size);
    std::memset(rex::GuestHost(base, gPmwCurrentDevice), 0, gPmwCurrentDevice.size);
  }
  counts.clear_count = counts.clear_count + 1;
}

PPC_FUNC(PmwDeviceSetErrorCallback) {
  rex::Args a(ctx, base);
  uint32_t callback = a.u32(1), user = a.u32(2);
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwDeviceErrorCallback);
  slot.function = callback;
  // Without a function the user word is stored as 0, so no stale pointer stays behind in the slot.
  slot.user = callback ? user : 0u;
}

// Registration comes before setup, so a registry with no free entry ends in a report and the
// driver's setup is not run. Adding a known name again does run setup again, because
// PmwDeviceRegister returns the getter's descriptor for it too.
PPC_FUNC(PmwDeviceAdd) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), getter = a.u32(2);
  if (!name) return Report(ctx, base, kTxtDevAddNullName);
  if (!getter) return Report(ctx, base, kTxtDevAddNullGetter);
  uint32_t descriptor = rex::Call(ctx, base, PmwDeviceRegister, name, getter);
  if (!descriptor) return Report(ctx, base, kTxtDevAddNoDescriptor);
  uint32_t setup = Op(base, descriptor, kDrvSetup);
  // The driver is handed the guest address of PmwDeviceErrorForward, so its errors reach the same
  // callback as the registry's. The forwarder reads the slot at each report, so a callback set
  // after this still receives them.
  if (setup) rex::CallIndirect(ctx, base, setup, FuncAddr(base, PmwDeviceErrorForward), 0u);
}

// The name is put in upper case in the caller's buffer before the getter sees it, and the stored
// copy is upper case as a result. Returns 0 when no free entry is left.
PPC_FUNC(PmwDeviceRegister) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), getter = a.u32(2);
  Upper(Str(base, name));
  uint32_t descriptor = rex::CallIndirect(ctx, base, getter, name);
  // The getter has already run, so for a known name its result is returned while the entry keeps
  // the descriptor it was stored with.
  if (uint32_t(rex::Call(ctx, base, PmwDeviceFind, name)) != 0) return rex::Return(ctx, descriptor);
  for (uint32_t i = 0; i < kPmwDriverCount; ++i) {
    auto& e = Entry(base, i);
    // An empty name marks a free entry; the first one found is filled.
    if (e.name[0] != 0) continue;
    e.descriptor = descriptor;
    // The name field follows the 4-byte descriptor at the start of the entry, hence the + 4.
    rex::Call(ctx, base, PmwStrCopy, gPmwDeviceRegistry.addr + i * uint32_t(sizeof(PmwDeviceEntry)) + 4u,
              kPmwDriverNameSize, name);
    return rex::Return(ctx, descriptor);
  }
  rex::Return(ctx, 0);
}

// Returns the first match in table order, or 0. The comparison is case-sensitive and stored names
// are upper case, so the name passed in must be upper case already, as PmwDeviceSplitPath makes
// its device part.
PPC_FUNC(PmwDeviceFind) {
  rex::Args a(ctx, base);
  const char* name = Str(base, a.u32(1));
  for (uint32_t i = 0; i < kPmwDriverCount; ++i) {
    if (NameBegins(base, i, name)) return rex::Return(ctx, Entry(base, i).descriptor);
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwDeviceSetCurrent) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1);
  if (!name) return Report(ctx, base, kTxtDevCurrentNull);
  char* text = Str(base, name);
  // An empty name is a request to have no current device; PmwDeviceResolve then returns 0 for
  // paths without a device part.
  if (text[0] == 0) {
    Current(base)[0] = 0;
    return;
  }
  Upper(text);
  for (uint32_t i = 0; i < kPmwDriverCount; ++i) {
    if (Entry(base, i).name[0] != 0 && NameBegins(base, i, text)) {
      // The caller's text is stored, not the entry's full name. Setting "CD" when "CDROM" is
      // registered keeps "CD", which later lookups match by its beginning again.
      rex::Call(ctx, base, PmwStrCopy, gPmwCurrentDevice.addr, gPmwCurrentDevice.size, name);
      return;
    }
  }
  // An unknown name is only reported; the current device stays what it was.
  Report(ctx, base, kTxtDevCurrentUnknown);
}

// The callback gets its own user word first, then the message and code as received. With no
// callback set the message is dropped.
PPC_FUNC(PmwDeviceErrorForward) {
  rex::Args a(ctx, base);
  uint32_t message = a.u32(2), code = a.u32(3);
  auto& slot = rex::GuestRef<PmwCallbackSlot>(base, gPmwDeviceErrorCallback);
  uint32_t function = slot.function;
  if (function) rex::CallIndirect(ctx, base, function, uint32_t(slot.user), message, code);
}

// Takes its arguments in the order the error callback receives them (user, message, code) and logs
// the message alone.
PPC_FUNC(PmwDeviceLogError) {
  rex::Args a(ctx, base);
  rex::Call(ctx, base, PmwLog, a.u32(2));
}

PPC_FUNC(PmwDeviceRegistryInit) {
  // Only the call that brings the count to 1 goes on, so the lock and the bridge are initialised
  // once however often this is called.
  if (AtomicWord(base, gPmwDeviceCounts.addr + offsetof(PmwDeviceCounts, init_count)).add(1) != 1) return;
  rex::Call(ctx, base, PmwInitLock);
  rex::Call(ctx, base, PmwBridgeInit);
}

PPC_FUNC(PmwDeviceRegistryInitPathRules) {
  if (AtomicWord(base, gPmwDeviceCounts.addr + offsetof(PmwDeviceCounts, rules_init_count)).add(1) != 1) return;
  rex::Call(ctx, base, PmwPathRuleInit);
}

PPC_FUNC(PmwDeviceNop) {}

// "cd:A.BIN" gives device "CD" and file "A.BIN"; "A.BIN" gives an empty device and file "A.BIN";
// "d:A.BIN" gives an empty device and file "d:A.BIN". A null path leaves both buffers untouched.
PPC_FUNC(PmwDeviceSplitPath) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), file = a.u32(2), path = a.u32(3);
  if (!path) return;
  const char* p = Str(base, path);
  char* d = Str(base, device);
  char* f = Str(base, file);
  uint32_t i = 0;
  // The scan can stop at kPmwPathPartMax with the terminator still to be written, so each buffer
  // needs one byte more than that. A path that runs on past this point without an earlier colon
  // gets an empty file part.
  while (i < kPmwPathPartMax && p[i] != ':' && p[i] != 0) {
    d[i] = p[i];
    ++i;
  }
  d[i] = 0;
  if (p[i] == 0) {
    // No device part: the whole path is the file part.
    std::memcpy(f, d, i + 1);
    // The device buffer served as the working copy, so it may be emptied only after the file part
    // has been taken from it.
    d[0] = 0;
    return;
  }
  uint32_t start = i + 1;
  // The test is for exactly one character before the colon, whatever that character is.
  if (i == 1) {
    // A drive letter keeps its letter and colon in the file part.
    d[0] = 0;
    start = 0;
  }
  uint32_t n = 0;
  // The limit applies to the position in the path, not to the length of the file part: after
  // "HOST:" at most kPmwPathPartMax - 5 characters are copied, and the rest is cut off silently.
  for (uint32_t k = start; k < kPmwPathPartMax && p[k] != 0; ++k) f[n++] = p[k];
  f[n] = 0;
  // Only the device part is put in upper case, for PmwDeviceFind; the file part keeps its case for
  // the driver.
  Upper(d);
}

// Returns the driver's descriptor, or 0, and rewrites both part buffers on the way, so the caller
// must use `file` as it stands afterwards. An empty device part is replaced by the current device
// first.
PPC_FUNC(PmwDeviceResolve) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), file = a.u32(2), path = a.u32(3);
  if (Str(base, device)[0] == 0) {
    rex::Call(ctx, base, PmwStrCopy, device, kPmwPathPartBuffer, gPmwCurrentDevice.addr);
    if (Str(base, device)[0] == 0) return rex::Return(ctx, 0);
  }
  rex::Call(ctx, base, PmwDeviceQualifyPath, device, file);
  uint32_t descriptor = rex::Call(ctx, base, PmwDeviceFind, device);
  if (descriptor) return rex::Return(ctx, descriptor);
  // An unknown device part belongs to the file name on the current device.
  rex::Call(ctx, base, PmwStrCopy, device, kPmwPathPartBuffer, gPmwCurrentDevice.addr);
  descriptor = rex::Call(ctx, base, PmwDeviceFind, device);
  // With current device "CD" and no driver "FOO", the path "foo:bar" becomes device "CD" and file
  // "foo:bar". The original path is copied because the split had removed "foo:" from the file
  // part.
  if (descriptor) rex::Call(ctx, base, PmwStrCopy, file, kPmwPathPartMax, path);
  rex::Return(ctx, descriptor);
}

PPC_FUNC(PmwDeviceQualifyPath) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), file = a.u32(2);
  if (!device) device = gPmwCurrentDevice.addr;
  uint32_t control = Op(base, rex::Call(ctx, base, PmwDeviceFind, device), kDrvControl);
  // The driver is asked with handle 0, since nothing is open yet. Any answer but 1, or an unknown
  // device, leaves the file part as it is.
  if (!control || Control(ctx, base, control, 0, kCtlQualifyNames) != 1) return;
  // The format writes into `file` and also needs its old text, so that text is moved aside first.
  // The scratch buffer is one global, so calls must not overlap.
  rex::Call(ctx, base, PmwStrCopy, gPmwDevicePathScratch.addr, kPmwPathPartMax, file);
  rex::Call(ctx, base, PmwFormat, file, kPmwPathPartMax, Text(kTxtDevQualifyFormat), device,
            gPmwDevicePathScratch.addr);
}

PPC_FUNC(PmwDevOpenByName) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1), word = a.u32(2), third = a.u32(3);
  rex::GuestStackFrame frame(ctx, 2 * kPmwPathPartBuffer);
  uint32_t device = frame.addr(), file = device + kPmwPathPartBuffer;
  if (!SplitInto(ctx, base, path, device, file, kTxtDevOpenBadPath)) return rex::Return(ctx, 0);
  uint32_t h = 0;
  // A record is free while its driver_handle is 0. The search comes before the driver's open, so a
  // full table is refused without anything having been opened that would need closing.
  for (uint32_t i = 0; i < kPmwDeviceHandleCount && !h; ++i) {
    if (Handle(base, HandleAddr(i)).driver_handle == 0) h = HandleAddr(i);
  }
  if (!h) {
    Report(ctx, base, kTxtDevOpenNoHandle);
    return rex::Return(ctx, 0);
  }
  uint32_t descriptor = rex::Call(ctx, base, PmwDeviceResolve, device, file, path);
  Handle(base, h).descriptor = descriptor;
  // The report tells three failures apart: no driver for the path, a driver without an open
  // operation, and an open that returned 0.
  TextId failure = kTxtDevOpenNoDriver;
  uint32_t driver_handle = 0;
  if (descriptor) {
    uint32_t open = Op(base, descriptor, kDrvOpen);
    failure = open ? kTxtDevOpenRefused : kTxtDevOpenNoOp;
    if (open) driver_handle = rex::CallIndirect(ctx, base, open, file, word, third);
  }
  if (!driver_handle) {
    ClearHandle(Handle(base, h));
    Report(ctx, base, failure);
    return rex::Return(ctx, 0);
  }
  // From this store on the record counts as taken. A driver must therefore return a nonzero handle
  // for a successful open.
  Handle(base, h).driver_handle = driver_handle;
  rex::Return(ctx, h);
}

// Asks the driver by name and uses no handle record. Failures return 0, so only the report tells
// them from a size of 0.
PPC_FUNC(PmwDevSizeByName) {
  rex::Args a(ctx, base);
  uint32_t path = a.u32(1);
  rex::GuestStackFrame frame(ctx, 2 * kPmwPathPartBuffer);
  uint32_t device = frame.addr(), file = device + kPmwPathPartBuffer;
  if (!SplitInto(ctx, base, path, device, file, kTxtDevSizeBadPath)) return rex::Return(ctx, 0);
  uint32_t descriptor = rex::Call(ctx, base, PmwDeviceResolve, device, file, path);
  if (!descriptor) {
    Report(ctx, base, kTxtDevSizeNoDriver);
    return rex::Return(ctx, 0);
  }
  uint32_t size_op = Op(base, descriptor, kDrvSizeByName);
  if (!size_op) {
    Report(ctx, base, kTxtDevSizeNoOp);
    return rex::Return(ctx, 0);
  }
  rex::Return(ctx, rex::CallIndirect(ctx, base, size_op, file).u32());
}

PPC_FUNC(PmwDevClose) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  uint32_t close = HandleOp(ctx, base, h, kDrvClose, kTxtDevCloseNull, kTxtDevCloseNoOp);
  if (!close) return rex::Return(ctx, 0);
  auto& rec = Handle(base, h);
  // The driver sees its handle before the record is cleared, and the record is freed whatever the
  // driver returns.
  uint32_t result = rex::CallIndirect(ctx, base, close, uint32_t(rec.driver_handle));
  ClearHandle(rec);
  rex::Return(ctx, result);
}

PPC_FUNC(PmwDevSeek) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1), offset = a.u32(2), origin = a.u32(3);
  uint32_t seek = HandleOp(ctx, base, h, kDrvSeek, kTxtDevSeekNull, kTxtDevSeekNoOp);
  if (!seek) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::CallIndirect(ctx, base, seek, uint32_t(Handle(base, h).driver_handle), offset, origin).u32());
}

PPC_FUNC(PmwDevTell) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  uint32_t tell = HandleOp(ctx, base, h, kDrvTell, kTxtDevTellNull, kTxtDevTellNoOp);
  if (!tell) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::CallIndirect(ctx, base, tell, uint32_t(Handle(base, h).driver_handle)).u32());
}

PPC_FUNC(PmwDevRead) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1), count = a.u32(2), buffer = a.u32(3);
  uint32_t read = HandleOp(ctx, base, h, kDrvRead, kTxtDevReadNull, kTxtDevReadNoOp);
  if (!read) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::CallIndirect(ctx, base, read, uint32_t(Handle(base, h).driver_handle), count, buffer).u32());
}

PPC_FUNC(PmwDevStatus) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  constexpr uint32_t kDeviceError = 3;
  uint32_t status = HandleOp(ctx, base, h, kDrvStatus, kTxtDevStatusNull, kTxtDevStatusNoOp);
  // A null handle or a missing operation is answered with the error status, so a caller polling
  // the status sees a failure and not 0.
  if (!status) return rex::Return(ctx, kDeviceError);
  rex::Return(ctx, rex::CallIndirect(ctx, base, status, uint32_t(Handle(base, h).driver_handle)).u32());
}

PPC_FUNC(PmwDevIsReady) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  if (!h) {
    Report(ctx, base, kTxtDevReadyNull);
    return rex::Return(ctx, 0);
  }
  uint32_t control = Op(base, Handle(base, h).descriptor, kDrvControl);
  // A driver without a control operation has no way to say it is busy, so its files count as
  // ready.
  rex::Return(ctx, control ? Control(ctx, base, control, Handle(base, h).driver_handle, kCtlIsReady) : 1u);
}

PPC_FUNC(PmwDevCanRetry) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  if (!h) {
    Report(ctx, base, kTxtDevRetryNull);
    return rex::Return(ctx, 0);
  }
  uint32_t control = Op(base, Handle(base, h).descriptor, kDrvControl);
  rex::Return(ctx, control ? Control(ctx, base, control, Handle(base, h).driver_handle, kCtlCanRetry) : 1u);
}

// Unlike its neighbours, this accepts a null handle without a report and returns 0.
PPC_FUNC(PmwDevStop) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  uint32_t control = h ? Op(base, Handle(base, h).descriptor, kDrvControl) : 0u;
  rex::Return(ctx, control ? Control(ctx, base, control, Handle(base, h).driver_handle, kCtlStop) : 0u);
}

PPC_FUNC(PmwDevGetSize) {
  rex::Args a(ctx, base);
  uint32_t h = a.u32(1);
  if (!h) {
    Report(ctx, base, kTxtDevSizeNull);
    return rex::Return64(ctx, uint64_t(-1));
  }
  uint32_t control = Op(base, Handle(base, h).descriptor, kDrvControl);
  // Without a control operation the size cannot be asked for, so the largest positive 32-bit value
  // is returned; -1 is kept for a null handle.
  if (!control) return rex::Return64(ctx, 0x7FFFFFFF);
  uint32_t driver_handle = Handle(base, h).driver_handle;
  uint64_t high = Control(ctx, base, control, driver_handle, kCtlSizeHigh);
  uint64_t low = Control(ctx, base, control, driver_handle, kCtlSizeLow);
  // Each half was widened from an unsigned 32-bit value, so a low half with its top bit set does
  // not spill into the high one. High 1 and low 0x800 give 0x100000800.
  rex::Return64(ctx, (high << 32) | low);
}

PPC_FUNC(PmwDevServeAll) {
  for (uint32_t i = 0; i < kPmwDriverCount; ++i) {
    // Free entries have descriptor 0, for which Op returns 0, so the loop needs no test for them.
    uint32_t service = Op(base, Entry(base, i).descriptor, kDrvService);
    if (service) rex::CallIndirect(ctx, base, service);
  }
}

PPC_FUNC(PmwDevPollAll) {
  for (uint32_t i = 0; i < kPmwDriverCount; ++i) {
    uint32_t control = Op(base, Entry(base, i).descriptor, kDrvControl);
    if (control) Control(ctx, base, control, 0, kCtlPoll);
  }
}

PPC_FUNC(PmwDeviceServeFiles) {
  rex::Call(ctx, base, PmwLock);
  rex::Call(ctx, base, PmwBridgeServiceAll);
  rex::Call(ctx, base, PmwUnlock);
}
