// Stream objects, the stream step and read, and the stream server, over a device the test drives.
#include "tests/title/pmw/stream_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Drives streams one server pass at a time over a fake device whose readiness, failures and
// completions the tests control. OpenStream takes a ring, binds a new stream to it and runs the
// pass that opens the device and learns the file size. After a reset the stream is running, and
// further passes move sectors from the device into the ring until an end, a limit, an error or a
// close stops it. Nothing consumes the ring here, so Filled and Free show directly what was
// committed and what was given back.
class PmwStreamsTest : public PmwStreamTest {
 protected:
  // A file stream over a ring of `ring_sectors` sectors, opened on `name` and sized.
  uint32_t OpenStream(const std::string& name, uint32_t start = 0, int64_t bytes = kUnknownBytes,
                      int32_t ring_sectors = 16) {
    // ring_ keeps only the latest ring, so a test that opens streams in a loop releases it before
    // the next round.
    ring_ = env.Call(PmwRingTake, kBuffer, ring_sectors * 2048, 0);
    uint32_t s = env.Call(PmwStreamNew, ring_, 256);
    env.Call(PmwStreamOpen, s, GuestText(name), 0u, start, bytes);
    Server();
    // A length of -1 means the whole stream and is turned into the sector count at once, so it is
    // set after the pass that found the size.
    env.Call(PmwStreamSetLength, s, -1);
    return s;
  }
  // Runs passes until the stream leaves the running state (at most `passes`).
  void RunUntilSettled(uint32_t s, int passes = 100) {
    // Running out of passes is not reported here; callers check the state afterwards.
    for (int i = 0; i < passes && S(s).state == kStreamRunning; ++i) Server();
  }
  // The last argument picks the side of the ring: 1 gives the filled bytes, 0 the free bytes.
  int32_t Filled() { return env.Call(PmwRingAvailable, ring_, 1).s32(); }
  int32_t Free() { return env.Call(PmwRingAvailable, ring_, 0).s32(); }

  uint32_t ring_ = 0;
};

TEST_F(PmwStreamsTest, OpenCountsSectorsOfTheByteSize) {
  // Part of a sector counts as a whole one, so 2049 bytes give 2. An unknown size gives the
  // largest int32_t. No server pass runs, so these values come from the open request alone.
  struct Case {
    int64_t bytes;
    int32_t sectors;
  } cases[] = {{kUnknownBytes, 0x7FFFFFFF}, {1, 1}, {0, 0}, {2048, 1}, {2049, 2}};
  for (auto c : cases) {
    uint32_t s = env.Call(PmwStreamNew, 0u, 256);
    env.Call(PmwStreamOpen, s, GuestText("x"), 0u, 0u, c.bytes);
    EXPECT_EQ(S(s).size_sectors, c.sectors) << c.bytes;
    EXPECT_EQ(int64_t(S(s).byte_size), c.bytes);
    EXPECT_EQ(S(s).open_requested, 1);
    env.Call(PmwStreamFree, s);
  }
}

TEST_F(PmwStreamsTest, KindChoosesThePool) {
  // 255 and 256 are the two sides of the boundary: kinds below 256 take a player stream, and from
  // 256 on a file stream.
  uint32_t player = env.Call(PmwStreamNew, 0u, 255);
  uint32_t file = env.Call(PmwStreamNew, 0u, 256);
  EXPECT_EQ(S(player).pool, 1);
  EXPECT_EQ(S(file).pool, 0);
  // Both pools lie in one array, with the player streams first.
  EXPECT_LT(player, gPmwStreamPool.addr + kPlayerStreamCount * sizeof(PmwStreamObject));
  EXPECT_GE(file, gPmwStreamPool.addr + kPlayerStreamCount * sizeof(PmwStreamObject));
  EXPECT_EQ(S(file).state, kStreamIdle);
  EXPECT_EQ(S(file).max_sectors, 512);
  EXPECT_EQ(S(file).read_limit, kNoReadLimit);
  // Counting starts at 1 because the stream in file already holds one slot of the pool.
  for (uint32_t i = 1; i < kFileStreamCount; ++i) EXPECT_NE(env.Call(PmwStreamNew, 0u, 300).u32(), 0u);
  EXPECT_EQ(env.Call(PmwStreamNew, 0u, 256).u32(), 0u) << "the file pool is full";
  EXPECT_NE(env.Call(PmwStreamNew, 0u, 0).u32(), 0u) << "the player pool is not";
}

TEST_F(PmwStreamsTest, SetUpAndQueries) {
  AddFile("ten", 10 * 2048);
  uint32_t s = env.Call(PmwStreamNew, 0u, 256);
  env.Call(PmwStreamOpen, s, GuestText("ten"), 0u, 0u, int64_t(0));
  EXPECT_EQ(env.Call(PmwStreamReset, s).u32(), 1u);
  EXPECT_EQ(S(s).state, kStreamFinished) << "a stream of size 0 is finished at once";
  // No server pass has run since the open request, so it is still pending: the device counts as
  // busy and the open as not settled.
  EXPECT_EQ(env.Call(PmwStreamGetPosition, s).s32(), 0) << "no device yet";
  EXPECT_EQ(env.Call(PmwStreamDeviceBusy, s).u32(), 1u);
  EXPECT_EQ(env.Call(PmwStreamOpenSettled, s).u32(), 0u);

  uint32_t t = OpenStream("ten");
  EXPECT_EQ(env.Call(PmwStreamOpenSettled, t).u32(), 1u);
  EXPECT_EQ(env.Call(PmwStreamGetSectorCount, t).s32(), 10);
  EXPECT_EQ(int64_t(env.Call(PmwStreamGetByteSize, t).u64()), 10 * 2048);
  EXPECT_EQ(env.Call(PmwStreamSeekSector, t, 25).s32(), 10) << "beyond the size gives the size";
  EXPECT_EQ(env.Call(PmwStreamGetPosition, t).s32(), 10);
  env.Call(PmwStreamSetLength, t, -1);
  EXPECT_EQ(S(t).length, 10);
  env.Call(PmwStreamSetLength, t, 99);
  EXPECT_EQ(S(t).length, 99) << "stored unclamped";
}

TEST_F(PmwStreamsTest, ReadLimitsEndTheRun) {
  // The run ends at the smaller of file size and limit: the first case stops at the end of the
  // file, the second at its limit of 2. The ring holds 16 sectors, so it never cuts a run of 10
  // short.
  struct Case {
    int32_t file_sectors, limit, position;
  } cases[] = {{3, 10, 3}, {10, 2, 2}, {10, kNoReadLimit, 10}};
  for (auto c : cases) {
    std::string name = "f" + std::to_string(c.file_sectors) + "_" + std::to_string(c.limit);
    auto& data = AddFile(name, size_t(c.file_sectors) * 2048, uint8_t(c.limit));
    uint32_t s = OpenStream(name);
    env.Call(PmwStreamResetLimited, s, c.limit);
    RunUntilSettled(s);
    EXPECT_EQ(S(s).state, kStreamFinished) << name;
    EXPECT_EQ(S(s).position, c.position) << name;
    EXPECT_EQ(uint32_t(S(s).transferred), uint32_t(c.position) * 2048) << name;
    EXPECT_EQ(Filled(), c.position * 2048) << name;
    EXPECT_EQ(Bytes(kBuffer, size_t(c.position) * 2048),
              std::vector<uint8_t>(data.begin(), data.begin() + c.position * 2048))
        << name;
    env.Call(PmwStreamFree, s);
    env.Call(PmwRingRelease, ring_);
  }
}

TEST_F(PmwStreamsTest, ReadsStopAtTheFillThresholdAndTheLargestRead) {
  AddFile("big", 40 * 2048);
  uint32_t s = OpenStream("big", 0, kUnknownBytes, 32);
  env.Call(PmwStreamSetMaxSectors, s, 8);
  // Reading goes on while less than 20 sectors are filled. At 16 another read of 8 still starts,
  // which gives 24; the 32-sector ring has room left, so the threshold is what stops it.
  env.Call(PmwStreamSetTransfer, s, 20 * 2048, 32 * 2048);
  env.Call(PmwStreamReset, s);
  // The stream stays running at the threshold, so a fixed number of passes is used, well above the
  // three reads needed.
  for (int i = 0; i < 10; ++i) Server();
  // Reads of at most 8 sectors until 20 sectors are filled: 8, 8, 8.
  EXPECT_EQ(Filled(), 24 * 2048);
  EXPECT_EQ(S(s).state, kStreamRunning);
  for (int32_t n : dev.read_counts) EXPECT_LE(n, 8);
}

TEST_F(PmwStreamsTest, FailedReadsRetryUpToTheLimit) {
  // With limit 2, the first read and two retries make 3 reads. With -1, 50 reads fail and the 51st
  // succeeds. With can_retry 0 the first error ends the stream, though the limit would allow 5
  // retries.
  struct Case {
    int32_t limit;
    uint32_t can_retry;
    int failures;
    int8_t state;
    int reads;
  } cases[] = {
      {2, 1, 10, kStreamError, 3},       // two retries, the third error is final
      {-1, 1, 50, kStreamFinished, 51},  // no limit: retried while the driver allows it
      {5, 0, 1, kStreamError, 1},        // the driver says the error is final
  };
  for (auto c : cases) {
    AddFile("r", 2 * 2048);
    // The device is shared by the cases, so its read counter starts again for each one.
    dev.reads = 0;
    dev.fail_reads = c.failures;
    dev.can_retry = c.can_retry;
    ServerGlobal().retry_limit = c.limit;
    uint32_t s = OpenStream("r");
    env.Call(PmwStreamReset, s);
    for (int i = 0; i < 200 && S(s).state == kStreamRunning; ++i) Server();
    EXPECT_EQ(S(s).state, c.state) << c.limit;
    EXPECT_EQ(dev.reads, c.reads) << c.limit;
    // A finished stream leaves its 2 sectors in the 16-sector ring, so 14 are free; after an error
    // the whole ring is free again.
    EXPECT_EQ(Free(), c.state == kStreamFinished ? 14 * 2048 : 16 * 2048) << "failed regions go back";
    env.Call(PmwStreamFree, s);
    env.Call(PmwRingRelease, ring_);
  }
}

TEST_F(PmwStreamsTest, StartBeyondTheEndIsCutToTheFile) {
  AddFile("fifteen", 15 * 2048);
  uint32_t s = OpenStream("fifteen", 20);
  // The start moves back from 20 to the end at 15, which leaves no sectors, so the reset below
  // finishes the stream at once.
  EXPECT_EQ(uint32_t(S(s).start_sector), 15u);
  EXPECT_EQ(S(s).size_sectors, 0);
  env.Call(PmwStreamReset, s);
  EXPECT_EQ(S(s).state, kStreamFinished);

  uint32_t t = OpenStream("fifteen", 10, int64_t(10) * 2048);
  // From sector 10 only 5 of the 10 requested sectors exist, and the byte size shrinks with them.
  EXPECT_EQ(S(t).size_sectors, 5) << "a range past the end is cut";
  EXPECT_EQ(int64_t(S(t).byte_size), 5 * 2048);
}

TEST_F(PmwStreamsTest, FailedOpenAndDeviceErrorFailTheStream) {
  uint32_t s = OpenStream("missing");
  EXPECT_EQ(S(s).state, kStreamError);
  // The request is cleared on failure as well, so the device no longer counts as busy.
  EXPECT_EQ(S(s).open_requested, 0);
  EXPECT_EQ(env.Call(PmwStreamDeviceBusy, s).u32(), 0u);
  ASSERT_FALSE(Recorder().diag.empty());
  EXPECT_NE(Recorder().diag.back().find("missing"), std::string::npos) << Recorder().diag.back();

  AddFile("bad", 2048);
  // The open succeeds but the device is not ready yet, so the stream waits in the idle state until
  // the test turns the handle's status into an error.
  dev.ready = 0;
  uint32_t t = OpenStream("bad");
  EXPECT_EQ(S(t).state, kStreamIdle) << "still waiting for the device";
  dev.handles.back().status = FakeDevice::kError;
  Server();
  EXPECT_EQ(S(t).state, kStreamError);
  EXPECT_FALSE(dev.handles.back().open) << "the handle is closed";
  EXPECT_EQ(uint32_t(S(t).device), 0u);
}

TEST_F(PmwStreamsTest, NestedServerPassReturnsAtOnce) {
  AddFile("n", 2048);
  int nested = 0;
  int32_t phase_seen = -1;
  // The closure runs inside the pass and calls the server again. It holds nested and phase_seen by
  // reference, so it must not run after this test has returned.
  ServerGlobal().before = {Closure(20,
                                   [&](PPCContext& c, uint8_t* b, uint32_t) {
                                     ++nested;
                                     rex::Call(c, b, PmwStreamServer);
                                     phase_seen = ServerGlobal().phase;
                                     return 0u;
                                   }),
                           0};
  dev.services = 0;
  Server();
  EXPECT_EQ(nested, 1);
  // The phase is still 1 after the nested call, so that call did not end the outer pass.
  EXPECT_EQ(phase_seen, 1);
  // A nested pass that did its work would have raised this count above 2.
  EXPECT_EQ(dev.services, 2) << "one pass polls the drivers twice";
  EXPECT_EQ(ServerGlobal().phase, 0);
  EXPECT_GE(dev.polls, 1);
}

TEST_F(PmwStreamsTest, CloseWithoutReadInFlightIdlesAtOnce) {
  AddFile("c", 4 * 2048);
  uint32_t s = OpenStream("c");
  env.Call(PmwStreamReset, s);
  EXPECT_EQ(S(s).state, kStreamRunning);
  // No pass has run since the reset, so no read has started and the close has nothing to wait for.
  env.Call(PmwStreamClose, s);
  EXPECT_EQ(S(s).state, kStreamIdle);
}

// A close cancels the read in flight: nothing of it is committed (not even the part the device
// moved), its region goes back whole and the stream becomes idle.
TEST_F(PmwStreamsTest, CancelledReadCommitsNothing) {
  for (int cancel_status : {FakeDevice::kCancelled, FakeDevice::kDone}) {
    AddFile("k", 8 * 2048);
    // While hold is set, the read stays in flight after the pass, which lets the close arrive in
    // the middle of it.
    dev.hold = true;
    uint32_t s = OpenStream("k");
    env.Call(PmwStreamReset, s);
    Server();
    ASSERT_EQ(S(s).in_flight, 1);
    if (cancel_status == FakeDevice::kDone) Finish();  // the read ends before the cancel arrives
    env.Call(PmwStreamClose, s);
    EXPECT_EQ(S(s).state, kStreamRunning) << "the read in flight is answered first";
    EXPECT_EQ(S(s).stop_requested, 1);
    // The close cancels a read that is still pending, but a read that has already ended keeps its
    // done status.
    EXPECT_EQ(dev.handles.back().status, cancel_status);
    Server();
    EXPECT_EQ(S(s).state, kStreamIdle);
    EXPECT_EQ(S(s).in_flight, 0);
    // This holds in the done case too: the stop request outweighs data that has already arrived.
    EXPECT_EQ(S(s).position, 0);
    EXPECT_EQ(uint32_t(S(s).transferred), 0u);
    EXPECT_EQ(Filled(), 0);
    EXPECT_EQ(Free(), 16 * 2048);
    dev.hold = false;
    env.Call(PmwStreamFree, s);
    env.Call(PmwRingRelease, ring_);
  }
}

TEST_F(PmwStreamsTest, DrainAndShutdownWaitForTheDevice) {
  AddFile("d", 8 * 2048);
  uint32_t s = OpenStream("d");
  env.Call(PmwStreamReset, s);
  // The drain runs without any pass from the test and returns with the stream idle and no ring
  // region held.
  env.Call(PmwStreamDrain, s);
  EXPECT_EQ(S(s).state, kStreamIdle);
  EXPECT_EQ(uint32_t(S(s).region.address), 0u);
  // The drain leaves the device open; the shutdown closes the handle and clears the device.
  env.Call(PmwStreamShutdown, s);
  EXPECT_EQ(S(s).device_open, 0);
  EXPECT_EQ(uint32_t(S(s).device), 0u);
  EXPECT_FALSE(dev.handles.back().open);
  env.Call(PmwStreamFree, s);
  // The stream object can still be read after the free, as it lies in a fixed pool and only its
  // slot is given up.
  EXPECT_EQ(S(s).in_use, 0);
}

TEST_F(PmwStreamsTest, EndCallbackAtTheLength) {
  AddFile("e", 6 * 2048);
  uint32_t s = OpenStream("e");
  uint32_t seen = 0;
  env.Call(PmwStreamSetEndCallback, s,
           Closure(21,
                   [&](PPCContext&, uint8_t*, uint32_t arg) {
                     seen = arg;
                     return 0u;
                   }),
           0xABCu);
  env.Call(PmwStreamSetMaxSectors, s, 2);
  // This replaces the full length that OpenStream has set. Two reads of 2 sectors reach 4,
  // although the file has 6.
  env.Call(PmwStreamSetLength, s, 4);
  env.Call(PmwStreamReset, s);
  for (int i = 0; i < 10; ++i) Server();
  EXPECT_EQ(seen, 0xABCu);
  EXPECT_EQ(S(s).position, 4) << "no data past the length";
  // Reaching the length calls the callback but does not finish the stream, so the loop above uses
  // a fixed number of passes.
  EXPECT_EQ(S(s).state, kStreamRunning);
}

}  // namespace
}  // namespace quarn::test
