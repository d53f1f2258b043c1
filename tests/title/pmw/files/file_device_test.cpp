// The file device on real files and its two worker threads, and the driver bridge's copy jobs.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/xapi.h"
#include "tests/support/temp_dir.h"
#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/internal.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The i >> 11 term adds the sector number. Without it the bytes would repeat every 256 and all
// sectors would look alike, hiding a read from the wrong offset. With seed 1, sector 0 starts with
// 17 and sector 1 with 18.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 17 + (i >> 11)) & 0xFF);
  return v;
}

// Gives each test its own temporary host directory, with a read-only title root and a writable
// cache root. Service passes run on the test's thread while jobs run on the workers, so tests wait
// for conditions instead of expecting results at once.
class PmwFileDeviceTest : public PmwTest {
 protected:
  PmwFileDeviceTest() {
    CaptureLog();
    fs::create_directories(dir / "game");
    fs::create_directories(dir / "cache");
    files.SetRoot("game", dir / "game", true);
    // Both names lead to one directory because the device rewrites game: paths to D: before it
    // opens them.
    files.SetRoot("d", dir / "game", true);
    files.SetRoot("cache", dir / "cache", false);
    rex::SetService<rex::xapi::FileSystem>(&files);
    env.Call(PmwInitLock);
    env.Call(PmwFsInit);
  }
  ~PmwFileDeviceTest() override {
    // Comes before the closes: a Blocker job still spinning would keep its worker occupied, and a
    // close that waits for a job on that worker would not return.
    release = true;
    for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
      uint32_t r = RequestAt(i);
      if (Req(r).in_use != 0) env.Call(PmwFsDevClose, r);
    }
    files.io().Drain();
    // The file system is a member and is destroyed after this body, so the service pointer is
    // cleared while it is still valid.
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }

  // The guest address of a record in the device's request table is also the value PmwFsOpen
  // returns for it.
  static uint32_t RequestAt(uint32_t i) {
    return gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, requests)) + i * uint32_t(sizeof(PmwFsRequest));
  }
  PmwFsRequest& Req(uint32_t r) { return Ref<PmwFsRequest>(r); }
  PmwFsDevice& Dev() { return Ref<PmwFsDevice>(gPmwFsDevice.addr); }
  void WriteHost(const fs::path& p, const std::vector<uint8_t>& data) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the guest can open it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // A missing file reads as an empty vector, so a comparison with non-empty data fails rather than
  // throws.
  std::vector<uint8_t> ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns a copy, so a snapshot keeps its old contents when guest memory changes later.
  std::vector<uint8_t> Guest(uint32_t addr, size_t n) {
    const uint8_t* p = rex::GuestHost(base, addr);
    return {p, p + n};
  }
  // Mode 0 opens for reading and 1 for writing. The text at kPath is overwritten by the next Open,
  // even when the earlier request has not been served yet. The result is 0 when the open is
  // refused outright; a failure inside the open job shows up only in the request's state.
  uint32_t Open(const std::string& path, uint32_t mode) {
    PutText(kPath, path);
    return env.Call(PmwFsOpen, kPath, 0u, mode);
  }
  // Service passes and read collections, as the stream server runs them, until `done`.
  bool Pump(const std::function<bool()>& done) {
    // Gives up after ten seconds. The last call to done() counts a condition that came true during
    // the final sleep.
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      env.Call(PmwFsRunServe);
      env.Call(PmwFsCollectReads);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  // Runs no service passes, unlike Pump. It suits conditions that a worker or the platform's
  // transfer thread brings about alone, while the device's own bookkeeping stays as it is.
  bool Eventually(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  // A job that holds its worker until the test lets it go.
  uint32_t Blocker(int index, std::atomic<bool>& entered) {
    // The job holds a reference to the caller's flag, so the flag must outlive the job. Blockers
    // that are alive together need different index values.
    return Closure(index, [this, &entered](PPCContext&, uint8_t*, uint32_t) {
      // Set before the spin so that a test can tell the worker is really occupied, and not merely
      // that the post was accepted.
      entered = true;
      while (!release) std::this_thread::sleep_for(1ms);
      return 0u;
    });
  }
  // Copies under the recorder's mutex because worker threads may log while the test looks.
  std::vector<std::string> Log() {
    std::lock_guard lock(Recorder().mutex);
    return Recorder().log;
  }
  std::string Message(TextId id) { return Text(TextAddr(id)); }

  // Declared before dir, which is initialised from it; members are built in declaration order.
  TempDir temp{"pmw-fs"};
  fs::path dir = temp.path();
  rex::xapi::FileSystem files;
  // Atomic because the test thread writes it while worker threads spin on it. Every Blocker shares
  // this one flag.
  std::atomic<bool> release{false};
  static constexpr uint32_t kPath = kScratch;
  static constexpr uint32_t kBuffer = kScratch + 0x10000;  // 0x80000 bytes
};

TEST_F(PmwFileDeviceTest, ReadsAreCutAtTheEndAndZeroFilledAndReadersShareAHandle) {
  // 5000 bytes are two full sectors and 904 bytes, so the file counts as three sectors and the
  // last one needs 1144 zero bytes.
  auto data = Pattern(5000, 1);
  WriteHost(dir / "game" / "data.bin", data);
  uint32_t r1 = Open("game:\\data.bin", 0);
  ASSERT_NE(r1, 0u);
  EXPECT_EQ(uint32_t(Req(r1).operation), kFsOpOpenRead);
  EXPECT_EQ(uint32_t(Req(r1).worker), uint32_t(Dev().workers[0])) << "title-device reads go to worker 0";
  EXPECT_EQ(Text(r1 + offsetof(PmwFsRequest, path)), "D:\\data.bin");
  // The open is asynchronous: the request exists at once, but its handle stays 0 until the job has
  // run and been served.
  ASSERT_TRUE(Pump([&] { return Req(r1).handle != 0; }));
  EXPECT_EQ(uint64_t(Req(r1).size), 5000u);
  EXPECT_EQ(uint32_t(Req(r1).sectors), 3u);
  // A second reader of the same path (any letter case) shares the handle and is ready at once.
  uint32_t r2 = Open("GAME:\\DATA.BIN", 0);
  EXPECT_EQ(uint32_t(Req(r2).handle), uint32_t(Req(r1).handle));
  EXPECT_EQ(uint32_t(Req(r2).operation), kFsOpNone);
  EXPECT_EQ(uint32_t(Req(r2).sectors), 3u);
  // Five sectors asked, three left: cut, and the tail of the last one zero-filled.
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, 4 * 2048);
  // The return value is the number of sectors accepted. The data may be used only after the state
  // has left kFsRunning.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r2, 5, kBuffer)), 3u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r2)), kFsRunning);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r2, 1, kBuffer)), 0u) << "one operation at a time";
  ASSERT_TRUE(Pump([&] { return Req(r2).state != kFsRunning; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r2)), kFsComplete);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTransferred, r2)), 3u * 2048);
  EXPECT_EQ(Guest(kBuffer, 5000), data);
  EXPECT_EQ(Guest(kBuffer + 5000, 3 * 2048 - 5000), std::vector<uint8_t>(3 * 2048 - 5000, 0));
  // The fourth sector was filled too, so a read that ran past the cut count would be seen here.
  EXPECT_EQ(rex::GuestRead8(base, kBuffer + 3 * 2048), 0xEE);
  // At the end: nothing, and complete.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r2, 1, kBuffer)), 0u);
  // Zero from a read has several meanings, and the state tells them apart: complete here means the
  // end of the file, while running means an operation was already in progress.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r2)), kFsComplete);
  // Closing one reader leaves the handle to the other; closing the last closes it.
  uint32_t handle = Req(r1).handle;
  env.Call(PmwFsDevClose, r1);
  EXPECT_EQ(uint32_t(Req(r1).in_use), 0u);
  // The earlier read left the position at 3, the end. Moving to sector 1 makes the next read
  // return bytes 2048 to 4095.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevSeek, r2, 1, 0u)), 1u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r2, 1, kBuffer)), 1u);
  ASSERT_TRUE(Pump([&] { return Req(r2).state != kFsRunning; }));
  EXPECT_EQ(Guest(kBuffer, 2048), std::vector<uint8_t>(data.begin() + 2048, data.begin() + 4096));
  env.Call(PmwFsDevClose, r2);
  // The handle value was saved before the closes. GetFileSize answers 0xFFFFFFFF for a handle that
  // is no longer valid.
  EXPECT_EQ(uint32_t(env.Call(GetFileSize, handle, 0u)), 0xFFFFFFFFu) << "the handle is closed";
  // Opened while the first open is still pending, a reader opens a handle of its own.
  uint32_t r3 = Open("game:\\data.bin", 0), r4 = Open("game:\\data.bin", 0);
  EXPECT_EQ(uint32_t(Req(r4).operation), kFsOpOpenRead);
  ASSERT_TRUE(Pump([&] { return Req(r3).handle != 0 && Req(r4).handle != 0; }));
  EXPECT_NE(uint32_t(Req(r3).handle), uint32_t(Req(r4).handle));
  // Neither the read refused while another ran nor the read at the end of the file is logged.
  EXPECT_TRUE(Log().empty());
}

TEST_F(PmwFileDeviceTest, TheEightyFirstOpenIsRefused) {
  WriteHost(dir / "game" / "a.bin", Pattern(10, 2));
  // The limit is on request records, not on host handles: each open takes a record of its own and
  // keeps it until it is closed, even though all name the same file.
  for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) ASSERT_NE(Open("game:\\a.bin", 0), 0u) << i;
  EXPECT_EQ(Open("game:\\a.bin", 0), 0u);
  EXPECT_EQ(Log(), std::vector<std::string>{Message(kTxtFsTableFull)});
}

TEST_F(PmwFileDeviceTest, WriteGrowSetSizeFlushAndClose) {
  auto data = Pattern(3 * 2048, 3);
  std::memcpy(rex::GuestHost(base, kBuffer), data.data(), data.size());
  uint32_t w = Open("cache:\\out.bin", 1);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(uint32_t(Req(w).worker), uint32_t(Dev().workers[1]));
  // A write request is ready when its operation returns to none. That also holds for a failed
  // open, which is why the next line checks that it is open.
  ASSERT_TRUE(Pump([&] { return Req(w).operation == kFsOpNone; }));
  ASSERT_EQ(uint32_t(env.Call(PmwFsDevIsOpen, w)), 1u);
  // A write past the end grows the file to whole sectors at once.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevWrite, w, 2, kBuffer)), 2u);
  // Size and position are updated when the write is accepted, before the state shows it has
  // finished: two sectors are 4096 bytes and the position is 2.
  EXPECT_EQ(uint32_t(env.Call(PmwFsGetSizeLow, w)), 4096u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTell, w)), 2u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevWrite, w, 1, kBuffer)), 0u) << "one operation at a time";
  ASSERT_TRUE(Pump([&] { return Req(w).state != kFsRunning; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, w)), kFsComplete);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTransferred, w)), 4096u);
  // The position is already 2, so this sector is appended and the host file reaches 6144 bytes,
  // the whole of data.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevWrite, w, 1, kBuffer + 4096)), 1u);
  ASSERT_TRUE(Pump([&] { return Req(w).state != kFsRunning; }));
  EXPECT_EQ(ReadHost(dir / "cache" / "out.bin"), data);
  // Set size: above the position leaves it, below moves it to the new end; the same size queues nothing.
  EXPECT_EQ(int32_t(env.Call(PmwFsDevSetSize, w, uint64_t(5000))), 0);
  ASSERT_TRUE(Pump([&] { return Req(w).operation == kFsOpNone; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsGetSizeLow, w)), 5000u);
  EXPECT_EQ(uint32_t(Req(w).sectors), 3u);
  // 5000 bytes still round up to three sectors, so position 3 is the end and stays. The cut to
  // 1000 bytes below leaves one sector and pulls the position back to 1.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTell, w)), 3u);
  EXPECT_EQ(int32_t(env.Call(PmwFsDevSetSize, w, uint64_t(5000))), 0);
  EXPECT_EQ(uint32_t(Req(w).operation), kFsOpNone);
  EXPECT_EQ(int32_t(env.Call(PmwFsDevSetSize, w, uint64_t(1000))), 0);
  ASSERT_TRUE(Pump([&] { return Req(w).operation == kFsOpNone; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTell, w)), 1u);
  // Refused at once, without queuing a job. It leaves the one message the log check below expects.
  EXPECT_EQ(int32_t(env.Call(PmwFsDevSetSize, w, uint64_t(-1))), -1);
  // Flush and close leaves the record in use without a handle until it is closed.
  EXPECT_EQ(int32_t(env.Call(PmwFsDevFlushClose, w, 0u)), 0);
  ASSERT_TRUE(Pump([&] { return Req(w).operation == kFsOpNone; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevIsOpen, w)), 0u);
  EXPECT_EQ(int32_t(env.Call(PmwFsDevFlushClose, w, 0u)), -1) << "no handle";
  env.Call(PmwFsDevClose, w);
  // The length on the host is exact to the byte, although the request counts in sectors.
  EXPECT_EQ(ReadHost(dir / "cache" / "out.bin"), std::vector<uint8_t>(data.begin(), data.begin() + 1000));
  EXPECT_EQ(Log(), std::vector<std::string>{Message(kTxtFsSetSizeBad)});
  // A read of a record opened for writing and a write to one opened for reading are refused.
  WriteHost(dir / "game" / "r.bin", Pattern(100, 4));
  uint32_t r = Open("game:\\r.bin", 0);
  w = Open("cache:\\w.bin", 1);
  ASSERT_TRUE(Pump([&] { return Req(r).handle != 0 && Req(w).handle != 0; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevWrite, r, 1, kBuffer)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, w, 1, kBuffer)), 0u);
  auto log = Log();
  // Skips the first entry, the set-size message already checked above.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{Message(kTxtFsWriteReadMode), Message(kTxtFsReadWriteMode)}));
}

TEST_F(PmwFileDeviceTest, DeleteIsTriedOnceAndReportsItsFailures) {
  WriteHost(dir / "cache" / "gone.bin", Pattern(10, 5));
  WriteHost(dir / "game" / "kept.bin", Pattern(10, 6));
  constexpr uint32_t kReq = kScratch + 0x400, kReq2 = kScratch + 0x420, kName = kScratch + 0x500;
  constexpr uint32_t kOther = kScratch + 0x600;
  PutText(kOther, "second");
  auto delete_file = [&](const std::string& path) {
    PutText(kName, path);
    auto& d = Ref<PmwFsDeleteRequest>(kReq);
    d.path = kName;
    d.second_path = kOther;
    // A stale non-zero value shows that the call clears done. If it did not, the wait below would
    // end at once with results from an earlier delete.
    d.done = 7;
    EXPECT_EQ(int32_t(env.Call(PmwFsDevDelete, kReq)), 0);
    EXPECT_EQ(uint32_t(d.done), 0u);
    // The first delete is still pending here because no service pass has run since it was queued.
    // This request is not filled in, as it is expected to be refused.
    EXPECT_EQ(int32_t(env.Call(PmwFsDevDelete, kReq2)), -1) << "one delete at a time";
    EXPECT_TRUE(Pump([&] { return d.done != 0; }));
    // On failure, fail is -1 and error holds the system code: 2 for a file not found, 5 for access
    // denied.
    return std::pair<int32_t, uint32_t>(d.fail, d.error);
  };
  EXPECT_EQ(delete_file("cache:\\gone.bin"), (std::pair<int32_t, uint32_t>(0, 0)));
  EXPECT_FALSE(fs::exists(dir / "cache" / "gone.bin"));
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(delete_file("cache:\\gone.bin"), (std::pair<int32_t, uint32_t>(-1, 2)));
  EXPECT_EQ(delete_file("game:\\kept.bin"), (std::pair<int32_t, uint32_t>(-1, 5))) << "the title device is read-only";
  EXPECT_TRUE(fs::exists(dir / "game" / "kept.bin"));
  // The successful delete adds no line. The second path appears in the message only; the file
  // being deleted is the first.
  EXPECT_EQ(Log(), (std::vector<std::string>{"pmw: file delete failed (error 2): cache:\\gone.bin (second)",
                                             "pmw: file delete failed (error 5): game:\\kept.bin (second)"}));
}

TEST_F(PmwFileDeviceTest, ACancelledReadStopsAtAChunkBoundaryAndCountsWhatItMoved) {
  // A chunk is 64 sectors, so the file is 192 sectors, read as three chunks.
  auto data = Pattern(3 * kPmwFsChunk, 7);
  WriteHost(dir / "game" / "big.bin", data);
  uint32_t r = Open("game:\\big.bin", 0);
  ASSERT_TRUE(Pump([&] { return Req(r).handle != 0; }));
  // Holds the platform's transfers until the first chunk has been asked for and the cancel sent.
  std::atomic<bool> go{false};
  files.io().Post([&] {
    while (!go) std::this_thread::sleep_for(1ms);
  });
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, data.size());
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r, 192, kBuffer)), 192u);
  // The status word is written by another thread while the test polls it, so it is read
  // atomically.
  AtomicWord status(base, r + uint32_t(offsetof(PmwFsRequest, transfer_job) + offsetof(PmwFsTransferJob, overlapped)));
  // 0x103 is the pending status, present once the transfer has been started and not yet finished.
  ASSERT_TRUE(Eventually([&] { return status.load() == 0x103; })) << "the first chunk is under way";
  // The stop request returns without waiting. The state turns to cancelled only after the job has
  // ended and been collected.
  EXPECT_EQ(uint32_t(env.Call(PmwFsControl, r, uint32_t(kCtlStop), 0u, 0u)), 0u);
  // Let go only after the stop was sent, so the job sees the request when the first chunk finishes
  // and does not start the second.
  go = true;
  ASSERT_TRUE(Pump([&] { return Req(r).state != kFsRunning; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r)), kFsCancelled);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTransferred, r)), kPmwFsChunk);
  // Transferred counts bytes and the position counts sectors: one chunk is 64 sectors. A cancelled
  // read therefore does not leave the position at the 192 sectors first accepted.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevTell, r)), 64u) << "the position is where the transfer stopped";
  EXPECT_EQ(Guest(kBuffer, kPmwFsChunk), std::vector<uint8_t>(data.begin(), data.begin() + kPmwFsChunk));
  EXPECT_EQ(rex::GuestRead8(base, kBuffer + kPmwFsChunk), 0xEE) << "nothing past the chunk that ran";
  // The next read carries on from there.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r, 192, kBuffer)), 128u);
  ASSERT_TRUE(Pump([&] { return Req(r).state != kFsRunning; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r)), kFsComplete);
  // The remaining 128 sectors land at the start of the buffer again, since each read fills from
  // the address it is given.
  EXPECT_EQ(Guest(kBuffer, 2 * kPmwFsChunk), std::vector<uint8_t>(data.begin() + kPmwFsChunk, data.end()));
  EXPECT_TRUE(Log().empty());
}

TEST_F(PmwFileDeviceTest, ClosingDuringAReadStopsItAtItsNextChunkFirst) {
  auto data = Pattern(3 * kPmwFsChunk, 14);
  WriteHost(dir / "game" / "big.bin", data);
  uint32_t r = Open("game:\\big.bin", 0);
  ASSERT_TRUE(Pump([&] { return Req(r).handle != 0; }));
  // Saved now because the close frees the record, and the handle is still needed for the last
  // check.
  uint32_t handle = Req(r).handle;
  std::atomic<bool> go{false};
  files.io().Post([&] {
    while (!go) std::this_thread::sleep_for(1ms);
  });
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, data.size());
  ASSERT_EQ(uint32_t(env.Call(PmwFsDevRead, r, 192, kBuffer)), 192u);
  AtomicWord status(base, r + uint32_t(offsetof(PmwFsRequest, transfer_job) + offsetof(PmwFsTransferJob, overlapped)));
  ASSERT_TRUE(Eventually([&] { return status.load() == 0x103; }));
  // The close waits for the running job; the platform's transfer goes on a moment later.
  std::thread later([&] {
    // A second thread is needed because the close blocks this one. The delay gives the close time
    // to send its stop before the first chunk can finish.
    std::this_thread::sleep_for(20ms);
    go = true;
  });
  env.Call(PmwFsDevClose, r);
  // The thread refers to go on this stack frame, so it must end before the test returns.
  later.join();
  // No Pump is needed: the close has waited for the job and freed the record by the time it
  // returns.
  EXPECT_EQ(uint32_t(Req(r).in_use), 0u);
  EXPECT_EQ(Guest(kBuffer, kPmwFsChunk), std::vector<uint8_t>(data.begin(), data.begin() + kPmwFsChunk));
  EXPECT_EQ(rex::GuestRead8(base, kBuffer + kPmwFsChunk), 0xEE) << "stopped before the second chunk";
  EXPECT_EQ(uint32_t(env.Call(GetFileSize, handle, 0u)), 0xFFFFFFFFu) << "the handle is closed";
}

TEST_F(PmwFileDeviceTest, ABusyWorkersRefusedPostIsRetried) {
  WriteHost(dir / "game" / "a.bin", Pattern(3000, 8));
  WriteHost(dir / "game" / "b.bin", Pattern(10, 9));
  uint32_t r = Open("game:\\a.bin", 0);
  ASSERT_TRUE(Pump([&] { return Req(r).handle != 0; }));
  uint32_t w0 = Dev().workers[0], w1 = Dev().workers[1];
  std::atomic<bool> entered0{false};
  int32_t t = env.Call(PmwWorkerPost, w0, Blocker(0, entered0), 0u);
  ASSERT_TRUE(Eventually([&] { return entered0.load(); }));
  // The read's post is refused: nothing changes and the caller asks again.
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r, 1, kBuffer)), 0u);
  // A ticket of -1 marks a refused post. Operation, state and position are as before the call, so
  // a repeated read starts at the same sector.
  EXPECT_EQ(int32_t(Req(r).ticket), -1);
  EXPECT_EQ(uint32_t(Req(r).operation), kFsOpNone);
  EXPECT_EQ(uint32_t(Req(r).state), kFsIdle);
  EXPECT_EQ(uint32_t(Req(r).position), 0u);
  // An open queued for the busy worker keeps a ticket of -1 until a later pass posts it.
  uint32_t b = Open("game:\\b.bin", 0);
  env.Call(PmwFsRunServe);
  EXPECT_EQ(int32_t(Req(b).ticket), -1);
  release = true;
  // The blocker must have returned before release is set back to false below. Otherwise it could
  // miss the short release and spin on.
  ASSERT_TRUE(Eventually([&] { return uint32_t(env.Call(PmwWorkerWait, w0, t)) == 1; }));
  ASSERT_TRUE(Pump([&] { return Req(b).handle != 0; }));
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevRead, r, 1, kBuffer)), 1u);
  ASSERT_TRUE(Pump([&] { return Req(r).state != kFsRunning; }));
  EXPECT_EQ(uint32_t(Req(r).state), kFsComplete);
  // With both workers busy a service pass posts nothing.
  release = false;
  std::atomic<bool> e0{false}, e1{false};
  int32_t t0 = env.Call(PmwWorkerPost, w0, Blocker(1, e0), 0u);
  int32_t t1 = env.Call(PmwWorkerPost, w1, Blocker(2, e1), 0u);
  ASSERT_TRUE(Eventually([&] { return e0.load() && e1.load(); }));
  // This open needs no worker because it borrows b's handle, so it succeeds while both are
  // blocked.
  uint32_t c = Open("game:\\b.bin", 0);
  ASSERT_EQ(uint32_t(Req(c).handle), uint32_t(Req(b).handle)) << "shared, so open at once";
  uint32_t w = Open("cache:\\w.bin", 1);
  env.Call(PmwFsRunServe);
  // Zero, not -1: the pass did not even try to post. With just one worker busy, the earlier pass
  // did try and was refused.
  EXPECT_EQ(int32_t(Req(w).ticket), 0);
  release = true;
  // Waiting for both tickets also keeps e0 and e1 alive until no job can write to them.
  ASSERT_TRUE(Eventually([&] {
    return uint32_t(env.Call(PmwWorkerWait, w0, t0)) == 1 && uint32_t(env.Call(PmwWorkerWait, w1, t1)) == 1;
  }));
  ASSERT_TRUE(Pump([&] { return Req(w).handle != 0; }));
  EXPECT_TRUE(Log().empty());
}

TEST_F(PmwFileDeviceTest, TheTitleDeviceIsReadOnlyAndPathsStayInTheirRoots) {
  EXPECT_EQ(Open("game:\\new.bin", 1), 0u);
  // The rule follows the device, not the spelling: D: names the title device as well. Both opens
  // return 0, so there is no request to close.
  EXPECT_EQ(Open("D:\\new.bin", 1), 0u);
  EXPECT_EQ(Log(), (std::vector<std::string>{Message(kTxtFsWriteTitle), Message(kTxtFsWriteTitle)}));
  EXPECT_FALSE(fs::exists(dir / "game" / "new.bin"));
  // Escapes and absent files fail in the open job: state 3, no handle, still in use.
  WriteHost(dir / "secret.bin", Pattern(10, 10));
  // secret.bin really exists one level above the root, so this open fails because the path leaves
  // its root and not because the file is absent.
  uint32_t up = Open("game:\\..\\secret.bin", 0), absent = Open("game:\\absent.bin", 0);
  uint32_t out = Open("cache:\\..\\game\\x.bin", 1);
  ASSERT_TRUE(Pump([&] {
    return Req(up).operation == kFsOpNone && Req(absent).operation == kFsOpNone && Req(out).operation == kFsOpNone;
  }));
  for (uint32_t r : {up, absent, out}) {
    EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, r)), kFsError);
    EXPECT_EQ(uint32_t(env.Call(PmwFsDevIsOpen, r)), 0u);
    // A failed open does not free its record; whoever opened it must close it. Here the fixture's
    // destructor does so.
    EXPECT_EQ(uint32_t(Req(r).in_use), 1u);
  }
  EXPECT_FALSE(fs::exists(dir / "game" / "x.bin"));
  auto log = Log();
  // Two refused title writes and three failed open jobs. The write open runs on the other worker,
  // so the order of the last three lines is not fixed and the next check searches for its line.
  EXPECT_EQ(log.size(), 5u);
  EXPECT_NE(std::find(log.begin(), log.end(), "pmw: file open failed (error 2): D:\\absent.bin"), log.end());
}

// Copy jobs driven as the stream server drives the devices.
class PmwBridgeTest : public PmwFileDeviceTest {
 protected:
  // Runs after the base constructor, so the roots and the file device are already set up. The
  // registry is cleared before the memory and file devices are added, and the file device is made
  // current.
  PmwBridgeTest() {
    env.Call(PmwDeviceRegistryClear);
    env.Call(PmwDeviceSetErrorCallback, rex::GuestAddressOf(base, PmwDeviceLogError), 0u);
    env.Call(PmwDeviceAdd, TextAddr(kTxtMemDeviceName), rex::GuestAddressOf(base, PmwMemDevDescriptor));
    env.Call(PmwDeviceAdd, TextAddr(kTxtFileDeviceName), rex::GuestAddressOf(base, PmwFsDescriptor));
    env.Call(PmwDeviceSetCurrent, TextAddr(kTxtFileDeviceName));
    env.Call(PmwDeviceRegistryInitPathRules);
    env.Call(PmwDeviceRegistryInit);
  }
  // A copy job from `source` to `destination`, linked in as the only one.
  PmwCopyJob& Job(uint32_t source, uint32_t destination, const std::string& first, const std::string& second) {
    // Clears whatever an earlier job left at this fixed address, so fields not set below, such as
    // delete_posted, start at zero.
    std::memset(rex::GuestHost(base, kJob), 0, sizeof(PmwCopyJob));
    auto& j = Ref<PmwCopyJob>(kJob);
    j.state = kCopyWaiting;
    j.source = source;
    j.destination = destination;
    j.buffers[0] = kBuffer;
    // The two chunk buffers lie back to back in the fixture's buffer area.
    j.buffers[1] = kBuffer + kPmwCopyChunkSectors * kPmwSector;
    PutText(kJob + offsetof(PmwCopyJob, first_path), first);
    PutText(kJob + offsetof(PmwCopyJob, second_path), second);
    rex::GuestWrite32(base, gPmwCopyJobs.addr + offsetof(PmwCopyJobList, head), kJob);
    return j;
  }
  // Returns true for a failed job as well as a finished one, so callers must check the state
  // themselves. False means ten seconds passed without either.
  bool Serve(const PmwCopyJob& j) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      env.Call(PmwDevServeAll);
      env.Call(PmwDeviceServeFiles);
      env.Call(PmwDevPollAll);
      if (j.state == kCopyDone || j.state == kCopyFailed) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Scans the whole table, so it also catches a request the copy opened or left behind besides the
  // two the test made.
  bool AllRecordsFree() {
    for (uint32_t i = 0; i < kPmwFsRequestCount; ++i) {
      if (Req(RequestAt(i)).in_use != 0) return false;
    }
    return true;
  }
  // The buffer area ends at kScratch + 0x90000, so the job record does not overlap it.
  static constexpr uint32_t kJob = kScratch + 0xA0000;
};

TEST_F(PmwBridgeTest, AnEmptyListOnlyTakesAndReleasesTheLock) {
  uint32_t lock = rex::GuestRead32(base, gPmwCopyJobs.addr + offsetof(PmwCopyJobList, lock));
  ASSERT_NE(lock, 0u);
  // The request table (the workers' own words are theirs to change).
  const uint32_t table = gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, requests));
  // Taken as a copy before the call, so the comparison afterwards shows any change the pass made
  // to a request.
  std::vector<uint8_t> requests = Guest(table, sizeof(PmwFsDevice::requests));
  env.Call(PmwBridgeServiceAll);
  EXPECT_EQ(uint32_t(Ref<rex::kernel::GuestCriticalSection>(lock).owner), 0u);
  // A recursion count of zero shows that every entry into the lock was matched by a leave.
  EXPECT_EQ(uint32_t(Ref<rex::kernel::GuestCriticalSection>(lock).recursion_count), 0u);
  EXPECT_EQ(Guest(table, sizeof(PmwFsDevice::requests)), requests);
}

TEST_F(PmwBridgeTest, CopiesAFileInChunksFixesItsLengthAndDeletesTheSecondPath) {
  // One byte more than a 64-sector chunk, which forces a second chunk of a single sector with one
  // real byte in it.
  auto data = Pattern(64 * 2048 + 1, 11);
  WriteHost(dir / "game" / "src.bin", data);
  WriteHost(dir / "cache" / "old.bin", Pattern(5, 12));
  WriteHost(dir / "cache" / "copy.bin", Pattern(300000, 13));  // longer than the copy: cut to the source's length
  uint32_t s = Open("game:\\src.bin", 0), d = Open("cache:\\copy.bin", 1);
  // From here the job owns both requests and closes them when it is done, so the test must not
  // close them itself.
  auto& j = Job(s, d, "cache:\\copy.bin", "cache:\\old.bin");
  ASSERT_TRUE(Serve(j));
  EXPECT_EQ(uint32_t(j.state), kCopyDone);
  EXPECT_EQ(uint64_t(j.source_size), data.size());
  EXPECT_EQ(uint32_t(j.total_sectors), 65u);
  // Writes of 64 and 1 sectors; the third cycle, once the destination is idle again, moves nothing.
  EXPECT_EQ(uint32_t(j.chunk_count), 3u);
  // Writes are whole sectors: 65 of them are 133120 bytes, while the source has 131073. The copy
  // is therefore cut to the source size before it matches.
  EXPECT_EQ(uint64_t(j.bytes_written), 65u * 2048);
  EXPECT_EQ(ReadHost(dir / "cache" / "copy.bin"), data);
  EXPECT_FALSE(fs::exists(dir / "cache" / "old.bin"));
  EXPECT_TRUE(AllRecordsFree()) << "both requests are closed and freed";
  EXPECT_TRUE(Log().empty());
}

TEST_F(PmwBridgeTest, AnEmptySourceAndPathsThatDifferOnlyInCase) {
  WriteHost(dir / "game" / "empty.bin", {});
  uint32_t s = Open("game:\\empty.bin", 0), d = Open("cache:\\copy.bin", 1);
  // Both paths name the copy itself. Deleting the second path here would remove the file the job
  // has just produced.
  auto& j = Job(s, d, "cache:\\Copy.bin", "CACHE:\\copy.bin");
  ASSERT_TRUE(Serve(j));
  EXPECT_EQ(uint32_t(j.state), kCopyDone);
  EXPECT_EQ(uint32_t(j.total_sectors), 0u);
  EXPECT_EQ(uint32_t(j.delete_posted), 0u) << "equal paths: no delete";
  // The destination exists although no sector was written, because opening it for writing creates
  // it.
  ASSERT_TRUE(fs::exists(dir / "cache" / "copy.bin"));
  EXPECT_EQ(fs::file_size(dir / "cache" / "copy.bin"), 0u);
}

TEST_F(PmwBridgeTest, ASourceThatNeverOpensKeepsTheJobWaiting) {
  uint32_t s = Open("game:\\absent.bin", 0), d = Open("cache:\\copy.bin", 1);
  auto& j = Job(s, d, "cache:\\copy.bin", "cache:\\other.bin");
  // Waits until both open jobs have ended, so the passes below meet a source that has already
  // failed and not one still opening.
  ASSERT_TRUE(Pump([&] { return Req(s).operation == kFsOpNone && Req(d).operation == kFsOpNone; }));
  for (int i = 0; i < 3; ++i) env.Call(PmwDeviceServeFiles);
  // An error on the source does not move the job to kCopyFailed. It stays waiting on each pass,
  // and the records are closed by the fixture's destructor.
  EXPECT_EQ(uint32_t(j.state), kCopyWaiting);
  EXPECT_EQ(uint32_t(env.Call(PmwFsDevState, s)), kFsError);
}

}  // namespace
}  // namespace quarn::test
