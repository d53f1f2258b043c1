/*
 * Defines the host program's flags with their defaults and help text, and attaches checks to those
 * that accept only certain values. This happens during static initialisation, in file order: the
 * flags are built, some from the folder functions here, and then kChecks installs the checks on
 * them. A check answers with an empty string to accept a value, or with the reason for refusing
 * it. ParseReadError serves both the check of read_error and the set-up that later uses its
 * result.
 */
#include "rex/app/host_cvars.h"

namespace rex::cvars {
namespace {
// Compares exactly, case included. Empty means a match; otherwise the text names the choices: "GL"
// against gl and null gives "'GL' is not one of gl, null".
std::string OneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  std::string list;
  for (const char* a : allowed) {
    if (v == a) return {};
    list += std::string(list.empty() ? "" : ", ") + a;
  }
  return "'" + v + "' is not one of " + list;
}
}  // namespace

std::string DefaultUserDataRoot() { return rex::cvar::XdgBaseDir("XDG_DATA_HOME", ".local/share") + "/quarn"; }
std::string DefaultCacheRoot() { return rex::cvar::XdgBaseDir("XDG_CACHE_HOME", ".cache") + "/quarn"; }
// Beside the cache device's folder, not in it: the title sees only its own files there.
std::string DefaultShaderCacheRoot() {
  std::string root = rex::cvar::XdgBaseDir("XDG_CACHE_HOME", ".cache");
  root += "/quarn-shaders";
  return root;
}

// Both outputs are written even when the result is false, so a caller may use them only after
// true.
bool ParseReadError(const std::string& value, std::string* file, uint64_t* from) {
  // The last @ splits the value, so a file name may itself hold one: "a@b@16" gives file "a@b" and
  // byte 16.
  size_t at = value.rfind('@');
  *file = value.substr(0, at);
  *from = 0;
  if (file->empty()) return false;
  if (at == std::string::npos) return true;
  std::string digits = value.substr(at + 1);
  // Digits only, because stoull would also take leading spaces and a sign. Eighteen digits stay
  // below 2^64, so it cannot throw out_of_range.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *from = std::stoull(digits);
  return true;
}
}  // namespace rex::cvars

// The default of metadata_root is built from the default user folder, not from the user_data_root
// flag: setting that flag alone does not move the metadata.
REX_CVAR_STRING(game_data_root, "", "Folder of the game data (holds default.xex); required")
REX_CVAR_STRING(user_data_root, rex::cvars::DefaultUserDataRoot(), "Folder of the saved games and settings")
REX_CVAR_STRING(update_data_root, "", "Folder of title update data (none when empty)")
REX_CVAR_STRING(cache_root, rex::cvars::DefaultCacheRoot(), "Folder of the title's cache device")
REX_CVAR_STRING(shader_cache_root, rex::cvars::DefaultShaderCacheRoot(),
                "Folder where translated shaders are kept between runs (none when empty)")
REX_CVAR_STRING(metadata_root, rex::cvars::DefaultUserDataRoot() + "/metadata",
                "Folder of the content metadata (package names and thumbnails)")
REX_CVAR_STRING(log_file, "", "Also write the log to this file (none when empty)")
REX_CVAR_STRING(log_level, "info", "Least severity logged: trace, debug, info, warn, error, critical or off")
REX_CVAR_BOOL(log_verbose, false, "Log everything (trace level) with the thread of each line")
REX_CVAR_BOOL(fullscreen, false, "Start in a full-screen window")
REX_CVAR_INT(rexcrt_heap_size_mb, 256, "Size of the title's default heap in MiB (16 to 768)")
REX_CVAR_STRING(gpu_plugin, "gl", "Graphics back end: gl (OpenGL 3.3) or null (draws nothing)")
REX_CVAR_STRING(bind_debug_overlay, "F3", "Key that toggles the debug overlay")
REX_CVAR_STRING(bind_console, "Backtick", "Key that toggles the console overlay")
REX_CVAR_STRING(bind_settings, "F4", "Key that toggles the settings overlay")
REX_CVAR_STRING(bind_achievements, "F7", "Key that toggles the achievements overlay")
REX_CVAR_INT(frames, 0, "End the run with exit code 0 after N presented frames (1 or more; unset: run until quit)")
REX_CVAR_STRING(screenshot, "", "Write the last presented frame to this PNG file (back-buffer size)")
REX_CVAR_STRING(screenshot_at, "", "Write frames of the run to PNG files: FRAME:FILE.png,... (first frame: 1)")
REX_CVAR_STRING(input_script, "", "Feed pad 0 from this file: lines 'FRAME BUTTON...' (see the README)")
REX_CVAR_BOOL(frame_stats, false, "Print the frame statistics at exit (intervals, missed deadlines, CPU per frame)")
REX_CVAR_STRING(audio_capture, "", "Write the mixed sound of the run to this WAV file (16-bit stereo, 48000 Hz)")
REX_CVAR_BOOL(unpaced, false, "With --frames: present each frame at once, not at its deadline (see the README)")
REX_CVAR_STRING(read_error, "",
                "Reads of this game file from this byte on fail as a scratched disc's do: FILE@BYTE (see the README)")

namespace {
// The checks of the flags whose values are a closed set; defined after the flags above.
const bool kChecks = [] {
  using namespace rex::cvars;
  // LevelOf relies on this list: spdlog turns a name it does not know into "off", so a misspelt
  // level would silence the log.
  log_level.set_check([](const std::string& v) {
    return OneOf(v, {"trace", "debug", "info", "warn", "warning", "error", "critical", "off"});
  });
  gpu_plugin.set_check([](const std::string& v) { return OneOf(v, {"gl", "null"}); });
  game_data_root.set_check([](const std::string& v) {
    return v.empty() ? std::string("an empty value is not a folder: give the folder of the game data") : std::string();
  });
  // Given, these name a file; empty they would silently do nothing.
  for (auto* file : {&screenshot, &screenshot_at, &input_script, &audio_capture}) {
    file->set_check([](const std::string& v) { return v.empty() ? std::string("the value is empty") : std::string(); });
  }
  // Runs the parser that SetupEnvironment uses, so the two agree on what is valid; the parsed
  // parts are dropped here.
  read_error.set_check([](const std::string& v) {
    std::string file;
    uint64_t from = 0;
    return ParseReadError(v, &file, &from) ? std::string()
                                           : "'" + v + "' is not FILE@BYTE (a game file, a byte offset)";
  });
  // The default 0 means no frame limit; this check refuses it as a given value.
  frames.set_check([](const int32_t& v) {
    return v >= 1 ? std::string() : "'" + std::to_string(v) + "' is not a frame count of 1 or more";
  });
  // Both bounds are included. SetupEnvironment tests the size again, against
  // Runtime::kMaxHeapSizeMb, before narrowing it to 32 bits.
  rexcrt_heap_size_mb.set_check([](const int32_t& v) {
    return v >= 16 && v <= 768 ? std::string() : "'" + std::to_string(v) + "' is not between 16 and 768";
  });
  // The value carries nothing: it only lets the lambda run as an initialiser.
  return true;
}();
}  // namespace
