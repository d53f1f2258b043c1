// Runs the built quarn program on the sample game data with SDL's offscreen video and dummy
// audio drivers: it must start, run the title's main guest thread and end cleanly when asked
// by a quit signal; a bad game data folder must end it with a message naming the path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run of the program with its standard output and error in one pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("SDL_", 0) != 0) env.push_back(*e);
    }
    args.insert(args.begin(), QUARN_EXE);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, QUARN_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads output until `text` appears or the time is up.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !Read(50)) return output_.find(text) != std::string::npos;
    }
    return true;
  }
  // The exit status, or -1 when the program did not end in time.
  int WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (Read(10)) {
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      Read(20);
    }
    return -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  const std::string& output() const { return output_; }

 private:
  // False at the end of the output.
  bool Read(int wait_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) output_.append(buf, size_t(n));
    return n != 0;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

class QuarnRunTest : public ::testing::Test {
 protected:
  QuarnRunTest() {
    dir = fs::temp_directory_path() / ("quarn-e2e-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~QuarnRunTest() override { fs::remove_all(dir); }
  std::vector<std::string> Args(const fs::path& game) {
    return {"--game_data_root=" + game.string(), "--user_data_root=" + (dir / "user").string(),
            "--cache_root=" + (dir / "cache").string(), "--log_level=debug"};
  }
  fs::path dir;
};

TEST_F(QuarnRunTest, RunsTheSampleAndEndsCleanlyOnAQuitSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Program quarn(Args(QUARN_SAMPLE_DIR));
    ASSERT_TRUE(quarn.WaitForOutput("(main) starts at", 30s)) << quarn.output();
    // Let the title run its start-up and some frames.
    std::this_thread::sleep_for(300ms);
    quarn.Signal(sig);
    EXPECT_EQ(quarn.WaitForExit(15s), 0) << quarn.output();
    EXPECT_NE(quarn.output().find("quit signal received"), std::string::npos) << quarn.output();
    EXPECT_EQ(quarn.output().find("guest memory fault"), std::string::npos) << quarn.output();
  }
}

TEST_F(QuarnRunTest, BadGameDataEndsWithAMessageNamingThePath) {
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "bad");
  std::ofstream(dir / "bad" / "default.xex") << "MZ: not an XEX2 image but longer than its header";
  struct Case {
    fs::path game;
    std::string message;
  };
  const Case cases[] = {
      {dir / "missing", (dir / "missing").string() + "\" does not exist"},
      {dir / "empty", (dir / "empty" / "default.xex").string()},
      {dir / "bad", "bad magic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game.string());
    Program quarn(Args(c.game));
    EXPECT_EQ(quarn.WaitForExit(30s), 1) << quarn.output();
    EXPECT_NE(quarn.output().find(c.message), std::string::npos) << quarn.output();
  }
}

}  // namespace
