// FFmpeg's libraries, opened at run time: the program's set resolves every function it calls,
// and a set that cannot be loaded says which library or function is missing.
// The table is read by its members here, not called by the functions' names.
#define REX_FFMPEG_NO_NAMES
#include "rex/video/ffmpeg.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using rex::video::FfmpegFunctions;
using rex::video::FfmpegLibraryNames;

TEST(FfmpegTest, TheProgramsLibrariesGiveEveryFunction) {
  FfmpegFunctions f;
  std::string error;
  ASSERT_TRUE(rex::video::LoadFfmpeg(rex::video::DefaultFfmpegLibraryNames(), &f, &error)) << error;
#define REX_FFMPEG_CHECK(library, name) EXPECT_NE(f.name, nullptr) << #name;
  REX_FFMPEG_FUNCTIONS(REX_FFMPEG_CHECK)
#undef REX_FFMPEG_CHECK

  // The shared load, started twice, gives one table that works.
  rex::video::StartLoadingFfmpeg();
  rex::video::StartLoadingFfmpeg();
  const FfmpegFunctions* shared = rex::video::Ffmpeg(&error);
  ASSERT_NE(shared, nullptr) << error;
  EXPECT_EQ(rex::video::Ffmpeg(), shared);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  EXPECT_EQ(shared->av_strerror(AVERROR_EOF, text, sizeof text), 0);
  EXPECT_STREQ(text, "End of file");
}

TEST(FfmpegTest, ASetThatCannotLoadNamesWhatIsMissing) {
  struct Case {
    std::string FfmpegLibraryNames::*library;
    std::string file;
    std::string error;
  } cases[] = {
      {&FfmpegLibraryNames::avutil, "libquarn-none.so.1", "cannot open libquarn-none.so.1: "},
      {&FfmpegLibraryNames::avcodec, "libquarn-none.so.1", "cannot open libquarn-none.so.1: "},
      {&FfmpegLibraryNames::avformat, "/nowhere/libavformat.so", "cannot open /nowhere/libavformat.so: "},
      // A library that opens but is not the one named: its first function is missing.
      {&FfmpegLibraryNames::swscale, "libz.so.1", "no sws_freeContext in libz.so.1"},
  };
  for (const Case& c : cases) {
    FfmpegLibraryNames names = rex::video::DefaultFfmpegLibraryNames();
    names.*c.library = c.file;
    FfmpegFunctions f;
    std::string error;
    EXPECT_FALSE(rex::video::LoadFfmpeg(names, &f, &error)) << c.file;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(f.avformat_open_input, nullptr) << "a failed load leaves the table as it was";
  }
}

}  // namespace
