// The configuration store: one YAML file with environment overrides, bound
// login flags and whole-file write-back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cmdline {
struct Flag;
}

namespace zelk::auth {
struct JWTSet;
}

namespace zelk::cmd {

// MORVANE_CONTROLLER_CLI_ + the key in upper case (dots kept) overrides a key.
inline constexpr std::string_view kEnvPrefix = "MORVANE_CONTROLLER_CLI_";
// Default of the label login flag and of the label key.
inline constexpr std::string_view kDefaultLabel = "morvane-controller-cli";

// Keys are matched without regard to case (kept in lower case); a dotted key
// addresses a nested mapping of the file. A read takes the first value of:
// set during the run, a bound flag given on the command line, the
// environment (set and not empty), the file, the bound key's default.
class ConfigStore {
 public:
  ConfigStore();
  ~ConfigStore();
  ConfigStore(ConfigStore&&) noexcept;
  ConfigStore& operator=(ConfigStore&&) noexcept;

  // Absent, or not convertible: "", 0, false. Numbers read as decimal text,
  // decimal text as numbers, true/false/1/0/t/f (any usual case) as booleans.
  std::string getString(std::string_view key) const;
  std::int64_t getInt(std::string_view key) const;
  bool getBool(std::string_view key) const;

  // For the rest of the run; the file changes only on write-back.
  void setString(std::string_view key, std::string_view value);
  void setInt(std::string_view key, std::int64_t value);
  void setBool(std::string_view key, bool value);

  // The flag's value is the key's value while the flag was given on the
  // command line (`flag.changed`). The login command binds its flags with this.
  void bindFlag(std::string_view key, cmdline::Flag& flag);

  // Reads the file as the file layer. A missing, unreadable or malformed file
  // leaves no file layer and is no error; an unreadable or malformed one is
  // never replaced by a write-back.
  void load(const std::string& path);
  // The file chosen by `load`.
  const std::string& path() const;

  // Writes every key the store knows (file keys, the bound keys, keys set in
  // the run) with its current value, replacing the file atomically: a new
  // file gets mode 0600, an existing one keeps its mode; a symlink is written
  // through to its target. The key password is written only with the file's
  // own value, the key insecure with a value set in the run or else the
  // file's own (false where it has none). Throws zelk::Error.
  void writeBack() const;
  // Removes the key (and the keys below it) and writes back. Throws zelk::Error.
  void unset(std::string_view key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether YAML readers take `s`, written as a plain scalar, as a text: not
// when the YAML 1.1 or 1.2 schemas read it as a null, a switch, a number or
// a date (for example 007, yes, 0x1F, 1.10, +1, .inf, 2024-01-01, ~, or the
// empty scalar). A text for which this is false is written quoted.
bool plainScalarIsText(std::string_view s);

// The store of this process.
ConfigStore& config();

// Loads the configuration after the command line has been parsed: the file is
// -c/--config, else MORVANE_CONTROLLER_CLI_CONFIG, else ~/.zelk.yml. Ends the
// process with status 1 when the home directory is unknown.
void initConfig();

// Stores the tokens and expiries of the set and writes back; a failed
// write-back is printed on standard error and the run goes on.
void setTokensFromJWT(const auth::JWTSet& set);
// The same, with a failed write-back thrown as zelk::Error.
void storeTokensFromJWT(const auth::JWTSet& set);

// Login's first step: an existing configuration file is made readable by its
// owner only ("Failed to update permissions on configuration file: %s" on
// standard error when that fails); a file that cannot be looked up prints
// "reading config file error: %s" on standard error and throws that error.
void restrictConfigFile();

}  // namespace zelk::cmd
