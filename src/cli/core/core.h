// Process-wide state of one zelk run and the error type of the command tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/api/calls.h"

namespace zelk {

// The one failure type of the command tree: a handler throws it and the
// parser reports its message as the "Error: " line. The message is kept whole:
// `what()` is a C string and ends at the first NUL a quoted input may hold.
struct Error : std::runtime_error {
  explicit Error(std::string message) : std::runtime_error(message), message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace zelk

namespace zelk::cmd {

inline constexpr std::string_view kVersion = "7.6.0";
inline constexpr std::string_view kApiVersion = "v1";

// Everything that lives for one command. Reached through `state()`.
struct State {
  std::string programName = "zelk";
  std::string userAgent = "zelk/7.6.0";

  // Persistent flags of the root.
  bool jsonOutput = false;
  bool csvOutput = false;
  std::string configPath;

  // Shared flag variables.
  std::map<std::string, std::string> filterMap;
  bool verbose = false;
  bool yes = false;
  bool acceptEmpty = false;
  bool raw = false;
  std::string aggregation;
  std::string name;
  std::int64_t weight = 0;

  // Selection state of the resource families.
  std::set<std::int64_t> selectedIDs;
  bool showOnlySelected = false;
  bool emptyListAllowed = false;

  // The command selected by the parser (set before its handler runs).
  cmdline::Command* running = nullptr;

  // --- Configuration store and request path (config_store.cpp, request.cpp) ---
  // Table colours read from the configuration (color.enabled, .header, .odd, .even).
  bool colorEnabled = false;
  std::int64_t colorHeader = 0;
  std::int64_t colorOdd = 0;
  std::int64_t colorEven = 0;
  // debug --gz: ask for gzip and keep the compressed answer as received.
  bool keepCompressed = false;
};

State& state();

// The endpoint catalogue of this run (API version "v1").
const api::Calls& calls();

// Wraps a handler that throws `zelk::Error` into the parser's error values.
using Run = std::function<void(cmdline::Command&, const std::vector<std::string>&)>;
cmdline::Handler handler(Run run);

// Replaces the word zelk with `programName`, for long texts and examples.
std::string withProgramName(std::string_view text);

// The fixed record of a top-level command, looked up by name; families add
// their subcommands below it.
cmdline::Command& topLevel(std::string_view name);

}  // namespace zelk::cmd
