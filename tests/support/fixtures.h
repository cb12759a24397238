#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

class FakeController;
class Runner;

// The tokens of the session that sessionConfig writes; a request of that session carries
// "Authorization: Bearer " + kAccessToken.
inline constexpr const char* kAccessToken = "access-token-1";
inline constexpr const char* kRefreshToken = "refresh-token-1";
inline constexpr const char* kUsername = "alice";

// Configuration keys and their values as text; a dotted key ("color.enabled") is a nested mapping in
// the file. Values are written as plain YAML scalars, so "3600" reads as a number and "true" as a
// boolean.
using Config = std::map<std::string, std::string>;

// endpoint, username and a session that has not expired: accessToken, refreshToken, accessExpire
// one hour and refreshExpire one day from now (Unix seconds).
Config sessionConfig(const std::string& endpoint, const std::string& username = kUsername);

// Writes config as YAML to path with mode 0600, replacing the file.
void writeConfig(const std::string& path, const Config& config);

// The session of sessionConfig for the controller (with ca = its CA file over HTTPS), and extra
// keys over it, written to the runner's ~/.zelk.yml. Returns what was written.
Config writeSession(const Runner& runner, const FakeController& controller, const Config& extra = {});

// Reads a configuration file back: nested mappings as dotted keys, keys as written in the file,
// scalars as text (null as empty text), other values in YAML flow form. A missing or malformed file
// fails the test and gives an empty map.
Config readConfig(const std::string& path);

// The keys of a configuration text, as readConfig gives those of a file; nullopt where the text is
// no YAML mapping, with the reason in *why.
std::optional<Config> parseConfig(const std::string& text, std::string* why = nullptr);

// The whole content of the file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// How often `piece` occurs in `text`, overlapping occurrences counted.
std::size_t count(std::string_view text, std::string_view piece);

}  // namespace harness
