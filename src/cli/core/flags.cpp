/*
 * Holds the flag descriptors that commands share and the checks that run before a handler. Each
 * descriptor is a function-local static bound to a member of state(), so a parsed value lands
 * where steps such as resolve and shownRecords read it. A check returns an empty status to let the
 * command go on and an error to stop it.
 */
#include "src/cli/core/flags.h"

#include <stdexcept>

#include <fmt/format.h>

#include "src/cli/core/core.h"

namespace zelk::cmd {

// bindDescriptor keeps a reference to the descriptor it is given, so these have to be statics, not
// temporaries.
const flagType<StringMap>& filterFlag() {
  static const flagType<StringMap> d{
      "f", "filter", "Filter based on attributes, '*' act as wildcard", {}, &state().filterMap};
  return d;
}

const flagType<bool>& verboseFlag() {
  static const flagType<bool> d{"v", "verbose", "Verbose output with extra information", false,
                                &state().verbose};
  return d;
}

const flagType<bool>& yesFlag() {
  static const flagType<bool> d{"y", "yes", "Perform operation without confirmation", false, &state().yes};
  return d;
}

const flagType<bool>& acceptEmptyFlag() {
  static const flagType<bool> d{
      "", "accept-empty", "When used with a filter, do not return an error if no items are found or affected",
      false, &state().acceptEmpty};
  return d;
}

const flagType<bool>& rawFlag() {
  static const flagType<bool> d{"", "raw", "Raw API output", false, &state().raw};
  return d;
}

const flagType<std::string>& aggregationFlag() {
  static const flagType<std::string> d{"a", "aggregation", "Level of aggregated data (1m, 10m, 1h, 1d, 1mo)",
                                       "", &state().aggregation};
  return d;
}

const flagType<std::string>& nameFlag() {
  static const flagType<std::string> d{"n", "name", "Name", "", &state().name};
  return d;
}

const flagType<std::int64_t>& weightFlag() {
  static const flagType<std::int64_t> d{
      "w", "weight", "Weight, arbitrary positive value where highest value have highest priority", 0,
      &state().weight};
  return d;
}

namespace {

// Turns only std::invalid_argument into zelk::Error; any other exception passes through unchanged.
ds::Duration parsedDuration(std::string_view text, std::string_view failurePrefix) {
  try {
    return ds::Duration::parse(text);
  } catch (const std::invalid_argument& e) {
    throw Error(fmt::format("{}{}", failurePrefix, e.what()));
  }
}

}  // namespace

ds::Duration durationFromFlag(std::string_view text, std::string_view what) {
  return parsedDuration(text, fmt::format("wrong format for {}, ", what));
}

ds::Duration durationFromFlag(std::string_view text) {
  return parsedDuration(text, "");
}

cmdline::Status requireFlags(cmdline::Command& c, const std::vector<std::string>&) {
  int given = c.changedCount();
  // -f only chooses records, so it is taken off the count: -f alone gives 1 - 1 = 0 and fails, -f
  // with one more flag gives 1 and passes.
  if (c.changed("filter")) --given;
  if (given <= 0) return cmdline::Error{"no flags provided"};
  return std::nullopt;
}

cmdline::Status requireFlagsOrArgs(cmdline::Command& c, const std::vector<std::string>& args) {
  // An empty status means passed, so the negation reads as "flags were given". Otherwise the "no
  // flags provided" text is dropped and the second check supplies the message.
  if (!requireFlags(c, args)) return std::nullopt;
  return requireFilterFlagOrArg(c, args);
}

cmdline::Status requireFilterFlagOrArg(cmdline::Command& c, const std::vector<std::string>& args) {
  static const cmdline::Handler check = requireFilterOrArgument("need at least a filter or Tag ID");
  return check(c, args);
}

cmdline::Handler requireFilterOrArgument(std::string message) {
  return [message = std::move(message)](cmdline::Command&,
                                        const std::vector<std::string>& args) -> cmdline::Status {
    // The filter is read when the check runs, not when it is built, so the handler can be made
    // before parsing.
    if (!state().filterMap.empty() || !args.empty()) return std::nullopt;
    return cmdline::Error{message};
  };
}

}  // namespace zelk::cmd
