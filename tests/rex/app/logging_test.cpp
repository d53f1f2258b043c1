#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "rex/app/cvars.h"
#include "rex/app/logging.h"
#include "rex/core/log.h"
#include "tests/rex/app/app_fixture.h"
#include "tests/support/log_capture.h"

namespace {
using quarn::test::AppTest;
using testing::HasSubstr;
using testing::Not;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(AppTest, LogLevelAndFileApplyToEveryCategory) {
  const std::string file = (dir_ / "quarn.log").string();
  auto early = rex::log::Get("early");  // registered before the set-up
  ASSERT_EQ(Parse({"--game_data_root=/g", "--log_file=" + file, "--log_level=warn"}), std::nullopt);
  ASSERT_TRUE(rex::SetupLogging());
  auto late = rex::log::Get("late");
  early->info("quiet line");
  early->warn("early warning");
  // Lines from several threads all arrive, none lost in the queue.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) late->error("t{} line {}", t, i);
    });
  for (auto& th : threads) th.join();
  rex::FlushLogging();
  std::string text = ReadAll(file);
  EXPECT_THAT(text, HasSubstr("[early] [warning] early warning"));
  EXPECT_THAT(text, Not(HasSubstr("quiet line")));
  for (int t = 0; t < 4; ++t) EXPECT_THAT(text, HasSubstr("t" + std::to_string(t) + " line 499"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 4 * 500);

  // Verbose logs everything, whatever the level says.
  ASSERT_EQ(Parse({"--game_data_root=/g", "--log_file=" + file, "--log_level=error", "--log_verbose"}), std::nullopt);
  ASSERT_TRUE(rex::SetupLogging());
  late->trace("fine detail");
  rex::FlushLogging();
  EXPECT_THAT(ReadAll(file), HasSubstr("fine detail"));
}

TEST_F(AppTest, UnopenableLogFileFallsBackToTheConsole) {
  // The file's folder is created when missing; a plain file in its way cannot be.
  std::string blocker = WriteFile("blocker", "x");
  ASSERT_EQ(Parse({"--game_data_root=/g", "--log_file=" + blocker + "/q.log"}), std::nullopt);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rex::SetupLogging());
  rex::log::Get("after")->warn("still logged");
  rex::FlushLogging();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("cannot open the log file"));
  EXPECT_THAT(err, HasSubstr("still logged"));
}

// A warning repeated from one place is written once an interval, the next line after the pause
// counting those held back; other places, other levels and bare "{}" lines of other texts are
// each their own.
TEST(LogRepeatTest, RepeatedWarningsAreHeldBackAndCounted) {
  quarn::test::LogCapture log("repeat", true);
  rex::log::SetRepeatInterval(200'000'000);  // 200 ms
  auto* logger = rex::log::Get("repeat");
  auto flood = [&](int n) {
    for (int i = 0; i < n; ++i) logger->warn("spawn {} refused", i);
  };
  flood(1000);
  for (int i = 0; i < 3; ++i) logger->warn("another place {}", i);
  for (int i = 0; i < 3; ++i) logger->error("an error {}", i);
  for (const char* text : {"first text", "second text", "first text"}) logger->warn("{}", text);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[warning] spawn 0 refused", "[warning] another place 0",
                                                   "[error] an error 0", "[error] an error 1", "[error] an error 2",
                                                   "[warning] first text", "[warning] second text"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  flood(2);
  EXPECT_EQ(log.lines().at(7), "[warning] spawn 0 refused (999 more like this held back)");
  EXPECT_EQ(log.Lines(), 8u);
}

}  // namespace
