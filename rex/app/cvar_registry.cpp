/*
 * Keeps the program's typed flags in one map by name and fills them at start-up. Flag constructors
 * enter themselves, so ParseCommandLine builds its options, help text and file keys from the map.
 * It resets the flags, lets CLI11 collect the arguments, applies the TOML file and then the
 * collected options, so the later write wins. Both sources go through SetFromString, which parses,
 * runs the flag's check and only then stores.
 */
#include "rex/app/cvar_registry.h"

#include <toml++/toml.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "rex/app/host_cvars.h"

namespace rex::cvar {
namespace {

// Made on first use, because flags register from static constructors whose order across source
// files is not fixed. It is never deleted, so it outlives the static flags.
std::map<std::string, CVarBase*>& Registry() {
  static auto* r = new std::map<std::string, CVarBase*>;
  return *r;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Case does not matter. `out` keeps its value when the text is none of the eight words.
bool ParseBool(const std::string& text, bool& out) {
  std::string t = Lower(text);
  if (t == "true" || t == "1" || t == "yes" || t == "on") return out = true, true;
  if (t == "false" || t == "0" || t == "no" || t == "off") return out = false, true;
  return false;
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kString: return "a string";
    case Kind::kInt: return "an integer";
    case Kind::kBool: return "a boolean";
  }
  return "";
}

// Applies one key of the configuration file; false with `error` set when refused.
bool ApplyTomlValue(CVarBase& v, const toml::node& node, std::string& error) {
  // Values go through text so that the file meets the same range test and check as the command
  // line. value_exact converts nothing: an integer flag refuses "5" in quotes and 5.0.
  std::string text;
  switch (v.kind()) {
    case Kind::kString:
      if (auto s = node.value_exact<std::string>()) text = *s;
      else return error = "must be a string", false;
      break;
    case Kind::kInt:
      // Holds 64 bits, so 3000000000 still passes here; from_chars in SetFromString then refuses
      // it for an int32_t.
      if (auto i = node.value_exact<int64_t>()) text = std::to_string(*i);
      else return error = "must be an integer", false;
      break;
    case Kind::kBool:
      if (auto b = node.value_exact<bool>()) text = *b ? "true" : "false";
      else return error = "must be a boolean (true or false)", false;
      break;
  }
  return v.SetFromString(text, error);
}

}  // namespace

std::string XdgBaseDir(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;  // XDG says to ignore relative values
  // With HOME unset or empty the path becomes relative to the working directory, such as
  // ./.config.
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/" + fallback_under_home;
}

CVarBase::CVarBase(const char* name, const char* help, Kind kind) : name_(name), help_(help), kind_(kind) {
  // The map keeps a bare pointer and nothing takes it out again, so a flag needs static lifetime.
  // A second flag of the same name would replace the first.
  Registry()[name_] = this;
}

// default_ has to stay declared before value_: it copies the argument, which value_ then moves
// from.
template <typename T>
CVar<T>::CVar(const char* name, T default_value, const char* help)
    : CVarBase(name, help,
               std::is_same_v<T, bool>          ? Kind::kBool
               : std::is_same_v<T, std::string> ? Kind::kString
                                                : Kind::kInt),
      default_(default_value),
      value_(std::move(default_value)) {}

template <typename T>
std::string CVar<T>::ToString() const {
  if constexpr (std::is_same_v<T, bool>) return value_ ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>) return value_;
  else return std::to_string(value_);
}

template <typename T>
std::string CVar<T>::DefaultString() const {
  if constexpr (std::is_same_v<T, bool>) return default_ ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>) return default_;
  else return std::to_string(default_);
}

template <typename T>
bool CVar<T>::SetFromString(const std::string& text, std::string& error) {
  T v{};
  if constexpr (std::is_same_v<T, bool>) {
    if (!ParseBool(text, v)) return error = "'" + text + "' is not a boolean (true or false)", false;
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = text;
  } else {
    // from_chars accepts no leading space or plus sign and reports overflow. The end test refuses
    // trailing text: "12x" stops after two of three characters.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
      return error = "'" + text + "' is not " + KindName(kind()) + " in range", false;
    }
  }
  // Checked before the store, so a refused text leaves the old value in place.
  if (std::string why = Validate(v); !why.empty()) return error = why, false;
  value_ = std::move(v);
  return true;
}

// The member templates are defined in this source file, so the types other files use must be
// instantiated here; a new flag type needs its own line.
template class CVar<std::string>;
template class CVar<int32_t>;
template class CVar<bool>;

std::vector<CVarBase*> All() {
  std::vector<CVarBase*> out;
  for (auto& [name, v] : Registry()) out.push_back(v);
  return out;
}

CVarBase* Find(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

std::string DefaultConfigPath() { return XdgBaseDir("XDG_CONFIG_HOME", ".config") + "/quarn/quarn.toml"; }

std::optional<int> ParseCommandLine(int argc, char** argv, const std::string& program,
                                    const std::string& version_line) {
  // Touching a documented flag keeps their definitions linked into every program.
  (void)rex::cvars::game_data_root.name();
  // Values from an earlier call in the same process must not show through.
  for (CVarBase* v : All()) v->Reset();

  // CLI11 reads `--name=` as `--name` and takes the next argument as the value: pass the empty
  // value explicitly instead (a flag has no empty form, so it is refused below).
  std::vector<std::string> args;
  // Remembers the first boolean given as `--name=`. It is refused only after parsing, so that
  // --help and --version still answer.
  std::string empty_flag;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 3 && a.rfind("--", 0) == 0 && a.back() == '=') {
      // `--frames=` has nine characters, so substr(2, 6) gives `frames`. `--config=` is no flag in
      // the registry; it takes the empty-value path below and is refused later.
      std::string name = a.substr(2, a.size() - 3);
      if (CVarBase* v = Find(name); v && v->kind() == Kind::kBool) {
        if (empty_flag.empty()) empty_flag = name;
        continue;
      }
      args.push_back("--" + name);
      args.push_back("");
      continue;
    }
    args.push_back(std::move(a));
  }

  CLI::App app{"quarn: the title rebuilt as a native program.", program};
  app.get_formatter()->column_width(34);
  std::string config_path;
  CLI::Option* config_option =
      app.add_option("--config", config_path, "Configuration file [default: " + DefaultConfigPath() + "]")
          ->type_name("FILE");
  if (!version_line.empty())
    app.set_version_flag("--version", version_line, "Print the version and the build's commit");
  // The options are bound to no variable: CLI11 only collects their texts, which wait here until
  // the file has been applied.
  std::vector<std::pair<CVarBase*, CLI::Option*>> options;
  for (CVarBase* v : All()) {
    std::string def = v->DefaultString();
    // A default that the flag's own check refuses is shown as "none", like an empty one.
    std::string desc = v->help() + " [default: " + (def.empty() || v->default_means_unset() ? "none" : def) + "]";
    CLI::Option* o;
    if (v->kind() == Kind::kBool) {
      o = app.add_flag("--" + v->name())->description(desc);
    } else {
      o = app.add_option("--" + v->name())->description(desc)->type_name(v->kind() == Kind::kInt ? "INT" : "TEXT");
    }
    // A repeated option is no error: `--frames=5 --frames=9` gives 9.
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    options.emplace_back(v, o);
  }
  auto usage = [&](const std::string& message) {
    std::cerr << program << ": " << message << "\nUsage: " << program
              << " [OPTIONS]\nRun with --help for the options and the configuration keys.\n";
    return 2;
  };

  // CLI11 derives the help and version exceptions from ParseError, so their handlers must stand
  // before the general one, or --help would end as a usage error.
  try {
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments in reverse order
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help() << "\nEvery option is also a key of the configuration file (TOML), e.g.\n"
              << "  game_data_root = \"/path/to/game\"\nThe command line wins over the file.\n"
              << "\nHeadless runs (SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy), e.g.\n"
              << "  " << program << " --game_data_root=DIR --frames=600 --screenshot=last.png --frame_stats\n"
              << "An input script has lines 'FRAME BUTTON...': from that frame on pad 0 holds those buttons\n"
              << "(UP DOWN LEFT RIGHT A B X Y LB RB LT RT START BACK LS RS RS_UP RS_DOWN RS_LEFT RS_RIGHT);\n"
              << "'#' starts a comment. See the README's \"Headless runs\".\n";
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }

  if (!empty_flag.empty()) return usage("--" + empty_flag + "= needs a value (true or false), or give --" + empty_flag);
  const bool explicit_config = config_option->count() > 0;
  if (explicit_config && config_path.empty()) return usage("--config: the path is empty");
  const std::string path = explicit_config ? config_path : DefaultConfigPath();
  std::error_code ec;
  // A missing default file is skipped, but a missing file named by --config goes on to parse_file
  // and is reported.
  if (explicit_config || std::filesystem::exists(path, ec)) {
    // toml++ reads a folder as an empty file.
    if (std::filesystem::is_directory(path, ec)) return usage(path + " is a folder, not a configuration file");
    toml::table table;
    try {
      table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
      std::string where = path;
      if (e.source().begin.line) {
        where += ":" + std::to_string(e.source().begin.line) + ":" + std::to_string(e.source().begin.column);
      }
      return usage(where + ": " + std::string(e.description()));
    }
    // Keys are stored one by one. A bad one ends the program, so those already stored need no
    // undoing.
    for (auto&& [key, node] : table) {
      std::string name(key.str());
      CVarBase* v = Find(name);
      if (!v) return usage(path + ": unknown key '" + name + "'");
      std::string error;
      if (!ApplyTomlValue(*v, node, error)) return usage(path + ": key '" + name + "': " + error);
    }
  }

  // Options that were not given are skipped; applying them would overwrite what the file has set.
  for (auto& [v, o] : options) {
    if (o->count() == 0 || o->results().empty()) continue;
    std::string error;
    if (!v->SetFromString(o->results().back(), error)) return usage("--" + v->name() + ": " + error);
  }

  // Tested last, since either the file or the command line may supply it.
  if (rex::cvars::game_data_root.get().empty()) {
    return usage(
        "game_data_root is not set. Give the folder of the game data with --game_data_root=DIR, or put\n  "
        "game_data_root = \"DIR\"\ninto " +
        path);
  }
  return std::nullopt;
}

}  // namespace rex::cvar
