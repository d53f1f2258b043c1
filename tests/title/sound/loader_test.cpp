// The file loader: sizes, whole and part reads, polling, and the reads that fail or cannot start.
#include "tests/title/sound/loader_fixture.h"

namespace quarn::test {
namespace {

// Sizes and transfers go by 2048-byte sectors. 5000 bytes take three, so the size reads as 6144
// and a caller's buffer must have room for that, not for 5000. The 0xEE fill shows which bytes a
// load wrote.
TEST_F(LoaderTest, WholeAndPartReadsWriteWholeSectors) {
  auto& small = AddFile("five", 5000);
  auto& big = AddFile("forty", 40 * 2048, 3);
  EXPECT_EQ(env.Call(SoundGetFileSize, GuestText("five")).u32(), 6144u);
  Fill(kBuffer, 8192, 0xEE);
  env.Call(SoundLoadFile, GuestText("five"), kBuffer);
  EXPECT_EQ(Bytes(kBuffer, 5000), small);
  EXPECT_EQ(Bytes(kBuffer + 5000, 1144), std::vector<uint8_t>(1144, 0)) << "the last sector's tail";
  EXPECT_EQ(Bytes(kBuffer + 6144, 16), std::vector<uint8_t>(16, 0xEE)) << "nothing past the sectors";

  Fill(kBuffer, 8192, 0xEE);
  // Start and count are in sectors: 16 x 2048 = 32768 is the first byte and two sectors end at
  // 36864.
  env.Call(SoundLoadFilePart, GuestText("forty"), kBuffer, 16u, 2u);
  EXPECT_EQ(Bytes(kBuffer, 4096), std::vector<uint8_t>(big.begin() + 32768, big.begin() + 36864));
  EXPECT_EQ(Bytes(kBuffer + 4096, 16), std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(HandlesInUse(), 0);
}

// A poll gives 1 while the read is under way. Its 0 means both "just finished" and "nothing
// pending", so a caller has to remember that it started a read.
TEST_F(LoaderTest, PollIsBusyThenFinishedOnce) {
  auto& data = AddFile("held", 3 * 2048);
  // Holding the device's reads makes the busy answers certain instead of a matter of timing.
  dev.hold = true;
  env.Call(SoundLoadFileAsync, GuestText("held"), kBuffer);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(env.Call(SoundPollLoad).u32(), 1u);
  Finish();
  EXPECT_EQ(PollToEnd(), 0u);
  EXPECT_EQ(Bytes(kBuffer, data.size()), data);
  EXPECT_EQ(HandlesInUse(), 0) << "the finished read closes its file";
  EXPECT_EQ(env.Call(SoundPollLoad).u32(), 0u) << "nothing pending";
}

// The 2 is handed out once and the next poll gives 0, the same as success, so a caller that drops
// the 2 loses the failure. The failed read also has to release its handle and the pending state,
// or the second request could not start.
TEST_F(LoaderTest, FailedReadGivesTwoOnceAndStartsAgain) {
  auto& data = AddFile("flaky", 2 * 2048);
  dev.can_retry = 0;
  // One failure is used up by the first request, so the identical second one succeeds.
  dev.fail_reads = 1;
  env.Call(SoundLoadFilePartAsync, GuestText("flaky"), kBuffer, 0u, 2u);
  EXPECT_EQ(PollToEnd(), 2u);
  EXPECT_EQ(HandlesInUse(), 0);
  EXPECT_EQ(env.Call(SoundPollLoad).u32(), 0u);
  env.Call(SoundLoadFilePartAsync, GuestText("flaky"), kBuffer, 0u, 2u);
  EXPECT_EQ(PollToEnd(), 0u);
  EXPECT_EQ(Bytes(kBuffer, data.size()), data);
}

// Reads that cannot start poll as failed, once, and write nothing; each says why in the log.
TEST_F(LoaderTest, ReadsThatCannotStartPollAsFailed) {
  AddFile("three", 3 * 2048);
  // Two sectors of room for a file of three: the whole read and the three-sector part both need
  // 6144 bytes.
  uint32_t small = env.heap().Alloc(4096, true);
  struct Case {
    const char* what;
    const char* name;
    uint32_t buffer;
    bool whole;
    // Sectors, used by the part reads; whole-file rows leave it at 0.
    int32_t count;
    const char* logged;
  };
  // The count 0x100000 is 0x80000000 bytes, one more than a signed 32-bit size can hold.
  const Case cases[] = {
      {"a missing file", "nowhere", kBuffer, true, 0, "cannot be opened"},
      {"a misaligned buffer", "three", kBuffer + 2, true, 0, "is refused"},
      {"a negative count", "three", kBuffer, false, -5, "is refused"},
      {"too many sectors", "three", kBuffer, false, 0x100000, "is refused"},
      {"a whole file past its heap block", "three", small, true, 0, "do not fit"},
      {"a part past its heap block", "three", small, false, 3, "do not fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so a message from an earlier row cannot satisfy this one.
    LogCapture lines("sound");
    Fill(kBuffer, 8192, 0xEE);
    if (c.whole) {
      env.Call(SoundLoadFileAsync, GuestText(c.name), c.buffer);
    } else {
      env.Call(SoundLoadFilePartAsync, GuestText(c.name), c.buffer, 0u, c.count);
    }
    // The start call's own result is not looked at: the refusal reaches the caller through the
    // poll, just as a read error does.
    EXPECT_EQ(env.Call(SoundPollLoad).u32(), 2u);
    EXPECT_EQ(env.Call(SoundPollLoad).u32(), 0u);
    EXPECT_TRUE(lines.Contains(c.logged)) << testing::PrintToString(lines.lines());
    EXPECT_TRUE(lines.Contains(c.name));
    EXPECT_EQ(Bytes(kBuffer, 16), std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(HandlesInUse(), 0);
  }
  // The loop's fill and check cover kBuffer, so the small block is checked here, after both rows
  // that aim at it.
  EXPECT_EQ(Bytes(small, 16), std::vector<uint8_t>(16, 0));
}

// The two failures are handled differently: a missing file returns at once with the buffer
// untouched, while read errors are retried inside the call until the data arrives.
TEST_F(LoaderTest, SynchronousLoadsLogWhatTheyCannotReadAndRetryReadErrors) {
  Fill(kBuffer, 16, 0xEE);
  env.Call(SoundLoadFile, GuestText("nowhere"), kBuffer);
  EXPECT_EQ(Bytes(kBuffer, 16), std::vector<uint8_t>(16, 0xEE)) << "a missing file reads nothing";
  EXPECT_EQ(env.Call(SoundGetFileSize, GuestText("nowhere")).u32(), 0u);
  EXPECT_TRUE(log.Contains("nowhere: the file cannot be opened"));

  auto& data = AddFile("flaky", 2 * 2048);
  dev.can_retry = 0;
  // Six failures go one past the five that bring up the disc-read error, which shows that the load
  // keeps trying after that point and succeeds on the seventh attempt.
  dev.fail_reads = 6;
  env.Call(SoundLoadFile, GuestText("flaky"), kBuffer);
  EXPECT_EQ(Bytes(kBuffer, data.size()), data);
  for (int attempt = 1; attempt <= 6; ++attempt)
    EXPECT_TRUE(log.Contains("read error (attempt " + std::to_string(attempt) + ")")) << attempt;
  EXPECT_TRUE(log.Contains("flaky: 5 read errors; showing the disc-read error"));
  EXPECT_EQ(HandlesInUse(), 0);
  EXPECT_EQ(env.Call(SoundPollLoad).u32(), 0u) << "a synchronous load leaves nothing to poll";
}

}  // namespace
}  // namespace quarn::test
