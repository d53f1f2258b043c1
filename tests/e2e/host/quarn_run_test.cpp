// Runs the built quarn program on the sample game data with SDL's offscreen video and dummy
// audio drivers: it must start, run the title's main guest thread and end cleanly when asked
// by a quit signal (a second one changes nothing); a bad game data folder must end it with a
// message naming the path; headless runs end after their frames with their screenshots,
// statistics, scripted input and sound capture, paced or not; --version needs no game data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/script_asm/script_asm.h"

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
            "--cache_root=" + (dir / "cache").string(), "--shader_cache_root=" + (dir / "shaders").string(),
            "--log_level=debug"};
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
  // Start-up is timed from the process's start, which only the log can give from inside.
  EXPECT_TRUE(std::regex_search(out, std::regex("first frame presented [0-9]+ ms after the process started"))) << out;
  EXPECT_EQ(out.find("busy on another thread"), std::string::npos) << out;
  // Sound start-up read the banks and the three directory images and made its players.
  for (const char* line : {"bank 4 (game:\\bank\\bank4.lnk)", "directory image 0 (game:\\sound\\voice.qar) loaded",
                           "directory image 1 (game:\\sound\\effects.qar) loaded",
                           "directory image 2 (game:\\sound\\music.qar) loaded", "sound start-up: engine ready"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

// A 16-bit stereo PCM WAV file as the capture writes it: the samples, or empty with `why`.
std::vector<int16_t> ReadWav(const fs::path& path, uint32_t* rate, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
  };
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8) ||
      std::memcmp(b.data() + 36, "data", 4)) {
    return *why = "not a WAV file of one data chunk", std::vector<int16_t>{};
  }
  if (le(4, 4) != b.size() - 8 || le(40, 4) != b.size() - 44)
    return *why = "sizes do not match the file", std::vector<int16_t>{};
  if (le(16, 4) != 16 || le(20, 2) != 1 || le(22, 2) != 2 || le(34, 2) != 16 || le(32, 2) != 4 ||
      le(28, 4) != le(24, 4) * 4) {
    return *why = "not 16-bit stereo PCM", std::vector<int16_t>{};
  }
  *rate = le(24, 4);
  std::vector<int16_t> samples((b.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(le(44 + 2 * i, 2));
  return samples;
}

// The movie the sample opens with carries a 440 Hz tone: the capture of a run over it holds the
// tone, for as long as the run lasted at the least (the mixer keeps real time).
TEST_F(QuarnRunTest, AnAudioCaptureHoldsWhatTheRunSounded) {
  auto args = Args(QUARN_SAMPLE_DIR);
  args.insert(args.end(), {"--frames=90", "--audio_capture=" + (dir / "run.wav").string()});
  Program quarn(args);
  ASSERT_EQ(quarn.WaitForExit(60s), 0) << quarn.output();
  uint32_t rate = 0;
  std::string why;
  auto samples = ReadWav(dir / "run.wav", &rate, &why);
  ASSERT_FALSE(samples.empty()) << why;
  EXPECT_EQ(rate, 48000u);
  const size_t frames = samples.size() / 2;
  EXPECT_GE(frames, size_t(48000 * 90 / 60)) << "a paced run of 90 frames lasts a second and a half";
  EXPECT_NE(quarn.output().find("audio capture: " + std::to_string(frames) + " frames at 48000 Hz"), std::string::npos)
      << quarn.output();
  // The tone's pitch from the left channel's rising zero crossings in the 10 ms blocks that sound.
  constexpr size_t kBlock = 480;
  size_t loud = 0, rising = 0;
  for (size_t start = 1; start + kBlock <= frames; start += kBlock) {
    int peak = 0, up = 0;
    for (size_t f = start; f < start + kBlock; ++f) {
      peak = std::max(peak, std::abs(int(samples[2 * f])));
      up += samples[2 * (f - 1)] < 0 && samples[2 * f] >= 0;
    }
    if (peak < 1000) continue;
    loud += kBlock;
    rising += size_t(up);
  }
  ASSERT_GT(loud, size_t(48000 / 4)) << "a quarter second of the tone at the least";
  EXPECT_NEAR(double(rising) * 48000 / double(loud), 440.0, 440.0 * 0.03);
}

// Unpaced, the frames follow each other as fast as the title makes them: on the null plug-in
// (no drawing to wait for) the mean interval is far below the 60 Hz period that every paced run
// keeps at the least.
TEST_F(QuarnRunTest, AnUnpacedRunDoesNotWaitForTheDeadlines) {
  auto args = Args(QUARN_SAMPLE_DIR);
  args.insert(args.end(), {"--frames=300", "--unpaced", "--frame_stats", "--gpu_plugin=null"});
  Program quarn(args);
  ASSERT_EQ(quarn.WaitForExit(60s), 0) << quarn.output();
  std::smatch m;
  const std::string& out = quarn.output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("frame stats: 300 frames presented, interval mean ([0-9.]+) ms")))
      << out;
  EXPECT_LT(std::stod(m[1]), 1000.0 / 60 / 2) << out;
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
      {"--unpaced", "--unpaced: only for a run of --frames N"},
      {"--audio_capture=" + (dir / "none" / "run.wav").string(), "run.wav cannot be written"},
      {"--read_error=@2048", "'@2048' is not FILE@BYTE"},
      {"--read_error=bank/bank0.lnk@2k", "'bank/bank0.lnk@2k' is not FILE@BYTE"},
  };
  for (const auto& c : cases) {
    auto bad = Args(QUARN_SAMPLE_DIR);
    bad.push_back(c.arg);
    Program quarn(bad);
    EXPECT_EQ(quarn.WaitForExit(30s), 2) << quarn.output();
    EXPECT_NE(quarn.output().find(c.message), std::string::npos) << quarn.output();
  }
}

TEST_F(QuarnRunTest, VersionPrintsTheVersionAndTheCommitWithoutGameData) {
  Program quarn({"--version"});
  EXPECT_EQ(quarn.WaitForExit(30s), 0) << quarn.output();
  EXPECT_TRUE(std::regex_match(quarn.output(),
                               std::regex(R"(quarn \d+\.\d+\.\d+ \(commit ([0-9a-f]{12}( with uncommitted changes)?|)"
                                          R"(none: not built from a git checkout)\)\n)")))
      << quarn.output();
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

// A copy of the sample's data to spoil.
fs::path SampleCopy(const fs::path& dir) {
  const fs::path game = dir / "game";
  fs::remove_all(game);
  fs::copy(QUARN_SAMPLE_DIR, game, fs::copy_options::recursive);
  return game;
}

// The sample's data with another start-up script (or none: an empty vector removes it).
fs::path GameWithStartup(const fs::path& dir, const std::vector<uint8_t>* script) {
  const fs::path game = SampleCopy(dir);
  fs::remove(game / "script" / "362.qsc");
  if (script) {
    std::ofstream(game / "script" / "362.qsc", std::ios::binary)
        .write(reinterpret_cast<const char*>(script->data()), std::streamsize(script->size()));
  }
  return game;
}

// Without its start-up script the title has nothing to run: the line says what is wrong with
// which file, and the program ends with 1.
TEST_F(QuarnRunTest, AMissingOrRefusedStartupScriptEndsWithOneAndSaysWhy) {
  std::ifstream in(QUARN_SAMPLE_DIR "/script/362.qsc", std::ios::binary);
  const std::vector<uint8_t> sample(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(sample.size(), 100u);
  std::vector<uint8_t> cut(sample.begin(), sample.begin() + 7), flipped = sample;
  flipped[0] ^= 0xFF;
  struct Case {
    const std::vector<uint8_t>* script;
    std::string line;
  } cases[] = {
      {nullptr, "script file 362 (game:\\script\\362.qsc): cannot be opened, or is empty"},
      {&cut, "script file 362 (game:\\script\\362.qsc): file of 7 bytes is shorter than its header"},
      {&flipped, "script file 362 (game:\\script\\362.qsc): not a script file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto args = Args(GameWithStartup(dir, c.script));
    args.push_back("--frames=30");
    Program quarn(args);
    EXPECT_EQ(quarn.WaitForExit(60s), 1) << quarn.output();
    EXPECT_NE(quarn.output().find(c.line), std::string::npos) << quarn.output();
    EXPECT_NE(quarn.output().find("the start-up script (file 362) was not started"), std::string::npos);
  }
}

// A start-up script that spawns copies of itself past the 40 threads: each refused spawn is a
// warning from one place, so the log stays short, and the frames keep coming.
TEST_F(QuarnRunTest, ASpawnFloodKeepsTheLogShort) {
  auto flood = quarn::script_asm::Assemble("start:\n  spawn 0, 0, start\n  = var[100] += 1\n  yield\n  goto start\n");
  ASSERT_EQ(flood.errors, std::vector<std::string>{});
  auto args = Args(GameWithStartup(dir, &flood.file));
  args.back() = "--log_level=info";
  args.push_back("--frames=300");
  Program quarn(args);
  EXPECT_EQ(quarn.WaitForExit(120s), 0) << quarn.output().substr(0, 4000);
  const std::string& out = quarn.output();
  size_t lines = size_t(std::count(out.begin(), out.end(), '\n'));
  EXPECT_LT(lines, 1000u) << out.substr(0, 4000);
  EXPECT_NE(out.find("more like this held back"), std::string::npos) << out.substr(0, 4000);
}

// A scratch on the disc under the pictures the logo loads: the title reads them again, gives up
// after its fifth try with the system's disc-read message, and the program ends with 1 long
// before the run's frames are out.
TEST_F(QuarnRunTest, ADiscReadErrorShowsTheSystemsMessageAndEndsWithOne) {
  auto args = Args(QUARN_SAMPLE_DIR);
  args.insert(args.end(), {"--frames=600", "--gpu_plugin=null", "--read_error=bank/bank0.lnk@8192"});
  Program quarn(args);
  EXPECT_EQ(quarn.WaitForExit(60s), 1) << quarn.output();
  const std::string& out = quarn.output();
  for (const char* line : {"pmw: file read failed (error 23): D:\\bank\\bank0.lnk",
                           "SoundLoadFilePart game:\\bank\\bank0.lnk: read error (attempt 1); reading it again",
                           "SoundLoadFilePart game:\\bank\\bank0.lnk: 5 read errors; showing the disc-read error",
                           "The disc could not be read. The game cannot continue and will now close.",
                           "the title ended on a disc-read error: the program ends with exit code 1"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("600 frames presented"), std::string::npos) << out;

  // A file that is not there is no run to make.
  auto none = Args(QUARN_SAMPLE_DIR);
  none.push_back("--read_error=bank/none.lnk");
  Program missing(none);
  EXPECT_EQ(missing.WaitForExit(30s), 1) << missing.output();
  EXPECT_NE(missing.output().find("--read_error: no game file"), std::string::npos) << missing.output();
}

// The title card's music is file 1 of the music archive: after the logo's tone (A cuts it short)
// and a silence, the sample's run hears it. A missing archive, a spoiled header or a scratch under
// its data leaves the title card silent, with a line that says why, and the run goes on to its
// last frame.
TEST_F(QuarnRunTest, AMusicFileThatCannotBeReadLeavesTheTitleCardSilent) {
  std::ofstream(dir / "skip.txt") << "0\n60 A\n62\n";
  const fs::path game = SampleCopy(dir);
  // Its header's tag: the archive's table of (offset, size) pairs follows the count.
  const fs::path spoiled = dir / "spoiled";
  fs::copy(game, spoiled, fs::copy_options::recursive);
  {
    std::fstream qar(spoiled / "sound" / "music.qar", std::ios::binary | std::ios::in | std::ios::out);
    uint8_t entry[4];
    qar.seekg(8 + 8 * 1);
    qar.read(reinterpret_cast<char*>(entry), 4);
    ASSERT_TRUE(qar.good());
    qar.seekp(std::streamoff(entry[0] | entry[1] << 8 | entry[2] << 16 | entry[3] << 24));
    qar.write("XXXX", 4);
    ASSERT_TRUE(qar.good());
  }
  const fs::path missing = dir / "missing";
  fs::copy(game, missing, fs::copy_options::recursive);
  fs::remove(missing / "sound" / "music.qar");
  struct Case {
    const char* name;
    fs::path game;
    std::string extra, line;
    bool audible;
  } cases[] = {
      {"the sample", game, "", "", true},
      {"no archive", missing, "", "directory image 2 (game:\\sound\\music.qar) failed to load", false},
      {"a spoiled header", spoiled, "", "pmw: source: the sound file's format is not known", false},
      {"a read error", game, "--read_error=sound/music.qar@18432",
       "pmw: file read failed (error 23): D:\\sound\\music.qar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = Args(c.game);
    args.insert(args.end(), {"--frames=660", "--gpu_plugin=null", "--input_script=" + (dir / "skip.txt").string(),
                             "--audio_capture=" + (dir / "run.wav").string()});
    if (!c.extra.empty()) args.push_back(c.extra);
    Program quarn(args);
    ASSERT_EQ(quarn.WaitForExit(60s), 0) << quarn.output();
    if (!c.line.empty()) {
      EXPECT_NE(quarn.output().find(c.line), std::string::npos) << quarn.output();
    }
    uint32_t rate = 0;
    std::string why;
    auto samples = ReadWav(dir / "run.wav", &rate, &why);
    ASSERT_FALSE(samples.empty()) << why;
    // Half-second blocks: the tone's, the silence after it, then what the title card sounds.
    constexpr size_t kBlock = 2 * 48000 / 2;
    enum { kBeforeTone, kTone, kAfter } phase = kBeforeTone;
    int peak = 0;
    for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
      int p = 0;
      for (size_t i = start; i < start + kBlock; ++i) p = std::max(p, std::abs(int(samples[i])));
      if (phase == kBeforeTone && p > 1000) phase = kTone;
      if (phase == kTone && p < 50) phase = kAfter;
      if (phase == kAfter) peak = std::max(peak, p);
    }
    ASSERT_EQ(phase, kAfter) << "the logo's tone never sounded and ended";
    if (c.audible) {
      EXPECT_GT(peak, 1000);
    } else {
      EXPECT_LT(peak, 50);
    }
  }
}

}  // namespace
