// Runs the built quarn program on the sample game data with SDL's offscreen video and dummy
// audio drivers: it must start, run the title's main guest thread and end cleanly when asked
// by a quit signal (a second one changes nothing); a bad game data folder must end it with a
// message naming the path; headless runs end after their frames with their screenshots,
// statistics and scripted input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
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
  // The exit status, or -1 when the program did not end in time; `resend`: sends that signal
  // again every few milliseconds until the program ends.
  int WaitForExit(std::chrono::milliseconds timeout, int resend = 0) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (resend) kill(pid_, resend);
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (Read(10)) {}
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      Read(resend ? 2 : 20);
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
    // More while it shuts down, in every phase of it (the impatient Ctrl+C).
    EXPECT_TRUE(quarn.WaitForOutput("quit signal received", 5s)) << quarn.output();
    EXPECT_EQ(quarn.WaitForExit(15s, sig), 0) << quarn.output();
    EXPECT_EQ(quarn.output().find("guest memory fault"), std::string::npos) << quarn.output();
    // The title's thread let go of the GL context, so the tear-down could free the GL objects.
    EXPECT_EQ(quarn.output().find("busy on another thread"), std::string::npos) << quarn.output();
  }
}

// Width and height of a PNG file, or 0 x 0 when it is not one.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  return ok ? std::pair{image.width, image.height} : std::pair{0u, 0u};
}

// The screenshots are of the back buffer, the size the title asks for (1280 x 720), not the
// window's.
TEST_F(QuarnRunTest, AHeadlessRunEndsAfterItsFramesWithScreenshotsAndStatistics) {
  auto args = Args(QUARN_SAMPLE_DIR);
  args.insert(args.end(), {"--frames=30", "--screenshot=" + (dir / "last.png").string(),
                           "--screenshot_at=1:" + (dir / "first.png").string() + ",15:" + (dir / "mid.png").string(),
                           "--frame_stats"});
  Program quarn(args);
  EXPECT_EQ(quarn.WaitForExit(60s), 0) << quarn.output();
  for (const char* name : {"last.png", "first.png", "mid.png"}) {
    EXPECT_EQ(PngSize(dir / name), std::pair(1280u, 720u)) << name;
  }
  std::smatch m;
  const std::string& out = quarn.output();
  ASSERT_TRUE(std::regex_search(out, m,
                                std::regex("frame stats: 30 frames presented, interval mean ([0-9.]+) ms \\(([0-9.]+) "
                                           "fps\\), sd [0-9.]+ ms, worst ([0-9.]+) ms, [0-9]+ missed deadlines; "
                                           "swap returns: interval mean ([0-9.]+) ms, sd [0-9.]+ ms, worst ([0-9.]+) "
                                           "ms; title CPU per frame mean [0-9.]+ ms, worst [0-9.]+ ms; present wait "
                                           "CPU per frame mean [0-9.]+ ms")))
      << out;
  EXPECT_GE(std::stod(m[3]), std::stod(m[1]));
  EXPECT_GE(std::stod(m[5]), std::stod(m[4]));
  EXPECT_EQ(out.find("busy on another thread"), std::string::npos) << out;
  // Sound start-up read the banks and the three directory images and made its players.
  for (const char* line : {"bank 4 (game:\\bank\\bank4.lnk)", "directory image 0 (game:\\sound\\voice.qar) loaded",
                           "directory image 1 (game:\\sound\\effects.qar) loaded",
                           "directory image 2 (game:\\sound\\music.qar) loaded", "sound start-up: engine ready"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

TEST_F(QuarnRunTest, AnInputScriptFeedsPadZeroAndABadOneIsASettingError) {
  std::ofstream(dir / "tap.txt") << "# tap A on frame 5, then START\n0\n5 A\n6\n8 start\n";
  auto args = Args(QUARN_SAMPLE_DIR);
  args.insert(args.end(), {"--frames=10", "--input_script=" + (dir / "tap.txt").string()});
  {
    Program quarn(args);
    EXPECT_EQ(quarn.WaitForExit(60s), 0) << quarn.output();
    for (const char* step : {"frame 0: pad 0 holds nothing", "frame 5: pad 0 holds A", "frame 6: pad 0 holds nothing",
                             "frame 8: pad 0 holds START"}) {
      EXPECT_NE(quarn.output().find(std::string("input script: ") + step), std::string::npos) << quarn.output();
    }
  }
  std::ofstream(dir / "bad.txt") << "0\n5 JUMP\n";
  struct {
    std::string arg, message;
  } cases[] = {
      {"--input_script=" + (dir / "bad.txt").string(), "bad.txt:2: 'JUMP' is not a button name"},
      {"--input_script=" + (dir / "none.txt").string(), "none.txt cannot be read"},
      {"--frames=0", "'0' is not a frame count of 1 or more"},
      {"--screenshot_at=5", "'5' is not FRAME:FILE.png"},
  };
  for (const auto& c : cases) {
    auto bad = Args(QUARN_SAMPLE_DIR);
    bad.push_back(c.arg);
    Program quarn(bad);
    EXPECT_EQ(quarn.WaitForExit(30s), 2) << quarn.output();
    EXPECT_NE(quarn.output().find(c.message), std::string::npos) << quarn.output();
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
