// The library frame's reports and log, and the bounded string and number helpers.
#include "tests/title/pmw/pmw_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Records reports on all their ways out. The application and diagnostic callbacks get different
// user words, so a test can tell from the word which of them was called.
class PmwFrameTest : public PmwTest {
 protected:
  PmwFrameTest() {
    CaptureLog();
    Ref<PmwCallbackSlot>(gPmwErrorCallback) = {kAppErrorFn, 0x11};
    Ref<PmwCallbackSlot>(gPmwDiagCallback) = {kDiagFn, 0x22};
  }
  // A guest address, not a host pointer. Tests place further strings at fixed offsets from it,
  // such as buf + 0x1000.
  uint32_t buf = kScratch;
};

// The size counts the terminator, so 12345 into 4 bytes leaves room for three digits and gives
// "345", while size 1 leaves an empty string.
TEST_F(PmwFrameTest, IntToTextKeepsTheLowestDigitsThatFit) {
  struct Case {
    int32_t value;
    uint32_t size;
    const char* text;
  } cases[] = {
      {0, 16, "0"},
      {4096, 16, "4096"},
      {12345, 4, "345"},
      {7, 1, ""},
      {2147483647, 16, "2147483647"},
      {-42, 16, "-42"},
      {-2147483647 - 1, 16, "-2147483648"},
  };
  for (const auto& c : cases) {
    // Old text fills the buffer first, so a missing terminator would show up as trailing x
    // characters.
    PutText(buf, "xxxxxxxxxxxxxxxx");
    env.Call(PmwIntToText, c.value, buf, c.size);
    EXPECT_EQ(Text(buf), c.text) << c.value << " into " << c.size;
  }
  // Size 0 has no room even for the terminator: nothing is written.
  PutText(buf, "keep");
  env.Call(PmwIntToText, 5, buf, 0u);
  EXPECT_EQ(Text(buf), "keep");
}

// With 16 bytes there is room for 15 characters: "1234567, " takes 9, and the 6 left hold 654321
// out of 7654321. With 8 bytes the first value alone fills all 7 places.
TEST_F(PmwFrameTest, FormatErrorJoinsTwoValuesAndStaysInside) {
  struct Case {
    int32_t a, b;
    uint32_t size;
    const char* text;
  } cases[] = {
      {7, 12, 16, "7, 12"},
      {1234567, 7654321, 16, "1234567, 654321"},  // the second value keeps its lowest digits
      {123456789, 5, 8, "3456789"},               // no room left for the separator
      {1, 2, 3, "1,"},
  };
  for (const auto& c : cases) {
    // The guard sits right behind the 32 bytes that are filled below, so a write that runs past
    // them changes it.
    PutText(buf + 32, "GUARD");
    std::memset(rex::GuestHost(base, buf), 'x', 32);
    env.Call(PmwFormatError, c.a, c.b, buf, c.size);
    EXPECT_EQ(Text(buf), c.text) << c.a << "," << c.b << " size " << c.size;
    EXPECT_EQ(Text(buf + 32), "GUARD");
  }
}

TEST_F(PmwFrameTest, BoundedCopiesTruncateAndTerminate) {
  std::string long_text(300, 'a');
  // A repeating alphabet instead of one letter makes a copy that starts at the wrong place or
  // skips a character fail the comparison.
  for (int i = 0; i < 300; ++i) long_text[i] = char('a' + i % 26);
  PutText(buf + 0x1000, long_text);
  // The destination holds 256 bytes and the count is 255, which leaves the last byte for the
  // terminator.
  env.Call(PmwStrCopyN, buf, 256u, buf + 0x1000, 255u);
  EXPECT_EQ(Text(buf), long_text.substr(0, 255));

  PutText(buf, "abc");
  PutText(buf + 0x1000, "defghijk");
  // The 8 byte buffer already holds "abc", so of the eight new characters only "defg" fits before
  // the terminator.
  env.Call(PmwStrCatN, buf, 8u, buf + 0x1000, 7u);
  EXPECT_EQ(Text(buf), "abcdefg");

  PutText(buf + 0x1000, "%d-%s-%x");
  PutText(buf + 0x2000, "mid");
  int32_t n = env.Call(PmwFormat, buf, 64u, buf + 0x1000, -5, buf + 0x2000, 255u);
  EXPECT_EQ(Text(buf), "-5-mid-ff");
  // The result is the length without the terminator: 2 + 1 + 3 + 1 + 2 characters.
  EXPECT_EQ(n, 9);
  // Arguments past the eighth position come from the caller's stack area.
  PutText(buf + 0x1000, "%d %d %d %d %d %d %d");
  // Three leading arguments and seven values make ten, so 9 and 10 are the two that no longer fit
  // in the first eight positions.
  env.Call(PmwFormat, buf, 64u, buf + 0x1000, 4, 5, 6, 7, 8, 9, 10);
  EXPECT_EQ(Text(buf), "4 5 6 7 8 9 10");
}

TEST_F(PmwFrameTest, ReportErrorCutsAt255ForTheCallbackAnd127ForTheLog) {
  std::string message(300, 'm');
  // A distinct first letter proves that the text is cut at its end and not at its start.
  message[0] = 'A';
  PutText(buf, message);
  env.Call(PmwReportError, buf);
  auto& r = Recorder();
  ASSERT_EQ(r.app_errors.size(), 1u);
  EXPECT_EQ(r.app_errors[0], message.substr(0, 255));
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0], message.substr(0, 127));
  // The diagnostic callback receives the same 127 character text as the log; only the application
  // callback sees the longer one.
  EXPECT_EQ(r.diag, r.log);
  // The user words travel with each call: application 0x11, diagnostic 0x22, log 0x1234.
  EXPECT_EQ(r.user_words, (std::vector<uint32_t>{0x11, 0x22, 0x1234}));
}

TEST_F(PmwFrameTest, ReportedTextIsNeverReadAsAFormat) {
  // Used as a format, this text would fetch arguments that were never passed, and %n would write
  // through one of them.
  PutText(buf, "bad %s %n %d");
  env.Call(PmwReportError, buf);
  ASSERT_EQ(Recorder().log.size(), 1u);
  EXPECT_EQ(Recorder().log[0], "bad %s %n %d");
}

TEST_F(PmwFrameTest, NullReportsLogTheFixedTextOnly) {
  // The expected text is looked up by its id, so the test does not repeat the wording.
  std::string fixed = Text(pmw::TextAddr(pmw::kTxtNullReport));
  PutText(buf, "first");
  struct Case {
    const char* what;
    std::function<void()> report;
  } cases[] = {
      {"ReportError(null)", [&] { env.Call(PmwReportError, 0u); }},
      {"ReportError2(null, second)", [&] { env.Call(PmwReportError2, 0u, buf); }},
      {"ReportError2(first, null)", [&] { env.Call(PmwReportError2, buf, 0u); }},
  };
  for (auto& c : cases) {
    // The recorder keeps its entries from case to case, so without this the second case would find
    // two log lines.
    Recorder().Clear();
    c.report();
    EXPECT_TRUE(Recorder().app_errors.empty()) << c.what;
    // One null part is enough to drop the other part as well: "first" does not reach the log.
    EXPECT_EQ(Recorder().log, std::vector<std::string>{fixed}) << c.what;
  }
}

TEST_F(PmwFrameTest, ReportError2JoinsItsParts) {
  PutText(buf, "stream ");
  PutText(buf + 0x100, "refused");
  env.Call(PmwReportError2, buf, buf + 0x100);
  EXPECT_EQ(Recorder().app_errors, std::vector<std::string>{"stream refused"});
  // The joined text is also left in the global error text, where PmwErrorReset later clears it.
  EXPECT_EQ(Text(gPmwErrorText), "stream refused");
}

TEST_F(PmwFrameTest, LogLevelMinusOneSilencesTheLogButNotTheCallbacks) {
  // The word is -1 when read as a signed number.
  rex::GuestWrite32(base, gPmwLogLevel, 0xFFFFFFFF);
  PutText(buf, "quiet");
  env.Call(PmwReportError, buf);
  // This entry point calls the diagnostic callback but not the application's, which is why the
  // counts below are two and one.
  env.Call(PmwErrorCallback, buf);
  EXPECT_TRUE(Recorder().log.empty());
  EXPECT_EQ(Recorder().app_errors.size(), 1u);
  EXPECT_EQ(Recorder().diag.size(), 2u);
}

TEST_F(PmwFrameTest, ErrorCallbackWithNullPassesNullAndLogsNothing) {
  // The old text serves as a marker: a null report must not overwrite or clear it.
  PutText(gPmwDiagText, "before");
  env.Call(PmwErrorCallback, 0u);
  EXPECT_EQ(Recorder().diag, std::vector<std::string>{"<null>"});
  EXPECT_TRUE(Recorder().log.empty());
  EXPECT_EQ(Text(gPmwDiagText), "before");
}

TEST_F(PmwFrameTest, ErrorResetClearsTheTextAndTheApplicationCallback) {
  PutText(gPmwErrorText, "old");
  env.Call(PmwErrorReset);
  EXPECT_EQ(Text(gPmwErrorText), "");
  EXPECT_EQ(uint32_t(Ref<PmwCallbackSlot>(gPmwErrorCallback).function), 0u);
  PutText(buf, "after reset");
  // With the callback slot emptied, the report skips the application but still reaches the log.
  env.Call(PmwReportError, buf);
  EXPECT_TRUE(Recorder().app_errors.empty());
  EXPECT_EQ(Recorder().log.size(), 1u);
}

TEST_F(PmwFrameTest, InitLockCreatesTheLockOnceAndLocksRecursively) {
  env.Call(PmwInitLock);
  auto& lock = Ref<PmwLockGlobal>(gPmwLock);
  uint32_t record = lock.record;
  // The lock needs no allocation: its record lies inside the same global, 8 bytes from the start.
  EXPECT_EQ(record, gPmwLock.addr + 8);
  // A repeated init only raises the count. Replacing the record here would lose the state of a
  // lock that may be held.
  env.Call(PmwInitLock);
  EXPECT_EQ(uint32_t(lock.record), record);
  EXPECT_EQ(int32_t(lock.init_count), 2);
  // The second lock comes from the thread that already holds it, so a lock that is not recursive
  // would hang here. The unlocks balance both.
  env.Call(PmwLock);
  env.Call(PmwLock);
  env.Call(PmwUnlock);
  env.Call(PmwUnlock);
  EXPECT_TRUE(Recorder().log.empty());
}

TEST_F(PmwFrameTest, LockWithoutARecordIsLoggedByBothLayers) {
  // PmwInitLock has not been called in this test, so the record is still null.
  env.Call(PmwLock);
  env.Call(PmwUnlock);
  auto& log = Recorder().log;
  // Each of the two calls logs twice, first from the inner critical section layer and then from
  // the lock wrapper, so entries 0 and 1 belong to the lock and 3 to the unlock.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], Text(pmw::TextAddr(pmw::kTxtCsEnterNull)));
  EXPECT_EQ(log[1], Text(pmw::TextAddr(pmw::kTxtLockEnterFailed)));
  EXPECT_EQ(log[3], Text(pmw::TextAddr(pmw::kTxtLockLeaveFailed)));
}

TEST_F(PmwFrameTest, TheDefaultLogRoutineIsInPlaceAtLoad) {
  // Loading the image restores the slot's initial contents, so the next check reads what the image
  // carries and not what a call installed.
  LoadBuiltImage(env);
  EXPECT_EQ(uint32_t(Ref<PmwCallbackSlot>(gPmwLogFunction).function), rex::GuestAddressOf(base, PmwDefaultLog));
  PutText(buf, "to the host log");
  env.Call(PmwLog, buf);  // reaches the host logger without a fault
}

}  // namespace
}  // namespace quarn::test
