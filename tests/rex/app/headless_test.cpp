// Headless runs: the input script and screenshot list formats, the script reaching pad 0
// through the keyboard's path, the PNG files, the frame statistics.
#include "rex/app/headless.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <tuple>

#include "rex/gpu/frame_timing.h"
#include "rex/xam/input.h"
#include "rex/xam/records.h"

namespace {
using namespace rex::headless;
using testing::HasSubstr;

// The text has six lines but four steps, at frames 0, 60, 61 and 90: the comment and the blank
// line give none. Frames 0 and 61 name no button and are steps all the same, since an empty step
// releases what was held.
TEST(InputScriptTest, StepsWithCommentsBlankLinesAndAnyCase) {
  std::string error;
  auto steps = ParseInputScript("# title screen\n\n0\n  60 start   # press\n61\n90 a Down a\n", &error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 4u);
  EXPECT_EQ((*steps)[0].frame, 0u);
  EXPECT_TRUE((*steps)[0].keys.empty());
  EXPECT_EQ((*steps)[1].frame, 60u);
  // The script says start in lower case and the lookup uses START, so equality also shows that
  // case is ignored.
  EXPECT_EQ((*steps)[1].keys, std::vector<SDL_Scancode>{ScriptButtonKey("START")});
  EXPECT_EQ((*steps)[3].keys.size(), 2u) << "a button named twice is held once";
  // The text keeps the repeated button, in upper case and with single spaces; only the key list
  // drops the repeat.
  EXPECT_EQ((*steps)[3].buttons, "A DOWN A");
}

TEST(InputScriptTest, BadLinesAreRefusedWithTheirLineNumber) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0\nten A\n", "2: 'ten' is not a frame number"},
      {"-1 A\n", "1: '-1' is not a frame number"},
      {"5 A\n5 B\n", "2: frame 5 does not come after frame 5"},
      {"5 A\n3 B\n", "2: frame 3 does not come after frame 5"},
      {"# ok\n1 A\n2 JUMP\n", "3: 'JUMP' is not a button name"},
      {"99999999999999999999999 A\n", "1: '99999999999999999999999' is not a frame number"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseInputScript(c.text, &error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.message)) << c.text;
  }
}

// Entries are separated by commas and each is split at its first colon, so a file name may contain
// colons but not commas.
TEST(ScreenshotListTest, FramesAndFilesOrAClearRefusal) {
  std::string error;
  auto shots = ParseScreenshotList("1:a.png,300:dir/b:c.png", &error);
  ASSERT_TRUE(shots) << error;
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ((*shots)[0].frame, 1u);
  EXPECT_EQ((*shots)[0].path, "a.png");
  EXPECT_EQ((*shots)[1].frame, 300u);
  EXPECT_EQ((*shots)[1].path, "dir/b:c.png") << "the first colon ends the frame";
  // In turn: no colon, no file name, frame 0, a frame that is no number, an empty entry at the
  // end, one at the start, and a negative frame. Frame 0 is valid in an input script but not here,
  // where frames count from 1.
  for (const char* bad : {"a.png", "5:", "0:a.png", "x:a.png", "5:a.png,", ",5:a.png", "-2:a.png"}) {
    EXPECT_FALSE(ParseScreenshotList(bad, &error)) << bad;
  }
}

// Each button of the script reaches the title as pad 0's, through the keyboard's mapping.
TEST(InputScriptTest, EveryButtonReachesPadZeroAndStepsHoldUntilTheNext) {
  using namespace rex::xam;
  // The expected states are positional: buttons first, then the left and right triggers, with the
  // right stick's x and y in the sixth and seventh places. Values left out are zero, so a key that
  // also moved something else would fail the comparison.
  struct {
    const char* name;
    PadState expect;
  } cases[] = {
      {"UP", {kPadUp}},
      {"DOWN", {kPadDown}},
      {"LEFT", {kPadLeft}},
      {"RIGHT", {kPadRight}},
      {"A", {kPadA}},
      {"B", {kPadB}},
      {"X", {kPadX}},
      {"Y", {kPadY}},
      {"LB", {kPadLeftShoulder}},
      {"RB", {kPadRightShoulder}},
      {"START", {kPadStart}},
      {"BACK", {kPadBack}},
      {"LS", {kPadLeftThumb}},
      {"RS", {kPadRightThumb}},
      {"LT", {0, 255, 0}},
      {"RT", {0, 0, 255}},
      {"RS_UP", {0, 0, 0, 0, 0, 0, 32767}},
      {"RS_DOWN", {0, 0, 0, 0, 0, 0, -32767}},
      {"RS_LEFT", {0, 0, 0, 0, 0, -32767, 0}},
      {"RS_RIGHT", {0, 0, 0, 0, 0, 32767, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The button is named at frame 2 and the bare 4 releases it. Frames 0 and 1 must therefore be
    // neutral, 2 and 3 pressed, 4 and 5 neutral again.
    auto steps = ParseInputScript(std::string("2 ") + c.name + "\n4\n", &error);
    ASSERT_TRUE(steps) << error;
    // A new input system for each button, so nothing held by the previous case can leak into this
    // one.
    InputSystem input;
    InputScriptPlayer player(std::move(*steps));
    uint32_t packet = 0;
    PadState state;
    for (uint64_t frame = 0; frame <= 5; ++frame) {
      // Applied on every frame, also those without a step of their own, and before the state is
      // read, so a step takes effect in its own frame.
      player.Apply(frame, input);
      ASSERT_EQ(input.GetState(0, packet, state), 0u);
      EXPECT_EQ(state, frame >= 2 && frame < 4 ? c.expect : PadState{}) << "frame " << frame;
    }
  }
}

// B is in both steps and stays down, A is only in the first and must be released, X is new. A
// player that merely added keys would report all three.
TEST(InputScriptTest, AStepReplacesTheButtonsHeld) {
  using namespace rex::xam;
  std::string error;
  auto steps = ParseInputScript("0 A B\n1 B X\n", &error);
  ASSERT_TRUE(steps) << error;
  InputSystem input;
  InputScriptPlayer player(std::move(*steps));
  uint32_t packet = 0;
  PadState state;
  player.Apply(0, input);
  input.GetState(0, packet, state);
  EXPECT_EQ(state.buttons, kPadA | kPadB);
  player.Apply(1, input);
  input.GetState(0, packet, state);
  EXPECT_EQ(state.buttons, kPadB | kPadX);
}

TEST(PngTest, WritesTheRgbOfTheFrameTopRowFirst) {
  // The process id keeps test processes running at the same time from writing the same file.
  auto path = std::filesystem::temp_directory_path() / ("quarn-png-" + std::to_string(getpid()) + ".png");
  // 3 x 2: red, green, blue / white, black, grey; alpha is dropped.
  std::vector<uint8_t> rgba = {255, 0,   0,   0,   0, 255, 0, 9, 0,   0,   255, 255,
                               255, 255, 255, 255, 0, 0,   0, 0, 128, 128, 128, 1};
  std::string error;
  ASSERT_TRUE(WritePng(path.string(), 3, 2, rgba, &error)) << error;
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // The reader fills the format in from the file, so plain RGB here means that no alpha channel
  // was stored.
  EXPECT_EQ(image.format, uint32_t(PNG_FORMAT_RGB));
  // 3 pixels by 2 rows by 3 bytes makes 18 bytes.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 selects tightly packed rows from the top down, which is what lets the
  // comparison below prove the row order.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128}));
  // Removed before the refused writes, so the last check shows that a refusal creates no file.
  std::filesystem::remove(path);

  EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", 3, 2, rgba, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WritePng(path.string(), 0, 0, {}, &error)) << "no frame";
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Five frames give four intervals. The expected numbers are worked out by hand from the values
// passed to Add, and the formatted line is then checked against the same summary.
TEST(FrameTimingTest, IntervalsCpuAndMissedDeadlines) {
  using namespace std::chrono_literals;
  rex::gpu::FrameTimings t;
  // The base time is arbitrary, since only differences between time points count.
  auto at = std::chrono::steady_clock::time_point(1h);
  // The swaps return 1 ms after the waits end, 3 ms once: what the display sees has its own jitter.
  t.Add(at, at + 1ms, -1, 5.0);  // the first frame: start-up, not counted as a frame's CPU
  for (auto [interval, cpu, swap] :
       {std::tuple{16ms, 1.0, 1ms}, {18ms, 3.0, 3ms}, {16ms, 2.0, 1ms}, {18ms, 2.0, 1ms}}) {
    at += interval;
    t.Add(at, at + swap, cpu, 0.5);
  }
  // The missed deadlines are counted by the caller and handed in; the summary passes the 2
  // through.
  auto s = t.Summary(2);
  EXPECT_EQ(s.frames, 5u);
  EXPECT_DOUBLE_EQ(s.interval_mean_ms, 17.0);
  // Each interval is 1 ms off the mean of 17, so the squares add up to 4, divided by 3 for four
  // samples.
  EXPECT_NEAR(s.interval_sd_ms, std::sqrt(4.0 / 3.0), 1e-9);  // sample deviation of 16, 18, 16, 18
  EXPECT_DOUBLE_EQ(s.interval_worst_ms, 18.0);
  // Swap returns 16 + 0, 18 + 2, 16 - 2 and 18 apart.
  EXPECT_DOUBLE_EQ(s.swap_interval_mean_ms, 17.0);
  // The swap returns are 16, 20, 14 and 18 ms apart, which is 1, 3, 3 and 1 from the mean: sqrt(20
  // / 3) is about 2.582.
  EXPECT_NEAR(s.swap_interval_sd_ms, std::sqrt((1.0 + 9.0 + 9.0 + 1.0) / 3.0), 1e-9);
  EXPECT_DOUBLE_EQ(s.swap_interval_worst_ms, 20.0);
  EXPECT_EQ(s.missed_deadlines, 2u);
  // (1 + 3 + 2 + 2) / 4; the -1 of the first frame takes no part.
  EXPECT_DOUBLE_EQ(s.title_cpu_mean_ms, 2.0);
  EXPECT_DOUBLE_EQ(s.title_cpu_worst_ms, 3.0);
  // The first frame's 5.0 is left out too, as it would raise the mean to 1.4.
  EXPECT_DOUBLE_EQ(s.wait_cpu_mean_ms, 0.5);
  EXPECT_THAT(rex::gpu::FormatFrameStats(s),
              HasSubstr("frame stats: 5 frames presented, interval mean 17.000 ms (58.82 fps), sd 1.155 ms, worst "
                        "18.000 ms, 2 missed deadlines; swap returns: interval mean 17.000 ms, sd 2.582 ms, worst "
                        "20.000 ms; title CPU per frame mean 2.000 ms, worst 3.000 ms"));
  // These fields are filled in by hand and only formatted. Sizes are in binary units: 3 << 19 is
  // 1572864 bytes, or 1.5 MiB.
  s.repeated_frames = 7;
  s.heap_in_use_bytes = 3u << 19;
  s.physical_in_use_bytes = 2u << 20;
  s.resident_bytes = 300u << 20;
  EXPECT_THAT(rex::gpu::FormatFrameStats(s),
              HasSubstr("; 7 frames repeated without drawing; guest heap in use 1.5 MiB, "
                        "physical 2.0 MiB; resident 300.0 MiB"));
}

TEST(FrameTimingTest, NamesTheHeaviestAndTheLongestFrames) {
  using namespace std::chrono_literals;
  rex::gpu::FrameTimings t;
  auto at = std::chrono::steady_clock::time_point(1h);
  t.Add(at, at, -1, 0);  // frame 1, the start-up: never named, however long
  // Frames 2-9: title CPU and the interval each ends. The heaviest are not the longest: a 12 ms
  // frame fits its deadline, a descheduled one is long with little CPU. Frame 8 ties frame 3.
  for (auto [interval, cpu] : {std::pair{16ms, 0.5},
                               {17ms, 9.0},
                               {40ms, 0.2},
                               {16ms, 12.0},
                               {17ms, 3.0},
                               {33ms, 7.0},
                               {17ms, 9.0},
                               {16ms, 1.0}}) {
    // Each interval ends at the frame being added, so the first pair, 16 ms and 0.5 ms, belongs to
    // frame 2.
    at += interval;
    t.Add(at, at, cpu, 0);
  }
  auto s = t.Summary(0);
  auto frames = [](const std::vector<rex::gpu::FrameCost>& list) {
    std::vector<uint64_t> out;
    for (const auto& f : list) out.push_back(f.frame);
    return out;
  };
  // Five names at most, and the lower frame number goes first in a tie: 3 before 8 at 9 ms. Frames
  // 9 and 2, with 1 and 0.5 ms, fall off the list.
  EXPECT_EQ(frames(s.heaviest), (std::vector<uint64_t>{5, 3, 8, 7, 6}));
  // Frames 3, 6 and 8 tie at 17 ms and stay in frame order behind 40 and 33 ms.
  EXPECT_EQ(frames(s.longest), (std::vector<uint64_t>{4, 7, 3, 6, 8}));
  // Each entry carries both costs, whichever of them it was ranked by.
  EXPECT_DOUBLE_EQ(s.heaviest[0].interval_ms, 16.0);
  EXPECT_DOUBLE_EQ(s.longest[0].title_cpu_ms, 0.2);
  EXPECT_THAT(rex::gpu::FormatFrameStats(s),
              HasSubstr("; heaviest frames (title CPU / interval): #5 12.000 / 16.000 ms, #3 9.000 / 17.000 ms, #8 "
                        "9.000 / 17.000 ms, #7 7.000 / 33.000 ms, #6 3.000 / 17.000 ms; longest intervals (interval / "
                        "title CPU): #4 40.000 / 0.200 ms, #7 33.000 / 7.000 ms, #3 17.000 / 9.000 ms, #6 17.000 / "
                        "3.000 ms, #8 17.000 / 9.000 ms"));

  // A short run names what it has.
  rex::gpu::FrameTimings short_run;
  // The first frame has no interval before it, so with one frame both lists are empty and print as
  // none.
  short_run.Add(at, at, -1, 0);
  EXPECT_THAT(
      rex::gpu::FormatFrameStats(short_run.Summary(0)),
      HasSubstr("; heaviest frames (title CPU / interval): none; longest intervals (interval / title CPU): none"));
  // A second frame gives the first interval, and the same frame then leads both lists.
  short_run.Add(at + 20ms, at + 20ms, 2.5, 0);
  EXPECT_THAT(rex::gpu::FormatFrameStats(short_run.Summary(0)),
              HasSubstr("heaviest frames (title CPU / interval): #2 2.500 / 20.000 ms; longest intervals (interval / "
                        "title CPU): #2 20.000 / 2.500 ms"));
}

}  // namespace
