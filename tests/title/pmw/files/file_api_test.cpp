// The file API: handles over file streams, reads into the caller's buffer, sizes, seeks and
// the trace ring.
#include "tests/title/pmw/stream_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

class PmwFileApiTest : public PmwStreamTest {
 protected:
  // Returns the guest address of the handle record, or 0 when the open fails.
  uint32_t Open(const std::string& name) { return env.Call(PmwFileOpenWait, GuestText(name), 0u); }
  int32_t State(uint32_t h) { return env.Call(PmwFileGetState, h).s32(); }
  int32_t Read(uint32_t h, int32_t n, uint32_t buffer = kBuffer) { return env.Call(PmwFileRead, h, n, buffer).s32(); }
  int32_t Seek(uint32_t h, int32_t offset, int32_t origin) { return env.Call(PmwFileSeek, h, offset, origin).s32(); }
  // States 1 and 2 count as unfinished. The loop is bounded at 1000 further polls, so a read that
  // never ends fails the caller's check on the returned state instead of hanging the test.
  int32_t WaitRead(uint32_t h) {
    int32_t st = State(h);
    for (int i = 0; i < 1000 && (st == 1 || st == 2); ++i) st = State(h);
    return st;
  }
  // Looks at the record directly in guest memory, so a check made through it needs no call into
  // the API.
  PmwFileHandle& H(uint32_t h) { return Ref<PmwFileHandle>(h); }
  int HandlesInUse() {
    int n = 0;
    // 52 is the byte stride of one handle record in the guest table. Summing in_use gives a count
    // because a used record holds 1.
    for (uint32_t i = 0; i < kFileHandleCount; ++i) n += Ref<PmwFileHandle>(gPmwFileHandles.addr + i * 52).in_use;
    return n;
  }
};

TEST_F(PmwFileApiTest, WholeFileReadThroughTheHandle) {
  auto& data = AddFile("whole", 300 * 2048 + 100);
  uint32_t h = Open("whole");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(State(h), 1);
  int32_t size = env.Call(PmwFileGetSize, h).s32();
  // Sizes are in 2048-byte sectors, rounded up: 300 full sectors plus 100 bytes make 301.
  EXPECT_EQ(size, 301);
  EXPECT_EQ(Read(h, size), 301);
  EXPECT_EQ(WaitRead(h), 3);
  EXPECT_EQ(Bytes(kBuffer, data.size()), data);
  EXPECT_EQ(H(h).done_sectors, 301);
  EXPECT_EQ(uint32_t(H(h).ring), 0u) << "the ring goes back when the read ends";
  for (int32_t n : dev.read_counts) EXPECT_LE(n, 512);
  env.Call(PmwFileClose, h);
  EXPECT_EQ(HandlesInUse(), 0);
}

TEST_F(PmwFileApiTest, ReadArgumentChecks) {
  AddFile("three", 3 * 2048);
  uint32_t h = Open("three");
  env.Call(PmwFileGetSize, h);
  EXPECT_EQ(env.Call(PmwFileRead, 0u, 1, kBuffer + 2).s32(), -3) << "alignment is checked before the handle";
  EXPECT_EQ(Read(h, 1, kBuffer + 2), -3);
  EXPECT_EQ(Read(h, 0x100000), -3);
  EXPECT_EQ(Read(h, -1), -3);
  EXPECT_EQ(Read(h, 1, 0), -3);
  EXPECT_EQ(env.Call(PmwFileRead, 0u, 1, kBuffer).s32(), -3);
  // One less than the refused 0x100000. Three sectors exist, so 3 is returned.
  EXPECT_EQ(Read(h, 0xFFFFF), 3) << "the largest count is accepted and cut to the file";
  EXPECT_EQ(WaitRead(h), 3);
}

TEST_F(PmwFileApiTest, ReadCountsAtTheEndOfTheFile) {
  AddFile("ten", 10 * 2048);
  uint32_t h = Open("ten");
  EXPECT_EQ(env.Call(PmwFileGetSize, h).s32(), 10);
  EXPECT_EQ(Seek(h, 8, 0), 8);
  EXPECT_EQ(Read(h, 5), 2) << "fewer remain than asked";
  EXPECT_EQ(WaitRead(h), 3);
  EXPECT_EQ(H(h).position, 10);
  EXPECT_EQ(Read(h, 1), 0) << "nothing left";
  // Taken from the record without a State call, which shows the empty read had already ended when
  // Read returned.
  EXPECT_EQ(H(h).state, 3) << "finished at once";
}

TEST_F(PmwFileApiTest, SecondReadWhileRunningChangesNothing) {
  AddFile("slow", 4 * 2048);
  uint32_t h = Open("slow");
  dev.hold = true;
  EXPECT_EQ(Read(h, 4), 4);
  EXPECT_EQ(State(h), 2);
  uint32_t ring = H(h).ring;
  // A different buffer address is passed so that a refused read which still stored its arguments
  // would show in the buffer check below.
  EXPECT_EQ(Read(h, 4, kBuffer + 0x8000), 0);
  EXPECT_EQ(uint32_t(H(h).ring), ring);
  EXPECT_EQ(uint32_t(H(h).buffer), kBuffer);
  dev.hold = false;
  Finish();
  EXPECT_EQ(WaitRead(h), 3);
}

TEST_F(PmwFileApiTest, SeekClampsToTheFile) {
  AddFile("ten", 10 * 2048);
  uint32_t h = Open("ten");
  // The cases share one handle and run in order, so those with origin 1 build on the position
  // before them: 4 + 3 gives 7, then 7 - 20 is clamped to 0. Origin 0 counts from the start and 2
  // from the end, where 10 + 5 is clamped to 10. Origin 3 is refused.
  struct Case {
    int32_t offset, origin, result;
  } cases[] = {{-3, 2, 7}, {5, 2, 10}, {-5, 0, 0}, {4, 0, 4}, {3, 1, 7}, {-20, 1, 0}, {1, 3, -3}};
  for (auto c : cases) EXPECT_EQ(Seek(h, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
}

TEST_F(PmwFileApiTest, SeekStopsARunningRead) {
  AddFile("ten", 10 * 2048);
  uint32_t h = Open("ten");
  dev.hold = true;
  EXPECT_EQ(Read(h, 10), 10);
  EXPECT_EQ(Seek(h, 2, 0), 2);
  EXPECT_EQ(H(h).state, 1);
  EXPECT_EQ(uint32_t(H(h).ring), 0u);
  EXPECT_EQ(dev.cancels, 1) << "the device was told to cancel";
  dev.hold = false;
  EXPECT_EQ(Read(h, 3), 3);
  EXPECT_EQ(WaitRead(h), 3);
  // The seek left the position at 2, so the three sectors read are 2, 3 and 4 of the file.
  EXPECT_EQ(Bytes(kBuffer, 3 * 2048),
            std::vector<uint8_t>(dev.files["ten"].begin() + 2 * 2048, dev.files["ten"].begin() + 5 * 2048));
}

TEST_F(PmwFileApiTest, FailedOpens) {
  EXPECT_EQ(Open("missing"), 0u);
  EXPECT_EQ(HandlesInUse(), 0) << "no handle left in use";
  // Unlike the waiting open, this one hands out a handle even for a missing file. The failure
  // shows later as state 4, and the handle must still be closed.
  uint32_t h = env.Call(PmwFileOpen, GuestText("missing"), 0u);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(env.Call(PmwFileGetSize, h).s32(), -1) << "the size stays unknown";
  EXPECT_EQ(State(h), 4);
  EXPECT_EQ(Read(h, 1), -1);
  env.Call(PmwFileClose, h);
  EXPECT_EQ(env.Call(PmwFileOpen, 0u, 0u).u32(), 0u);
  EXPECT_EQ(env.Call(PmwFileGetState, 0u).s32(), -3);
  EXPECT_EQ(env.Call(PmwFileGetSize, 0u).s32(), -3);
  EXPECT_EQ(env.Call(PmwFileSeek, 0u, 0, 0).s32(), -3);
  EXPECT_EQ(HandlesInUse(), 0);
}

TEST_F(PmwFileApiTest, SixteenHandles) {
  AddFile("a", 2048);
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < kFileHandleCount; ++i) handles.push_back(Open("a"));
  for (uint32_t h : handles) EXPECT_NE(h, 0u);
  EXPECT_EQ(Open("a"), 0u);
  env.Call(PmwFileClose, handles[3]);
  // The other fifteen records are still in use, so the one just freed is the only one that can be
  // returned.
  EXPECT_EQ(Open("a"), handles[3]);
}

TEST_F(PmwFileApiTest, TraceRing) {
  auto& trace = Ref<PmwFileTraceRing>(gPmwFileTrace);
  const uint8_t* entries = reinterpret_cast<const uint8_t*>(trace.entries);
  for (size_t i = 0; i < sizeof(trace.entries); ++i) ASSERT_EQ(entries[i], 0xFF) << i;
  // The second argument alternates 0 and 1, so events pair up and each pair shares a sequence
  // number. Event 15 belongs to the eighth pair and event 16 opens the ninth.
  for (uint32_t i = 0; i < 17; ++i) env.Call(PmwFileTrace, 4u, i % 2, i, 0u, 0u);
  EXPECT_EQ(uint32_t(trace.entries[0].words[0]), 16u) << "the 17th event overwrites entry 0";
  EXPECT_EQ(uint32_t(trace.entries[1].words[0]), 1u);
  EXPECT_EQ(uint16_t(trace.entries[0].sequence), 9u) << "entry and exit carry one number";
  EXPECT_EQ(uint16_t(trace.entries[15].sequence), 8u);
}

}  // namespace
}  // namespace quarn::test
