/*
 * Drives the command-line and configuration-file parser and then reads the settings it leaves in
 * the global cvars. Parse gives no value when the program may go on, 0 after printing help and 2
 * after an error with a usage message. The cvars are shared by all the tests, so each test parses
 * before it relies on their values. Configuration files must be written before the parse that
 * should find them.
 */
#include "rex/app/host_cvars.h"
#include "tests/rex/app/app_fixture.h"

namespace {
using quarn::test::AppTest;
using testing::HasSubstr;

// Checks the folders first, which depend on the environment alone, then the values the cvars hold
// when only the required game data root is given.
TEST_F(AppTest, DefaultsFollowThePlatformFolders) {
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
  EXPECT_EQ(rex::cvars::DefaultUserDataRoot(), "/xdg/data/quarn");
  EXPECT_EQ(rex::cvars::DefaultCacheRoot(), "/xdg/cache/quarn");
  EXPECT_EQ(rex::cvar::DefaultConfigPath(), (dir_ / "config/quarn/quarn.toml").string());
  // The XDG base directory rules tell programs to ignore a relative path, so the data root falls
  // back to the folder below HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(rex::cvars::DefaultUserDataRoot(), "/home/u/.local/share/quarn");

  // The one option without a usable default; with no configuration file present, everything read
  // below is a built-in default.
  ASSERT_EQ(Parse({"--game_data_root=/g"}), std::nullopt);
  EXPECT_EQ(rex::cvars::bind_debug_overlay.get(), "F3");
  EXPECT_EQ(rex::cvars::bind_console.get(), "Backtick");
  EXPECT_EQ(rex::cvars::bind_settings.get(), "F4");
  EXPECT_EQ(rex::cvars::bind_achievements.get(), "F7");
  EXPECT_EQ(rex::cvars::rexcrt_heap_size_mb.get(), 256);
  EXPECT_EQ(rex::cvars::gpu_plugin.get(), "gl");
  EXPECT_FALSE(rex::cvars::fullscreen.get());
}

TEST_F(AppTest, CommandLineWinsOverTheFileAndTheFileOverDefaults) {
  // Sets four keys. The command line below contradicts three of them, and the heap size of 128 is
  // left to show that the file was read at all.
  WriteFile("config/quarn/quarn.toml",
            "game_data_root = \"/from/file\"\nrexcrt_heap_size_mb = 128\nfullscreen = true\nlog_level = \"warn\"\n");
  // Mixes both spellings, --name=value and --name value, and turns a boolean off that the file
  // turned on.
  ASSERT_EQ(Parse({"--game_data_root=/from/cli", "--log_level", "debug", "--fullscreen=false"}), std::nullopt);
  EXPECT_EQ(rex::cvars::game_data_root.get(), "/from/cli");
  EXPECT_EQ(rex::cvars::log_level.get(), "debug");
  EXPECT_FALSE(rex::cvars::fullscreen.get());
  EXPECT_EQ(rex::cvars::rexcrt_heap_size_mb.get(), 128) << "from the file";
  // An explicit --config replaces the default file, and every parse starts from the defaults.
  std::string other = WriteFile("other.toml", "game_data_root = \"/other\"\n");
  // The heap size returns to 256 because other.toml does not set it: neither the default file's
  // 128 nor the value left by the previous parse survives.
  ASSERT_EQ(Parse({"--config", other, "--fullscreen"}), std::nullopt);
  EXPECT_EQ(rex::cvars::game_data_root.get(), "/other");
  EXPECT_EQ(rex::cvars::rexcrt_heap_size_mb.get(), 256);
  EXPECT_TRUE(rex::cvars::fullscreen.get()) << "a bare flag is true";
}

// Each case breaks one rule in either the file or the arguments. The expected text names the
// offending key, option, value or file, so a refusal for some other reason does not pass.
TEST_F(AppTest, BadKeysAndValuesStopWithAUsageMessageNamingThem) {
  struct {
    const char* what;
    std::string file;  // default config file content, empty for none
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"unknown option", "", {"--game_data_root=/g", "--no_such_flag=1"}, "--no_such_flag"},
      {"unknown key", "game_data_root = \"/g\"\nno_such_key = 1\n", {}, "unknown key 'no_such_key'"},
      {"file value of the wrong type", "game_data_root = \"/g\"\nfullscreen = \"yes\"\n", {}, "key 'fullscreen'"},
      {"int key given text", "game_data_root = \"/g\"\nrexcrt_heap_size_mb = \"big\"\n", {}, "rexcrt_heap_size_mb"},
      {"int option given text", "", {"--game_data_root=/g", "--rexcrt_heap_size_mb=abc"}, "--rexcrt_heap_size_mb"},
      {"int out of range", "", {"--game_data_root=/g", "--rexcrt_heap_size_mb=99999999999"}, "rexcrt_heap_size_mb"},
      {"heap too large", "", {"--game_data_root=/g", "--rexcrt_heap_size_mb=4096"}, "between 16 and 768"},
      {"bool option given text", "", {"--game_data_root=/g", "--fullscreen=maybe"}, "--fullscreen"},
      {"level not a level", "", {"--game_data_root=/g", "--log_level=loud"}, "--log_level"},
      {"plug-in unknown", "", {"--game_data_root=/g", "--gpu_plugin=vulkan"}, "--gpu_plugin"},
      {"positional", "", {"--game_data_root=/g", "stray"}, "stray"},
      {"syntax error", "game_data_root = \n", {}, "quarn.toml:1"},
      {"missing config file", "", {"--game_data_root=/g", "--config=/nonexistent/q.toml"}, "/nonexistent/q.toml"},
      {"no game data", "", {}, "--game_data_root=DIR"},
      // An empty value is the value: it never takes the next argument in its place.
      {"empty game data",
       "",
       {"--game_data_root=", "--log_level=debug"},
       "--game_data_root: an empty value is not a folder"},
      {"empty game data in the file", "game_data_root = \"\"\n", {}, "key 'game_data_root': an empty value"},
      {"empty config", "", {"--game_data_root=/g", "--config="}, "--config: the path is empty"},
      {"empty flag", "", {"--game_data_root=/g", "--fullscreen="}, "--fullscreen= needs a value"},
      {"empty int", "", {"--game_data_root=/g", "--frames=", "--fullscreen"}, "--frames: '' is not an integer"},
      {"no frames", "", {"--game_data_root=/g", "--frames=0"}, "'0' is not a frame count of 1 or more"},
      {"empty screenshot", "", {"--game_data_root=/g", "--screenshot="}, "--screenshot: the value is empty"},
  };
  for (auto& c : cases) {
    // A file left by an earlier case would be read again: the case without game data, for
    // instance, could then fail over that file's contents and not over the missing option.
    std::filesystem::remove_all(dir_ / "config");
    if (!c.file.empty()) WriteFile("config/quarn/quarn.toml", c.file);
    // The messages go to stderr, so the capture has to surround the parse and nothing else.
    testing::internal::CaptureStderr();
    auto rc = Parse(c.args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 2) << c.what;
    EXPECT_THAT(err, HasSubstr(c.message)) << c.what;
    EXPECT_THAT(err, HasSubstr("Usage: quarn")) << c.what;
  }
}

// Opening a folder as a stream can succeed on Linux and then yield no text, which would look like
// an empty configuration.
TEST_F(AppTest, AConfigurationFolderIsRefusedNotReadAsAnEmptyFile) {
  std::filesystem::create_directories(dir_ / "folder.toml");
  std::filesystem::create_directories(dir_ / "config/quarn/quarn.toml");  // the default path, as a folder
  using Args = std::vector<std::string>;
  // The first round names the folder with --config, the second reaches one through the default
  // path. Game data is given in both, so its absence cannot be the cause of the refusal.
  for (const Args& args :
       {Args{"--game_data_root=/g", "--config", (dir_ / "folder.toml").string()}, Args{"--game_data_root=/g"}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(args), 2);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("is a folder, not a configuration file"));
  }
}

TEST_F(AppTest, AnEmptyStringValueIsEmptyAndTheNextArgumentStaysAnOption) {
  // The later --log_file= overrides the earlier path with an empty string. Had it taken the next
  // argument as its value, game_data_root would not be /g.
  ASSERT_EQ(Parse({"--log_file=/tmp/x.log", "--log_file=", "--game_data_root=/g"}), std::nullopt);
  EXPECT_EQ(rex::cvars::log_file.get(), "");
  EXPECT_EQ(rex::cvars::game_data_root.get(), "/g");
  // Without an equals sign the value is the following argument, for text and integer options
  // alike.
  ASSERT_EQ(Parse({"--game_data_root", "/spaced", "--frames", "30"}), std::nullopt);
  EXPECT_EQ(rex::cvars::game_data_root.get(), "/spaced");
  EXPECT_EQ(rex::cvars::frames.get(), 30);
}

// Walks the registry itself, so a newly added cvar is checked without a change here.
TEST_F(AppTest, HelpListsEveryFlagWithItsHelp) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Parse({"--help"}), 0) << "help needs no game data";
  std::string out = testing::internal::GetCapturedStdout();
  // A lower bound, so that the loop below cannot pass by running over an empty or nearly empty
  // registry.
  ASSERT_GE(rex::cvar::All().size(), 15u);
  for (rex::cvar::CVarBase* v : rex::cvar::All()) {
    EXPECT_THAT(out, HasSubstr("--" + v->name())) << v->name();
    // Compares the first 20 characters at most, so the rest of a long help text may be laid out
    // differently; substr accepts shorter texts too.
    EXPECT_THAT(out, HasSubstr(v->help().substr(0, 20))) << v->name();
  }
  // Checked by name, outside the walk over the registered cvars.
  EXPECT_THAT(out, HasSubstr("--config"));
  EXPECT_THAT(out, HasSubstr("[default: F3]"));
  // A frame count that was never set is shown as none, in line with the parser's refusal of
  // --frames=0.
  EXPECT_THAT(out, HasSubstr("(1 or more; unset: run until quit) [default: none]")) << "0 is no frame count";
}

}  // namespace
