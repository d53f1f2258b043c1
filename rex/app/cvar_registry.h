#pragma once
// Configuration flags: typed values with a name, a default and a help text, set from the
// configuration file (TOML, one top-level key a flag) and the command line (--name=value);
// the command line wins.
//
// Define a flag once, in a .cpp:   REX_CVAR_INT(rexcrt_heap_size_mb, 256, "Title heap size")
// and declare it where it is read: REX_CVAR_DECLARE_INT(rexcrt_heap_size_mb)
// then read rex::cvars::rexcrt_heap_size_mb.get(). Flags are set during start-up, before the
// threads that read them run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rex::cvar {

enum class Kind { kString, kInt, kBool };

class CVarBase {
 public:
  CVarBase(const char* name, const char* help, Kind kind);
  virtual ~CVarBase() = default;
  CVarBase(const CVarBase&) = delete;
  CVarBase& operator=(const CVarBase&) = delete;

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  Kind kind() const { return kind_; }
  // Text forms, as the command line takes them.
  virtual std::string ToString() const = 0;
  virtual std::string DefaultString() const = 0;
  // Parses and checks a command-line text; on failure `error` says why (without the name).
  virtual bool SetFromString(const std::string& text, std::string& error) = 0;
  virtual void Reset() = 0;
  // True when the flag's check refuses its own default: the default then means "not set".
  virtual bool default_means_unset() const = 0;

 private:
  std::string name_;
  std::string help_;
  Kind kind_;
};

template <typename T>
class CVar final : public CVarBase {
 public:
  // A check of a new value: empty for a good one, else the reason it is refused.
  using Check = std::function<std::string(const T&)>;

  CVar(const char* name, T default_value, const char* help);
  const T& get() const { return value_; }
  void set(const T& v) { value_ = v; }
  const T& default_value() const { return default_; }
  void set_check(Check check) { check_ = std::move(check); }
  // Checks a value as set() from outside input would.
  std::string Validate(const T& v) const { return check_ ? check_(v) : std::string(); }

  std::string ToString() const override;
  std::string DefaultString() const override;
  bool SetFromString(const std::string& text, std::string& error) override;
  void Reset() override { value_ = default_; }
  bool default_means_unset() const override { return !Validate(default_).empty(); }

 private:
  T default_;
  T value_;
  Check check_;
};

// Every flag of the program, ordered by name.
std::vector<CVarBase*> All();
CVarBase* Find(const std::string& name);

// Reads the configuration file (--config FILE, else $XDG_CONFIG_HOME/quarn/quarn.toml when it
// exists) and then the command line. Returns an exit code when the program must stop: 0 after
// --help (every flag with its help and default), 2 after a usage message for an unknown key or
// option, a value of the wrong type or out of range, an unreadable configuration file (or a
// folder given as one) or a missing or empty game_data_root; otherwise nullopt. An option
// given as `--name=` has the empty value; it never takes the next argument as its value. With a
// version line, --version prints it and gives 0.
std::optional<int> ParseCommandLine(int argc, char** argv, const std::string& program,
                                    const std::string& version_line = "");

// An XDG base directory: $var when it is absolute, else $HOME/fallback_under_home.
std::string XdgBaseDir(const char* var, const char* fallback_under_home);

// The configuration file used when --config is not given.
std::string DefaultConfigPath();

}  // namespace rex::cvar

#define REX_CVAR_DEFINE_(type, name, default_value, help) \
  namespace rex::cvars { \
  ::rex::cvar::CVar<type> name(#name, default_value, help); \
  }
#define REX_CVAR_STRING(name, default_value, help) REX_CVAR_DEFINE_(std::string, name, default_value, help)
#define REX_CVAR_INT(name, default_value, help) REX_CVAR_DEFINE_(int32_t, name, default_value, help)
#define REX_CVAR_BOOL(name, default_value, help) REX_CVAR_DEFINE_(bool, name, default_value, help)

#define REX_CVAR_DECLARE_(type, name) \
  namespace rex::cvars { \
  extern ::rex::cvar::CVar<type> name; \
  }
#define REX_CVAR_DECLARE_STRING(name) REX_CVAR_DECLARE_(std::string, name)
#define REX_CVAR_DECLARE_INT(name) REX_CVAR_DECLARE_(int32_t, name)
#define REX_CVAR_DECLARE_BOOL(name) REX_CVAR_DECLARE_(bool, name)
