// quarn-data movie: movies written with FFmpeg's encoders, played back through the title's glue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the quarn-data executable through the shell and judges it by exit code and printed text.
// Run refills out on each call, so a test must check one command's text before it runs the next.
// The movies and the captured output live in dir, which each test gets anew with its fixture.
class MovieCommandTest : public ::testing::Test {
 protected:
  // The exit code; stdout in `out`, the log left out.
  int Run(const std::string& args) {
    std::string cmd =
        std::string(QUARN_DATA_EXE) + " movie " + args + " >" + (dir / "out.txt").string() + " 2>/dev/null";
    int r = std::system(cmd.c_str());
    std::ifstream in(dir / "out.txt");
    out.assign(std::istreambuf_iterator<char>(in), {});
    // system gives a wait status; a command ended by a signal yields -1, which no test expects.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  quarn::test::TempDir dir{"quarn_movie"};
  std::string out;
};

TEST_F(MovieCommandTest, WrittenMoviesPlayEveryPictureAndTheirSound) {
  struct Case {
    std::string args, shown, sound;
    int game_frames;  // the movie's length in game frames; its end may take a frame or two more
  };
  // In the second case six pictures at 10 a second last 0.6 s, or 36 game frames at 60 a second.
  for (const Case& c : {Case{"--frames 12 --size 64x48", "64 x 48, 12 pictures", "sound played", 24},
                        Case{"--frames 6 --fps 10 --size 32x16 --tone 0", "32 x 16, 6 pictures", "silent", 36}}) {
    fs::path m = dir / "m.avi";
    ASSERT_EQ(Run("write " + c.args + " " + m.string()), 0) << c.args;
    ASSERT_EQ(Run("info " + m.string()), 0) << c.args;
    std::string head = m.string() + ": " + c.shown + " shown over ";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // atoi stops at the space after the count; the assertion above keeps the offset inside out.
    int frames = std::atoi(out.c_str() + head.size());
    EXPECT_GE(frames, c.game_frames) << out;
    EXPECT_LE(frames, c.game_frames + 4) << out;
    EXPECT_NE(out.find(" game frames; " + c.sound + "\n"), std::string::npos) << out;
  }
}

TEST_F(MovieCommandTest, BadArgumentsAndFilesThatAreNotMovies) {
  EXPECT_EQ(Run("write --size 63x48 " + (dir / "odd.avi").string()), 2);
  EXPECT_EQ(Run("write --frames 0 " + (dir / "none.avi").string()), 2);
  EXPECT_EQ(Run("write"), 2);
  // The temporary stream closes with this statement, so the text is written before the command
  // opens it.
  std::ofstream(dir / "text.avi") << "not a movie";
  EXPECT_EQ(Run("info " + (dir / "text.avi").string()), 1);
  EXPECT_EQ(Run("info " + (dir / "missing.avi").string()), 1);
}

}  // namespace
