/*
 * Builds a device driver out of closures and makes it the current device of the stream layer. The
 * constructor fills a descriptor table in guest memory with the closures' addresses, then
 * registers a getter that returns the table. Each entry works on the host-side FakeDevice, where
 * tests set up files and faults and read the counters. A read only marks its handle busy; Finish()
 * copies the data, either at once or when the test calls it.
 */
#include "tests/title/pmw/stream_fixture.h"

#include <algorithm>
#include <cstring>

namespace quarn::test {

using namespace quarn::pmw;

PmwStreamTest::PmwStreamTest() {
  CaptureLog();
  Ref<PmwCallbackSlot>(gPmwDiagCallback) = {kDiagFn, 0};
  env.Call(PmwInitLock);
  env.Call(PmwRingPoolInit);
  env.Call(PmwStreamModuleReset);
  env.Call(PmwFileModuleReset);

  // Driver handles count from 1, since 0 is the answer to a failed open. The closures below take
  // this lambda by copy because it is local to the constructor.
  auto handle = [this](uint32_t h) -> FakeDevice::Handle* {
    return h >= 1 && h <= dev.handles.size() ? &dev.handles[h - 1] : nullptr;
  };
  // Words are numbered from 1, so word 25 lies at offset 96 and fills the last four of the 100
  // bytes. Entries not set below stay null.
  auto word = [&](int w, uint32_t fn) { rex::GuestWrite32(base, kDescriptor + 4 * uint32_t(w - 1), fn); };
  std::memset(rex::GuestHost(base, kDescriptor), 0, 100);
  word(1, Closure(0, [this](PPCContext&, uint8_t*, uint32_t) {
         ++dev.services;
         return 0u;
       }));
  word(3, Closure(1, [this](PPCContext&, uint8_t* b, uint32_t name) {
         auto it = dev.files.find(reinterpret_cast<const char*>(rex::GuestHost(b, name)));
         return it == dev.files.end() ? 0xFFFFFFFFu : uint32_t(it->second.size());
       }));
  word(5, Closure(2, [this](PPCContext&, uint8_t* b, uint32_t name) {
         std::string n = reinterpret_cast<const char*>(rex::GuestHost(b, name));
         if (!dev.files.count(n)) return 0u;
         dev.handles.push_back({n});
         return uint32_t(dev.handles.size());
       }));
  // Closing only marks the entry. Removing it would shift the numbers of the handles opened later.
  word(6, Closure(3, [handle](PPCContext&, uint8_t*, uint32_t h) {
         if (auto* d = handle(h)) d->open = false;
         return 0u;
       }));
  word(7, Closure(4, [this, handle](PPCContext& c, uint8_t* b, uint32_t h) {
         rex::Args a(c, b);
         auto* d = handle(h);
         if (!d) return 0u;
         int32_t offset = a.s32(2), origin = a.s32(3);
         // Origin 2 counts from the end and any other value from the start. In a file of 10
         // sectors, offset -3 with origin 2 gives 7.
         int32_t at = origin == 2 ? dev.Sectors(d->name) + offset : offset;
         d->position = std::clamp(at, 0, dev.Sectors(d->name));
         return uint32_t(d->position);
       }));
  word(8, Closure(5, [handle](PPCContext&, uint8_t*, uint32_t h) {
         auto* d = handle(h);
         return d ? uint32_t(d->position) : 0u;
       }));
  word(9, Closure(6, [this, handle](PPCContext& c, uint8_t* b, uint32_t h) {
         rex::Args a(c, b);
         auto* d = handle(h);
         int32_t n = a.s32(2);
         if (n > 0) ++dev.reads;
         dev.read_counts.push_back(n);
         if (!d || n <= 0) return 0u;
         d->buffer = a.u32(3);
         d->sectors = n;
         // A failing read still returns the full sector count; the error shows only in the status.
         if (dev.fail_reads > 0) {
           --dev.fail_reads;
           d->status = FakeDevice::kError;
           return uint32_t(n);
         }
         d->status = FakeDevice::kBusy;
         // Without a hold the transfer is complete before the read call returns.
         if (!dev.hold) Finish();
         return uint32_t(n);
       }));
  word(12, Closure(7, [handle](PPCContext&, uint8_t*, uint32_t h) {
         auto* d = handle(h);
         return d ? uint32_t(d->status) : 0u;
       }));
  word(25, Closure(8, [this, handle](PPCContext& c, uint8_t* b, uint32_t h) {
         rex::Args a(c, b);
         auto* d = handle(h);
         switch (a.u32(2)) {
           case 600: return dev.ready;
           case 400: return dev.can_retry;
           // Codes 301 and 302 give the upper and lower halves of a 64-bit size.
           case 301: return dev.size_known && d ? uint32_t(uint64_t(dev.files.at(d->name).size()) >> 32) : 0xFFFFFFFFu;
           case 302: return dev.size_known && d ? uint32_t(dev.files.at(d->name).size()) : 0xFFFFFFFFu;
           case 500: ++dev.polls; return 0u;
           case 501:
             if (d && d->status == FakeDevice::kBusy) {
               // The transfer stops part-way: one sector moved, the rest never written.
               ++dev.cancels;
               std::memset(rex::GuestHost(b, d->buffer), 0xCC, 2048);
               d->status = FakeDevice::kCancelled;
             }
             return 0u;
           default: return 0xFFFFFFFFu;
         }
       }));
  uint32_t getter = Closure(9, [](PPCContext&, uint8_t*, uint32_t) { return kDescriptor; });
  // The registry is emptied first, so the driver is looked up by name among fresh entries.
  env.Call(PmwDeviceRegistryClear);
  env.Call(PmwDeviceRegistryInit);
  env.Call(PmwDeviceAdd, GuestText("FAKE"), getter);
  env.Call(PmwDeviceSetCurrent, GuestText("FAKE"));
}

void PmwStreamTest::Finish() {
  for (auto& d : dev.handles) {
    if (d.status != FakeDevice::kBusy) continue;
    const auto& data = dev.files.at(d.name);
    uint8_t* dst = rex::GuestHost(base, d.buffer);
    // Whole sectors are written, with zeros after the file's end: a two-sector read of a
    // 3,000-byte file copies 3,000 bytes and clears the other 1,096.
    for (int32_t i = 0; i < d.sectors * 2048; ++i) {
      size_t at = size_t(d.position) * 2048 + size_t(i);
      dst[i] = at < data.size() ? data[at] : 0;
    }
    d.position = std::min(d.position + d.sectors, dev.Sectors(d.name));
    d.status = FakeDevice::kDone;
  }
}

std::vector<uint8_t>& PmwStreamTest::AddFile(const std::string& name, size_t bytes, uint8_t seed) {
  auto& data = dev.files[name];
  data.resize(bytes);
  // The sum wraps at 256: with seed 1, byte 37 is 260 - 256 = 4.
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 7 + seed);
  return data;
}

uint32_t PmwStreamTest::GuestText(const std::string& s) {
  uint32_t at = next_text_;
  PutText(at, s);
  // Leaves room for the terminator and keeps the next text on a word boundary: "FAKE" takes 8
  // bytes, a three-letter text 4.
  next_text_ += uint32_t(s.size() + 4) & ~3u;
  return at;
}

}  // namespace quarn::test
