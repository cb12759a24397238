// Flag descriptors shared by the families, their registration, and the
// pre-run checks that guard update, delete and inspect commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lib/cmdline/cmdline.h"
#include "pkg/json/time.h"

namespace zelk::cmd {

// One flag: short and long name, help text, default and the process-wide
// variable it sets. One descriptor may be registered on many commands.
template <class T>
struct flagType {
  std::string_view Short;
  std::string_view Long;
  std::string_view Descr;
  T Default{};
  T* Val = nullptr;
};

using StringMap = std::map<std::string, std::string>;

// Adds the descriptor to the command's own flags (not inherited), bound to
// its variable, which is set to the default. The kind follows the variable:
// text, integer, boolean, list of texts or key=value map.
template <class T>
cmdline::Flag& RegisterCommandFlag(const flagType<T>& d, cmdline::Command& c) {
  auto& fs = c.flags();
  std::string shortName(d.Short), longName(d.Long), descr(d.Descr);
  if constexpr (std::is_same_v<T, std::string>) {
    return fs.addText(longName, shortName, d.Val, d.Default, descr);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return fs.addInt(longName, shortName, d.Val, d.Default, descr);
  } else if constexpr (std::is_same_v<T, bool>) {
    return fs.addBool(longName, shortName, d.Val, d.Default, descr);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return fs.addList(longName, shortName, d.Val, d.Default, descr);
  } else if constexpr (std::is_same_v<T, StringMap>) {
    return fs.addMap(longName, shortName, d.Val, d.Default, descr);
  } else {
    static_assert(!sizeof(T), "unsupported flag type");
  }
}

// The shared descriptors, bound to the variables of `state()`.
const flagType<StringMap>& filterFlag();
const flagType<bool>& verboseFlag();
const flagType<bool>& yesFlag();
const flagType<bool>& acceptEmptyFlag();
const flagType<bool>& rawFlag();
const flagType<std::string>& aggregationFlag();
const flagType<std::string>& nameFlag();
// -w/--weight of external routes and configuration sets.
const flagType<std::int64_t>& weightFlag();

// The duration a flag's text gives. Text that is none throws zelk::Error
// "wrong format for <what>, %w" with the duration parser's message, or that
// message alone.
ds::Duration durationFromFlag(std::string_view text, std::string_view what);
ds::Duration durationFromFlag(std::string_view text);

// Pre-run checks.
// At least one flag other than -f/--filter was given ("no flags provided").
cmdline::Status requireFlags(cmdline::Command& c, const std::vector<std::string>& args);
// requireFlags passes, or a filter or an argument was given.
cmdline::Status requireFlagsOrArgs(cmdline::Command& c, const std::vector<std::string>& args);
// A filter or an argument was given.
cmdline::Status requireFilterFlagOrArg(cmdline::Command& c, const std::vector<std::string>& args);
// The same check with the family's own message.
cmdline::Handler requireFilterOrArgument(std::string message);

}  // namespace zelk::cmd
